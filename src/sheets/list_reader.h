#pragma once
// Reads the company lists that offices drop into the list folder: finds the header row by
// Korean header aliases (below up to two title lines, or none at all), converts the date
// column and notes when a sheet is a list of corporations.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheets/xlsx_reader.h"

namespace telvane::sheets {

// One data row of a list; every value cleaned text, empty when absent.
struct CompanyRow {
  std::string name;
  std::string ceo;
  std::string business;
  std::string address;
  std::string bizno;
  std::string corpno;
  std::string corp_kind;
  std::string first_seen;  // YYYY-MM-DD or empty
  std::string corp_list;   // why the whole sheet counts as a corporation list, or empty
};

struct CompanyList {
  std::vector<CompanyRow> rows;
  std::vector<std::string> warnings;  // Korean lines for the day log
};

// One data row as the reader holds it: the same values as CompanyRow, as views into the
// reader's buffers, valid only during the call that hands the row out.
struct CompanyRowView {
  std::string_view name, ceo, business, address, bizno, corpno, corp_kind, first_seen, corp_list;
};
using CompanyRowHandler = std::function<void(const CompanyRowView& row)>;

// Reads every worksheet of an .xlsx/.xlsm workbook and hands each company row to `on_row` as it
// is read, in order, holding no more than a row (and the workbook's shared strings) at a time.
// Returns the warnings. Throws XlsxError when the file is not a readable workbook — also after
// rows were handed out, when the damage lies further in: a caller that keeps rows as they come
// must be able to undo them. Everything else becomes a warning or a silent skip.
std::vector<std::string> read_company_list(const std::filesystem::path& path,
                                           const CompanyRowHandler& on_row);

// The same, collecting the rows.
CompanyList read_company_list(const std::filesystem::path& path);

// The columns a list may have, in the order header aliases are tried.
enum class ListField { name, ceo, business, address, bizno, corpno, corp_kind, first_seen };
std::string_view field_key(ListField field);

namespace detail {
// The field a header cell names, or nothing.
std::optional<ListField> match_header(std::string_view cell);
// A list date as YYYY-MM-DD, or empty.
std::string to_date_str(const Cell& value);
std::string to_date_str(const CellView& value);
}  // namespace detail

}  // namespace telvane::sheets

#pragma once
// Reads the company lists that offices drop into the list folder: finds the header row by
// Korean header aliases (below up to two title lines, or none at all), converts the date
// column and notes when a sheet is a list of corporations.
#include <filesystem>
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

// Reads every worksheet of an .xlsx/.xlsm workbook. Throws XlsxError when the file is not a
// readable workbook; everything else becomes a warning or a silent skip.
CompanyList read_company_list(const std::filesystem::path& path);

// The columns a list may have, in the order header aliases are tried.
enum class ListField { name, ceo, business, address, bizno, corpno, corp_kind, first_seen };
std::string_view field_key(ListField field);

namespace detail {
// The field a header cell names, or nothing.
std::optional<ListField> match_header(std::string_view cell);
// A list date as YYYY-MM-DD, or empty.
std::string to_date_str(const Cell& value);
}  // namespace detail

}  // namespace telvane::sheets

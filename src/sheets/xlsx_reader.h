#pragma once
// A small streaming reader of XLSX workbooks (libzip + expat): cell values as stored, formula
// cells as their cached results, dates recognised from the number format. Sheet parts are
// streamed row by row; every uncompressed part is capped, and so are the cells and the text a
// sheet expands to, so a hostile file cannot take unbounded memory or time.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "util/throw_trace.h"

namespace telvane::sheets {

// A workbook that cannot be read. The message is Korean and names the cause, not the file.
class XlsxError : public std::runtime_error, public util::ThrowSite {
 public:
  using std::runtime_error::runtime_error;
};

enum class CellType { empty, text, number, boolean, date, error };

struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool has_time() const { return hour != 0 || minute != 0 || second != 0; }
};

struct Cell {
  CellType type = CellType::empty;
  std::string text;   // text cells; the code of error cells ("#N/A")
  double number = 0;  // number cells; the serial of date cells
  bool boolean = false;
  DateTime date;  // date cells

  bool empty() const { return type == CellType::empty; }
  // The value as text: numbers in their shortest form (12, not 12.0), booleans TRUE/FALSE,
  // dates YYYY-MM-DD (with " HH:MM:SS" when there is a time part).
  std::string as_text() const;
};

// Cells of one row from column A up to the last cell present in the file.
using Row = std::vector<Cell>;

// A cell as the reader holds it while its row is handed out: the text is a view into the
// reader's buffers (the shared strings, or the row's own texts), valid only during that call.
struct CellView {
  CellType type = CellType::empty;
  std::string_view text;  // text cells; the code of error cells
  double number = 0;      // number cells; the serial of date cells
  bool boolean = false;
  DateTime date;  // date cells

  CellView() = default;
  explicit CellView(const Cell& cell)
      : type(cell.type), text(cell.text), number(cell.number), boolean(cell.boolean), date(cell.date) {}
  bool empty() const { return type == CellType::empty; }
  // As Cell::as_text.
  std::string as_text() const;
  Cell to_cell() const;
};

// The cells of one row as views (see CellView), from column A up to the last cell present.
using RowView = std::span<const CellView>;

struct SheetInfo {
  std::string name;
  std::string part;  // zip entry of the sheet data, e.g. xl/worksheets/sheet1.xml
};

struct XlsxLimits {
  std::uint64_t max_part_bytes = 1ull << 30;              // any one streamed part, uncompressed
  std::uint64_t max_shared_strings_bytes = 512ull << 20;  // the shared-strings part, held in memory
  std::uint64_t max_small_part_bytes = 64ull << 20;       // workbook, relationships, styles
  std::size_t max_cell_bytes = 1u << 20;                  // one cell's text
  // What one sheet may expand to: a few MB of XML whose cells all point at one long shared
  // string would otherwise fill the memory.
  std::uint64_t max_sheet_cells = 16ull << 20;        // non-empty cells
  std::uint64_t max_sheet_text_bytes = 256ull << 20;  // text of all its cells together
};

// Called once per row present in the sheet, in file order, with its 1-based row number.
// Return false to stop reading the sheet.
using RowHandler = std::function<bool(std::uint32_t row_number, const Row& cells)>;
// The same, with the row's cells as views valid only during the call (no copy of any text).
using RowViewHandler = std::function<bool(std::uint32_t row_number, RowView cells)>;

class XlsxReader {
 public:
  // Opens the workbook and reads its sheet list, shared strings and styles. Throws XlsxError.
  explicit XlsxReader(const std::filesystem::path& path, XlsxLimits limits = {});
  ~XlsxReader();
  XlsxReader(const XlsxReader&) = delete;
  XlsxReader& operator=(const XlsxReader&) = delete;

  // Worksheets in workbook order (chart sheets are left out).
  const std::vector<SheetInfo>& sheets() const { return sheets_; }
  bool date1904() const { return date1904_; }

  // Width of the sheet from its stored dimension (the column count), or 0 when not stored.
  // Valid after read_sheet started on that sheet.
  std::uint32_t dimension_columns(std::size_t sheet_index) const;

  // Streams the rows of one worksheet. Throws XlsxError on a missing or damaged part.
  void read_sheet(std::size_t sheet_index, const RowHandler& on_row);
  void read_sheet_views(std::size_t sheet_index, const RowViewHandler& on_row);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<SheetInfo> sheets_;
  bool date1904_ = false;
};

namespace detail {
enum class FormatKind { plain, date, time };
// Classifies a number format code: date when it has date tokens, time when it has only
// time tokens, plain otherwise.
FormatKind classify_format_code(std::string_view code);
// Built-in format ids that are dates or times (the Korean-locale ids included).
FormatKind classify_builtin_format(int id);
// Converts a serial day number to a date; false when out of range.
bool serial_to_datetime(double serial, bool date1904, DateTime& out);
// "A1" → column 0, "AB12" → 27; -1 when the reference has no column letters.
int column_of_ref(std::string_view ref);
// Replaces the OOXML escapes _xHHHH_ with the characters they stand for.
std::string unescape_ooxml(std::string_view text);
}  // namespace detail

}  // namespace telvane::sheets

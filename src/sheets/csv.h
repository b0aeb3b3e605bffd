#pragma once
// CSV in the common spreadsheet dialect: comma separated, fields in double quotes when they
// hold a comma, a quote or a line break, a doubled quote inside quotes. Reading accepts CR LF,
// LF or CR line ends; writing produces UTF-8 with a byte-order mark and CR LF line ends.
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "util/throw_trace.h"

namespace telvane::sheets {

using CsvRow = std::vector<std::string>;

// Splits CSV text into rows one at a time. The text must outlive the parser.
class CsvParser {
 public:
  explicit CsvParser(std::string_view text) : text_(text) {}
  // Reads the next row into `row`; false when the text is used up. A blank line gives a row
  // without fields.
  bool next(CsvRow& row);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::vector<CsvRow> parse_csv(std::string_view text);

enum class TextEncoding { utf8, cp949, euc_kr };

// Decodes the bytes of a Korean text file to UTF-8: UTF-8 (a leading byte-order mark removed),
// else CP949, else EUC-KR. Nothing when the bytes fit none of them.
std::optional<std::string> decode_korean_text(std::string_view bytes, TextEncoding* used = nullptr);

// A CSV file whose text is in none of the accepted encodings; the message names the file.
class CsvEncodingError : public std::runtime_error, public util::ThrowSite {
 public:
  using std::runtime_error::runtime_error;
};

// Reads and decodes a whole CSV file. Throws CsvEncodingError, or std::runtime_error when the
// file cannot be read.
std::string read_csv_text(const std::filesystem::path& path);
std::vector<CsvRow> read_csv_file(const std::filesystem::path& path);

// One field as written: quoted only when needed. Unless `guard` is off, a value that begins with
// "=", "+", "-" or "@" gets a leading apostrophe so that a spreadsheet shows it as text instead
// of running it as a formula.
std::string csv_field(std::string_view value, bool guard = true);
// A whole line, CR LF included.
std::string csv_line(const CsvRow& fields, bool guard = true);

class PendingOutput;

// Writes a CSV file: byte-order mark first, then one line per row, under a temporary name that
// close() renames to the final one. Throws OutputError (a std::runtime_error) with a Korean
// message naming the folder when the file cannot be written. A writer destroyed without close()
// leaves no file behind.
class CsvWriter {
 public:
  explicit CsvWriter(const std::filesystem::path& path, bool guard_formulas = true);
  void write_row(const CsvRow& fields);
  // Flushes, checks and renames the file to its final name.
  void close();
  ~CsvWriter();
  CsvWriter(const CsvWriter&) = delete;
  CsvWriter& operator=(const CsvWriter&) = delete;

 private:
  void check();
  std::unique_ptr<PendingOutput> pending_;
  std::ofstream out_;
  bool guard_;
  bool closed_ = false;
};

// Writes a header and rows in one go.
void write_csv(const std::filesystem::path& path, const CsvRow& header, const std::vector<CsvRow>& rows,
               bool guard_formulas = true);

}  // namespace telvane::sheets

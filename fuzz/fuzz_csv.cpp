// Arbitrary bytes as a CSV file: decoding gives valid UTF-8 or nothing, and every row read
// back from the line the writer makes of it is the same row.
#include <cstdint>

#include "fuzz_common.h"
#include "sheets/csv.h"
#include "util/utf8.h"

using namespace telvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sheets::TextEncoding used{};
  const auto text = sheets::decode_korean_text(bytes, &used);
  if (text) fuzzing::check(util::is_valid_utf8(*text));

  const std::string_view raw = text ? std::string_view(*text) : bytes;
  const std::vector<sheets::CsvRow> rows = sheets::parse_csv(raw);
  for (const auto& row : rows) {
    if (row.empty() || (row.size() == 1 && row[0].empty())) continue;  // a blank line
    const std::string line = sheets::csv_line(row, false);
    const auto again = sheets::parse_csv(line);
    fuzzing::check(again.size() == 1 && again[0] == row);
  }
  return 0;
}

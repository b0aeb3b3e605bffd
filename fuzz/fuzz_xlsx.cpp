// Arbitrary bytes as a workbook: the XLSX reader and the company list reader must either read
// it or refuse it with XlsxError, within their bounds, and never crash.
#include <cstdint>

#include "fuzz_common.h"
#include "sheets/list_reader.h"
#include "sheets/xlsx_reader.h"
#include "util/utf8.h"

using namespace telvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& path = fuzzing::write_scratch({reinterpret_cast<const char*>(data), size}, ".xlsx");
  sheets::XlsxLimits limits;
  limits.max_part_bytes = 8u << 20;
  limits.max_shared_strings_bytes = 4u << 20;
  limits.max_small_part_bytes = 1u << 20;
  limits.max_cell_bytes = 64u << 10;
  limits.max_sheet_cells = 200000;
  limits.max_sheet_text_bytes = 8u << 20;
  try {
    sheets::XlsxReader book(path, limits);
    for (std::size_t i = 0; i < book.sheets().size(); ++i) {
      std::uint32_t last = 0;
      book.read_sheet(i, [&](std::uint32_t number, const sheets::Row& row) {
        fuzzing::check(number >= 1 && number <= 1048576);
        fuzzing::check(row.size() <= 16384);
        last = number;
        for (const auto& cell : row) (void)cell.as_text();
        return true;
      });
      (void)last;
    }
  } catch (const sheets::XlsxError&) {
  }
  try {
    const sheets::CompanyList list = sheets::read_company_list(path);
    for (const auto& r : list.rows) {
      fuzzing::check(!r.name.empty());
      fuzzing::check(util::is_valid_utf8(r.name) && util::is_valid_utf8(r.address));
    }
  } catch (const sheets::XlsxError&) {
  }
  return 0;
}

/*
 * Builds a two-sheet workbook with libxlsxwriter: headers and comparison rows first, label and
 * value pairs second. Cells go through put, which turns a library error into an exception, and the
 * catch block then frees the half-built workbook. The target file is assembled in workbook_close,
 * so a full disk or a locked target shows up there and not at the cell calls.
 */
#include "sheets/compare_writer.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <xlsxwriter.h>

#include "store/paths.h"

namespace telvane::sheets {
namespace {

constexpr std::array<const char*, 9> kHeaders = {"상호",
                                                 "대표자",
                                                 "이 PC 판정",
                                                 "대표번호",
                                                 "휴대폰",
                                                 "신뢰도",
                                                 "② 서버 규칙 판정(같은 AI 결과)",
                                                 "③ 서버 AI 판단",
                                                 "③ 비교"};
// Pairs index for index with kHeaders. The loops in write_comparison count to 9, so both arrays
// and CompareRow must change together.
constexpr std::array<double, 9> kWidths = {18, 10, 12, 15, 15, 7, 40, 30, 30};

void put(lxw_worksheet* ws, int row, int col, const std::string& text, lxw_format* format = nullptr) {
  // Text beyond the 32,767-character cell limit of the format is refused here, so one oversized
  // cell ends the whole export.
  const lxw_error err = worksheet_write_string(ws, row, static_cast<lxw_col_t>(col), text.c_str(), format);
  if (err != LXW_NO_ERROR) throw std::runtime_error(fmt::format("XLSX 쓰기 실패: {}", lxw_strerror(err)));
}

}  // namespace

void write_comparison(const std::filesystem::path& path, const std::vector<CompareRow>& rows,
                      const std::vector<std::pair<std::string, std::string>>& summary) {
  std::error_code ec;
  // A failure here is not reported through ec; it surfaces when the file cannot be saved below.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  const std::string name = store::path_text(path);
  lxw_workbook* wb = workbook_new(name.c_str());
  if (!wb) throw std::runtime_error(fmt::format("결과 파일을 만들 수 없습니다: {}", name));
  try {
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "판단비교");
    lxw_worksheet* sum = workbook_add_worksheet(wb, "요약");
    if (!ws || !sum) throw std::runtime_error("시트를 만들 수 없습니다: 판단비교");
    for (int c = 0; c < 9; ++c) {
      worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), kWidths[c], nullptr);
      put(ws, 0, c, kHeaders[c], bold);
    }
    int r = 1;
    for (const auto& row : rows) {
      for (int c = 0; c < 9; ++c)
        if (!row[c].empty()) put(ws, r, c, row[c]);
      // Advances for a row of empty strings too, so rows[0] stays on sheet row 1, below the
      // header.
      ++r;
    }
    worksheet_set_column(sum, 0, 0, 22, nullptr);
    worksheet_set_column(sum, 1, 1, 20, nullptr);
    r = 0;
    for (const auto& [label, value] : summary) {
      put(sum, r, 0, label);
      put(sum, r, 1, value);
      ++r;
    }
  } catch (...) {
    lxw_workbook_free(wb);
    throw;
  }
  // Clears what earlier calls left behind. workbook_close stands outside the try block because it
  // frees the workbook even when it fails; the catch block would free it twice.
  errno = 0;
  const lxw_error err = workbook_close(wb);
  if (err != LXW_NO_ERROR) {
    // Saved before formatting can change it.
    const int e = errno;
    throw std::runtime_error(
        fmt::format("파일을 저장할 수 없습니다: {} ({})", name,
                    e != 0 ? std::string(std::strerror(e)) : std::string(lxw_strerror(err))));
  }
}

}  // namespace telvane::sheets

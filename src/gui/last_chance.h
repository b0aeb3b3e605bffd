#pragma once
// The windowed program's last word on a failure nobody handled.
#include <string>

namespace telvane::gui {

// Text of the failure box: "프로그램을 시작하지 못했습니다.\n{class}: {message}\n\n오류 기록: {path}".
std::string failure_box_text(const std::string& failure_class, const std::string& message,
                             const std::string& crash_path);

// Records the failure in flight and shows the failure box; never throws.
void report_unhandled_failure() noexcept;

}  // namespace telvane::gui

#pragma once
// The fixed texts of the main window's services: the update banner and its question, the
// problem report boxes, the question after an unexpected failure and the migration offers.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QString>

namespace telvane::gui {

inline const QString kUpdateButtonText = QStringLiteral("지금 업데이트");
inline const QString kWaitForJobText = QStringLiteral("조회가 끝난 뒤에 업데이트해 주세요.");
inline const QString kInstallingText = QStringLiteral("설치 중입니다. 잠시 뒤 프로그램이 다시 켜집니다.");

// "새 버전 {version}이 나왔습니다", the mandatory note, " - {first line of the notes}" and, for a
// program that is not the installed one, the line about the installed program.
QString update_banner_text(const std::string& version, bool mandatory, const std::string& notes,
                           bool installed);
QString update_question(const std::string& version, const std::string& notes);
// "내려받는 중… {percent}%", the percent rounded down; empty when the size is not known.
QString download_progress_text(std::uint64_t received, std::uint64_t total);
QString update_failed_text(const std::string& error);

QString report_done_text(const std::filesystem::path& report);
QString report_failed_text(const std::string& error);

// The question after a failure nobody handled; the record's line only when it was written.
QString ui_error_question(const std::string& kind, const std::string& message,
                          const std::optional<std::filesystem::path>& crash_record);

QString migration_question(const std::filesystem::path& old_dir, const std::filesystem::path& home);
QString migration_done_text(const std::vector<std::string>& copied);
QString migration_failed_text(const std::string& error);
// The log line after old lists and results were copied into the work folders.
QString old_work_files_line(int copied, const std::filesystem::path& output_dir);

}  // namespace telvane::gui

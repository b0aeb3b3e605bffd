/*
 * Puts together the Korean texts of the service dialogs and banner from plain values, without
 * state and without showing anything itself. Strings and paths pass through small converters to
 * QString, and texts of several lines are built as lists joined by line breaks, where an empty
 * entry becomes a blank line.
 */
#include "gui/service_texts.h"

#include <QStringList>

#include "store/paths.h"

namespace telvane::gui {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
QString path_q(const std::filesystem::path& path) { return q(store::path_text(path)); }
QString lines(const QStringList& parts) { return parts.join(QLatin1Char('\n')); }

}  // namespace

QString update_banner_text(const std::string& version, bool mandatory, const std::string& notes,
                           bool installed) {
  QString text = QStringLiteral("새 버전 %1이 나왔습니다").arg(q(version));
  if (mandatory) text += QStringLiteral(" (꼭 필요한 업데이트 - 업데이트 전에는 판단 서버를 쓸 수 없습니다)");
  // Trimmed before the first line is taken, so leading blank lines do not leave the banner without
  // its note: "\n\nFaster search\nMore" adds " - Faster search".
  const QString trimmed = q(notes).trimmed();
  if (!trimmed.isEmpty()) text += QStringLiteral(" - ") + trimmed.section(QLatin1Char('\n'), 0, 0).trimmed();
  if (!installed)
    text +=
        QStringLiteral("\n※ 설치형 프로그램으로 설치됩니다. 지금 설정·장부는 첫 실행 때 가져올 수 있습니다.");
  return text;
}

QString update_question(const std::string& version, const std::string& notes) {
  // The question carries the notes in full, unlike the banner with its single line.
  return lines({QStringLiteral("새 버전 %1으로 업데이트할까요?").arg(q(version)), QString(), q(notes),
                QString(),
                QStringLiteral("설치 파일을 내려받아 서명을 확인한 뒤 설치하고, 프로그램을 다시 켭니다."),
                QStringLiteral("설정·장부는 그대로입니다.")});
}

QString download_progress_text(std::uint64_t received, std::uint64_t total) {
  // Also keeps the division below from dividing by zero.
  if (total == 0) return {};
  // Multiplied before dividing, as whole numbers would otherwise give 0 until the end: 500 of 1500
  // is 50000 / 1500 = 33. In the pattern %1 is the place marker and the second % is printed.
  return QStringLiteral("내려받는 중… %1%").arg(received * 100 / total);
}

QString update_failed_text(const std::string& error) {
  return QStringLiteral("업데이트하지 못했습니다: ") + q(error);
}

QString report_done_text(const std::filesystem::path& report) {
  return lines({QStringLiteral("문제 보고 파일을 만들었습니다."), path_q(report), QString(),
                QStringLiteral("이 파일을 운영자에게 보내 주세요."),
                QStringLiteral("(키·비밀번호 값과 장부 파일은 들어 있지 않습니다. 진행 기록의 010·050 번호는 "
                               "가렸습니다)")});
}

QString report_failed_text(const std::string& error) {
  return QStringLiteral("문제 보고 파일을 만들지 못했습니다: ") + q(error);
}

QString ui_error_question(const std::string& kind, const std::string& message,
                          const std::optional<std::filesystem::path>& crash_record) {
  QStringList parts = {QStringLiteral("예상하지 못한 오류가 났습니다."),
                       q(kind) + QStringLiteral(": ") + q(message), QString()};
  // The record line brings its own blank line, so exactly one blank line precedes the question
  // with or without a record.
  if (crash_record) parts << QStringLiteral("오류 기록: ") + path_q(*crash_record) << QString();
  parts << QStringLiteral("문제 보고 파일을 만들까요? (바탕화면에 저장)");
  return lines(parts);
}

QString migration_question(const std::filesystem::path& old_dir, const std::filesystem::path& home) {
  return lines({QStringLiteral("예전에 쓰던 프로그램의 설정과 장부가 있습니다."), path_q(old_dir), QString(),
                QStringLiteral("새 프로그램으로 가져올까요? (원래 폴더는 그대로 남습니다)"),
                QStringLiteral("→ ") + path_q(home)});
}

QString migration_done_text(const std::vector<std::string>& copied) {
  QStringList labels;
  for (const auto& label : copied) labels << q(label);
  return lines({QStringLiteral("가져왔습니다: ") + labels.join(QStringLiteral(", ")), QString(),
                QStringLiteral("예전 '결과(output)' 폴더의 파일은 원래 자리에 그대로 있습니다.")});
}

QString migration_failed_text(const std::string& error) {
  return QStringLiteral("가져오지 못했습니다: ") + q(error);
}

QString old_work_files_line(int copied, const std::filesystem::path& output_dir) {
  // Shows the folder above output_dir: work/output appears as work. The path is filled in last, so
  // a folder name containing something like %1 is not taken for a place marker.
  return QStringLiteral("예전 명단·결과 파일 %1개를 새 폴더로 복사했습니다: %2")
      .arg(copied)
      .arg(path_q(output_dir.parent_path()));
}

}  // namespace telvane::gui

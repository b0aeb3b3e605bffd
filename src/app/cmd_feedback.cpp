// `feedback`: sends the waiting wrong-number reports on request and lists the newest ones.
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/commands.h"
#include "app/stage_options.h"
#include "calls/feedback.h"
#include "store/db.h"
#include "store/reports.h"
#include "util/utf8.h"

namespace telvane::app {
namespace {

constexpr int kListed = 30;

// The first `width` characters of the text, padded with blanks to `width` characters.
std::string column(std::string_view text, std::size_t width, bool cut) {
  // Counts code points, not bytes, so a three-byte Hangul syllable is one character. Without cut a
  // longer text stays whole: at width 6, "abc" gains three blanks and an eight-character text
  // keeps all eight.
  std::string out;
  std::size_t n = 0;
  for (util::CodePointAt c : util::CodePoints(text)) {
    if (cut && n == width) break;
    out.append(text.substr(c.pos, c.len));
    ++n;
  }
  // The test is needed because the sizes are unsigned: for a longer text, width - n would wrap to
  // a huge count.
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string or_dash(const std::string& text) { return text.empty() ? std::string("-") : text; }

}  // namespace

int cmd_feedback(CommandContext& ctx) {
  namespace fb = calls::feedback;
  auto con = store::connect(ctx.config.db_path);
  std::ostream& out = ctx.output();

  // Sending comes before the listing, so the states printed below are read after this attempt.
  if (ctx.args.feedback.send) {
    const fb::FlushCounts counts = fb::flush(con, flush_options(ctx.config));
    std::string line = fmt::format("보냄 {}건, 못 보냄 {}건", counts.sent, counts.failed);
    if (counts.local != 0) line += fmt::format(", 이 PC 판단이라 보낼 곳 없음 {}건", counts.local);
    out << line << '\n';
  }

  for (const store::ListedReport& listed : store::newest_reports(con, kListed)) {
    // A report without a sent value is labelled through state_label(-1). Only the name is cut, so
    // a longer kind or source type pushes the rest of its row to the right.
    const store::Report& r = listed.report;
    out << r.created << ' ' << column(listed.name, 14, true) << ' ' << column(r.kind, 6, false) << " 출처 "
        << column(or_dash(r.source_type), 8, false) << " 신뢰도 " << column(or_dash(r.confidence), 3, false)
        << " 규칙 " << or_dash(r.rule_version) << "  [" << fb::state_label(listed.sent.value_or(-1)) << "]\n";
  }
  out << "판단 서버로 보내는 것: 규칙 버전 · 오판 유형 · 출처 유형 · 신뢰도 (상호·번호·URL은 보내지 않음)"
      << std::endl;
  return 0;
}

}  // namespace telvane::app

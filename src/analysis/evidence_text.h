#pragma once
// The views of an evidence record that the rules read: the evidence text, the per-source
// chunks and the trimmed record for the AI judge. A rule set builds one EvidenceView per
// company and hands it on, so no text is normalised twice.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/evidence.h"
#include "records/judging.h"

namespace telvane::analysis {

// Source labels of the chunks.
inline constexpr std::string_view kSrcPublic = "공공데이터";
inline constexpr std::string_view kSrcSearch = "검색";
inline constexpr std::string_view kSrcPage = "페이지";

struct EvidenceChunk {
  std::string src;
  std::string url;
  std::string text;
  std::optional<std::string> snippet;  // pages only
  // Forms derived once from `text`.
  std::string digits;   // every digit, in order
  std::string norm;     // norm_name(text)
  std::string compact;  // text with all white space removed

  bool is_page() const { return snippet.has_value(); }
  // Where something was found: the URL, or the source label when there is none.
  const std::string& where() const { return url.empty() ? src : url; }
};

// A page's meta description ("" when it has none).
std::string_view page_meta(const records::PageRecord& page);
// True for a Google Play app page: marked `play`, or its URL is on the Play store's host.
bool page_is_play(const records::PageRecord& page);

// True when the record holds any search item, a public match or a page that was read.
bool has_evidence(const records::Evidence& ev);

// All evidence values joined by line breaks (public phone/email/homepage; title, description,
// link of each web then local item; snippet and url of every page).
std::string evidence_text(const records::Evidence& ev);
std::vector<EvidenceChunk> evidence_chunks(const records::Evidence& ev);

// The evidence record with its text and chunks, computed once per company.
struct EvidenceView {
  const records::Evidence* ev = nullptr;
  std::string text;
  std::vector<EvidenceChunk> chunks;
};
EvidenceView view_of(const records::Evidence& ev);
EvidenceView view_of(records::Evidence&&) = delete;  // the view points into the record

// What the AI judge reads instead of the whole record when trimming is on: search
// descriptions cut to 300 characters, page excerpts cut to the lines that matter.
records::Evidence trim_evidence(const records::ReducedCompany& company, const records::Evidence& ev,
                                std::size_t keep_chars = 1200);

namespace detail {
// The kept lines of one page excerpt (before the length cut), joined by line breaks.
std::string trim_snippet(const records::ReducedCompany& company, std::string_view road,
                         std::string_view snippet);
}  // namespace detail

}  // namespace telvane::analysis

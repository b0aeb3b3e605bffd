#pragma once
// Iterating RE2 matches over UTF-8 text with byte offsets. Patterns here never use `^`/`$`
// for positions other than the text ends.
#include <cstddef>
#include <string_view>

#include <re2/re2.h>

namespace telvane::analysis {

// The white-space class of the rules: ASCII white space and every Unicode separator.
#define TELVANE_WS "[\\s\\p{Z}]*"

struct ReMatch {
  std::size_t start = 0;
  std::size_t end = 0;
  re2::StringPiece groups[4];  // [0] whole match, then up to three groups

  std::string_view group(int i) const { return {groups[i].data(), groups[i].size()}; }
  bool has(int i) const { return groups[i].data() != nullptr; }
};

// Calls f(match) for every leftmost match from left to right. When f answers false (the match
// is rejected by a condition the pattern cannot express) the search resumes one byte later;
// otherwise after the match (at least one byte further).
template <class F>
void for_each_match(const RE2& re, std::string_view text, F&& f) {
  re2::StringPiece piece(text.data(), text.size());
  int ngroups = re.NumberOfCapturingGroups() + 1;
  if (ngroups > 4) ngroups = 4;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    ReMatch m;
    if (!re.Match(piece, pos, text.size(), RE2::UNANCHORED, m.groups, ngroups)) return;
    m.start = static_cast<std::size_t>(m.groups[0].data() - text.data());
    m.end = m.start + m.groups[0].size();
    bool accepted = f(m);
    std::size_t next = accepted ? m.end : m.start + 1;
    if (next <= m.start) next = m.start + 1;
    // Stay on a character boundary.
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    pos = next;
  }
}

// The first match at or after `from`, or false.
inline bool find_match(const RE2& re, std::string_view text, ReMatch& m, std::size_t from = 0) {
  re2::StringPiece piece(text.data(), text.size());
  int ngroups = re.NumberOfCapturingGroups() + 1;
  if (ngroups > 4) ngroups = 4;
  if (from > text.size() || !re.Match(piece, from, text.size(), RE2::UNANCHORED, m.groups, ngroups))
    return false;
  m.start = static_cast<std::size_t>(m.groups[0].data() - text.data());
  m.end = m.start + m.groups[0].size();
  return true;
}

inline bool matches(const RE2& re, std::string_view text) {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

}  // namespace telvane::analysis

/*
 * Prepares collected evidence for matching and for handing on in a shorter form. view_of bundles
 * one joined text with per-source chunks, each carrying digit-only, normalised and space-free
 * copies of its text so that later searches need not recompute them. trim_evidence works
 * separately on a copy, cutting long fields and reducing page excerpts to the lines that
 * trim_snippet finds relevant. Lengths there are counted in characters, not bytes.
 */
#include "analysis/evidence_text.h"

#include <array>

#include "analysis/host_tables.h"
#include "analysis/normalize.h"
#include "analysis/text_scan.h"
#include "util/utf8.h"

namespace telvane::analysis {

namespace {

// Added after the cut, so a shortened excerpt is longer than keep_chars by this marker.
constexpr std::string_view kCutMarker = "\n…(생략)";

// Lines of a trimmed excerpt that are kept for what they say, even without a number.
constexpr std::array<std::string_view, 28> kKeepWords = {
    "대표", "CEO", "사업자", "법인",   "상호",      "회사명",    "주소", "소재지", "본사",  "TEL",
    "Tel",  "tel", "전화",   "연락처", "고객센터",  "문의",      "휴대", "핸드폰", "Phone", "phone",
    "Fax",  "FAX", "팩스",   "개발자", "copyright", "Copyright", "ⓒ",    "©"};

void append_line(std::string& out, std::string_view line) {
  out.append(line);
  out.push_back('\n');
}

EvidenceChunk make_chunk(std::string_view src, std::string url, std::string text) {
  EvidenceChunk c;
  c.src = std::string(src);
  c.url = std::move(url);
  c.text = std::move(text);
  // The derived forms read c.text because the text parameter has already been moved from.
  c.digits = digits_of(c.text);
  c.norm = norm_name(c.text);
  c.compact = util::remove_space(c.text);
  return c;
}

std::string join_spaced(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (auto p : parts) {
    // Empty parts still get their separator, so missing fields leave extra spaces in the result.
    if (!first) out.push_back(' ');
    out.append(p);
    first = false;
  }
  return out;
}

// The view points into the optional, which has to outlive it.
std::string_view opt(const std::optional<std::string>& v) {
  return v ? std::string_view(*v) : std::string_view();
}

// Splits an excerpt at line breaks and at " / ", dropping blank pieces.
std::vector<std::string_view> excerpt_lines(std::string_view snippet) {
  // The pieces are views into snippet and keep their own outer spaces; only wholly blank ones are
  // dropped.
  std::vector<std::string_view> out;
  for (auto line : split_lines(snippet)) {
    std::size_t start = 0;
    while (true) {
      std::size_t cut = line.find(" / ", start);
      std::string_view piece =
          line.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
      if (!util::trim_space(piece).empty()) out.push_back(piece);
      if (cut == std::string_view::npos) break;
      // Skips the three bytes of " / ", so "a / b" yields "a" and "b".
      start = cut + 3;
    }
  }
  return out;
}

}  // namespace

std::string_view page_meta(const records::PageRecord& page) { return opt(page.meta); }

bool page_is_play(const records::PageRecord& page) {
  return page.play || page.url.find(hosts::kPlayHost) != std::string::npos;
}

bool has_evidence(const records::Evidence& ev) {
  if (!ev.web.empty() || !ev.local.empty() || ev.public_match) return true;
  // A page counts only if it was read successfully, whereas any search result or public match is
  // enough by itself.
  for (const auto& p : ev.pages)
    if (p.ok) return true;
  return false;
}

std::string evidence_text(const records::Evidence& ev) {
  std::string out;
  if (ev.public_match) {
    append_line(out, ev.public_match->phone);
    append_line(out, ev.public_match->email);
    append_line(out, ev.public_match->homepage);
  }
  for (const auto* list : {&ev.web, &ev.local}) {
    for (const auto& item : *list) {
      append_line(out, item.title);
      append_line(out, item.description);
      append_line(out, item.link);
    }
  }
  for (const auto& p : ev.pages) {
    // Pages that failed are included here too, unlike in evidence_chunks, so their URLs remain
    // searchable.
    append_line(out, p.snippet);
    append_line(out, p.url);
  }
  // Each append ends with a newline; the last one is removed, and the test covers evidence with no
  // entries at all.
  if (!out.empty()) out.pop_back();
  return out;
}

std::vector<EvidenceChunk> evidence_chunks(const records::Evidence& ev) {
  std::vector<EvidenceChunk> out;
  out.reserve(ev.web.size() + ev.local.size() + ev.pages.size() + 1);
  if (const auto& m = ev.public_match) {
    out.push_back(make_chunk(
        kSrcPublic, {}, join_spaced({m->reason, m->address, m->phone, m->email, m->homepage, m->bizno})));
  }
  for (const auto* list : {&ev.web, &ev.local}) {
    for (const auto& item : *list) {
      out.push_back(
          make_chunk(kSrcSearch, item.link,
                     join_spaced({item.title, item.description, opt(item.road_address), opt(item.address)})));
    }
  }
  for (const auto& p : ev.pages) {
    if (!p.ok) continue;
    auto c = make_chunk(kSrcPage, p.url, join_spaced({p.title, page_meta(p), p.snippet}));
    // The excerpt is also kept apart from the joined text, where title and meta description come
    // before it.
    c.snippet = p.snippet;
    out.push_back(std::move(c));
  }
  return out;
}

EvidenceView view_of(const records::Evidence& ev) {
  EvidenceView v;
  // Only a pointer is stored, so the evidence must outlive the view; passing a temporary would
  // leave it dangling.
  v.ev = &ev;
  v.text = evidence_text(ev);
  v.chunks = evidence_chunks(ev);
  return v;
}

namespace detail {

std::string trim_snippet(const records::ReducedCompany& company, std::string_view road,
                         std::string_view snippet) {
  auto lines = excerpt_lines(snippet);
  std::string ceo;
  for (char c : company.ceo_norm)
    if (c != '*') ceo.push_back(c);
  // With the masking stars gone, a single character would match far too many lines: "a*b" leaves
  // "ab" and is used, "a**" leaves "a" and is dropped.
  if (char_count(ceo) < 2) ceo.clear();

  std::vector<char> keep(lines.size(), 0);
  std::vector<std::string> phones;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    find_phones_into(line, phones);
    if (!phones.empty()) {
      keep[i] = 1;
      // The lines around a phone number often say whose it is. Marks are only ever set, so a
      // neighbour kept here stays kept when its own turn finds nothing.
      if (i > 0) keep[i - 1] = 1;
      if (i + 1 < lines.size()) keep[i + 1] = 1;
      continue;
    }
    bool hit = false;
    for (auto w : kKeepWords)
      if (contains(line, w)) {
        hit = true;
        break;
      }
    // The tests run only until one succeeds; an empty company name is skipped because it would say
    // nothing about the line.
    if (!hit && !company.name_norm.empty()) hit = contains(norm_name(line), company.name_norm);
    if (!hit && (!ceo.empty() || !road.empty())) {
      std::string compact = util::remove_space(line);
      hit = contains(compact, ceo) || contains(compact, road);
    }
    if (!hit) hit = !find_biznos(line).empty();
    if (hit) keep[i] = 1;
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!keep[i]) continue;
    // Kept pieces stay in their original order but are joined by line breaks, even where the
    // source had " / ".
    if (!out.empty()) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

}  // namespace detail

records::Evidence trim_evidence(const records::ReducedCompany& company, const records::Evidence& ev,
                                std::size_t keep_chars) {
  records::Evidence out = ev;
  // The shortened text is built as a new string before it replaces the description it was taken
  // from.
  for (auto& item : out.web) item.description = std::string(first_chars(item.description, 300));
  std::string road = parse_address(company.address).road;
  for (auto& p : out.pages) {
    // Failed pages and Play pages keep their excerpt and meta description in full.
    if (!p.ok || page_is_play(p)) continue;
    std::string kept = detail::trim_snippet(company, road, p.snippet);
    // The limit applies after irrelevant lines are gone, so the allowance is spent on useful ones.
    if (char_count(kept) > keep_chars) {
      kept = std::string(first_chars(kept, keep_chars));
      kept.append(kCutMarker);
    }
    p.snippet = std::move(kept);
    if (p.meta) p.meta = std::string(first_chars(*p.meta, 150));
  }
  return out;
}

}  // namespace telvane::analysis

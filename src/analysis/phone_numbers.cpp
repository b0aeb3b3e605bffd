// Telephone numbers in free text: finding them, their canonical form, placeholder numbers.
// Part of the compared forms declared in analysis/normalize.h.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "analysis/normalize.h"
#include "analysis/text_scan.h"
#include "util/thread_scratch.h"
#include "util/utf8.h"

namespace telvane::analysis {

namespace {

using util::CodePoint;
using util::decode_at;

// The text mapped to what phone shapes need: digits (full-width folded), one ' ' per white-space
// character, the separators - . ) ( +, and 'x' for anything else (one or more per character).
// A byte table: ASCII digits and separators map to themselves, white space and controls to ' ',
// other ASCII to 'x'; so does every byte from 0x80 on, one 'x' each, except the few lead bytes
// that can start white space, a dash or a full-width form (0 here: decoded).
constexpr std::array<char, 256> kPhoneByte = [] {
  std::array<char, 256> t{};
  for (int b = 0; b < 256; ++b) {
    if ((b >= '0' && b <= '9') || b == '-' || b == '.' || b == ')' || b == '(' || b == '+')
      t[b] = static_cast<char>(b);
    else if (b <= 0x20 || b == 0x7F)
      t[b] = ' ';
    else if (b == 0xC2 || b == 0xE1 || b == 0xE2 || b == 0xE3 || b == 0xEF)
      t[b] = 0;
    else
      t[b] = 'x';
  }
  return t;
}();

void map_phone_text(std::string_view in, std::string& out) {
  // Every character maps to at most as many bytes as it has.
  out.resize(in.size());
  char* w = out.data();
  const auto* const bytes = reinterpret_cast<const unsigned char*>(in.data());
  for (std::size_t i = 0; i < in.size();) {
    const char t = kPhoneByte[bytes[i]];
    if (t != 0) {
      *w++ = t;
      ++i;
      continue;
    }
    const CodePoint c = decode_at(in, i);
    i += c.len;
    const char32_t f = util::fold_width(c.cp);
    if (c.valid && is_dash(c.cp))
      *w++ = '-';
    else if (f != c.cp && f < 0x80)  // a full-width form of an ASCII character
      *w++ = kPhoneByte[f];
    else
      *w++ = c.valid && util::is_space(c.cp) ? ' ' : 'x';
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

inline bool dig(const std::string& m, std::size_t i) noexcept {
  return i < m.size() && m[i] >= '0' && m[i] <= '9';
}

inline bool sep_plain(const std::string& m, std::size_t i) noexcept {
  return i < m.size() && (m[i] == ' ' || m[i] == '-' || m[i] == '.');
}

inline bool sep_first(const std::string& m, std::size_t i) noexcept {
  return sep_plain(m, i) || (i < m.size() && m[i] == ')');
}

inline bool digits(const std::string& m, std::size_t i, std::size_t n) noexcept {
  for (std::size_t k = 0; k < n; ++k)
    if (!dig(m, i + k)) return false;
  return true;
}

// "+82" with at most one blank between '+' and 82: the index after it, or npos.
std::size_t match_plus82(const std::string& m, std::size_t i) noexcept {
  if (m[i] != '+') return std::string::npos;
  std::size_t j = i + 1;
  if (j < m.size() && m[j] == ' ') ++j;
  if (j + 1 < m.size() && m[j] == '8' && m[j + 1] == '2') return j + 2;
  return std::string::npos;
}

// 15xx-19xx, at most `max_seps` separators, four digits, no digit after: its end or npos.
std::size_t match_two_group(const std::string& m, std::size_t i, int max_seps) noexcept {
  if (!(i + 1 < m.size() && m[i] == '1' && m[i + 1] >= '5' && m[i + 1] <= '9' && digits(m, i + 2, 2)))
    return std::string::npos;
  std::size_t j = i + 4;
  for (int k = 0; k < max_seps && sep_plain(m, j); ++k) ++j;
  if (!digits(m, j, 4) || dig(m, j + 4)) return std::string::npos;
  return j + 4;
}

std::size_t prefix_len(const std::string& m, std::size_t i) noexcept {
  if (m[i] != '0' || i + 1 >= m.size()) return 0;
  const char c1 = m[i + 1];
  if (c1 == '2') return 2;
  if (i + 2 >= m.size()) return 0;
  const char c2 = m[i + 2];
  if (c1 >= '3' && c1 <= '6' && c2 >= '1' && c2 <= '5') return 3;
  if (c1 == '7' && c2 == '0') return 3;
  if (c1 == '5' && c2 == '0' && dig(m, i + 3)) return 4;
  if (c1 == '1' && (c2 == '0' || c2 == '1' || (c2 >= '6' && c2 <= '9'))) return 3;
  return 0;
}

struct PhoneMatch {
  std::size_t end = 0;
  std::size_t prefix = 0, prefix_n = 0;  // prefix_n == 0 for a two-group number
  std::size_t middle = 0, middle_n = 0;
  std::size_t last = 0;
};

bool match_three_group(const std::string& m, std::size_t i, PhoneMatch& out) noexcept {
  const std::size_t pn = prefix_len(m, i);
  if (pn == 0) return false;
  std::size_t j = i + pn;
  for (int k = 0; k < 2 && sep_first(m, j); ++k) ++j;
  for (std::size_t mid_n : {std::size_t{4}, std::size_t{3}}) {
    if (!digits(m, j, mid_n)) continue;
    std::size_t q = j + mid_n;
    for (int k = 0; k < 2 && sep_plain(m, q); ++k) ++q;
    if (!digits(m, q, 4) || dig(m, q + 4)) continue;
    out = {q + 4, i, pn, j, mid_n, q};
    return true;
  }
  return false;
}

// The numbers found so far: a plain look through the list while it is short, a hash set of
// packed numbers once it is not, so a text with many numbers costs the same per number.
class FoundNumbers {
 public:
  explicit FoundNumbers(std::vector<std::string>& out) : out_(out) {}

  void add(std::string&& number) {
    if (out_.size() < kListedOnly) {
      if (std::find(out_.begin(), out_.end(), number) != out_.end()) return;
      out_.push_back(std::move(number));
      if (out_.size() == kListedOnly) rebuild(64);
      return;
    }
    if (!insert(key_of(number))) return;
    out_.push_back(std::move(number));
    if (out_.size() * 2 > slots().size()) rebuild(slots().size() * 2);
  }

 private:
  static constexpr std::size_t kListedOnly = 16;

  // A canonical number has at most 14 characters, each a digit or '-': four bits each, never 0.
  static std::uint64_t key_of(const std::string& number) noexcept {
    std::uint64_t key = 0;
    for (const char c : number) key = (key << 4) | (c == '-' ? 11u : static_cast<unsigned>(c - '0') + 1u);
    return key;
  }

  // Open addressing over a power-of-two table; 0 marks a free slot. Reused by every call on the
  // thread; each call clears only as much of it as its own numbers need.
  static std::vector<std::uint64_t>& slots() {
    TELVANE_THREAD_SCRATCH(table, std::vector<std::uint64_t>);
    return table;
  }

  // False when the key was already there.
  static bool insert(std::uint64_t key) noexcept {
    std::vector<std::uint64_t>& t = slots();
    const std::size_t mask = t.size() - 1;
    for (std::size_t i = (key * 0x9E3779B97F4A7C15ull) >> 32 & mask;; i = (i + 1) & mask) {
      if (t[i] == key) return false;
      if (t[i] == 0) {
        t[i] = key;
        return true;
      }
    }
  }

  void rebuild(std::size_t size) {
    slots().assign(size, 0);
    for (const std::string& number : out_) insert(key_of(number));
  }

  std::vector<std::string>& out_;
};

void append_canonical(const std::string& m, const PhoneMatch& p, FoundNumbers& found) {
  std::string s;
  if (p.prefix_n == 0) {
    s.append(m, p.middle, 4).push_back('-');
    s.append(m, p.last, 4);
    found.add(std::move(s));
    return;
  }
  const bool mobile = m[p.prefix + 1] == '1';
  if (!mobile && p.middle_n == 4 && m[p.middle] == '1' && m[p.middle + 1] >= '5' && m[p.middle + 1] <= '9') {
    // An area code written before a nationwide number (02-1588-1234) is not part of it.
    s.append(m, p.middle, 4).push_back('-');
    s.append(m, p.last, 4);
  } else {
    s.append(m, p.prefix, p.prefix_n).push_back('-');
    s.append(m, p.middle, p.middle_n).push_back('-');
    s.append(m, p.last, 4);
  }
  found.add(std::move(s));
}

// Rewrites `m` in place at each '+' and leaves the text between them where it is, or moves it
// up when something before it got shorter. `at_plus(m, plus, w)` writes the replacement for the
// text from `plus` at m[w...] (w <= plus; a replacement is never longer than what it replaces)
// and returns where reading goes on and where writing does.
template <typename AtPlus>
void rewrite_at_plus(std::string& m, AtPlus&& at_plus) {
  std::size_t r = m.find('+');
  if (r == std::string::npos) return;
  std::size_t w = r;
  while (r < m.size()) {
    const auto [next, written] = at_plus(m, r, w);
    std::size_t plus = m.find('+', next);
    if (plus == std::string::npos) plus = m.size();
    if (written != next) std::memmove(m.data() + written, m.data() + next, plus - next);
    w = written + (plus - next);
    r = plus;
  }
  m.resize(w);
}

struct Resume {
  std::size_t read;
  std::size_t write;
};

// International forms: "+82 1588-1234" loses the country code; "+82 (0)2 123 4567",
// "+82-10-..." get a leading 0 instead. Two passes, the second over what the first left.
void rewrite_international(std::string& m) {
  rewrite_at_plus(m, [](std::string& t, std::size_t plus, std::size_t w) -> Resume {
    const std::size_t after = match_plus82(t, plus);
    if (after != std::string::npos) {
      std::size_t j = after;
      while (sep_first(t, j)) ++j;
      if (match_two_group(t, j, 1) != std::string::npos) return {j, w};
    }
    t[w] = '+';
    return {plus + 1, w + 1};
  });
  rewrite_at_plus(m, [](std::string& t, std::size_t plus, std::size_t w) -> Resume {
    const std::size_t after = match_plus82(t, plus);
    if (after == std::string::npos) {
      t[w] = '+';
      return {plus + 1, w + 1};
    }
    std::size_t j = after;
    while (sep_first(t, j)) ++j;
    if (j + 2 < t.size() && t[j] == '(' && t[j + 1] == '0' && t[j + 2] == ')') j += 3;
    if (j < t.size() && t[j] == '(') {
      // "+82 (2) 1234-5678", "+82 (02) ...": the area code in brackets, its ')' a separator.
      std::size_t k = j + 1;
      if (k < t.size() && t[k] == '0') ++k;
      std::size_t d = k;
      while (dig(t, d) && d - k < 3) ++d;
      if (d > k && d < t.size() && t[d] == ')') {
        t[w] = '0';
        std::memmove(t.data() + w + 1, t.data() + k, d - k);
        return {d, w + 1 + (d - k)};
      }
    }
    if (j < t.size() && t[j] == ' ') ++j;
    if (j < t.size() && t[j] == '0') ++j;
    t[w] = '0';
    return {j, w + 1};
  });
}

}  // namespace

void find_phones_into(std::string_view text, std::vector<std::string>& out) {
  out.clear();
  TELVANE_THREAD_SCRATCH(mapped, std::string);
  map_phone_text(text, mapped);
  rewrite_international(mapped);
  const std::string& m = mapped;

  FoundNumbers found(out);
  const std::size_t n = m.size();
  std::size_t i = 0;
  while (i < n) {
    while (i < n && !dig(m, i)) ++i;
    if (i >= n) break;
    // Only the start of a digit run can start a number.
    if (i > 0 && dig(m, i - 1)) {
      while (i < n && dig(m, i)) ++i;
      continue;
    }
    PhoneMatch p;
    if (match_three_group(m, i, p)) {
      append_canonical(m, p, found);
      i = p.end;
      continue;
    }
    const std::size_t end = match_two_group(m, i, 2);
    if (end != std::string::npos) {
      p.end = end;
      p.middle = i;
      p.last = end - 4;
      append_canonical(m, p, found);
      i = end;
      continue;
    }
    ++i;
  }
}

std::vector<std::string> find_phones(std::string_view text) {
  std::vector<std::string> out;
  find_phones_into(text, out);
  return out;
}

bool is_mobile(std::string_view s) {
  return s.size() >= 4 && s[0] == '0' && s[1] == '1' &&
         std::string_view("016789").find(s[2]) != std::string_view::npos && s[3] == '-';
}

std::string normalize_phone(std::string_view written) {
  if (written.empty() || is_masked(written)) return {};
  TELVANE_THREAD_SCRATCH(found, std::vector<std::string>);
  find_phones_into(written, found);
  if (found.empty() || is_dummy_phone(found.front())) return {};
  return found.front();
}

bool is_dummy_phone(std::string_view s) {
  std::array<std::string_view, 3> g{};
  std::size_t groups = 0;
  std::size_t from = 0;
  std::string_view last;
  while (true) {
    const std::size_t dash = s.find('-', from);
    const std::string_view piece =
        s.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from);
    if (groups < g.size()) g[groups] = piece;
    ++groups;
    last = piece;
    if (dash == std::string_view::npos) break;
    from = dash + 1;
  }
  if (groups < 3) return false;
  const std::string_view middle = g[1];
  std::string joined(middle);
  joined.append(last);
  if (!middle.empty() && middle.find_first_not_of('0') == std::string_view::npos) return true;
  if (!joined.empty() && joined.find_first_not_of(joined[0]) == std::string::npos) return true;
  if (detail::is_digit_run(middle) && detail::is_digit_run(last)) return true;
  return detail::is_digit_run(joined);
}

}  // namespace telvane::analysis

// find_phones at the edges of its rewrites: plus signs anywhere in the text, and texts holding
// thousands of numbers, many of them again and again.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <string>
#include <vector>

#include "analysis/normalize.h"

namespace telvane::analysis {
namespace {

using Strings = std::vector<std::string>;

struct PhoneCase {
  std::string text;
  Strings want;
};

TEST(FindPhones, PlusSignsAtTheEdgesAndBesideOtherText) {
  const PhoneCase cases[] = {
      {"+", {}},
      {"+8", {}},
      {"+ 8", {}},
      {"+82", {}},
      {"+82 ", {}},
      {"+82-", {}},
      {"02-123-4567 +", {"02-123-4567"}},
      {"02-123-4567+", {"02-123-4567"}},
      {"+021234567", {"02-123-4567"}},
      {"+82 1588-1234+", {"1588-1234"}},
      {"tel:+82-2-123-4567fax", {"02-123-4567"}},
      {"가+82 10-1234-5678나", {"010-1234-5678"}},
      {"문의: +82 10 1234 5678.", {"010-1234-5678"}},
      {"++82 1588-1234", {"1588-1234"}},
      {"+82 / +82 2-123-4567", {"02-123-4567"}},
      {"+82 (2) 1234-5678", {"02-1234-5678"}},
      {"+82 (02) 555-1234", {"02-555-1234"}},
      {"+82(031)123-4567", {"031-123-4567"}},
      // The first rewrite shortens the text; what follows it is read in its new place.
      {"+82 1588-1234 / +82 2-123-4567 / 031-777-8888", {"1588-1234", "02-123-4567", "031-777-8888"}},
      {"+82-1588-1234, +82 1644 5678, +82 (0)2 123 4567", {"1588-1234", "1644-5678", "02-123-4567"}},
      {"+82 2-123-4567 그리고 02-123-4567", {"02-123-4567"}},
      {"010-1111-2222 +1 555 0100 +82-10-3333-4444", {"010-1111-2222", "010-3333-4444"}},
  };
  for (const auto& c : cases) EXPECT_EQ(find_phones(c.text), c.want) << c.text;
}

// The i-th of 3000 different numbers, in one of the ways a page writes it, and canonical.
std::string written(int i, int form) {
  const int mid = 200 + i / 100, last = 1000 + i % 100 * 37;
  switch (form % 4) {
    case 0:
      return fmt::format("031-{}-{}", mid, last);
    case 1:
      return fmt::format("(031) {} {}", mid, last);
    case 2:
      return fmt::format("+82 31-{}-{}", mid, last);
    default:
      return fmt::format("031.{}.{}", mid, last);
  }
}

std::string canonical(int i) { return fmt::format("031-{}-{}", 200 + i / 100, 1000 + i % 100 * 37); }

TEST(FindPhones, ThousandsOfNumbersKeepFirstSeenOrderWithoutDuplicates) {
  constexpr int kNumbers = 3000;
  std::string text;
  Strings want;
  // Each number first seen in a scattered order, and again and again later in other forms.
  for (int k = 0; k < kNumbers; ++k) {
    const int i = (k * 7919) % kNumbers;
    text += "지점 " + written(i, k) + " / ";
    want.push_back(canonical(i));
    if (k % 3 == 0) text += written((k / 2 * 7919) % kNumbers, k + 1) + " ";  // one seen before
  }
  for (int k = kNumbers - 1; k >= 0; --k) text += written(k, k + 2) + "\n";
  for (int k = 0; k < 20; ++k) text += written((k * 7919) % kNumbers, 3) + ", ";
  EXPECT_EQ(find_phones(text), want);
}

TEST(FindPhones, ALargeTextLeavesNothingBehindForTheNextText) {
  std::string large;
  for (int i = 0; i < 2000; ++i) large += written(i, i) + " ";
  ASSERT_EQ(find_phones(large).size(), 2000u);
  // Numbers the large text held are new again in the next text, also past the first sixteen.
  std::string next;
  Strings want;
  for (int i = 0; i < 40; ++i) {
    next += written(i * 3, i) + " " + written(i * 3, i + 1) + " ";
    want.push_back(canonical(i * 3));
  }
  EXPECT_EQ(find_phones(next), want);
  EXPECT_EQ(find_phones("02-123-4567, 02.123.4567"), Strings{"02-123-4567"});
}

}  // namespace
}  // namespace telvane::analysis

/*
 * Checks the plain functions behind the recheck settings by calling them directly with fixed
 * tables. Period labels are turned into day counts and back, the list of daily times is checked by
 * size and position, and typed times and mail addresses are accepted or refused. The tests share
 * no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "app/recheck_settings.h"

namespace telvane::app {
namespace {

TEST(RecheckPeriods, LabelsAndDaysBothWays) {
  struct Case {
    int configured;
    const char* label;
    // Days read back from the label, which need not equal the configured value: 0 and 45 both come
    // back as 30, while -1 survives the trip.
    int stored;
  } cases[] = {{0, "30일", 30},   {30, "30일", 30},       {90, "3개월", 90}, {180, "6개월", 180},
               {365, "1년", 365}, {-1, "사용 안 함", -1}, {45, "45일", 30}};
  for (const auto& c : cases) {
    EXPECT_EQ(period_label(c.configured), c.label) << c.configured;
    EXPECT_EQ(period_days(period_label(c.configured)), c.stored) << c.configured;
  }
}

TEST(RecheckTimes, EveryHalfHourFromSixToHalfPastTen) {
  auto times = daily_times();
  // From 06:00 to 22:30 is 16.5 hours, so 33 half-hour steps plus the starting time make 34.
  ASSERT_EQ(times.size(), 34u);
  EXPECT_EQ(times.front(), "06:00");
  EXPECT_EQ(times[1], "06:30");
  EXPECT_EQ(times[6], "09:00");
  EXPECT_EQ(times.back(), "22:30");
  for (const char* good : {"09:00", "08:30", "23:59"}) EXPECT_TRUE(is_hh_mm(good)) << good;
  for (const char* bad : {"9:00", "09:0", "0900", "09-00", " 09:00", "ab:cd", ""})
    EXPECT_FALSE(is_hh_mm(bad)) << bad;
}

TEST(RecheckAddresses, WholeAddressMustReadAsAMailAddress) {
  for (const char* good : {"a@b.co", "sales.team@mail.example.kr", "담당@회사.com", "x@y.z.ab"})
    EXPECT_TRUE(is_mail_address(good)) << good;
  for (const char* bad :
       {"a@bco", "@b.co", "a@.co", "a@b.c", "a@b.c1", "a b@c.co", "a@b@c.co", "a@b.co.", "a@b.co x", ""})
    EXPECT_FALSE(is_mail_address(bad)) << bad;
}

TEST(RecheckAddresses, FirstBadAddressIsNamed) {
  EXPECT_EQ(address_error("", ""), "");
  EXPECT_EQ(address_error(" a@b.co ", ""), "");
  EXPECT_EQ(address_error("a@b.co", "second@nodot"), "2차 메일 주소가 올바르지 않습니다: second@nodot");
  // Both addresses are bad here; the message names the first one, with its outer spaces trimmed.
  EXPECT_EQ(address_error(" bad ", "also bad"), "1차 메일 주소가 올바르지 않습니다: bad");
  EXPECT_EQ(address_error("", "b@c.kr"), "");
}

}  // namespace
}  // namespace telvane::app

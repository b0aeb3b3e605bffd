/*
 * Pins how many entries five host lists hold and how a host is matched against a listed domain.
 */
#include <gtest/gtest.h>

#include "analysis/host_tables.h"

namespace telvane::analysis {
namespace {

TEST(HostTables, SizesAndNoBlankEntries) {
  EXPECT_EQ(hosts::never_fetch().size(), 58u);
  EXPECT_EQ(hosts::news().size(), 43u);
  EXPECT_EQ(hosts::job_hosts().size(), 18u);
  EXPECT_EQ(hosts::blog_hosts().size(), 17u);
  EXPECT_EQ(hosts::directory_hosts().size(), 28u);
  for (auto table : {hosts::never_fetch(), hosts::news(), hosts::job_hosts(), hosts::blog_hosts(),
                     hosts::directory_hosts()})
    for (auto e : table) {
      EXPECT_FALSE(e.empty());
      EXPECT_EQ(e.find("www."), std::string_view::npos) << e;
    }
}

TEST(HostTables, DomainMatchesItselfAndSubdomainsOnly) {
  EXPECT_TRUE(hosts::domain_in("blog.naver.com", "blog.naver.com"));
  EXPECT_TRUE(hosts::domain_in("m.blog.naver.com", "blog.naver.com"));
  // The text ends the same way, but a match needs a dot before the domain.
  EXPECT_FALSE(hosts::domain_in("myblog.naver.com", "blog.naver.com"));
  EXPECT_FALSE(hosts::domain_in("naver.com", "blog.naver.com"));
  EXPECT_TRUE(hosts::host_has_any("recruit.jumpit.co.kr", hosts::job_hosts()));
}

}  // namespace
}  // namespace telvane::analysis

/*
 * Tests how a company is told to be a corporation or a sole proprietor: from its business number,
 * from markers in its name, and by classify, which combines these with other fields and also
 * returns a reason. The tables put accepted spellings next to close ones that must not match.
 */
#include "analysis/corp.h"

#include <gtest/gtest.h>

#include <string>

namespace telvane::analysis {
namespace {

// The two digits after the first three decide, with or without separators: 1238512345 gives 85, a
// corporation. An empty kind means the text does not hold exactly ten digits.
TEST(BiznoKind, MiddleGroupOfTenDigits) {
  const std::pair<const char*, std::string_view> cases[] = {
      {"123-81-12345", "법인"},
      {"123-88-12345", "법인"},
      {"1238512345", "법인"},
      {"123-80-12345", "개인"},
      {"123-89-12345", "개인"},
      {"123-01-12345", "개인"},
      {"123-99-12345", "개인"},
      {"123-00-12345", "개인"},
      {"123 81 12345", "법인"},
      {"１２３-８１-１２３４５", "법인"},  // full-width digits count
      {"123-45-6789", ""},                 // 9 digits
      {"123-81-123456", ""},               // 11 digits
      {"", ""},
      {"없음", ""},
  };
  for (const auto& [bizno, kind] : cases) EXPECT_EQ(bizno_kind(bizno), kind) << bizno;
}

// Co. alone is no marker, but Co followed by Ltd is, with or without punctuation between them.
TEST(NameHasMarker, KoreanMarkersIgnoreBlanksEnglishOnesAreWholeWords) {
  const std::pair<const char*, bool> cases[] = {
      {"주식회사 가나", true},
      {"가나 주식 회사", true},
      {"㈜가나", true},
      {"가나(주)", true},
      {"（주）가나", true},
      {"어업회사법인 바다", true},
      {"영농조합법인 들판", true},
      {"(재)가나재단", true},
      {"가나 ( 주 )", true},
      {"가나 Co.,Ltd", true},
      {"가나 INC.", true},
      {"가나 co ltd", true},
      {"가나 Co., Ltd.", true},
      {"가나 CO.LTD", true},
      {"가나 Corp.", true},
      {"가나 Corporation", true},
      {"가나 LLC", true},
      {"가나 Limited", true},
      {"Gana,Inc.", true},
      {"Incheon Trading", false},
      {"가나 Co.", false},
      {"Corpus Trading", false},
      {"Unlimited Ideas", false},
      {"가나Inc", false},  // glued to Hangul: not a word
      {"가나 Corporations", false},
      {"가나상사", false},
      {"유한", false},
      {"", false},
  };
  for (const auto& [name, marker] : cases) EXPECT_EQ(name_has_marker(name), marker) << name;
}

struct ClassifyCase {
  CorpFields row;
  std::string kind;
  std::string reason;
};

// A usable business number beats the stated kind, the name and the list, and the stated kind beats
// a marker in the name. A field that cannot be used is skipped, not treated as an error: a 9-digit
// business number gives way to the 13-digit corporation number, while a 12-digit one is passed
// over as well. An unrecognised or blank kind leaves the decision to the name.
TEST(Classify, FirstApplicableRuleDecides) {
  const ClassifyCase cases[] = {
      {{.bizno = "123-81-12345"}, "법인", "사업자등록번호(법인)"},
      {{.bizno = "123-85-12345", .corp_kind = "개인사업자"}, "법인", "사업자등록번호(법인)"},
      {{.bizno = "123-80-12345", .name = "(주)가나"}, "개인", "사업자등록번호(개인사업자·단체)"},
      {{.bizno = "123-89-12345", .name = "주식회사 가나"}, "개인", "사업자등록번호(개인사업자·단체)"},
      {{.bizno = "123-45-6789", .corpno = "110111-1234567"}, "법인", "법인등록번호"},
      {{.bizno = "123-81-123456", .name = "가나"}, "확인필요", "사업자등록번호·법인 표기가 없음"},
      {{.corpno = "110111-123456", .name = "가나"}, "확인필요", "사업자등록번호·법인 표기가 없음"},
      {{.corp_kind = "개인 사업자", .name = "주식회사 가나"}, "개인", "법인구분 '개인사업자'"},
      {{.corp_kind = "비영리 법인"}, "법인", "법인구분 '비영리법인'"},
      {{.corp_kind = "주식 회사"}, "법인", "법인구분 '주식회사'"},
      {{.corp_kind = "유한회사"}, "법인", "법인구분 '유한회사'"},
      {{.corp_kind = "기타", .name = "가나"}, "확인필요", "사업자등록번호·법인 표기가 없음"},
      {{.corp_kind = "기타", .name = "가나(주)"}, "법인", "상호의 법인 표기"},
      {{.corp_kind = "   ", .name = "가나 INC."}, "법인", "상호의 법인 표기"},
      {{.name = "가나 Co.,Ltd"}, "법인", "상호의 법인 표기"},
      {{.name = "Incheon Trading"}, "확인필요", "사업자등록번호·법인 표기가 없음"},
      {{.name = "가나", .corp_list = "법인등록번호 열이 있는 목록"}, "법인", "법인등록번호 열이 있는 목록"},
      {{.bizno = "123-01-12345", .corp_list = "법인 목록"}, "개인", "사업자등록번호(개인사업자·단체)"},
      {{}, "확인필요", "사업자등록번호·법인 표기가 없음"},
  };
  for (const auto& c : cases) {
    const auto [kind, reason] = classify(c.row);
    EXPECT_EQ(kind, c.kind) << c.row.bizno << "|" << c.row.corp_kind << "|" << c.row.name;
    // Compared separately because different rules can give the same kind.
    EXPECT_EQ(reason, c.reason) << c.row.bizno << "|" << c.row.corp_kind << "|" << c.row.name;
  }
}

}  // namespace
}  // namespace telvane::analysis

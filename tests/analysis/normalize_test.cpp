/*
 * Fixes the exact output of the routines that bring scraped names, addresses, telephone numbers
 * and URLs into comparable forms. clean_text strips markup and repairs bytes, and parse_address
 * keeps its result as raw. find_phones pulls numbers out of free text in one hyphenated form;
 * normalize_phone takes the first of them and gives an empty string for masked or sample numbers.
 * The _into variants replace the contents of a caller's buffer. The tests are mostly tables of
 * input and wanted output, and a failing row prints its input.
 */
#include "analysis/normalize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/utf8.h"

namespace telvane::analysis {
namespace {

using Strings = std::vector<std::string>;

// The members are std::string rather than const char*, so a row can be joined from pieces such as
// r + r.
struct TextCase {
  std::string in;
  std::string want;
};

// ---------------------------------------------------------------- clean_text

TEST(CleanText, RemovesTagsDecodesReferencesAndCollapsesSpace) {
  // Tags vanish without leaving a space, so two table cells run together as 02123. White space
  // collapses after decoding, which is why &nbsp; and &#13; become plain spaces. A name without
  // its semicolon matches as far as it is known: &notit; gives ¬ and then it;. The literal with
  // \xff is split because a hex escape would take the following b as another digit.
  const TextCase cases[] = {
      {"", ""},
      {"<b>주식회사</b> 가나", "주식회사 가나"},
      {"<td>02</td><td>123</td>", "02123"},
      {"<a href=\"x\"\n>링크</a>", "링크"},
      {"a<>b", "a<>b"},            // "<>" is not a tag
      {"1 < 2 and 3 > 2", "1 2"},  // anything between < and > is a tag
      {"x < y", "x < y"},          // never closed
      {"<<b>굵게", "굵게"},
      {"&lt;b&gt;글자", "<b>글자"},  // tags go before references are decoded
      {"&amp;&#65;&#x41;&#X42;&#97", "&AABa"},
      {"&nbsp;가&nbsp;&nbsp;나&#12288;다 ", "가 나 다"},
      {"&copy2024 가나", "©2024 가나"},  // old names need no ';'
      {"&notit;", "¬it;"},
      {"&unknown; &", "&unknown; &"},
      {"& amp; &#; &#x; &#xZ", "& amp; &#; &#x; &#xZ"},
      {"a&#1;b", "ab"},  // control references decode to nothing
      {"&#0;&#xD800;&#99999999999999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#128;&#150;", "€–"},  // Windows-1252 meanings
      {"가&#13;나", "가 나"},
      {"&Afr;&NotEqualTilde;", "\xF0\x9D\x94\x84\xE2\x89\x82\xCC\xB8"},
      {"\t줄\r\n바꿈\xC2\xA0\xE3\x80\x80끝\xE2\x80\x83", "줄 바꿈 끝"},
      {"가\xE2\x80\x8B나", "가\xE2\x80\x8B나"},  // zero-width space is not white space
      {"a\xff"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_text(c.in), c.want) << c.in;
}

TEST(CleanText, AbsentValueIsEmptyAndBufferIsReused) {
  // The cast selects the const char* form, where a null pointer reads as empty text.
  EXPECT_EQ(clean_text(static_cast<const char*>(nullptr)), "");
  std::string buf = "old content";
  clean_text_into("<p>새 내용</p>", buf);
  EXPECT_EQ(buf, "새 내용");
  clean_text_into("", buf);
  EXPECT_EQ(buf, "");
  buf = "  가&amp;나  ";
  // Input and output are the same buffer here, so the routine must not clear or overwrite the
  // output before it has read the input.
  clean_text_into(buf, buf);
  EXPECT_EQ(buf, "가&나");
  buf = "\t다  라";
  // The input starts one byte into the output buffer, so comparing start addresses alone would not
  // reveal the overlap.
  clean_text_into(std::string_view(buf).substr(1), buf);
  EXPECT_EQ(buf, "다 라");
}

TEST(CleanText, OutputIsAlwaysValidUtf8) {
  // These mix raw bad bytes with references to code points that UTF-8 cannot hold, such as
  // &#xDFFF; and &#x110000;. The last string is built with an explicit length because a literal
  // would end at its NUL.
  for (std::string in : {std::string("\xC0\x80&#x110000;"), std::string("&#xDFFF;\xED\xA0\x80"),
                         std::string("<\xff>\xfe&\xfd;"), std::string(1, '\0') + "\x80"}) {
    EXPECT_TRUE(util::is_valid_utf8(clean_text(in))) << testing::PrintToString(in);
  }
}

TEST(CleanText, IllFormedBytesBecomeReplacementCharactersOneEach) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  // Each bad byte gets its own mark, even inside a sequence that began well: the cut-off
  // \xF0\x9F\x98 gives three, not one. White space around bad bytes still collapses and is
  // trimmed.
  const TextCase cases[] = {
      {"가\xEA\xB0", "가" + r + r},  // a Hangul syllable cut at the end of the text
      {"\x80\xBF", r + r},           // continuation bytes without a lead
      {"a \xff b", "a " + r + " b"},
      {"  \xff  \xfe  ", r + " " + r},
      {"\xC0\xAF", r + r},                  // overlong '/'
      {"\xE0\x80\xAF", r + r + r},          // overlong in three bytes
      {"\xED\xA0\x80", r + r + r},          // an encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x98 끝", r + r + r + " 끝"},
      {"\xF0\x9F\x98\x80 웃음", "\xF0\x9F\x98\x80 웃음"},
      {"\xC2", r},
      {"\xC2 a", r + " a"},
      {"x\xC2\x85y", "x y"},  // NEL, a C1 control, is white space
      {"é\xC2\xA0é", "é é"},
      {"\xE1\x9A\x80가\xE2\x80\xA8나\xE2\x81\x9F", "가 나"},  // U+1680, U+2028, U+205F
      {"가\xE3\x80\x81나", "가\xE3\x80\x81나"},               // U+3001 is punctuation
      {"\xEF\xBB\xBF가", "\xEF\xBB\xBF가"},                   // a byte-order mark stays
      {"<b>\xff</b>&amp;\xfe", r + "&" + r},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_text(c.in), c.want) << testing::PrintToString(c.in);
}

TEST(CleanText, LongRunsOfIllFormedBytes) {
  const std::string r = "\xEF\xBF\xBD";
  std::string want;
  for (int i = 0; i < 3000; ++i) want += r;
  // One bad byte becomes three, so 3000 bytes grow to 9000. The output can be longer than the
  // input, and room for the input's length is not enough.
  EXPECT_EQ(clean_text(std::string(3000, '\xff')), want);
  std::string in = "가", alternating = "가";
  // Each tab turns into one space and each \xfe into one mark, so neither kind may swallow its
  // neighbour over a long run.
  for (int i = 0; i < 1000; ++i) {
    in += "\t\xfe";
    alternating += " " + r;
  }
  EXPECT_EQ(clean_text(in + "  "), alternating);
}

// ---------------------------------------------------------------- names

TEST(NormName, ReducesToComparedForm) {
  // Legal forms are removed wherever they occur, even inside a word: Princeton loses inc and
  // becomes preton. Other brackets go but their contents stay, as in (구 라마바). References are
  // decoded first, so the & from &amp; is dropped as punctuation. A name that is only a legal form
  // becomes empty, just like empty input, so two such names would compare equal.
  const TextCase cases[] = {
      {"(주)한빛 소프트", "한빛소프트"},
      {"㈜가나다 (구 라마바)", "가나다구라마바"},
      {"Princeton Co., Ltd.", "preton"},  // plain substring removal, not by word
      {"주식회사 ABC", "abc"},
      {"（주）가나", "가나"},
      {"유한책임회사 가나", "가나"},
      {"농업회사법인 하늘&amp;땅", "하늘땅"},
      {"<b>가나·다라</b> [본점] {2}", "가나다라본점2"},
      {"O'Neil \"&\" Sons/Ltd", "oneilsons"},
      {"가나 CO.,LTD", "가나"},
      {"Samsung Electronics Co.Ltd", "samsungelectronics"},
      {"Hankook Corp.", "hankook"},
      {"(유)가나 ㈲다라 (사)마바 (재)사아 (합)자차", "가나다라마바사아자차"},
      {"ＡＢＣ", "ａｂｃ"},  // full-width letters are lower-cased, not narrowed
      {"(주)", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(norm_name(c.in), c.want) << c.in;
}

TEST(NormPerson, DropsParenthesesAndSpaceKeepsMask) {
  // Unlike norm_name, parentheses go together with their contents. A pair runs from the first
  // opening to the first closing one, so 최(a(b)c) loses (a(b) and keeps c). An opening parenthesis
  // that is never closed stays in the name.
  const TextCase cases[] = {
      {"김 * *", "김**"},
      {"홍길동(대표)", "홍길동"},
      {"홍 길동 (전 대표) 외 1", "홍길동외1"},
      {"이(순신", "이(순신"},
      {"&nbsp;박 영희&nbsp;", "박영희"},
      {"최(a(b)c)", "최c)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(norm_person(c.in), c.want) << c.in;
}

// ---------------------------------------------------------------- addresses

struct AddressCase {
  std::string in;
  // The road is kept without its building number, and a part that is not found stays empty.
  std::string sido, sigungu, road;
};

TEST(ParseAddress, CutsProvinceDistrictAndRoad) {
  // The parts do not depend on each other: an address without a province still gives its district,
  // and 세종 gives a road without a district. Two district parts are joined with one space; a third,
  // 판교구, is passed over and the road after it is still found. Digits glued to the road, as in
  // 테헤란로１２３, stay part of its name. 거리 does not make a road.
  const AddressCase cases[] = {
      {"서울특별시 강남구 테헤란로 123, 4층 (역삼동)", "서울", "강남구", "테헤란로"},
      {"경기도 수원시 영통구 광교로 156", "경기", "수원시 영통구", "광교로"},
      {"수원시 영통구 광교로 156", "", "수원시 영통구", "광교로"},
      {"서울 강남구 강남대로78길 12", "서울", "강남구", "강남대로78길"},
      {"서울 종로구 세종로1가 10", "서울", "종로구", "세종로1가"},
      {"제주도 제주시 첨단로 242", "제주", "제주시", "첨단로"},
      {"세종특별자치시 한누리대로 2130", "세종", "", "한누리대로"},
      {"강원특별자치도 춘천시 중앙로 1", "강원", "춘천시", "중앙로"},
      {"전북특별자치도 전주시 완산구 효자로 225", "전북", "전주시 완산구", "효자로"},
      {"서울시,중구,세종대로 110", "서울", "중구", "세종대로"},
      {"경기 성남시 분당구 판교구 판교역로 1", "경기", "성남시 분당구", "판교역로"},  // two at most
      {"서울 강남구 로데오거리 5", "서울", "강남구", ""},
      {"서울특별시(본사) 중구 을지로 1", "서울", "중구", "을지로"},
      {"서울&nbsp;강남구\xE3\x80\x80도산대로 1", "서울", "강남구", "도산대로"},
      {"서울 강남구 테헤란로１２３", "서울", "강남구", "테헤란로１２３"},
      {"Seoul Gangnam", "", "", ""},
  };
  for (const auto& c : cases) {
    const ParsedAddress a = parse_address(c.in);
    EXPECT_EQ(a.sido, c.sido) << c.in;
    EXPECT_EQ(a.sigungu, c.sigungu) << c.in;
    EXPECT_EQ(a.road, c.road) << c.in;
    // raw is only cleaned, so it still holds the parentheses and the floor that the parsed parts
    // leave out.
    EXPECT_EQ(a.raw, clean_text(c.in)) << c.in;
  }
}

TEST(ParseAddress, EmptyOrOnlyParenthesesGiveTheEmptyRecord) {
  // The three parts are empty, but raw need not be: (역삼동) and the lone commas remain there.
  for (std::string in : {"", "   ", "(역삼동)", ", ,"}) {
    const ParsedAddress a = parse_address(in);
    EXPECT_EQ(a.sido, "");
    EXPECT_EQ(a.sigungu, "");
    EXPECT_EQ(a.road, "");
    EXPECT_EQ(a.raw, clean_text(in));
  }
}

TEST(ParseAddress, ProvinceTableHasAllWrittenForms) {
  const std::pair<const char*, const char*> table[] = {
      {"서울특별시", "서울"},     {"서울시", "서울"},     {"서울", "서울"},     {"부산광역시", "부산"},
      {"부산", "부산"},           {"대구광역시", "대구"}, {"대구", "대구"},     {"인천광역시", "인천"},
      {"인천", "인천"},           {"광주광역시", "광주"}, {"광주", "광주"},     {"대전광역시", "대전"},
      {"대전", "대전"},           {"울산광역시", "울산"}, {"울산", "울산"},     {"세종특별자치시", "세종"},
      {"세종", "세종"},           {"경기도", "경기"},     {"경기", "경기"},     {"강원도", "강원"},
      {"강원특별자치도", "강원"}, {"강원", "강원"},       {"충청북도", "충북"}, {"충북", "충북"},
      {"충청남도", "충남"},       {"충남", "충남"},       {"전라북도", "전북"}, {"전북특별자치도", "전북"},
      {"전북", "전북"},           {"전라남도", "전남"},   {"전남", "전남"},     {"경상북도", "경북"},
      {"경북", "경북"},           {"경상남도", "경남"},   {"경남", "경남"},     {"제주특별자치도", "제주"},
      {"제주도", "제주"},         {"제주", "제주"},
  };
  // Stops the build when a row is added or lost without changing the count.
  static_assert(std::size(table) == 38);
  for (const auto& [written, short_form] : table)
    EXPECT_EQ(detail::sido_short(written), short_form) << written;
  // 광주시 and 제주시 are cities inside a province, so they must not be taken for 광주 or 제주, although 서울시
  // is accepted. Longer or shorter strings than a listed form do not match either.
  for (const char* not_sido : {"서울특별", "경기도청", "Seoul", "광주시", "제주시", ""})
    EXPECT_EQ(detail::sido_short(not_sido), "") << not_sido;
}

struct ScoreCase {
  std::string a, b;
  int score;
};

TEST(AddressMatchScore, CountsDistrictRoadAndBuildingNumber) {
  // District, road and building number give one point each; the province gives none. The number
  // counts only on the same road: 도산대로 1 and 테헤란로 1 share the district and score 1, not 2. Parts
  // missing on both sides do not count as equal, so two empty addresses score 0.
  const ScoreCase cases[] = {
      {"서울 강남구 테헤란로 123", "서울특별시 강남구 테헤란로 123 5층", 3},
      {"서울 강남구 테헤란로 123", "서울 강남구 테헤란로 125", 2},
      {"서울 강남구 테헤란로 123", "서울 서초구 테헤란로 123", 2},
      {"수원시 영통구 광교로 1", "영통구 광교로 1", 2},  // district must match exactly
      {"서울 강남구 테헤란로", "서울 강남구 테헤란로", 2},
      {"서울 강남구 테헤란로 123", "서울 강남구 테헤란로 １２３", 3},
      {"서울 강남구 테헤란로 123", "서울 강남구 테헤란로123", 1},  // a glued number is a different road
      {"서울 강남구 도산대로 1", "서울 강남구 테헤란로 1", 1},
      {"어딘가 어떤곳", "어딘가 어떤곳", 0},
      {"", "", 0},
      {"", "서울 강남구 테헤란로 1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(address_match_score(c.a, c.b), c.score) << c.a << " / " << c.b;
}

// ---------------------------------------------------------------- telephone numbers

struct PhoneCase {
  std::string text;
  Strings want;
};

TEST(FindPhones, RecognisesShapesFromThePrefixTable) {
  // The prefix decides whether a digit group is a telephone number at all, so 036 and 080 fail
  // although their shape is right. The last row shows that a registration number, grouped 3-2-5,
  // is not picked up.
  const PhoneCase cases[] = {
      {"02-123-4567", {"02-123-4567"}},
      {"031-1234-5678", {"031-1234-5678"}},
      {"010-1234-5678", {"010-1234-5678"}},
      {"011-123-4567", {"011-123-4567"}},
      {"0507-1234-5678", {"0507-1234-5678"}},
      {"0501-234-5678", {"0501-234-5678"}},
      {"070-1234-5678", {"070-1234-5678"}},
      {"064-123-4567", {"064-123-4567"}},
      {"1588-1234", {"1588-1234"}},
      {"1999-1234", {"1999-1234"}},
      {"080-123-4567", {}},
      {"036-123-4567", {}},
      {"066-123-4567", {}},
      {"030-123-4567", {}},
      {"050-1234-5678", {}},  // 050 needs a fourth prefix digit
      {"012-123-4567", {}},
      {"1488-1234", {}},
      {"사업자번호 123-45-67890", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(find_phones(c.text), c.want) << c.text;
}

TEST(FindPhones, SeparatorsAndDigitBoundaries) {
  // Up to two separator characters may stand between groups, so a hyphen with a space on each side
  // is one too many. A digit touching either end rejects the match, while letters do not. A hyphen
  // is no digit, so 1588-1234-5678 still gives 1588-1234. The literal with \xA0 is split because
  // the escape would take in the digits after it.
  const PhoneCase cases[] = {
      {"02 - 123 - 4567", {}},  // three separators
      {"02--123--4567", {"02-123-4567"}},
      {"(02)123-4567", {"02-123-4567"}},
      {"02))123-4567", {"02-123-4567"}},
      {"02-123)4567", {}},  // no parenthesis between middle and last
      {"tel.02.123.4567", {"02-123-4567"}},
      {"02 123 4567", {"02-123-4567"}},
      {"02\xC2\xA0"
       "123\xE3\x80\x80"
       "4567",
       {"02-123-4567"}},
      {"1588  1234", {"1588-1234"}},
      {"1588   1234", {}},
      {"1588)1234", {}},
      {"02-123-45678", {}},
      {"102-123-4567", {}},
      {"x02-123-4567y", {"02-123-4567"}},
      {"전화:02-123-4567팩스", {"02-123-4567"}},
      {"1588-1234-5678", {"1588-1234"}},
      {"15881234", {"1588-1234"}},
  };
  for (const auto& c : cases) EXPECT_EQ(find_phones(c.text), c.want) << c.text;
}

TEST(FindPhones, FourDigitMiddlePreferredThenThree) {
  // Without separators the split is tried with a middle of four first. 0212345678 gives 1234 and
  // 5678; in 0311234567 a middle of 1234 would leave only 567, so the middle falls back to 123.
  const PhoneCase cases[] = {
      {"0212345678", {"02-1234-5678"}},   {"0311234567", {"031-123-4567"}}, {"0101234567", {"010-123-4567"}},
      {"01012345678", {"010-1234-5678"}}, {"021234567", {"02-123-4567"}},   {"021234", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(find_phones(c.text), c.want) << c.text;
}

TEST(FindPhones, NationwideNumbersLoseAnAreaCodeButNotAMobilePrefix) {
  // When middle and last group form a nationwide number by themselves, the prefix before them is
  // dropped. 1499 is not a nationwide prefix and 158 is too short, so those keep 02. Behind 010 or
  // 011 the same digits are an ordinary subscriber number and stay whole.
  const PhoneCase cases[] = {
      {"02-1588-1234", {"1588-1234"}},      {"031)1588-1234", {"1588-1234"}},
      {"0507-1644-1234", {"1644-1234"}},    {"070-1999-0000", {"1999-0000"}},
      {"02-1499-1234", {"02-1499-1234"}},   {"010-1588-1234", {"010-1588-1234"}},
      {"011-1600-1234", {"011-1600-1234"}}, {"02-158-1234", {"02-158-1234"}},
  };
  for (const auto& c : cases) EXPECT_EQ(find_phones(c.text), c.want) << c.text;
}

TEST(FindPhones, InternationalForms) {
  // After +82 the missing leading 0 is put back, and one that is already there, bare or in
  // parentheses, is not doubled. Nationwide numbers take no 0. Another country code gives nothing,
  // even when the digits after it look local.
  const PhoneCase cases[] = {
      {"+82 1588-1234", {"1588-1234"}},
      {"+82-1588 1234", {"1588-1234"}},
      {"+82 2-123-4567", {"02-123-4567"}},
      {"+82-10-1234-5678", {"010-1234-5678"}},
      {"+82 (0)2 123 4567", {"02-123-4567"}},
      {"+8210 1234 5678", {"010-1234-5678"}},
      {"+ 82 31 123 4567", {"031-123-4567"}},
      {"+82 010-1234-5678", {"010-1234-5678"}},
      {"+82) 2.123.4567", {"02-123-4567"}},
      {"Tel.+82 1588 1234", {"1588-1234"}},
      {"+82 1588-12345", {}},
      {"+81 3-1234-5678", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(find_phones(c.text), c.want) << c.text;
}

TEST(FindPhones, FullWidthDigitsAndSeparatorsCount) {
  // Full-width digits come out as ASCII, unlike the full-width letters in norm_name, so both ways
  // of writing a number compare equal.
  const PhoneCase cases[] = {
      {"０２－１２３－４５６７", {"02-123-4567"}},
      {"（０２）１２３．４５６７", {"02-123-4567"}},
      {"02-123-456７", {"02-123-4567"}},
      {"02-123-4567８", {}},  // a full-width digit after is still a digit after
      {"＋８２ １５８８－１２３４", {"1588-1234"}},
  };
  for (const auto& c : cases) EXPECT_EQ(find_phones(c.text), c.want) << c.text;
}

TEST(FindPhones, FirstSeenOrderWithoutDuplicates) {
  // Duplicates are judged by the hyphenated form, so 02.123.4567 counts as already seen. The
  // position of the first sighting is kept.
  EXPECT_EQ(find_phones("대표 02-123-4567 팩스 031-987-6543 문의 02.123.4567 (1588-1234) 02-123-4567"),
            (Strings{"02-123-4567", "031-987-6543", "1588-1234"}));
  EXPECT_EQ(find_phones(""), Strings{});
  std::vector<std::string> out{"stale"};
  // The stale entry must be gone afterwards: results replace the vector's contents and are not
  // appended.
  find_phones_into("010-2222-3333", out);
  EXPECT_EQ(out, Strings{"010-2222-3333"});
}

TEST(FindPhones, ResultsAreAlwaysCanonical) {
  // Mixes country codes, full-width digits, odd separators, invalid bytes and an overlong digit
  // run, so the checks below see results from several paths.
  const std::string text =
      "+82 (0)31 1588 1234, ０５０７ ２２２ ３３３３ / 02))1234-5678 tel:+82-10-9999-8888 15991234 "
      "\xff\xfe 0212345678901 064.123.4567";
  for (const std::string& n : find_phones(text)) {
    // Empty is allowed because a number can be found and still be refused as a sample, as
    // 02-1234-5678 is. Otherwise the form must come back unchanged.
    EXPECT_EQ(normalize_phone(n).empty() || normalize_phone(n) == n, true) << n;
    EXPECT_EQ(find_phones(n), Strings{n}) << n;
  }
}

TEST(IsMobile, OnlyMobilePrefixesWithHyphen) {
  for (const char* n :
       {"010-1234-5678", "011-123-4567", "016-123-4567", "017-123-4567", "018-123-4567", "019-123-4567"})
    EXPECT_TRUE(is_mobile(n)) << n;
  // The hyphen after the prefix is part of the test, so an unhyphenated number is not recognised;
  // callers pass the form find_phones returns.
  for (const char* n :
       {"012-123-4567", "0101234567", "02-123-4567", "0507-1234-5678", "1588-1234", "", "010"})
    EXPECT_FALSE(is_mobile(n)) << n;
}

TEST(NormalizePhone, FirstNumberOnlyAndNothingMaskedOrSample) {
  // A mask refuses the whole value, even an asterisk after a complete number. When the first
  // number is a sample, the second is not tried and the result is empty.
  const TextCase cases[] = {
      {"", ""},
      {"02-***-1234", ""},
      {"02-555-1234＊", ""},
      {"010-개인정보", ""},
      {"02-1234-5678 / 02-555-1234", ""},  // the first number is a sample
      {"대표전화 (02) 555-1234", "02-555-1234"},
      {"+82-10-2468-1357", "010-2468-1357"},
      {"０２－５５５－１２３４", "02-555-1234"},
      {"1588 1234", "1588-1234"},
      {"02-555-1234 / 031-777-8888", "02-555-1234"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_phone(c.in), c.want) << c.in;
}

TEST(IsDummyPhone, PlaceholderAndSampleNumbers) {
  // Besides zeros or one repeated digit, a number is a sample when both groups after the prefix
  // are digit runs, each judged alone: 789 and 0123 qualify, but 890 is no run, so 02-890-1234 is
  // real. 02-555-1234 has only one run, and 1588-1234 has only one group after its prefix.
  const std::pair<const char*, bool> cases[] = {
      {"1588-1234", false},    {"02-890-1234", false},   {"02-345-6789", true},
      {"02-000-1234", true},   {"02-111-1111", true},    {"010-0000-0000", true},
      {"02-1234-5678", true},  {"02-1234-1234", true},   {"010-123-4567", true},
      {"031-987-6543", true},  {"02-789-0123", true},    {"02-514-0000", false},
      {"02-555-1234", false},  {"010-2468-1357", false}, {"0507-1234-5678", true},
      {"031-222-2223", false}, {"02-012-3456", true},    {"", false},
  };
  for (const auto& [n, dummy] : cases) EXPECT_EQ(is_dummy_phone(n), dummy) << n;
}

TEST(IsDummyPhone, DigitRuns) {
  // A run has at least three digits and rises or falls by one at each step. It does not wrap from
  // 9 to 0, which is why 890 fails below.
  for (const char* r : {"012", "789", "0123456789", "987", "3210", "9876543210"})
    EXPECT_TRUE(detail::is_digit_run(r)) << r;
  for (const char* r : {"01", "890", "135", "1233", "", "abc"}) EXPECT_FALSE(detail::is_digit_run(r)) << r;
}

TEST(IsMasked, AsciiOrFullWidthAsterisk) {
  EXPECT_TRUE(is_masked("김**"));
  EXPECT_TRUE(is_masked("김＊＊"));
  EXPECT_FALSE(is_masked("김철수"));
  EXPECT_FALSE(is_masked(""));
}

// ---------------------------------------------------------------- URLs

TEST(NormUrl, ReducesToHostPathAndKeptQuery) {
  const TextCase cases[] = {
      {"example.co.kr/a/b/?utm_source=x&id=3#top", "example.co.kr/a/b?id=3"},
      {"HTTP://WWW.EXAMPLE.COM/", "example.com"},
      {"https://user:pw@Shop.Example.com:8080/Path//?a=1&&fbclid=z&gclid=q&b=2",
       "shop.example.com/Path?a=1&b=2"},
      {"http://x.com/?utm_a=1&utm_b=2", "x.com"},
      {"http://x.com/#/route", "x.com"},
      {"  m.blog.naver.com/abc  ", "m.blog.naver.com/abc"},
      {"//cdn.example.com/x", "cdn.example.com/x"},
      {"www.example.com/go?next=http://other.com", "example.com/go?next=http://other.com"},
      {"http://[::1]:80/a", "::1/a"},
      {"http://한글.KR/소개", "한글.kr/소개"},
      {"http://www.x.com/a\n/b", "x.com/a/b"},
      {"ftp://files.example.com/pub/", "files.example.com/pub"},
      {"http://wwwx.com", "wwwx.com"},
      {"", ""},
      {"   ", ""},
      {"http://", ""},
      {"http:///path", ""},
      {"http://x.com/a\xff", "x.com/a\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(norm_url(c.in), c.want) << c.in;
}

TEST(DomainOf, HostOfTheComparedUrl) {
  // The host ends at a question mark even without a slash before it. Subdomains stay, so
  // blog.naver.com is not shortened to naver.com.
  const TextCase cases[] = {
      {"https://www.Example.com/a/b?x=1", "example.com"},
      {"example.com?id=3", "example.com"},
      {"http://blog.naver.com", "blog.naver.com"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(domain_of(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace telvane::analysis

// Which charset a page is read as, and that Korean pages come out right.
#include <gtest/gtest.h>

#include "kit/fake_web.h"
#include "sources/charset.h"

namespace telvane::sources {
namespace {

using kit::FakeWebSite;

// "똠방각하" needs CP949's extension: strict EUC-KR cannot hold 똠.
const std::string kKorean = "<p>주식회사 똠방각하 대표전화 02-123-4567 서울특별시 강남구 테헤란로</p>";

// The two extractors only find a label, lowercase it and strip its quotes, giving an empty string
// when there is none. Folding aliases together is a separate step, so 'ks_c_5601-1987' comes back
// from the meta tag unchanged and becomes CP949 only in canonical_charset.
TEST(Charset, HeaderAndMetaValues) {
  EXPECT_EQ(header_charset("text/html; charset=EUC-KR"), "euc-kr");
  EXPECT_EQ(header_charset("text/html;charset=\"utf-8\""), "utf-8");
  EXPECT_EQ(header_charset("text/html"), "");
  EXPECT_EQ(meta_charset("<html><head><META CHARSET='ks_c_5601-1987'>"), "ks_c_5601-1987");
  EXPECT_EQ(meta_charset("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-kr\">"),
            "euc-kr");
  EXPECT_EQ(meta_charset("<meta name=x content=y>"), "");
  // Even a plain EUC-KR label maps to the wider CP949. Pages that declare euc-kr but contain an
  // extension syllable such as 똠 depend on this to decode.
  for (const char* alias :
       {"EUC-KR", "euc-kr", "ks_c_5601-1987", "KS_C_5601", "windows-949", "UHC", "cp949", "x-windows-949"})
    EXPECT_EQ(canonical_charset(alias), "CP949") << alias;
  EXPECT_EQ(canonical_charset("utf8"), "UTF-8");
}

TEST(Charset, DecodesByTheRightSource) {
  const std::string cp949 = FakeWebSite::encode(kKorean, "CP949");
  // The tag is encoded together with the text. Its ASCII characters keep the same bytes in CP949,
  // so the label can be read before the charset is known.
  const std::string meta_cp949 = FakeWebSite::encode("<meta charset=\"euc-kr\">" + kKorean, "CP949");
  struct Case {
    const char* name;
    std::string body;
    const char* content_type;
    const char* charset;
  } cases[] = {
      {"utf-8 without any label", kKorean, "text/html", "UTF-8"},
      {"header names euc-kr", cp949, "text/html; charset=euc-kr", "CP949"},
      {"header names windows-949", cp949, "text/html; charset=windows-949", "CP949"},
      {"meta names euc-kr", meta_cp949, "text/html", "CP949"},
      {"latin-1 header is the HTTP default, bytes decide", cp949, "text/html; charset=ISO-8859-1", "CP949"},
      {"no label, Korean bytes", cp949, "", "CP949"},
      {"utf-8 BOM beats a wrong header", "\xEF\xBB\xBF" + kKorean, "text/html; charset=euc-kr", "UTF-8"},
      {"meta says utf-8 but bytes are CP949", FakeWebSite::encode("<meta charset=utf-8>" + kKorean, "CP949"),
       "text/html", "CP949"},
      {"unknown header charset falls back to detection", cp949, "text/html; charset=x-nonsense", "CP949"},
  };
  for (const auto& c : cases) {
    // The charset name and the text are checked separately, since a correct name could still come
    // with garbled text. The searched phrase contains 똠, so a strict EUC-KR decode would fail
    // here.
    const DecodedText d = decode_body(c.body, c.content_type);
    EXPECT_EQ(d.charset, c.charset) << c.name;
    EXPECT_NE(d.text.find("주식회사 똠방각하 대표전화 02-123-4567"), std::string::npos)
        << c.name << ": " << d.text;
  }
}

TEST(Charset, NonKoreanPagesStayReadable) {
  const std::string latin =
      FakeWebSite::encode("<p>Café Müller - Grüße aus Köln, schöne Straße</p>", "ISO-8859-1");
  // The label says iso-8859-15 while the bytes are ISO-8859-1. Both give é and ü the same byte
  // values, so the expected words hold under either one.
  const DecodedText d = decode_body(latin, "text/html; charset=iso-8859-15");
  EXPECT_NE(d.text.find("Café Müller"), std::string::npos);
  const DecodedText ascii = decode_body("<p>plain</p>", "text/html; charset=ISO-8859-1");
  EXPECT_EQ(ascii.text, "<p>plain</p>");
}

TEST(Charset, BrokenBytesBecomeReplacementCharacters) {
  std::string body = FakeWebSite::encode("대표 홍길동", "CP949");
  // 0xFF cannot start a CP949 character, so the decoder has to substitute something for it while
  // keeping the valid syllables before it. The three bytes searched for below are U+FFFD in UTF-8.
  body += "\xFF\xFF";
  const DecodedText d = decode_body(body, "text/html; charset=euc-kr");
  EXPECT_NE(d.text.find("대표 홍길동"), std::string::npos);
  EXPECT_NE(d.text.find("\xEF\xBF\xBD"), std::string::npos);
  // A lone lead byte at the very end.
  const DecodedText cut =
      decode_body(FakeWebSite::encode("주소", "CP949") + "\xB0", "text/html; charset=cp949");
  // 0xB0 opens a two-byte character whose second byte never comes. Exact equality demands one
  // replacement character: the stray byte may be neither dropped nor allowed to damage 주소.
  EXPECT_EQ(cut.text, "주소\xEF\xBF\xBD");
}

}  // namespace
}  // namespace telvane::sources

/*
 * Checks the CSV code in both directions: text to rows, raw bytes to text, fields to written
 * lines, and whole files on disk. read_csv_file joins decoding and parsing for a path, and
 * write_csv output is read back through it, so a change on one side shows up on the other. The
 * last test hands a written file to LibreOffice and reads the result with XlsxReader, since only a
 * spreadsheet program can show whether a cell is taken as a formula.
 */
#include "sheets/csv.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/workbook_files.h"
#include "sheets/xlsx_reader.h"

namespace telvane::sheets {
namespace {

using kit::TempDir;

// A row ends at LF, CR LF or a bare CR; a final break adds no row, while a blank line in between
// gives a row with no fields. A quote has meaning only at the start of a field, so ab"c keeps it.
// An unclosed quote takes the rest of the text, comma and break included, as one field and is no
// error.
TEST(CsvParse, StandardQuotingAndLineEnds) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<CsvRow> rows;
  };
  const Case cases[] = {
      {"plain lines", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"CR LF and no final break", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"bare CR", "a\rb\r", {{"a"}, {"b"}}},
      {"quoted comma and quote", "\"가,나\",\"say \"\"hi\"\"\"\n", {{"가,나", "say \"hi\""}}},
      {"line break inside quotes", "\"1\r\n2\",x\r\n", {{"1\r\n2", "x"}}},
      {"empty fields", ",,\n", {{"", "", ""}}},
      {"trailing comma at end", "a,", {{"a", ""}}},
      {"blank line", "a\n\nb\n", {{"a"}, {}, {"b"}}},
      {"quote inside unquoted text", "ab\"c,d\n", {{"ab\"c", "d"}}},
      {"text after a closing quote", "\"ab\"c,d\n", {{"abc", "d"}}},
      {"unterminated quote", "\"abc,d\n", {{"abc,d\n"}}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_csv(c.text), c.rows) << c.name;
}

// UTF-8 must be tried first, and its byte order mark is dropped from the result. BB cannot start a
// UTF-8 character, so BB F3 C8 A3 falls through to CP949.
TEST(CsvDecode, Utf8ThenCp949) {
  TextEncoding used{};
  EXPECT_EQ(decode_korean_text("\xEF\xBB\xBF상호,대표자", &used), "상호,대표자");
  EXPECT_EQ(used, TextEncoding::utf8);
  // 상호 in CP949 / EUC-KR, and 똠방각하 whose 똠 only CP949 has.
  EXPECT_EQ(decode_korean_text("\xBB\xF3\xC8\xA3,a", &used), "상호,a");
  EXPECT_EQ(used, TextEncoding::cp949);
  EXPECT_EQ(decode_korean_text("\x8C\x63\xB9\xE6\xB0\xA2\xC7\xCF"), "똠방각하");
  // FF fits neither encoding, and the answer is nullopt instead of text with replacement
  // characters.
  EXPECT_EQ(decode_korean_text("\xFF\xFE\xFF"), std::nullopt);
  EXPECT_EQ(decode_korean_text("\xBB"), std::nullopt);  // a lead byte cut off at the end
}

TEST(CsvFiles, UnreadableEncodingNamesTheFile) {
  TempDir dir;
  auto p = dir / "서울_통신판매.csv";
  // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
  // before the read.
  std::ofstream(p, std::ios::binary) << "\xFF\xFE\xFF\xFF";
  try {
    read_csv_file(p);
    FAIL() << "no error";
  } catch (const CsvEncodingError& e) {
    // The message starts with the bare file name, without its folder.
    EXPECT_STREQ(e.what(), "서울_통신판매.csv: 글자 인코딩을 읽을 수 없습니다 (UTF-8/CP949 아님).");
  }
  auto cp = dir / "cp.csv";
  std::ofstream(cp, std::ios::binary) << "\xBB\xF3\xC8\xA3\r\n\"\xB0\xA1,\xB3\xAA\"\r\n";
  EXPECT_EQ(read_csv_file(cp), (std::vector<CsvRow>{{"상호"}, {"가,나"}}));
}

// A value starting with =, +, - or @ gets an apostrophe first and is quoted after that, so
// =HYPERLINK("x") ends up with the apostrophe inside the quotes. A leading blank, as in " =1",
// leaves the value alone.
TEST(CsvWrite, QuotesOnlyWhenNeededAndDefusesFormulas) {
  const std::pair<const char*, const char*> cases[] = {
      {"가나", "가나"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"줄\n바꿈", "\"줄\n바꿈\""},
      {"02-123-4567", "02-123-4567"},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+82 10", "'+82 10"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {" =1", " =1"},
  };
  for (const auto& [value, written] : cases) EXPECT_EQ(csv_field(value), written) << value;
  EXPECT_EQ(csv_field("=1", false), "=1");
  EXPECT_EQ(csv_line({"a", "b,c", ""}), "a,\"b,c\",\r\n");
}

TEST(CsvWrite, FileHasBomCrLfAndReadsBack) {
  TempDir dir;
  auto p = dir / "통화기록.csv";
  const CsvRow header = {"통화 시각", "회사명", "메모"};
  const std::vector<CsvRow> rows = {{"2026-10-15 09:30", "주식회사 가나", "다시 전화, \"오후\""},
                                    {"2026-10-15 10:00", "다라", "=1+2"}};
  write_csv(p, header, rows);
  std::string bytes = kit::read_file(p);
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  // The length is the position just past the first LF less the three mark bytes, so CR LF is part
  // of the comparison.
  EXPECT_EQ(bytes.substr(3, bytes.find('\n') + 1 - 3), "통화 시각,회사명,메모\r\n");
  auto back = read_csv_file(p);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1], rows[0]);
  // The apostrophe is part of the file: a guarded value does not read back as it was given.
  EXPECT_EQ(back[2][2], "'=1+2");

  EXPECT_THROW(write_csv(dir / "없는 폴더" / "x.csv", header, rows), std::runtime_error);
}

TEST(CsvWrite, SpreadsheetOpensItAsTextNotFormulas) {
  if (kit::find_soffice().empty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  TempDir dir;
  auto p = dir / "crm.csv";
  write_csv(p, {"회사명", "대표전화", "메모"},
            {{"주식회사 가나", "02-123-4567", "=1+2"}, {"다, 라", "", "-5"}});
  auto out = dir / "out";
  std::filesystem::create_directories(out);
  auto xlsx = kit::soffice_convert(p, out, "xlsx:Calc MS Excel 2007 XML", "CSV:44,34,76,1");
  ASSERT_FALSE(xlsx.empty());
  XlsxReader book(xlsx);
  std::vector<Row> rows;
  book.read_sheet(0, [&](std::uint32_t, const Row& r) {
    rows.push_back(r);
    return true;
  });
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][0].as_text(), "주식회사 가나");
  EXPECT_EQ(rows[1][1].as_text(), "02-123-4567");
  EXPECT_EQ(rows[1][2].type, CellType::text);  // not the number 3
  // Looks for a part of the text, so the check holds whether or not the program keeps the
  // apostrophe in the cell.
  EXPECT_NE(rows[1][2].as_text().find("=1+2"), std::string::npos);
  EXPECT_EQ(rows[2][0].as_text(), "다, 라");
  EXPECT_EQ(rows[2][2].type, CellType::text);
}

}  // namespace
}  // namespace telvane::sheets

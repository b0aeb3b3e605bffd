/*
 * Converts between CSV files and rows of UTF-8 strings. Reading loads the whole file, decodes it,
 * then lets CsvParser walk the text with one position that moves forward. Writing runs from
 * csv_field through csv_line to CsvWriter, which fills the temporary file of a PendingOutput.
 * Stream errors go through check, and close has to be called last for the file to get its final
 * name.
 */
#include "sheets/csv.h"

#include <fmt/format.h>
#include <iconv.h>

#include <cerrno>
#include <memory>

#include "sheets/output_file.h"
#include "store/paths.h"
#include "util/utf8.h"

namespace telvane::sheets {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Lets unique_ptr own the descriptor, so the early returns of convert_to_utf8 close it too.
struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Strict conversion to UTF-8; nothing on the first byte that does not belong to `from`.
std::optional<std::string> convert_to_utf8(std::string_view in, const char* from) {
  iconv_t raw = iconv_open("UTF-8", from);
  // An encoding that iconv does not know gives the same result as bytes that do not fit, so the
  // caller moves on to its next candidate.
  if (raw == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::unique_ptr<void, IconvCloser> cd(raw);
  std::string out;
  // A two-byte Korean character takes three bytes in UTF-8: 10 bytes of Hangul need 15 and get 31.
  // The 16 also keeps the size above zero for empty input, so that doubling it can help.
  out.resize(in.size() * 3 / 2 + 16);
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  std::size_t used = 0;
  for (;;) {
    // Worked out anew in each round, because the resize below may move the buffer.
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    // iconv advances src and src_left itself, so a repeated call goes on where the last one
    // stopped. With no input left, the null source asks it to flush its state.
    std::size_t r = iconv(raw, src_left ? &src : nullptr, &src_left, &dst, &dst_left);
    used = out.size() - dst_left;
    if (r != static_cast<std::size_t>(-1)) {
      if (src_left == 0) break;
      continue;
    }
    // The output was too small. What was converted so far is already counted in used and survives
    // the resize.
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // EILSEQ or a truncated sequence at the end
  }
  out.resize(used);
  return out;
}

bool needs_quotes(std::string_view v) { return v.find_first_of(",\"\r\n") != std::string_view::npos; }

}  // namespace

// Between calls pos_ rests at the start of a row, past the previous line end. A final line break
// therefore adds no row: "a\n" gives one row, then false.
bool CsvParser::next(CsvRow& row) {
  row.clear();
  if (pos_ >= text_.size()) return false;
  const std::size_t n = text_.size();
  // A blank line is a row without fields.
  if (text_[pos_] == '\n' || text_[pos_] == '\r') {
    pos_ += (text_[pos_] == '\r' && pos_ + 1 < n && text_[pos_ + 1] == '\n') ? 2 : 1;
    return true;
  }
  std::string field;
  for (;;) {
    field.clear();
    // A quote opens a quoted field at the field's start; further on it is ordinary text. Inside
    // quotes just the next quote is searched for, so commas and line breaks become part of the
    // field.
    if (pos_ < n && text_[pos_] == '"') {
      ++pos_;
      for (;;) {
        auto q = text_.find('"', pos_);
        if (q == std::string_view::npos) {  // unterminated: the rest is the field
          field.append(text_.substr(pos_));
          pos_ = n;
          break;
        }
        field.append(text_.substr(pos_, q - pos_));
        pos_ = q + 1;
        // Two quotes in a row stand for one: "a""b" appends a, then one quote, then goes on to b
        // and ends at the last quote.
        if (pos_ < n && text_[pos_] == '"') {
          field += '"';
          ++pos_;
          continue;
        }
        break;
      }
    }
    // Unquoted text, or what follows a closing quote, runs to the next comma or line end.
    auto stop = text_.find_first_of(",\r\n", pos_);
    if (stop == std::string_view::npos) stop = n;
    field.append(text_.substr(pos_, stop - pos_));
    pos_ = stop;
    row.push_back(field);
    if (pos_ >= n) return true;
    char c = text_[pos_];
    if (c == ',') {
      ++pos_;
      if (pos_ >= n) {  // a trailing comma ends in an empty field
        row.emplace_back();
        return true;
      }
      continue;
    }
    pos_ += (c == '\r' && pos_ + 1 < n && text_[pos_ + 1] == '\n') ? 2 : 1;
    return true;
  }
}

std::vector<CsvRow> parse_csv(std::string_view text) {
  std::vector<CsvRow> rows;
  CsvParser parser(text);
  CsvRow row;
  while (parser.next(row)) rows.push_back(row);
  return rows;
}

std::optional<std::string> decode_korean_text(std::string_view bytes, TextEncoding* used) {
  std::string_view body = bytes;
  if (body.substr(0, kBom.size()) == kBom) body.remove_prefix(kBom.size());
  // UTF-8 is tried first because its byte pattern is strict, while Hangul in UTF-8 can also pass
  // as CP949 pairs and come out as wrong characters. The later attempts get the bytes with any
  // leading mark still in place.
  if (util::is_valid_utf8(body)) {
    if (used) *used = TextEncoding::utf8;
    return std::string(body);
  }
  if (auto s = convert_to_utf8(bytes, "CP949")) {
    if (used) *used = TextEncoding::cp949;
    return s;
  }
  if (auto s = convert_to_utf8(bytes, "EUC-KR")) {
    if (used) *used = TextEncoding::euc_kr;
    return s;
  }
  return std::nullopt;
}

std::string read_csv_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error(fmt::format("{}: 파일을 열 수 없습니다.", store::path_text(path.filename())));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    throw std::runtime_error(fmt::format("{}: 파일을 읽을 수 없습니다.", store::path_text(path.filename())));
  auto text = decode_korean_text(bytes);
  if (!text)
    throw CsvEncodingError(fmt::format("{}: 글자 인코딩을 읽을 수 없습니다 (UTF-8/CP949 아님).",
                                       store::path_text(path.filename())));
  return std::move(*text);
}

std::vector<CsvRow> read_csv_file(const std::filesystem::path& path) {
  return parse_csv(read_csv_text(path));
}

std::string csv_field(std::string_view value, bool guard) {
  std::string v;
  // The guard comes before quoting, so the apostrophe lands inside the quotes: =SUM(A,B) is
  // written as "'=SUM(A,B)". Plain values are affected as well, -5 becoming '-5, and CsvParser
  // does not take the apostrophe off again.
  if (guard && !value.empty() && std::string_view("=+-@").find(value[0]) != std::string_view::npos) {
    v.reserve(value.size() + 1);
    v += '\'';
  }
  v.append(value);
  if (!needs_quotes(v)) return v;
  std::string out;
  out.reserve(v.size() + 2);
  out += '"';
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csv_line(const CsvRow& fields, bool guard) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ',';
    line += csv_field(fields[i], guard);
  }
  line += "\r\n";
  return line;
}

CsvWriter::CsvWriter(const std::filesystem::path& path, bool guard_formulas)
    : pending_(std::make_unique<PendingOutput>(path, false)), guard_(guard_formulas) {
  errno = 0;
  // Binary mode keeps the CR LF of csv_line from being translated. A failure while writing the
  // mark below stays in the stream state and is found by the next check.
  out_.open(pending_->temp(), std::ios::binary | std::ios::trunc);
  check();
  out_.write(kBom.data(), static_cast<std::streamsize>(kBom.size()));
}

void CsvWriter::write_row(const CsvRow& fields) {
  std::string line = csv_line(fields, guard_);
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  check();
}

void CsvWriter::check() {
  if (out_) return;
  // Read before closing the stream can overwrite it. The temporary file is closed and closed_ set
  // before fail is called, so a later close() returns at once.
  const int err = errno;
  out_.close();
  closed_ = true;
  pending_->fail(err);
}

// Buffered rows may reach the disk only here, so flushing and closing are checked separately. The
// commit comes last, which keeps a partly written file from taking the final name. A second call
// does nothing.
void CsvWriter::close() {
  if (closed_) return;
  errno = 0;
  out_.flush();
  check();
  out_.close();
  check();
  closed_ = true;
  pending_->commit();
}

// Not closed: the rows are incomplete, so the temporary file goes and the final name is untouched.
CsvWriter::~CsvWriter() = default;

void write_csv(const std::filesystem::path& path, const CsvRow& header, const std::vector<CsvRow>& rows,
               bool guard_formulas) {
  CsvWriter w(path, guard_formulas);
  w.write_row(header);
  for (const auto& r : rows) w.write_row(r);
  w.close();
}

}  // namespace telvane::sheets

/*
 * Reads worksheets from an XLSX file by streaming its zipped XML parts through expat, without
 * holding a whole sheet in memory. The XlsxReader constructor first finds the workbook part, lists
 * the worksheets and loads the format kinds and shared strings that cells refer to by index. Each
 * read then runs a new SheetParser over one sheet: Archive::stream hands chunks to Sax::feed,
 * expat calls the handlers, and a finished row goes to the caller as views valid only until its
 * handler returns. Damaged parts and exceeded limits surface as XlsxError.
 */
#include "sheets/xlsx_reader.h"

#include <expat.h>
#include <fmt/format.h>
#include <zip.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <map>
#include <optional>

#include "store/paths.h"

namespace telvane::sheets {

namespace {

// Expat puts this between the namespace and the local name. The character is not allowed in XML
// 1.0, so it cannot be mistaken for part of either.
constexpr XML_Char kNsSep = '\x01';
constexpr int kMaxColumns = 16384;  // XFD, the last column a workbook can have
constexpr std::uint32_t kMaxRows = 1048576;

const char* const kNotZip = "엑셀 파일(xlsx) 형식이 아닙니다 (zip 파일이 아님)";
const char* const kEncrypted =
    "암호가 걸린 파일이라 읽을 수 없습니다. 엑셀에서 암호를 해제해 저장한 뒤 다시 넣어 주세요";
constexpr std::string_view kSheetTooLarge =
    "엑셀 파일 안의 '{}' 시트가 너무 큽니다 ({} 초과). 손상되었거나 비정상적인 파일입니다";
// Sax::feed fills the second place with the line of the XML text, SheetParser::fail with the row
// of the sheet.
constexpr std::string_view kDamagedAtLine = "엑셀 파일 안의 '{}' 부분이 손상되었습니다 ({}행: {})";
constexpr std::string_view kMissingSheet = "시트 '{}'의 내용({})이 파일에 없습니다 (손상된 파일)";
const char* const kNoWorkbook = "엑셀 통합 문서가 들어 있지 않습니다 (workbook.xml 없음)";

std::string mb(std::uint64_t bytes) { return std::to_string(bytes >> 20); }

// ---- zip ---------------------------------------------------------------------------------

struct ZipCloser {
  // zip_discard closes without writing anything back, which suits an archive opened read-only.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// An encrypted workbook is an OLE compound file holding an "EncryptionInfo" stream (its
// directory names are UTF-16LE).
bool is_encrypted_workbook(const std::filesystem::path& path) {
  static constexpr unsigned char kOle[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  // A file shorter than eight bytes fails this read and counts as not encrypted.
  if (!in.read(head, 8) || std::memcmp(head, kOle, 8) != 0) return false;
  static const std::string kName = [] {
    std::string n;
    for (char c : std::string_view("EncryptionInfo")) {
      n += c;
      n += '\0';
    }
    return n;
  }();
  // Scanned in overlapping blocks: the directory may lie anywhere in the file.
  std::string carry;
  std::array<char, 1 << 16> buf;
  while (in) {
    in.read(buf.data(), buf.size());
    // The last block is usually short and puts the stream in a failed state, but gcount still
    // gives the bytes that arrived, so they are searched before the loop ends.
    const std::size_t n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    carry.append(buf.data(), n);
    if (carry.find(kName) != std::string::npos) return true;
    // Keeps the last 28 bytes, the length of the 14-letter name in UTF-16, so a name split between
    // two blocks is whole after the next append. The buffer thus never exceeds one block plus this
    // tail.
    carry.erase(0, carry.size() > kName.size() ? carry.size() - kName.size() : 0);
  }
  return false;
}

class Archive {
 public:
  explicit Archive(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overloads keep a filesystem failure from throwing its own exception type, so
    // callers see XlsxError here as well.
    if (!std::filesystem::is_regular_file(path, ec))
      throw XlsxError("파일을 열 수 없습니다 (파일이 없거나 폴더임)");
    if (std::filesystem::file_size(path, ec) == 0)
      throw XlsxError(kNotZip);  // libzip reads it as an empty archive
    int err = 0;
    zip_.reset(zip_open(store::path_text(path).c_str(), ZIP_RDONLY, &err));
    if (!zip_) {
      // The search for encryption may read the whole file, so it runs only once libzip has refused
      // it, and only to choose the clearer message.
      if (err == ZIP_ER_NOZIP || err == ZIP_ER_INCONS || err == ZIP_ER_NOENT)
        throw XlsxError(is_encrypted_workbook(path) ? kEncrypted : kNotZip);
      zip_error_t ze;
      zip_error_init_with_code(&ze, err);
      std::string why = zip_error_strerror(&ze);
      zip_error_fini(&ze);
      throw XlsxError("파일을 열 수 없습니다 (" + why + ")");
    }
  }

  bool has(const std::string& part) const { return locate(part) >= 0; }

  // Feeds the uncompressed bytes of a part to `sink` in chunks; the sink returns false to stop.
  // Returns false when the part does not exist.
  bool stream(const std::string& part, std::uint64_t cap,
              const std::function<bool(const char*, std::size_t)>& sink) const {
    zip_int64_t index = locate(part);
    if (index < 0) return false;
    zip_stat_t st;
    zip_stat_init(&st);
    // Refuses an oversized part by its declared size before anything is unpacked. An entry with no
    // valid size passes here and is caught by the running count below.
    if (zip_stat_index(zip_.get(), static_cast<zip_uint64_t>(index), 0, &st) == 0 &&
        (st.valid & ZIP_STAT_SIZE) && st.size > cap)
      throw too_big(part, cap);
    std::unique_ptr<zip_file_t, ZipFileCloser> file(
        zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file)
      throw XlsxError(
          fmt::format("엑셀 파일 안의 '{}' 부분을 읽을 수 없습니다 ({})", part, zip_strerror(zip_.get())));
    std::array<char, 1 << 16> buf;
    std::uint64_t total = 0;
    for (;;) {
      zip_int64_t n = zip_fread(file.get(), buf.data(), buf.size());
      if (n < 0)
        throw XlsxError(fmt::format("엑셀 파일 안의 '{}' 부분이 손상되었습니다 ({})", part,
                                    zip_file_strerror(file.get())));
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
      // The stored size may lie; count what really comes out.
      if (total > cap) throw too_big(part, cap);
      // A sink that stops early still leads to a true result, because the return value only tells
      // whether the part exists.
      if (!sink(buf.data(), static_cast<std::size_t>(n))) break;
    }
    return true;
  }

 private:
  zip_int64_t locate(const std::string& part) const {
    // Part names in an Office package are compared without regard to case, so
    // "xl/SharedStrings.xml" is found when a relationship says "xl/sharedStrings.xml". The result
    // is negative when there is no such entry.
    return zip_name_locate(zip_.get(), part.c_str(), ZIP_FL_NOCASE);
  }
  static XlsxError too_big(const std::string& part, std::uint64_t cap) {
    return XlsxError(fmt::format(
        "엑셀 파일 안의 '{}' 부분이 너무 큽니다 (압축을 풀면 {} MB 초과). 손상되었거나 비정상적인 파일입니다",
        part, mb(cap)));
  }

  std::unique_ptr<zip_t, ZipCloser> zip_;
};

// ---- expat -------------------------------------------------------------------------------

std::string_view local_name(const XML_Char* name) {
  std::string_view s(name);
  auto p = s.rfind(kNsSep);
  return p == std::string_view::npos ? s : s.substr(p + 1);
}

// The local name of an attribute; most are one unprefixed letter and need no search.
std::string_view attr_name(const XML_Char* name) {
  return name[0] != 0 && name[1] == 0 ? std::string_view(name, 1) : local_name(name);
}

const XML_Char* attr(const XML_Char** attrs, std::string_view name) {
  // Expat passes names and values in turn and ends the list with a null name. The returned pointer
  // belongs to expat and holds only during the callback, so callers copy what they keep.
  for (int i = 0; attrs[i]; i += 2)
    if (attr_name(attrs[i]) == name) return attrs[i + 1];
  return nullptr;
}

// A name compared with a literal in a few inline instructions (a sheet has millions of them).
template <std::size_t N>
bool is(std::string_view name, const char (&literal)[N]) {
  return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

// SAX over one part with element names reduced to their local names. Handler failures are
// carried across expat (a C library) and rethrown after the parse call returns.
class Sax {
 public:
  explicit Sax(std::string part) : part_(std::move(part)), parser_(XML_ParserCreateNS(nullptr, kNsSep)) {
    if (!parser_) throw std::bad_alloc();
    // Expat hands this pointer to the callbacks, so the object must stay at one address while it
    // parses; that is why copying is deleted.
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Sax::start_cb, &Sax::end_cb);
    XML_SetCharacterDataHandler(parser_, &Sax::text_cb);
    // Workbook parts never carry a document type; refusing one rules out entity tricks.
    XML_SetStartDoctypeDeclHandler(parser_, &Sax::doctype_cb);
  }
  virtual ~Sax() { XML_ParserFree(parser_); }
  Sax(const Sax&) = delete;
  Sax& operator=(const Sax&) = delete;

  // Parses a whole part from the archive. Returns false when the part is missing.
  bool parse(const Archive& zip, std::uint64_t cap) {
    bool found =
        zip.stream(part_, cap, [this](const char* data, std::size_t n) { return feed(data, n, false); });
    // The empty final call makes expat report a document that breaks off too early. After stop()
    // the parser is finished and would only return an error, so the call is left out.
    if (found && !stopped_) feed(nullptr, 0, true);
    return found;
  }

 protected:
  virtual void on_start(std::string_view name, const XML_Char** attrs) = 0;
  virtual void on_end(std::string_view name) = 0;
  virtual void on_text(std::string_view /*text*/) {}
  // Ends the parse early without error.
  void stop() {
    // Expat returns an error status for a deliberate stop too; this flag is how feed tells it from
    // damage.
    stopped_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }
  const std::string& part() const { return part_; }

 private:
  bool feed(const char* data, std::size_t n, bool final) {
    XML_Status st = XML_Parse(parser_, data, static_cast<int>(n), final ? XML_TRUE : XML_FALSE);
    // The order of these tests matters. A handler's exception and a call to stop() both abort the
    // parser and make XML_Parse return an error, so they must be dealt with before that status is
    // read as damage in the file.
    if (failure_) std::rethrow_exception(failure_);
    if (stopped_) return false;
    if (st == XML_STATUS_ERROR) {
      // doctype_cb sets neither failure_ nor stopped_, so a refused document type arrives here as
      // a parse error. The flag replaces expat's general "aborted" text with the real reason.
      std::string why =
          doctype_ ? "문서 형식 선언(DOCTYPE)은 허용되지 않음" : XML_ErrorString(XML_GetErrorCode(parser_));
      throw XlsxError(
          fmt::format(fmt::runtime(kDamagedAtLine), part_, XML_GetCurrentLineNumber(parser_), why));
    }
    return true;
  }
  template <class F>
  static void guarded(void* self, F&& f) {
    auto* s = static_cast<Sax*>(self);
    // Expat may still deliver a callback after XML_StopParser, such as the end of an empty element
    // stopped at its start. Without this test a handler would run again after its own failure or
    // stop.
    if (s->failure_ || s->stopped_) return;
    try {
      f(s);
    } catch (...) {
      s->failure_ = std::current_exception();
      XML_StopParser(s->parser_, XML_FALSE);
    }
  }
  static void start_cb(void* self, const XML_Char* name, const XML_Char** attrs) {
    guarded(self, [&](Sax* s) { s->on_start(local_name(name), attrs); });
  }
  static void end_cb(void* self, const XML_Char* name) {
    guarded(self, [&](Sax* s) { s->on_end(local_name(name)); });
  }
  static void text_cb(void* self, const XML_Char* text, int len) {
    guarded(self, [&](Sax* s) { s->on_text(std::string_view(text, static_cast<std::size_t>(len))); });
  }
  static void doctype_cb(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* s = static_cast<Sax*>(self);
    s->doctype_ = true;
    XML_StopParser(s->parser_, XML_FALSE);
  }

  std::string part_;
  XML_Parser parser_;
  std::exception_ptr failure_;
  bool stopped_ = false;
  bool doctype_ = false;
};

// Accumulates the text of one value, bounded.
class TextBuffer {
 public:
  explicit TextBuffer(std::size_t cap) : cap_(cap) {}
  void append(std::string_view s, const std::string& part) {
    // Expat may deliver one text in several pieces, so the limit is tested against the joined
    // length, and before the append, which keeps the buffer from ever exceeding cap_. The limit
    // counts bytes, not characters.
    if (text_.size() + s.size() > cap_)
      throw XlsxError(
          fmt::format("엑셀 파일 안의 '{}' 부분에 너무 긴 셀이 있습니다 ({} KB 초과)", part, cap_ >> 10));
    text_.append(s);
  }
  void clear() { text_.clear(); }
  const std::string& str() const { return text_; }
  // Moving out leaves text_ in an unspecified state, so the buffer must be cleared before the next
  // value; start_cell does this through StringItemText::reset.
  std::string take() { return std::move(text_); }

 private:
  std::size_t cap_;
  std::string text_;
};

// ---- relationships, workbook, styles, shared strings -----------------------------------------

struct Relationship {
  std::string type, target;
  bool external = false;
};

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Resolves a relationship target against the folder of the part that owns the relationships.
std::string resolve_target(const std::string& source_part, const std::string& target) {
  // A leading slash means the package root; any other target starts from the folder of
  // source_part. With "xl/workbook.xml", the target "worksheets/sheet1.xml" gives
  // "xl/worksheets/sheet1.xml", while "/xl/styles.xml" gives "xl/styles.xml".
  std::string joined;
  if (!target.empty() && target[0] == '/') {
    joined = target.substr(1);
  } else {
    auto slash = source_part.rfind('/');
    joined = (slash == std::string::npos ? std::string() : source_part.substr(0, slash + 1)) + target;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    auto end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string piece = joined.substr(start, end - start);
    // Takes back the last folder, so "xl/../custom/a.xml" becomes "custom/a.xml". With no folder
    // left the step is ignored, and empty pieces from doubled slashes are dropped below.
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(std::move(piece));
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// The relationships of a part lie in a "_rels" folder beside it: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels".
std::string rels_part_of(const std::string& part) {
  auto slash = part.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
  return dir + "_rels/" + file + ".rels";
}

class RelsParser final : public Sax {
 public:
  using Sax::Sax;
  std::map<std::string, Relationship> rels;

 protected:
  void on_start(std::string_view name, const XML_Char** attrs) override {
    if (name != "Relationship") return;
    const char* id = attr(attrs, "Id");
    const char* target = attr(attrs, "Target");
    if (!id || !target) return;
    Relationship r;
    if (const char* t = attr(attrs, "Type")) r.type = t;
    r.target = target;
    if (const char* mode = attr(attrs, "TargetMode")) r.external = std::string_view(mode) == "External";
    // emplace does not overwrite, so when an Id stands twice the first entry counts.
    rels.emplace(id, std::move(r));
  }
  void on_end(std::string_view) override {}
};

struct SheetEntry {
  std::string name, rel_id;
};

class WorkbookParser final : public Sax {
 public:
  using Sax::Sax;
  std::vector<SheetEntry> sheets;
  bool date1904 = false;

 protected:
  void on_start(std::string_view name, const XML_Char** attrs) override {
    if (name == "workbookPr") {
      if (const char* v = attr(attrs, "date1904")) {
        std::string_view s(v);
        date1904 = s == "1" || s == "true";
      }
    } else if (name == "sheet") {
      const char* n = attr(attrs, "name");
      // Finds r:id, whatever prefix the file uses, since names are compared without their
      // namespace. The sheet's own sheetId has a different local name and is not meant here: only
      // r:id leads to the part.
      const char* id = attr(attrs, "id");
      if (n && id) sheets.push_back({n, id});
    }
  }
  void on_end(std::string_view) override {}
};

class StylesParser final : public Sax {
 public:
  using Sax::Sax;
  // A cell's s attribute is an index into this list, so it needs one entry for each xf in cellXfs,
  // in file order.
  std::vector<detail::FormatKind> xf_kinds;

 protected:
  void on_start(std::string_view name, const XML_Char** attrs) override {
    if (name == "numFmt") {
      const char* id = attr(attrs, "numFmtId");
      const char* code = attr(attrs, "formatCode");
      int n = 0;
      if (id && code && std::from_chars(id, id + std::strlen(id), n).ec == std::errc())
        custom_[n] = detail::classify_format_code(code);
    } else if (name == "cellXfs") {
      // The styles part also has xf elements in cellStyleXfs. Counting those would shift the list
      // and give cells the format of another style.
      in_cell_xfs_ = true;
    } else if (name == "xf" && in_cell_xfs_) {
      int id = 0;
      if (const char* v = attr(attrs, "numFmtId")) std::from_chars(v, v + std::strlen(v), id);
      // A code defined in the file wins over the built-in meaning of the same number. One pass is
      // enough because the format places numFmts before cellXfs, so custom_ is filled by now.
      auto it = custom_.find(id);
      xf_kinds.push_back(it != custom_.end() ? it->second : detail::classify_builtin_format(id));
    }
  }
  void on_end(std::string_view name) override {
    if (name == "cellXfs") in_cell_xfs_ = false;
  }

 private:
  std::map<int, detail::FormatKind> custom_;
  bool in_cell_xfs_ = false;
};

// Shared strings, stored as one buffer with offsets so millions of short strings stay cheap.
struct SharedStrings {
  std::string data;
  // Holds the end offset of each string; its start is the end of the one before. "ab", "" and "c"
  // are stored as "abc" with ends 2, 2, 3, so at(1) is empty and at(2) is "c". at() requires i <
  // size().
  std::vector<std::uint64_t> ends;
  std::size_t size() const { return ends.size(); }
  std::string_view at(std::size_t i) const {
    std::uint64_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(data).substr(begin, ends[i] - begin);
  }
};

// Collects the text of <t> elements inside one string item, skipping phonetic runs (<rPh>).
class StringItemText {
 public:
  explicit StringItemText(std::size_t cap) : buf_(cap) {}
  void start(std::string_view name) {
    if (is(name, "rPh"))
      ++phonetic_;
    else if (is(name, "t") && phonetic_ == 0)
      in_t_ = true;
  }
  void end(std::string_view name) {
    if (is(name, "rPh") && phonetic_ > 0)
      --phonetic_;
    else if (is(name, "t"))
      in_t_ = false;
  }
  void text(std::string_view s, const std::string& part) {
    if (in_t_) buf_.append(s, part);
  }
  std::string take() {
    phonetic_ = 0;
    in_t_ = false;
    return detail::unescape_ooxml(buf_.take());
  }
  // The same, appended to `out`, keeping the buffer for the next item.
  void take_into(std::string& out) {
    phonetic_ = 0;
    in_t_ = false;
    const std::string& raw = buf_.str();
    // OOXML escapes such as "_x000D_" contain "_x"; a text without it has nothing to decode and is
    // appended directly, which saves a temporary string for most entries of a large table.
    if (raw.find("_x") == std::string::npos)
      out += raw;
    else
      out += detail::unescape_ooxml(raw);
    buf_.clear();
  }
  void reset() {
    phonetic_ = 0;
    in_t_ = false;
    buf_.clear();
  }

 private:
  TextBuffer buf_;
  int phonetic_ = 0;
  bool in_t_ = false;
};

class SharedStringsParser final : public Sax {
 public:
  SharedStringsParser(std::string part, SharedStrings& out, std::size_t cell_cap)
      : Sax(std::move(part)), out_(out), item_(cell_cap) {}

 protected:
  void on_start(std::string_view name, const XML_Char**) override {
    if (is(name, "si"))
      in_si_ = true;
    else if (in_si_)
      item_.start(name);
  }
  void on_end(std::string_view name) override {
    if (is(name, "si")) {
      in_si_ = false;
      item_.take_into(out_.data);
      // Added even for an empty item. Cells name strings by position, so leaving one out would
      // shift every later string.
      out_.ends.push_back(out_.data.size());
    } else if (in_si_) {
      item_.end(name);
    }
  }
  void on_text(std::string_view s) override {
    if (in_si_) item_.text(s, part());
  }

 private:
  SharedStrings& out_;
  StringItemText item_;
  bool in_si_ = false;
};

// ---- dates -------------------------------------------------------------------------------

bool parse_iso_datetime(std::string_view s, DateTime& out) {
  // Succeeds only if all len characters are used by the number, so "2024-3-05" fails at the month:
  // the field "3-" is not a number throughout.
  auto num = [&](std::size_t pos, std::size_t len, int& v) {
    if (pos + len > s.size()) return false;
    auto r = std::from_chars(s.data() + pos, s.data() + pos + len, v);
    return r.ec == std::errc() && r.ptr == s.data() + pos + len;
  };
  DateTime d;
  // The length test stands before s[4] and s[7] are read, so a short text is refused without
  // reading past its end.
  if (!num(0, 4, d.year) || s.size() < 10 || s[4] != '-' || !num(5, 2, d.month) || s[7] != '-' ||
      !num(8, 2, d.day))
    return false;
  using namespace std::chrono;
  // Checks the date against the calendar: "2024-02-30" has the right shape but is refused. The
  // caller then keeps the value as text.
  if (!year_month_day(year(d.year), month(static_cast<unsigned>(d.month)), day(static_cast<unsigned>(d.day)))
           .ok())
    return false;
  // Reads the time only from a full "2024-03-05T14:30:00" form. Anything after the seconds is
  // ignored, and a shorter time such as "T14:30" leaves a date without its time.
  if (s.size() >= 19 && s[10] == 'T') {
    if (!num(11, 2, d.hour) || !num(14, 2, d.minute) || !num(17, 2, d.second)) return false;
  }
  out = d;
  return true;
}

// ---- worksheet ---------------------------------------------------------------------------

struct SheetContext {
  // Borrowed from the reader. SheetParser keeps a reference to this struct and views into the
  // strings, so both must outlive the parse and the strings must not change during it.
  const SharedStrings* strings;
  const std::vector<detail::FormatKind>* xf_kinds;
  bool date1904;
  std::size_t cell_cap;
  std::uint64_t sheet_cells_cap, sheet_text_cap;
  std::string sheet_name;
};

class SheetParser final : public Sax {
 public:
  SheetParser(std::string part, const SheetContext& ctx, const RowViewHandler& on_row,
              std::uint32_t& dimension_columns)
      : Sax(std::move(part)),
        ctx_(ctx),
        on_row_(on_row),
        dimension_columns_(dimension_columns),
        value_(ctx.cell_cap),
        inline_(ctx.cell_cap) {}

 protected:
  void on_start(std::string_view name, const XML_Char** attrs) override {
    // Inside a cell only v and is matter. Other children, such as the formula text in f, set no
    // flag, so on_text drops their content and the stored result is what gets read.
    if (in_cell_) {
      if (is(name, "v")) {
        in_v_ = true;
      } else if (is(name, "is")) {
        in_is_ = true;
      } else if (in_is_) {
        inline_.start(name);
      }
      return;
    }
    if (is(name, "c") && in_row_) {
      start_cell(attrs);
    } else if (is(name, "row")) {
      in_row_ = true;
      cells_.clear();
      next_col_ = 0;
      // A row without a usable r attribute follows the one before it: after row 7 it becomes 8.
      // from_chars leaves r untouched when it finds no number, so this default survives.
      std::uint32_t r = row_number_ + 1;
      if (const char* v = attr(attrs, "r")) std::from_chars(v, v + std::strlen(v), r);
      if (r == 0 || r > kMaxRows) fail("행 번호가 잘못되었습니다");
      row_number_ = r;
    } else if (name == "dimension") {
      if (const char* ref = attr(attrs, "ref")) {
        // Takes the column of the range's last cell: "A1:V200" ends in V, index 21, and gives 22
        // columns. A single reference without a colon is used as it is. The file states this range
        // itself, so it is only a hint.
        std::string_view s(ref);
        auto colon = s.find(':');
        int col = detail::column_of_ref(colon == std::string_view::npos ? s : s.substr(colon + 1));
        if (col >= 0 && col < kMaxColumns) dimension_columns_ = static_cast<std::uint32_t>(col + 1);
      }
    }
  }

  void on_end(std::string_view name) override {
    if (in_cell_) {
      if (is(name, "c")) {
        finish_cell();
      } else if (is(name, "v")) {
        in_v_ = false;
      } else if (is(name, "is")) {
        in_is_ = false;
      } else if (in_is_) {
        inline_.end(name);
      }
      return;
    }
    if (is(name, "row") && in_row_) {
      in_row_ = false;
      // Runs for rows without filled cells too. The view points into cells_ and owned_, which the
      // next row overwrites, so a handler must copy what it keeps; returning false ends the sheet
      // without error.
      if (!on_row_(row_number_, RowView(cells_))) stop();
    }
  }

  void on_text(std::string_view s) override {
    if (!in_cell_) return;
    if (in_v_)
      value_.append(s, part());
    else if (in_is_)
      inline_.text(s, part());
  }

 private:
  [[noreturn]] void too_large(const std::string& what) {
    throw XlsxError(fmt::format(fmt::runtime(kSheetTooLarge), ctx_.sheet_name, what));
  }

  void count_text(std::size_t bytes) {
    sheet_text_ += bytes;
    if (sheet_text_ > ctx_.sheet_text_cap) too_large(fmt::format("글자 {} MB", mb(ctx_.sheet_text_cap)));
  }

  [[noreturn]] void fail(const char* why) {
    // Reports the last accepted row number. For a bad row number that is the row before it,
    // because row_number_ is set only after the check.
    throw XlsxError(fmt::format(fmt::runtime(kDamagedAtLine), part(), row_number_, why));
  }

  void start_cell(const XML_Char** attrs) {
    in_cell_ = true;
    value_.clear();
    inline_.reset();
    // r, t and s in one pass over the attributes, the first of each name counting.
    const char *r = nullptr, *t = nullptr, *s = nullptr, *other = nullptr;
    for (int i = 0; attrs[i]; i += 2) {
      const std::string_view n = attr_name(attrs[i]);
      if (n.size() != 1) continue;
      // Other one-letter attributes fall into a spare slot, so the first-one-counts rule needs no
      // extra branch.
      const char*& slot = n[0] == 'r' ? r : n[0] == 't' ? t : n[0] == 's' ? s : other;
      if (!slot) slot = attrs[i + 1];
    }
    // A cell without a readable reference goes right after the previous one. next_col_ also moves
    // on past empty cells, so an omitted reference still lands in the right column.
    int col = next_col_;
    if (r) {
      int c = detail::column_of_ref(r);
      if (c >= 0) col = c;
    }
    if (col >= kMaxColumns) fail("열 위치가 잘못되었습니다");
    col_ = col;
    kind_ = kind_of(t);
    // Reset first because from_chars leaves style_ as it was when s is missing or no number; the
    // style of the previous cell would otherwise carry over.
    style_ = 0;
    if (s) std::from_chars(s, s + std::strlen(s), style_);
  }

  // The cell types of the t attribute; anything else reads as a number.
  enum class Kind { number, shared, inline_text, formula_text, boolean, error, iso_date };
  static Kind kind_of(const char* t) {
    if (!t) return Kind::number;
    const std::string_view v(t);
    if (is(v, "s")) return Kind::shared;
    if (is(v, "inlineStr")) return Kind::inline_text;
    if (is(v, "str")) return Kind::formula_text;
    if (is(v, "b")) return Kind::boolean;
    if (is(v, "e")) return Kind::error;
    if (is(v, "d")) return Kind::iso_date;
    return Kind::number;
  }

  void finish_cell() {
    in_cell_ = in_v_ = in_is_ = false;
    next_col_ = col_ + 1;
    CellView cell = make_cell();
    // Empty cells take no place and do not count towards the limit, so a sheet full of styled
    // blanks passes. It also means a row ends at its last filled cell.
    if (cell.empty()) return;
    if (++sheet_cells_ > ctx_.sheet_cells_cap) too_large(fmt::format("칸 {}개", ctx_.sheet_cells_cap));
    // Fills gaps with empty cells so that position equals column: values in A and D give four
    // entries, with 1 and 2 empty.
    if (cells_.size() <= static_cast<std::size_t>(col_)) cells_.resize(static_cast<std::size_t>(col_) + 1);
    cells_[static_cast<std::size_t>(col_)] = cell;
  }

  // The buffer of the current cell's own text (one per column, kept from row to row). A deque:
  // growing it leaves the texts of the row's earlier cells where their views point.
  std::string& own_text() {
    const auto col = static_cast<std::size_t>(col_);
    while (owned_.size() <= col) owned_.emplace_back();
    return owned_[col];
  }
  std::string_view own_text(std::string text) { return own_text() = std::move(text); }
  std::string_view own_copy(std::string_view text) { return own_text().assign(text); }

  CellView make_cell() {
    CellView c;
    const std::string& v = value_.str();
    if (kind_ == Kind::shared) {
      if (v.empty()) return c;
      std::size_t idx = 0;
      auto r = std::from_chars(v.data(), v.data() + v.size(), idx);
      // A workbook without a shared strings part has size 0, so every shared index fails here
      // instead of reading as blank.
      if (r.ec != std::errc() || idx >= ctx_.strings->size()) fail("공유 문자열 번호가 범위를 벗어났습니다");
      count_text(ctx_.strings->at(idx).size());  // one string may be named a million times
      // Points straight into the shared buffer, which does not change after the constructor. Only
      // texts found in the sheet itself need a copy in owned_.
      c.text = ctx_.strings->at(idx);
      if (!c.text.empty()) c.type = CellType::text;
    } else if (kind_ == Kind::inline_text) {
      // Moved into the column's own buffer because inline_ is cleared at the next cell, while the
      // view must last until the row is handed over.
      c.text = own_text(inline_.take());
      count_text(c.text.size());
      if (!c.text.empty()) c.type = CellType::text;
    } else if (kind_ == Kind::formula_text) {
      count_text(v.size());
      c.text = own_text(detail::unescape_ooxml(v));
      if (!c.text.empty()) c.type = CellType::text;
    } else if (kind_ == Kind::boolean) {
      if (v.empty()) return c;
      c.type = CellType::boolean;
      c.boolean = v == "1" || v == "true";
    } else if (kind_ == Kind::error) {
      if (v.empty()) return c;
      c.type = CellType::error;
      c.text = own_copy(v);
    } else if (kind_ == Kind::iso_date) {
      if (v.empty()) return c;
      if (parse_iso_datetime(v, c.date)) {
        c.type = CellType::date;
      } else {
        c.type = CellType::text;
        c.text = own_copy(v);
      }
    } else {
      if (v.empty()) return c;
      double x = 0;
      auto r = std::from_chars(v.data(), v.data() + v.size(), x);
      // The whole text must be a number, so "12abc" stays text and does not become 12. A value too
      // large for a double, such as "1e999", also ends up here.
      if (r.ec != std::errc() || r.ptr != v.data() + v.size()) {
        c.type = CellType::text;  // a generator that wrote a word where a number belongs
        c.text = own_copy(v);
        return c;
      }
      c.type = CellType::number;
      c.number = x;
      const auto& kinds = *ctx_.xf_kinds;
      // The file stores dates as plain numbers, and only the style tells them apart. An index
      // outside the list or a serial that cannot be converted leaves a number; c.number keeps the
      // serial either way.
      if (style_ >= 0 && static_cast<std::size_t>(style_) < kinds.size() &&
          kinds[static_cast<std::size_t>(style_)] == detail::FormatKind::date &&
          detail::serial_to_datetime(x, ctx_.date1904, c.date))
        c.type = CellType::date;
    }
    return c;
  }

  const SheetContext& ctx_;
  const RowViewHandler& on_row_;
  std::uint32_t& dimension_columns_;
  TextBuffer value_;
  StringItemText inline_;
  std::vector<CellView> cells_;
  std::deque<std::string> owned_;
  Kind kind_ = Kind::number;
  std::uint32_t row_number_ = 0;
  std::uint64_t sheet_cells_ = 0, sheet_text_ = 0;
  int next_col_ = 0, col_ = 0, style_ = 0;
  bool in_row_ = false, in_cell_ = false, in_v_ = false, in_is_ = false;
};

}  // namespace

// ---- XlsxReader --------------------------------------------------------------------------

struct XlsxReader::Impl {
  Impl(const std::filesystem::path& path, XlsxLimits l) : zip(path), limits(l) {}
  Archive zip;
  XlsxLimits limits;
  SharedStrings strings;
  std::vector<detail::FormatKind> xf_kinds;
  // Runs parallel to sheets_, with 0 for unknown. It is sized once in the constructor, so the
  // reference SheetParser takes to an element stays valid.
  std::vector<std::uint32_t> dimensions;
};

XlsxReader::XlsxReader(const std::filesystem::path& path, XlsxLimits limits)
    : impl_(std::make_unique<Impl>(path, limits)) {
  const Archive& zip = impl_->zip;
  const std::uint64_t small = limits.max_small_part_bytes;

  std::string workbook_part;
  {
    RelsParser root("_rels/.rels");
    if (root.parse(zip, small)) {
      for (const auto& [id, rel] : root.rels)
        if (!rel.external && ends_with(rel.type, "/officeDocument")) {
          workbook_part = resolve_target("", rel.target);
          break;
        }
    }
  }
  // Falls back to the usual location when the root relationships are missing, name no workbook or
  // point to a part that is not there.
  if (workbook_part.empty() || !zip.has(workbook_part)) workbook_part = "xl/workbook.xml";
  if (!zip.has(workbook_part)) throw XlsxError(kNoWorkbook);

  WorkbookParser wb(workbook_part);
  wb.parse(zip, small);
  date1904_ = wb.date1904;

  RelsParser wb_rels(rels_part_of(workbook_part));
  bool have_rels = wb_rels.parse(zip, small);
  std::string strings_part, styles_part;
  for (const auto& [id, rel] : wb_rels.rels) {
    if (rel.external) continue;
    if (ends_with(rel.type, "/sharedStrings"))
      strings_part = resolve_target(workbook_part, rel.target);
    else if (ends_with(rel.type, "/styles"))
      styles_part = resolve_target(workbook_part, rel.target);
  }
  if (!have_rels) {
    strings_part = resolve_target(workbook_part, "sharedStrings.xml");
    styles_part = resolve_target(workbook_part, "styles.xml");
  }

  for (const auto& entry : wb.sheets) {
    auto it = wb_rels.rels.find(entry.rel_id);
    if (it == wb_rels.rels.end())
      throw XlsxError(
          fmt::format("시트 '{}'의 내용이 어디 있는지 적혀 있지 않습니다 (손상된 파일)", entry.name));
    const Relationship& rel = it->second;
    // Tested before the part is looked up, so a chart sheet is passed over rather than reported.
    // Sheet indexes therefore count worksheets only and can differ from the tab position.
    if (!ends_with(rel.type, "/worksheet")) continue;  // chart sheets, dialog sheets
    std::string part = resolve_target(workbook_part, rel.target);
    // Raised while opening, so a workbook that lacks a sheet's content fails before any row has
    // been delivered.
    if (rel.external || !zip.has(part))
      throw XlsxError(fmt::format(fmt::runtime(kMissingSheet), entry.name, part));
    sheets_.push_back({entry.name, part});
  }
  impl_->dimensions.assign(sheets_.size(), 0);

  if (!styles_part.empty()) {
    StylesParser styles(styles_part);
    // A missing part is not an error here: xf_kinds stays empty and date cells then come out as
    // plain numbers.
    styles.parse(zip, small);
    impl_->xf_kinds = std::move(styles.xf_kinds);
  }
  if (!strings_part.empty()) {
    SharedStringsParser sst(strings_part, impl_->strings, limits.max_cell_bytes);
    sst.parse(zip, limits.max_shared_strings_bytes);
  }
}

// Defined here because Impl is a complete type only in this source file, which destroying it
// requires.
XlsxReader::~XlsxReader() = default;

std::uint32_t XlsxReader::dimension_columns(std::size_t sheet_index) const {
  // Gives 0 for an index out of range and for a sheet not read yet, since the value is filled in
  // during the read.
  return sheet_index < impl_->dimensions.size() ? impl_->dimensions[sheet_index] : 0;
}

void XlsxReader::read_sheet(std::size_t sheet_index, const RowHandler& on_row) {
  // One vector serves all rows to save allocations. The handler's reference is overwritten by the
  // next row, although each Cell in it is converted from its view by to_cell.
  Row row;
  read_sheet_views(sheet_index, [&](std::uint32_t number, RowView cells) {
    row.clear();
    row.reserve(cells.size());
    for (const CellView& c : cells) row.push_back(c.to_cell());
    return on_row(number, row);
  });
}

void XlsxReader::read_sheet_views(std::size_t sheet_index, const RowViewHandler& on_row) {
  if (sheet_index >= sheets_.size()) throw std::out_of_range("sheet index");
  const XlsxLimits& lim = impl_->limits;
  SheetContext ctx{&impl_->strings,          &impl_->xf_kinds,    date1904_,
                   lim.max_cell_bytes,       lim.max_sheet_cells, lim.max_sheet_text_bytes,
                   sheets_[sheet_index].name};
  // Cleared so that a second read of a sheet does not start with the old value. Each call unpacks
  // and parses the sheet from its beginning.
  impl_->dimensions[sheet_index] = 0;
  SheetParser parser(sheets_[sheet_index].part, ctx, on_row, impl_->dimensions[sheet_index]);
  if (!parser.parse(impl_->zip, impl_->limits.max_part_bytes))
    throw XlsxError(
        fmt::format(fmt::runtime(kMissingSheet), sheets_[sheet_index].name, sheets_[sheet_index].part));
}

}  // namespace telvane::sheets

#include "pipeline/import.h"

#include <fmt/format.h>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <filesystem>

#include "analysis/corp.h"
#include "analysis/normalize.h"
#include "analysis/text_scan.h"
#include "sheets/list_reader.h"
#include "store/paths.h"
#include "util/log.h"
#include "util/utf8.h"

namespace telvane::pipeline {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNewReason = "신규";

bool is_list_file(const fs::path& p) {
  std::string ext = store::path_text(p.extension());
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext != ".xlsx" && ext != ".xlsm") return false;
  return store::path_text(p.filename()).rfind("~$", 0) != 0;
}

std::vector<fs::path> list_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_regular_file(type_ec) && is_list_file(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return store::path_text(a.filename()) < store::path_text(b.filename()); });
  return files;
}

// Moves a file, replacing one of the same name at the target.
void move_replacing(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  std::error_code ec;
  fs::remove(to, ec);
  fs::rename(from, to);
}

bool masked(std::string_view s) { return s.find('*') != std::string_view::npos; }

std::optional<store::Company> masked_match(SQLite::Statement& by_name, std::string_view name_norm,
                                           std::string_view ceo_norm) {
  if (ceo_norm.empty()) return std::nullopt;
  by_name.reset();
  by_name.bind(1, std::string(name_norm));
  std::optional<store::Company> found;
  int matches = 0;
  const std::size_t len = analysis::char_count(ceo_norm);
  const std::string_view surname = util::first_chars(ceo_norm, 1);
  while (by_name.executeStep()) {
    std::string stored = by_name.getColumn("ceo_norm").getString();
    if (stored.empty()) continue;
    if (!masked(stored) && !masked(ceo_norm)) continue;
    if (util::first_chars(stored, 1) != surname || analysis::char_count(stored) != len) continue;
    if (++matches > 1) break;
    found = store::company_from_row(by_name);
  }
  by_name.reset();
  if (matches != 1) return std::nullopt;
  return found;
}

// The prepared statements of one import, reused for every row.
struct Ledger {
  explicit Ledger(SQLite::Database& db)
      : find(db, "SELECT * FROM companies WHERE name_norm = ? AND ceo_norm = ?"),
        by_name(db, "SELECT * FROM companies WHERE name_norm = ? ORDER BY id"),
        insert(db,
               "INSERT INTO companies (name, name_norm, ceo, ceo_norm, business, address, bizno, corpno, first_seen, "
               "source_file, status, next_check, needs_detail, detail_reason, updated_at, corp_type, corp_reason) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        update(db,
               "UPDATE companies SET ceo = ?, ceo_norm = ?, business = ?, address = ?, bizno = ?, corpno = ?, "
               "corp_type = ?, corp_reason = ?, status = ?, needs_detail = ?, next_check = ?, updated_at = ? "
               "WHERE id = ?"),
        exclude(db,
                "UPDATE companies SET status = ?, corp_type = ?, corp_reason = ?, phone = '', mobile = '', "
                "next_check = ?, needs_detail = 0, updated_at = ? WHERE name_norm = ? AND ceo_norm = ?") {}

  std::optional<store::Company> lookup(const std::string& name_norm, const std::string& ceo_norm) {
    find.reset();
    find.bind(1, name_norm);
    find.bind(2, ceo_norm);
    std::optional<store::Company> out;
    if (find.executeStep()) out = store::company_from_row(find);
    find.reset();
    return out;
  }

  SQLite::Statement find, by_name, insert, update, exclude;
};

void fill_if_empty(std::string& stored, const std::string& offered) {
  if (stored.empty()) stored = offered;
}

struct FileCounts {
  int individuals = 0;
  int unknown = 0;
};

void import_row(Ledger& db, const sheets::CompanyRow& row, const std::string& file_name, std::string_view run_date,
                ImportResult& result, FileCounts& counts) {
  const std::string name_norm = analysis::norm_name(row.name);
  if (name_norm.empty()) return;
  const std::string ceo_norm = analysis::norm_person(row.ceo);
  auto [kind, reason] = analysis::classify({row.bizno, row.corpno, row.corp_kind, row.name, row.corp_list});

  if (kind == analysis::kKindIndividual) {
    ++counts.individuals;
    db.exclude.reset();
    db.exclude.bind(1, std::string(store::EXCLUDED));
    db.exclude.bind(2, kind);
    db.exclude.bind(3, reason);
    db.exclude.bind(4, std::string(store::NEVER_DATE));
    db.exclude.bind(5, std::string(run_date));
    db.exclude.bind(6, name_norm);
    db.exclude.bind(7, ceo_norm);
    db.exclude.exec();
    return;
  }

  const bool corporation = kind == analysis::kKindCorporation;
  auto existing = db.lookup(name_norm, ceo_norm);
  if (!existing) {
    existing = masked_match(db.by_name, name_norm, ceo_norm);
    // The list now names the person the ledger only knew masked.
    if (existing && masked(existing->ceo_norm) && !masked(ceo_norm)) {
      existing->ceo = row.ceo;
      existing->ceo_norm = ceo_norm;
    }
  }

  if (existing) {
    store::Company& c = *existing;
    fill_if_empty(c.business, row.business);
    fill_if_empty(c.address, row.address);
    fill_if_empty(c.bizno, row.bizno);
    fill_if_empty(c.corpno, row.corpno);
    if (corporation && c.corp_type != analysis::kKindCorporation) {
      c.corp_type = kind;
      c.corp_reason = reason;
      if (c.status == store::CORP_CHECK) {
        c.status = store::UNFOUND;
        c.needs_detail = 1;
        c.next_check = run_date;
      }
    }
    auto& u = db.update;
    u.reset();
    u.bind(1, c.ceo);
    u.bind(2, c.ceo_norm);
    u.bind(3, c.business);
    u.bind(4, c.address);
    u.bind(5, c.bizno);
    u.bind(6, c.corpno);
    u.bind(7, c.corp_type);
    u.bind(8, c.corp_reason);
    u.bind(9, c.status);
    u.bind(10, c.needs_detail);
    u.bind(11, c.next_check);
    u.bind(12, std::string(run_date));
    u.bind(13, c.id);
    u.exec();
    ++result.updated;
    return;
  }

  auto& ins = db.insert;
  ins.reset();
  ins.bind(1, row.name);
  ins.bind(2, name_norm);
  ins.bind(3, row.ceo);
  ins.bind(4, ceo_norm);
  ins.bind(5, row.business);
  ins.bind(6, row.address);
  ins.bind(7, row.bizno);
  ins.bind(8, row.corpno);
  ins.bind(9, row.first_seen.empty() ? std::string(run_date) : row.first_seen);
  ins.bind(10, file_name);
  ins.bind(11, std::string(corporation ? store::UNFOUND : store::CORP_CHECK));
  ins.bind(12, corporation ? std::string(run_date) : std::string(store::NEVER_DATE));
  ins.bind(13, corporation ? 1 : 0);
  ins.bind(14, std::string(kNewReason));
  ins.bind(15, std::string(run_date));
  ins.bind(16, corporation ? kind : std::string(analysis::kKindUnknown));
  ins.bind(17, reason);
  ins.exec();
  ++result.new_count;
  if (!corporation) ++counts.unknown;
}

}  // namespace

namespace detail {

std::optional<store::Company> same_company_masked(SQLite::Database& ledger, std::string_view name_norm,
                                                  std::string_view ceo_norm) {
  SQLite::Statement by_name(ledger, "SELECT * FROM companies WHERE name_norm = ? ORDER BY id");
  return masked_match(by_name, name_norm, ceo_norm);
}

}  // namespace detail

ImportResult import_lists(SQLite::Database& ledger, const store::Config& config, std::string_view run_date) {
  ImportResult result;
  const fs::path done_dir = config.input_dir / store::u8path(DONE_FOLDER);
  const std::string dated = std::string(run_date) + "_";
  std::optional<Ledger> db;

  for (const fs::path& file : list_files(config.input_dir)) {
    const std::string file_name = store::path_text(file.filename());
    sheets::CompanyList list;
    try {
      list = sheets::read_company_list(file);
    } catch (const sheets::XlsxError& e) {
      // Kept for the user, but out of the list folder so it is not re-read and re-reported daily.
      std::string warning = fmt::format("{}: 엑셀 파일로 읽을 수 없어 등록하지 않음 ({}). 파일은 '{}' 폴더로 옮김",
                                        file_name, e.what(), UNREADABLE_FOLDER);
      try {
        move_replacing(file, config.input_dir / store::u8path(UNREADABLE_FOLDER) / store::u8path(dated + file_name));
      } catch (const fs::filesystem_error&) {
        warning = fmt::format("{}: 엑셀 파일로 읽을 수 없어 등록하지 않음 ({})", file_name, e.what());
      }
      result.warnings.push_back(std::move(warning));
      continue;
    }
    for (auto& w : list.warnings) result.warnings.push_back(std::move(w));

    if (!db) db.emplace(ledger);
    FileCounts counts;
    {
      SQLite::Transaction tx(ledger);
      for (const auto& row : list.rows) import_row(*db, row, file_name, run_date, result, counts);
      tx.commit();
    }
    if (counts.individuals > 0)
      result.warnings.push_back(fmt::format(
          "{}: 개인사업자·단체 {}곳은 대상이 아니라 등록하지 않음 (사업자등록번호 기준)", file_name, counts.individuals));
    if (counts.unknown > 0)
      result.warnings.push_back(fmt::format(
          "{}: 법인인지 확인할 수 없는 {}곳은 '법인확인필요'로 등록하고 조회하지 않음 (사업자등록번호 열을 넣거나, "
          "파일 이름에 '법인'을 넣거나, 결과 파일 '법인확인' 시트에서 확인)",
          file_name, counts.unknown));

    try {
      move_replacing(file, done_dir / store::u8path(dated + file_name));
    } catch (const fs::filesystem_error& e) {
      // The rows are committed: the next import of this file updates instead of duplicating.
      std::string warning =
          fmt::format("{}: 등록은 했지만 '{}' 폴더로 옮기지 못함 ({}). 파일이 열려 있으면 닫아 주세요", file_name,
                      DONE_FOLDER, e.code().message());
      result.warnings.push_back(std::move(warning));
    }
    util::log_info("업체 리스트 등록: {} (신규 {}, 기존 갱신 누적 {})", file_name, result.new_count, result.updated);
  }
  return result;
}

}  // namespace telvane::pipeline

/*
 * Brings the list workbooks into the ledger file by file, each in its own transaction. Every row
 * is classified first: individuals are not registered and exclude a matching ledger entry, while
 * other rows update the company with the same name and representative or insert a new one.
 * Companies not known to be corporations are stored but not scheduled for checking. One import
 * object serves all files, and a file's counts join the totals only after its commit. The workbook
 * is moved last, so a failed move loses no rows.
 */
#include "pipeline/import.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "analysis/corp.h"
#include "analysis/normalize.h"
#include "analysis/text_scan.h"
#include "sheets/list_reader.h"
#include "store/companies.h"
#include "store/list_import.h"
#include "store/paths.h"
#include "store/transaction.h"
#include "util/log.h"
#include "util/utf8.h"

namespace telvane::pipeline {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNewReason = "신규";

bool is_list_file(const fs::path& p) {
  std::string ext = store::path_text(p.extension());
  // The extension is lowered so that ".XLSX" passes too. The unsigned char parameter matters:
  // tolower on a negative char is undefined.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext != ".xlsx" && ext != ".xlsm") return false;
  return store::path_text(p.filename()).rfind("~$", 0) != 0;
}

std::vector<fs::path> list_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  // Errors end the loop instead of throwing, so a missing folder gives an empty list. The list is
  // complete before any file is moved, so moves cannot disturb the iteration.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_regular_file(type_ec) && is_list_file(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return store::path_text(a.filename()) < store::path_text(b.filename());
  });
  return files;
}

// Moves a file, replacing one of the same name at the target.
void move_replacing(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  std::error_code ec;
  // A failed removal is ignored here; if the target then cannot be replaced, rename throws.
  // Callers must expect filesystem_error from this function, also from creating the folder.
  fs::remove(to, ec);
  fs::rename(from, to);
}

bool masked(std::string_view s) { return s.find('*') != std::string_view::npos; }

// The one company of this name whose representative, masked on one side, has the same surname
// and length; nothing when there is none or more than one.
template <class Companies>
auto masked_match(Companies& named, std::string_view ceo_norm) -> decltype(&*named.begin()) {
  if (ceo_norm.empty()) return nullptr;
  decltype(&*named.begin()) found = nullptr;
  int matches = 0;
  const std::size_t len = analysis::char_count(ceo_norm);
  const std::string_view surname = util::first_chars(ceo_norm, 1);
  for (auto& c : named) {
    const std::string& stored = c.ceo_norm;
    if (stored.empty()) continue;
    // Two unmasked names are never matched here, since only a mask justifies accepting names that
    // differ.
    if (!masked(stored) && !masked(ceo_norm)) continue;
    if (util::first_chars(stored, 1) != surname || analysis::char_count(stored) != len) continue;
    // A second match makes the answer ambiguous. For "김**", a ledger holding both "김철수" and "김영희"
    // under this name gives no match, because either could be meant; with only one of them, that
    // one is returned.
    if (++matches > 1) break;
    found = &c;
  }
  return matches == 1 ? found : nullptr;
}

// The ledger's value wins: a list can fill a gap but not overwrite what is already stored.
void fill_if_empty(std::string& stored, std::string_view offered) {
  if (stored.empty()) stored = offered;
}

// What one file did; added to the import's totals once the file is committed.
struct FileCounts {
  int new_count = 0;
  int updated = 0;
  int individuals = 0;
  int unknown = 0;
};

void import_row(store::ListImport& db, const sheets::CompanyRowView& row, std::string_view file_name,
                std::string_view run_date, FileCounts& counts) {
  const std::string name_norm = analysis::norm_name(row.name);
  // A name that normalizes to nothing cannot be matched, so the row is skipped without being
  // counted.
  if (name_norm.empty()) return;
  const std::string ceo_norm = analysis::norm_person(row.ceo);
  auto [kind, reason] = analysis::classify({row.bizno, row.corpno, row.corp_kind, row.name, row.corp_list});

  if (kind == analysis::kKindIndividual) {
    ++counts.individuals;
    // Exclusion needs the exact representative; a masked match is not enough to take a company
    // out.
    for (const store::Company& c : db.named(name_norm))
      if (c.ceo_norm == ceo_norm) db.exclude(c.id, kind, reason, run_date);
    return;
  }

  const bool corporation = kind == analysis::kKindCorporation;
  // One lookup by name serves both matches: the same representative, or the same one masked.
  std::vector<store::Company>& named = db.named(name_norm);
  store::Company* existing = nullptr;
  for (store::Company& c : named)
    if (c.ceo_norm == ceo_norm) existing = &c;
  if (!existing && !ceo_norm.empty()) {
    existing = masked_match(named, ceo_norm);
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
    // The type moves in one direction only: a row that proves a corporation upgrades the entry,
    // and a row of unknown kind does not take that back.
    if (corporation && c.corp_type != analysis::kKindCorporation) {
      c.corp_type = kind;
      c.corp_reason = reason;
      // Only a company waiting for this proof is released into checking, due on the run date. With
      // any other status, status and schedule stay as they are.
      if (c.status == store::CompanyStatus::CORP_CHECK) {
        c.status = store::CompanyStatus::UNFOUND;
        c.needs_detail = 1;
        c.next_check = run_date;
      }
    }
    db.update(c, run_date);
    ++counts.updated;
    return;
  }

  store::NewCompany n;
  n.name = row.name;
  n.name_norm = name_norm;
  n.ceo = row.ceo;
  n.ceo_norm = ceo_norm;
  n.business = row.business;
  n.address = row.address;
  n.bizno = row.bizno;
  n.corpno = row.corpno;
  n.first_seen = row.first_seen.empty() ? run_date : row.first_seen;
  n.source_file = file_name;
  // The three fields below go together. A corporation is unfound, due today and queued for the
  // detail check; an unknown kind waits in CORP_CHECK with the never date and outside the queue,
  // until a later list proves it a corporation.
  n.status = corporation ? store::CompanyStatus::UNFOUND : store::CompanyStatus::CORP_CHECK;
  n.next_check = corporation ? run_date : store::NEVER_DATE;
  n.needs_detail = corporation ? 1 : 0;
  n.detail_reason = kNewReason;
  n.updated_at = run_date;
  n.corp_type = corporation ? std::string_view(kind) : analysis::kKindUnknown;
  n.corp_reason = reason;
  db.insert(n);
  ++counts.new_count;
  // These are counted in new_count as well, so `unknown` is a part of the new companies, not an
  // addition to them.
  if (!corporation) ++counts.unknown;
}

}  // namespace

namespace detail {

std::optional<store::Company> same_company_masked(SQLite::Database& ledger, std::string_view name_norm,
                                                  std::string_view ceo_norm) {
  if (ceo_norm.empty()) return std::nullopt;
  const std::vector<store::Company> named = store::companies_named(ledger, name_norm);
  const store::Company* found = masked_match(named, ceo_norm);
  if (!found) return std::nullopt;
  // Returned as a copy, because `found` points into the local vector.
  return *found;
}

}  // namespace detail

ImportResult import_lists(SQLite::Database& ledger, const std::filesystem::path& input_dir,
                          std::string_view run_date) {
  ImportResult result;
  const fs::path done_dir = input_dir / store::u8path(DONE_FOLDER);
  const std::string dated = std::string(run_date) + "_";
  std::optional<store::ListImport> db;

  for (const fs::path& file : list_files(input_dir)) {
    const std::string file_name = store::path_text(file.filename());
    // Created at the first file, so a run without list files does not set it up at all.
    if (!db) db.emplace(ledger);
    FileCounts counts;
    std::vector<std::string> reader_warnings;
    try {
      // Rows go into the ledger as they are read; a workbook found damaged part-way is rolled
      // back whole, as if it had not been read at all.
      store::Transaction tx(ledger);
      reader_warnings = sheets::read_company_list(file, [&](const sheets::CompanyRowView& row) {
        import_row(*db, row, file_name, run_date, counts);
      });
      // Only workbook errors are handled below. Any other exception, such as one from the
      // database, leaves the import, with this file neither committed nor moved.
      tx.commit();
    } catch (const sheets::XlsxError& e) {
      // Kept for the user, but out of the list folder so it is not re-read and re-reported daily.
      std::string warning =
          fmt::format("{}: 엑셀 파일로 읽을 수 없어 등록하지 않음 ({}). 파일은 '{}' 폴더로 옮김", file_name,
                      e.what(), UNREADABLE_FOLDER);
      try {
        move_replacing(file, input_dir / store::u8path(UNREADABLE_FOLDER) / store::u8path(dated + file_name));
      } catch (const fs::filesystem_error&) {
        // Replaces the first wording, which says that the file was moved. The failed move itself
        // does not stop the import.
        warning = fmt::format("{}: 엑셀 파일로 읽을 수 없어 등록하지 않음 ({})", file_name, e.what());
      }
      result.warnings.push_back(std::move(warning));
      // Skips the totals, so counts from rows that were rolled back are not reported.
      continue;
    }
    result.new_count += counts.new_count;
    result.updated += counts.updated;
    for (auto& w : reader_warnings) result.warnings.push_back(std::move(w));

    if (counts.individuals > 0)
      result.warnings.push_back(
          fmt::format("{}: 개인사업자·단체 {}곳은 대상이 아니라 등록하지 않음 (사업자등록번호 기준)",
                      file_name, counts.individuals));
    if (counts.unknown > 0)
      result.warnings.push_back(
          fmt::format("{}: 법인인지 확인할 수 없는 {}곳은 '법인확인필요'로 등록하고 조회하지 않음 "
                      "(사업자등록번호 열을 넣거나, "
                      "파일 이름에 '법인'을 넣거나, 결과 파일 '법인확인' 시트에서 확인)",
                      file_name, counts.unknown));

    try {
      move_replacing(file, done_dir / store::u8path(dated + file_name));
    } catch (const fs::filesystem_error& e) {
      // The rows are committed: the next import of this file updates instead of duplicating.
      std::string warning =
          fmt::format("{}: 등록은 했지만 '{}' 폴더로 옮기지 못함 ({}). 파일이 열려 있으면 닫아 주세요",
                      file_name, DONE_FOLDER, e.code().message());
      result.warnings.push_back(std::move(warning));
    }
    util::log_info("업체 리스트 등록: {} (신규 {}, 기존 갱신 누적 {})", file_name, result.new_count,
                   result.updated);
  }
  return result;
}

}  // namespace telvane::pipeline

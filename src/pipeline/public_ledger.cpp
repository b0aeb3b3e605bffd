/*
 * Loads business register files into the ledger and fills company contacts from them.
 * import_public takes the files one by one through import_file, moves each away, and then runs
 * apply_public over the open companies; apply_public_to_new runs the same step over newly queued
 * ones. apply_public matches one company and, by the grade of the match, stores the values, hands
 * the case to a person or does nothing. It leaves the commit to its caller, which is why apply_all
 * wraps the whole list in one transaction.
 */
#include "pipeline/public_ledger.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/normalize.h"
#include "analysis/privacy.h"
#include "analysis/source_type.h"
#include "pipeline/apply.h"
#include "pipeline/import.h"
#include "sources/public_data.h"
#include "store/paths.h"
#include "store/public_biz.h"
#include "store/transaction.h"
#include "util/dates.h"
#include "util/log.h"
#include "util/text_util.h"

namespace telvane::pipeline {
namespace {

namespace fs = std::filesystem;
namespace biz = store::public_biz;

constexpr std::string_view kNewReason = "신규";

std::string str(std::string_view s) { return std::string(s); }

// The extension is compared in lower case, so "LIST.CSV" is accepted as well.
bool is_register_file(const fs::path& p) {
  const std::string ext = util::lower_ascii(store::path_text(p.extension()));
  return ext == ".csv" || ext == ".xlsx";
}

// Takes what apply_public returned; a company for which nothing happened adds to no counter.
void count(PublicImport& totals, const std::optional<std::string>& reached) {
  if (!reached) return;
  if (*reached == store::FOUND)
    ++totals.found;
  else if (*reached == store::PARTIAL)
    ++totals.partial;
  else if (*reached == store::REVIEW)
    ++totals.review;
}

PublicImport apply_all(SQLite::Database& con, const Schedule& schedule,
                       const std::vector<store::Company>& companies, std::string_view run_date) {
  PublicImport totals;
  // One transaction for the whole list: an exception on a company leaves the loop before the
  // commit, so the run is not committed half done.
  store::Transaction tx(con);
  for (const auto& company : companies) count(totals, apply_public(con, schedule, company, run_date));
  tx.commit();
  return totals;
}

// The "중" case: a person decides; the register's values go into the finding only.
std::optional<std::string> send_to_review(SQLite::Database& con, const store::Company& company,
                                          const records::PublicMatch& m, std::string_view run_date) {
  // Only a company without any result goes to review; one that already holds a status keeps it.
  if (company.status != store::CompanyStatus::UNFOUND) return std::nullopt;
  biz::set_review(con, company.id, run_date);
  nlohmann::ordered_json candidates = {
      {"phone", m.phone}, {"email", ""}, {"homepage", m.homepage}, {"address", m.address}};
  // The phone and homepage fields of the finding stay empty on purpose: the values stand only in
  // the candidates JSON, where the review sheet reads them as proposals.
  detail::FindingFields f;
  f.confidence = str(records::grade_word(m.confidence));
  f.reason = m.reason;
  f.candidates = candidates.dump();
  detail::record(con, company, run_date, SOURCE_PUBLIC, store::REVIEW, f);
  return str(store::REVIEW);
}

}  // namespace

int import_file(SQLite::Database& con, const fs::path& path) {
  const std::string file_name = store::path_text(path.filename());
  // Replacing the old rows and inserting the new ones share this transaction, so a read that
  // throws midway never reaches the commit.
  store::Transaction tx(con);
  biz::FileWriter writer(con, store::path_text(path.stem()), util::today());
  std::vector<biz::Row> batch;
  batch.reserve(kPublicInsertBatch);
  int loaded = 0;
  // Empties the batch as well as writing it, so it can be called again for the next rows; on an
  // empty batch it does nothing.
  auto flush = [&] {
    for (const auto& r : batch) writer.insert(r);
    loaded += static_cast<int>(batch.size());
    batch.clear();
  };
  sources::RegisterSink sink;
  // Same file name: its earlier content is replaced.
  sink.on_header = [&] { writer.replace(); };
  sink.on_row = [&](biz::Row&& r) {
    batch.push_back(std::move(r));
    if (batch.size() >= kPublicInsertBatch) flush();
  };
  sources::read_register(path, sink);
  // Writes the remainder that never filled a batch: of 12000 rows, two flushes of 5000 happen
  // while reading and the last 2000 are written here.
  flush();
  tx.commit();
  util::log_info("공공데이터 적재: {} → {}건", file_name, loaded);
  return loaded;
}

PublicImport import_public(SQLite::Database& con, const PublicOptions& options, std::string_view run_date) {
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code a missing folder counts as no directory instead of throwing, and the
  // import ends with zero files.
  if (fs::is_directory(options.public_dir, ec))
    for (const auto& entry : fs::directory_iterator(options.public_dir))
      if (entry.is_regular_file() && is_register_file(entry.path())) files.push_back(entry.path());
  // Directory iteration has no defined order; sorting makes the load order repeatable.
  std::sort(files.begin(), files.end());

  PublicImport totals;
  const fs::path done = options.public_dir / store::u8path(DONE_FOLDER);
  for (const auto& file : files) {
    // Loaded and committed before the move below. If the move throws, the file stays in the folder
    // and is loaded again next time, replacing its own rows.
    totals.rows += import_file(con, file);
    fs::create_directories(done);
    fs::rename(file, done / store::u8path(str(run_date) + "_" + store::path_text(file.filename())));
  }
  if (files.empty()) return totals;

  const PublicImport applied = apply_all(con, options.schedule, biz::open_companies(con), run_date);
  // The counters are copied singly because applied.rows is 0 and would wipe the row total gathered
  // above.
  totals.found = applied.found;
  totals.partial = applied.partial;
  totals.review = applied.review;
  return totals;
}

std::optional<std::string> apply_public(SQLite::Database& con, const Schedule& schedule,
                                        const store::Company& company, std::string_view run_date) {
  const auto match = sources::match_company(con, company);
  if (!match) return std::nullopt;
  const records::PublicMatch& m = *match;

  const bool register_mobile = analysis::is_mobile(m.phone);
  const std::string register_phone = register_mobile ? std::string() : m.phone;
  if (company.status == store::CompanyStatus::CORP_CHECK) return std::nullopt;
  if (m.phone.empty() && m.homepage.empty()) return std::nullopt;

  // Only a high match may write values into the company; a medium one goes to a person and lower
  // ones are dropped.
  if (m.confidence != records::MatchGrade::high) {
    if (m.confidence == records::MatchGrade::medium) return send_to_review(con, company, m, run_date);
    return std::nullopt;
  }
  using store::CompanyStatus;
  CompanyStatus offered = m.phone.empty() ? CompanyStatus::PARTIAL : CompanyStatus::FOUND;

  // Fills a gap only, never overwriting a stored number. It happens before the checks below, so
  // the number is set even when they return nothing.
  if (!m.bizno.empty() && company.bizno.empty()) biz::set_bizno(con, company.id, m.bizno);

  // A register mobile is never stored, nor is a 050-family number.
  const std::string phone = analysis::is_050(register_phone) ? std::string() : register_phone;
  // A match whose only number is a mobile starts as FOUND, loses the number and drops to PARTIAL
  // here; without a homepage nothing is left to offer and the next line ends it.
  if (offered == CompanyStatus::FOUND && phone.empty()) offered = CompanyStatus::PARTIAL;
  if (offered == CompanyStatus::PARTIAL && m.homepage.empty()) return std::nullopt;

  // Only what is new is applied, so a repeated match neither rewrites nor raises the company.
  const bool new_phone = !phone.empty() && phone != company.phone;
  // Both addresses are normalised first, so a different spelling of the same homepage does not
  // count as new.
  const bool new_homepage =
      !m.homepage.empty() && analysis::norm_url(m.homepage) != analysis::norm_url(company.homepage);
  if (!new_phone && !new_homepage) return std::nullopt;

  detail::NewValues v;
  v.status = offered;
  v.confidence = str(records::grade_word(records::MatchGrade::high));
  v.phone = phone;
  v.homepage = m.homepage;
  v.evidence_url = str(PUBLIC_EVIDENCE_URL);
  v.note = m.note;
  v.phone_src = str(analysis::source_type::PUBLIC);
  v.mobile_src = str(analysis::source_type::PUBLIC);
  // When the values are not taken, no finding is written and the queue stays as it is.
  if (!detail::apply_values(con, schedule, company, run_date, v)) return std::nullopt;

  detail::FindingFields f;
  f.confidence = v.confidence;
  f.phone = phone;
  f.homepage = m.homepage;
  f.evidence_url = str(PUBLIC_EVIDENCE_URL);
  f.reason = m.reason;
  if (!phone.empty()) f.phone_src = str(analysis::source_type::PUBLIC);
  detail::record(con, company, run_date, SOURCE_PUBLIC, store::status_label(offered), f);
  // A found company needs no further search. A partial one, which has a homepage by now, is queued
  // so that the detail check can look at that domain.
  if (offered == CompanyStatus::FOUND)
    biz::leave_queue(con, company.id);
  else if (!m.homepage.empty())
    biz::join_queue(con, company.id, REASON_PUBLIC_DOMAIN);
  return str(store::status_label(offered));
}

PublicImport apply_public_to_new(SQLite::Database& con, const Schedule& schedule, std::string_view run_date) {
  return apply_all(con, schedule, biz::queued_for(con, kNewReason), run_date);
}

}  // namespace telvane::pipeline

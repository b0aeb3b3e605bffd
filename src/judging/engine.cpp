/*
 * Holds what the engines share: the reduction of a company to the values that are judged, and the
 * call counter and stop flags. The store::Company overloads of request and scan only reduce the
 * row and hand it to the virtual overloads, which a concrete engine implements. The counter and
 * flags are read and changed under state_mutex_.
 */
#include "judging/engine.h"

#include "analysis/normalize.h"
#include "store/company.h"
#include "util/locked.h"

namespace telvane::judging {

// A normalized name that is already present wins, even if norm_name would give another; reducing a
// record twice therefore changes nothing.
ReducedCompany reduce_company(const ReducedCompany& record) {
  ReducedCompany c = record;
  if (c.name_norm.empty()) c.name_norm = analysis::norm_name(c.name);
  if (c.ceo_norm.empty()) c.ceo_norm = analysis::norm_person(c.ceo);
  return c;
}

ReducedCompany reduce_company(const store::Company& row) {
  ReducedCompany c;
  c.name = row.name;
  c.name_norm = row.name_norm;
  c.ceo = row.ceo;
  c.ceo_norm = row.ceo_norm;
  c.business = row.business;
  c.address = row.address;
  c.bizno = row.bizno;
  return reduce_company(c);
}

AnswerEnvelope Engine::request(const store::Company& company, const Evidence& evidence,
                               const Options& options, const SharedTable& shared, bool second_pass,
                               const std::optional<AiResult>& ai_result) {
  return request(reduce_company(company), evidence, options, shared, second_pass, ai_result);
}

ScanAnswer Engine::scan(const store::Company& company, const Evidence& evidence) {
  return scan(reduce_company(company), evidence);
}

std::int64_t Engine::calls() const { return util::locked_copy(state_mutex_, calls_); }

bool Engine::disabled() const { return util::locked_copy(state_mutex_, disabled_); }

std::string Engine::disabled_reason() const { return util::locked_copy(state_mutex_, disabled_reason_); }

void Engine::disable(const std::string& reason) { disable_once(reason); }

bool Engine::daily_cap() const { return util::locked_copy(state_mutex_, daily_cap_); }

// Test and change share one lock, so of two threads stopping the engine together just one gets
// true, and the other's reason is dropped.
bool Engine::disable_once(const std::string& reason) {
  std::lock_guard lock(state_mutex_);
  if (disabled_) return false;
  disabled_ = true;
  disabled_reason_ = reason;
  return true;
}

void Engine::add_calls(std::int64_t n) {
  std::lock_guard lock(state_mutex_);
  calls_ += n;
}

void Engine::set_daily_cap() {
  std::lock_guard lock(state_mutex_);
  daily_cap_ = true;
}

}  // namespace telvane::judging

#pragma once
// The one place where the settings record is cut into what each stage and client is built
// with: stages below app receive these small records, never the whole Config.
#include <memory>

#include "calls/feedback.h"
#include "judging/make_engine.h"
#include "pipeline/closure.h"
#include "pipeline/detail_check.h"
#include "pipeline/light_check.h"
#include "pipeline/public_ledger.h"
#include "pipeline/review.h"
#include "pipeline/schedule.h"
#include "pipeline/verify_numbers.h"
#include "records/judging.h"
#include "sources/fetcher.h"
#include "sources/google.h"
#include "sources/naver.h"
#include "store/config.h"
#include "util/clock.h"

namespace telvane::app {

// The re-search periods.
pipeline::Schedule schedule(const store::Config& config);
pipeline::LightOptions light_options(const store::Config& config);
pipeline::EvidenceOptions evidence_options(const store::Config& config);
pipeline::ExchangeOptions exchange_options(const store::Config& config);
pipeline::ApplyOptions apply_options(const store::Config& config);
// With MAX_DETAIL_PER_RUN as the run's share.
pipeline::DetailOptions detail_options(const store::Config& config);
pipeline::PublicOptions public_options(const store::Config& config);
pipeline::ClosureOptions closure_options(const store::Config& config);
pipeline::VerifyOptions verify_options(const store::Config& config);
pipeline::ReviewOptions review_options(const store::Config& config);

// Clients of the outside services.
std::unique_ptr<sources::NaverClient> make_naver(const store::Config& config,
                                                 util::Clock& clock = util::clock());
// Capped at GOOGLE_MAX_PER_RUN; nullptr without SERPER_API_KEY.
std::unique_ptr<sources::GoogleClient> make_google(const store::Config& config,
                                                   util::Clock& clock = util::clock());
// The same with an explicit cap (the setup check uses 1).
std::unique_ptr<sources::GoogleClient> make_google(const store::Config& config, int max_calls,
                                                   util::Clock& clock = util::clock());
std::unique_ptr<sources::Fetcher> make_fetcher(const store::Config& config,
                                               util::Clock& clock = util::clock());

// The engine JUDGE_MODE asks for.
judging::EngineSettings engine_settings(const store::Config& config);
std::unique_ptr<judging::Engine> make_engine(const store::Config& config, util::Clock& clock = util::clock());

// The three judging switches; the exchange adds the company's bad numbers.
records::Options judging_switches(const store::Config& config);

// Where wrong-number reports go (FEEDBACK and JUDGE_MODE).
calls::feedback::FlushOptions flush_options(const store::Config& config);

}  // namespace telvane::app

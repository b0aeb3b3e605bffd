/*
 * Probes each configured outside service with a small real request and prints one tagged line per
 * finding. setup_check builds a Check for a single run, whose run() calls the probes in turn; they
 * report through line() or fail(), and fail() also clears the shared ok_ flag that becomes the
 * result. The Naver and judging probes need the required settings, while the Google and tax-office
 * probes decide for themselves whether they are configured.
 */
#include "app/setup_check.h"

#include <ostream>
#include <string>

#include "app/stage_options.h"
#include "judging/messages_client.h"
#include "sources/google.h"
#include "sources/http.h"
#include "sources/naver.h"
#include "sources/nts.h"
#include "util/errors.h"

namespace telvane::app {

namespace {

constexpr const char* kNaverQuery = "Orvenna";
constexpr const char* kGoogleQuery = "Orvenna 서울 경영컨설팅";
constexpr const char* kProbeBizno = "1248100998";
// The reply is printed as it comes and is not compared with "OK", so a different answer still
// counts as a working connection.
constexpr const char* kModelPrompt = "OK라고만 답해";
constexpr int kModelAnswerTokens = 10;

constexpr const char* kNaverNoAnswer =
    "응답을 받지 못했습니다 - 인터넷 연결과 .env의 NAVER_BASE_URL을 확인하세요";
constexpr const char* kNaverQuota =
    "호출 한도 초과 - 네이버 API HUB에서 오늘 호출량을 확인하고 내일 다시 실행하세요";

// A message that already tells the user what to do is left as it is; others get the hint.
std::string with_hint(const std::string& message, const std::string& hint) {
  // The polite request ending "하세요" serves as the sign that a message already carries advice, so
  // rewording messages or hints without it changes which ones get a second hint.
  if (message.find("하세요") != std::string::npos) return message;
  return message + " - " + hint;
}

class Check {
 public:
  Check(const store::Config& cfg, std::ostream& out, util::Clock& clock)
      : cfg_(cfg), out_(out), clock_(clock) {}

  bool run() {
    const auto missing = cfg_.missing_required();
    for (const auto& item : missing) fail("[누락] " + item);
    // With a required setting missing, these two probes are skipped. The two after them still run,
    // since an empty key there is only reported as information.
    if (missing.empty()) {
      naver();
      judging();
    }
    google();
    business_status();
    out_ << "[정보] 텔레그램 알림: "
         << (!cfg_.telegram_bot_token.empty() && !cfg_.telegram_chat_id.empty() ? "설정됨" : "미설정")
         << '\n';
    out_ << "[정보] 메일 알림: " << (!cfg_.smtp_host.empty() && !cfg_.mail_to.empty() ? "설정됨" : "미설정")
         << '\n';
    out_ << (ok_ ? "모든 확인 통과" : "위 항목을 .env 파일에서 고친 뒤 다시 실행하세요.") << std::endl;
    return ok_;
  }

 private:
  // Flushes after each line so that progress is visible while the next probe waits for its
  // service.
  void line(const std::string& text) { out_ << text << '\n' << std::flush; }
  void fail(const std::string& text) {
    line(text);
    ok_ = false;
  }

  void naver() {
    auto client = make_naver(cfg_, clock_);
    try {
      const auto items = client->web(kNaverQuery, 1);
      // The client can come back without throwing although no answer arrived, so its counter is
      // checked before the result is reported as good.
      if (client->unanswered() > 0) {
        fail(std::string("[오류] 네이버 웹문서 검색: ") + kNaverNoAnswer);
      } else {
        line("[정상] 네이버 웹문서 검색 연결 (결과 " + std::to_string(items.size()) + "건)");
      }
    } catch (const util::OrderlyStop& refused) {
      // Keys refused: the local search would only be refused the same way.
      fail(refused.what());
      return;
    } catch (const sources::NaverQuotaExceeded&) {
      fail(std::string("[오류] 네이버 웹문서 검색: ") + kNaverQuota);
    } catch (const sources::NaverUnavailable&) {
      fail(std::string("[오류] 네이버 웹문서 검색: ") + kNaverNoAnswer);
    }
    try {
      // The same client served the web search, so its counter may already be above zero. Comparing
      // with this snapshot blames the local search only for its own failure: if the web search
      // left 1 and the local one answers, 1 > 1 is false.
      const int before = client->unanswered();
      client->local(kNaverQuery, 1);
      // Refused keys for the local search are only a warning: line() leaves ok_ alone, because the
      // program also works without that search.
      if (client->local_disabled()) {
        line(
            "[주의] 네이버 지역 검색 인증 실패 - 같은 애플리케이션에 '지역' API가 있는지 확인하세요 (없어도 "
            "동작은 "
            "하지만 정확도가 조금 떨어집니다)");
      } else if (client->unanswered() > before) {
        fail(std::string("[오류] 네이버 지역 검색: ") + kNaverNoAnswer);
      } else {
        line("[정상] 네이버 지역 검색 연결");
      }
    } catch (const sources::NaverQuotaExceeded&) {
      fail(std::string("[오류] 네이버 지역 검색: ") + kNaverQuota);
    }
  }

  void judging() {
    if (cfg_.judge_mode == store::JudgingPlace::server) {
      const std::string where = " (" + cfg_.judge_server_url + ")";
      try {
        auto engine = make_engine(cfg_, clock_);
        const auto r = engine->check();
        // An empty result from check() counts as a pass and is shown with a generic name in place
        // of a message.
        if (!r || r->ok) {
          line("[정상] " + (r ? r->message : std::string("판단 서버")) + where);
        } else {
          // Applies the same "하세요" test as with_hint, but by hand, because the server address has
          // to stand between the message and the hint.
          fail("[오류] " + r->message + where +
               (r->message.find("하세요") == std::string::npos
                    ? " - 판단 서버 주소(JUDGE_SERVER_URL)와 접속 토큰(JUDGE_CLIENT_TOKEN)을 확인하세요"
                    : ""));
        }
      } catch (const std::exception& e) {
        fail("[오류] " + with_hint(e.what(), "JUDGE_SERVER_URL을 확인하세요") + where);
      }
      return;
    }
    judging::MessagesClientOptions options;
    options.api_key = cfg_.anthropic_api_key;
    options.base_url = cfg_.anthropic_base_url;
    options.timeout = 30;
    // The handlers go from specific to general: a status from the API, then a failed connection,
    // then anything else. Moving the std::exception handler up would hide the more precise hints.
    try {
      judging::MessagesClient client(options, clock_);
      const std::string answer = client.ask(cfg_.claude_model, kModelPrompt, kModelAnswerTokens);
      line("[정상] Claude API 연결 (모델 " + cfg_.claude_model + "): " + answer);
    } catch (const judging::ApiError& e) {
      // The default advice covers statuses not singled out below: 401 and 403 point to the key,
      // 400 and 404 to the model name and key, while a 500 keeps this text.
      std::string hint = "잠시 뒤 다시 실행하고, 계속되면 Anthropic 계정 상태를 확인하세요";
      if (e.status() == 401 || e.status() == 403)
        hint = ".env의 ANTHROPIC_API_KEY를 확인하세요";
      else if (e.status() == 404 || e.status() == 400)
        hint = ".env의 CLAUDE_MODEL(모델 이름)과 ANTHROPIC_API_KEY를 확인하세요";
      fail(std::string("[오류] Claude API: ") + e.what() + " - " + hint);
    } catch (const sources::TransportError& e) {
      fail(std::string("[오류] Claude API: 접속 실패(") + e.kind() +
           ") - 인터넷 연결과 .env의 ANTHROPIC_BASE_URL을 확인하세요");
    } catch (const std::exception& e) {
      fail(std::string("[오류] Claude API: ") +
           with_hint(e.what(), ".env의 ANTHROPIC_BASE_URL을 확인하세요"));
    }
  }

  void google() {
    if (cfg_.serper_api_key.empty()) {
      line("[정보] 구글 검색: 미설정 (SERPER_API_KEY 비어 있음 - 네이버만 사용)");
      return;
    }
    auto client = make_google(cfg_, 1, clock_);
    if (cfg_.google_resolve) line("[정보] 구글 링크 확인(GOOGLE_RESOLVE) 시험 중 - 최대 약 35초 걸립니다...");
    std::vector<records::SearchItem> items;
    try {
      items = client->search(kGoogleQuery);
    } catch (const std::exception&) {
      fail("[오류] 구글 검색(Serper): 응답을 읽지 못했습니다 - .env의 SERPER_BASE_URL을 확인하세요");
      return;
    }
    // Failures are recorded in the client as well as thrown, so both records are read before
    // success is reported. The disabled state comes first because it brings its own reason.
    if (client->disabled()) {
      fail("[오류] 구글 검색(Serper): " + client->disabled_reason());
      return;
    }
    if (client->search_failures() > 0) {
      fail(
          "[오류] 구글 검색(Serper): 응답을 받지 못했습니다 - 인터넷 연결과 .env의 SERPER_BASE_URL을 "
          "확인하세요");
      return;
    }
    int unresolved = 0;
    for (const auto& item : items)
      if (item.unresolved.value_or(false)) ++unresolved;
    line("[정상] 구글 검색(Serper) 연결 (결과 " + std::to_string(items.size()) + "건, 1크레딧 사용)");
    line("[정보] 구글 중간 링크(goto) " + std::to_string(client->goto_seen()) + "건 → 실제 주소 확인 " +
         std::to_string(client->goto_resolved()) + "건, 주소 없이 요약만 쓰는 결과 " +
         std::to_string(unresolved) + "건");
    if (cfg_.google_resolve) {
      // Empty text means that no resolve call was made, which is what happens when the results
      // held no goto links.
      const std::string info = client->last_resolve_info();
      line("[정보] /resolve 응답: " + (info.empty() ? std::string("호출 안 함(goto 링크 없음)") : info));
    }
  }

  void business_status() {
    if (cfg_.nts_service_key.empty()) {
      line("[정보] 국세청 폐업 조회: 미설정 (NTS_SERVICE_KEY 비어 있음 - 검색 결과의 폐업 표시만 사용)");
      return;
    }
    try {
      const auto answered = sources::lookup(cfg_.nts_service_key, {kProbeBizno}, 20, cfg_.nts_base_url);
      // A lookup that returns without throwing is a pass; the number of answers is shown but not
      // judged.
      line("[정상] 국세청 사업자 상태조회 연결 (시험 조회 " + std::to_string(answered.size()) + "건)");
    } catch (const std::exception& e) {
      fail("[오류] " +
           with_hint(e.what(),
                     "인터넷 연결과 .env의 NTS_SERVICE_KEY(Decoding 키), NTS_BASE_URL을 확인하세요"));
    }
  }

  const store::Config& cfg_;
  std::ostream& out_;
  util::Clock& clock_;
  // Starts true, and only fail() changes it, so a later success cannot undo an earlier failure.
  // Lines tagged [정보] or [주의] do not affect it.
  bool ok_ = true;
};

}  // namespace

bool setup_check(const store::Config& cfg, std::ostream& out, util::Clock& clock) {
  return Check(cfg, out, clock).run();
}

}  // namespace telvane::app

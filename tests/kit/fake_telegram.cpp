/*
 * Scripts a loopback service to answer like a bot API for one token. The constructor builds the
 * token into the routed paths, and the readers and reply setters build the same paths again from
 * token_. Nothing else is stored here: messages() and documents() rebuild their lists from the
 * recorded requests at each call.
 */
#include "fake_telegram.h"

#include <nlohmann/json.hpp>

namespace telvane::kit {
namespace {

Reply ok_result(const nlohmann::json& result) {
  return Reply::json(nlohmann::json{{"ok", true}, {"result", result}}.dump());
}

}  // namespace

FakeTelegram::FakeTelegram(std::string token) : token_(std::move(token)) {
  // A wrong token is never compared anywhere: its path simply matches no route and ends in this
  // 401.
  set_fallback([](const RecordedRequest&) {
    return Reply::json(R"({"ok":false,"error_code":401,"description":"Unauthorized"})", 401);
  });
  route("POST", "/bot" + token_ + "/sendMessage", [](const RecordedRequest& r) {
    if (r.param("chat_id").empty() || r.param("text").empty())
      return Reply::json(
          R"({"ok":false,"error_code":400,"description":"Bad Request: message text is empty"})", 400);
    return ok_result({{"message_id", 1}, {"text", r.param("text")}});
  });
  route("POST", "/bot" + token_ + "/sendDocument", [](const RecordedRequest& r) {
    // The first part named "document" decides the answer; a form without one leaves the loop and
    // gets the 400.
    for (const auto& p : r.parts)
      if (p.name == "document")
        return ok_result({{"message_id", 2}, {"document", {{"file_name", p.filename}}}});
    return Reply::json(R"({"ok":false,"error_code":400,"description":"Bad Request: there is no document"})",
                       400);
  });
}

std::vector<TelegramMessage> FakeTelegram::messages() const {
  std::vector<TelegramMessage> out;
  for (const auto& r : requests("/bot" + token_ + "/sendMessage"))
    out.push_back({r.param("chat_id"), r.param("text")});
  return out;
}

std::vector<TelegramDocument> FakeTelegram::documents() const {
  std::vector<TelegramDocument> out;
  for (const auto& r : requests("/bot" + token_ + "/sendDocument")) {
    TelegramDocument d;
    // Parts may come in any order. A missing one leaves its field empty, and of two with the same
    // name the last wins.
    for (const auto& p : r.parts) {
      if (p.name == "chat_id") d.chat_id = p.content;
      if (p.name == "document") {
        d.file_name = p.filename;
        d.content_type = p.content_type;
        d.bytes = p.content;
      }
    }
    out.push_back(std::move(d));
  }
  return out;
}

void FakeTelegram::message_reply(Reply reply) {
  answer("POST", "/bot" + token_ + "/sendMessage", std::move(reply));
}
void FakeTelegram::document_reply(Reply reply) {
  answer("POST", "/bot" + token_ + "/sendDocument", std::move(reply));
}

}  // namespace telvane::kit

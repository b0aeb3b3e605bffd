#pragma once
// A loopback fake of the Telegram Bot API: sendMessage (form) and sendDocument (multipart) for
// one bot token; other tokens get 401 as the real service answers them.
#include <string>
#include <vector>

#include "fake_service.h"

namespace telvane::kit {

struct TelegramMessage {
  std::string chat_id, text;
};
struct TelegramDocument {
  std::string chat_id, file_name, content_type, bytes;
};

class FakeTelegram : public FakeService {
 public:
  explicit FakeTelegram(std::string token = "123456:TEST-token");
  const std::string& token() const { return token_; }

  std::vector<TelegramMessage> messages() const;
  std::vector<TelegramDocument> documents() const;
  // Answers sendMessage (or sendDocument) with this reply from now on.
  void message_reply(Reply reply);
  void document_reply(Reply reply);

 private:
  std::string token_;
};

}  // namespace telvane::kit

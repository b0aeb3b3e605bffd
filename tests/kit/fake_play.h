#pragma once
// A Google Play store on loopback: app-detail pages by package id at /store/apps/details.
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "fake_service.h"

namespace telvane::kit {

class FakePlayStore : public FakeService {
 public:
  FakePlayStore();

  // Serves `html` for /store/apps/details?id={id}; unknown ids answer 404.
  void app(const std::string& id, std::string html, int status = 200);
  void robots(std::string text);

  // A store-like app page: title "{name} - Apps on Google Play", a developer link, and an
  // "앱 지원" section holding `support_html` (leave empty for a page without the section).
  static std::string app_page(std::string_view name, std::string_view developer,
                              std::string_view support_html, std::string_view extra_html = {});

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> apps_;
};

}  // namespace telvane::kit

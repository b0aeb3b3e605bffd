#pragma once
// Environment variables set for the life of a test and put back as they were afterwards.
#include <cstdlib>
#include <string>
#include <vector>

#include "store/config.h"

namespace telvane::kit {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had)
        ::setenv(it->name.c_str(), it->value.c_str(), 1);
      else
        ::unsetenv(it->name.c_str());
    }
  }
  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }
  // Removes every settings key: the environment would override the settings file of the code
  // under test with whatever the person running the tests has set.
  void unset_settings() {
    for (const auto& setting : store::SETTINGS) unset(std::string(setting.key));
  }

 private:
  struct Saved {
    std::string name, value;
    bool had;
  };
  void remember(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    saved_.push_back({name, v ? v : "", v != nullptr});
  }
  std::vector<Saved> saved_;
};

}  // namespace telvane::kit

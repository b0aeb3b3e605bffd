#pragma once
// Environment variables set for the life of a test and put back as they were afterwards.
#include <cstdlib>
#include <string>
#include <vector>

#include "store/config.h"
#include "util/env.h"
#ifdef _WIN32
#include "util/wide.h"
#endif

namespace telvane::kit {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had)
        put(it->name, it->value);
      else
        drop(it->name);
    }
  }
  void set(const std::string& name, const std::string& value) {
    remember(name);
    put(name, value);
  }
  void unset(const std::string& name) {
    remember(name);
    drop(name);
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
    const auto v = util::env_value(name.c_str());
    saved_.push_back({name, v.value_or(""), v.has_value()});
  }
  // UTF-8 values; on Windows through the wide environment, which the code under test reads.
  static void put(const std::string& name, const std::string& value) {
#ifdef _WIN32
    // The C runtime cannot hold a variable set to "": setting it so removes it.
    ::_wputenv_s(util::widen(name).c_str(), util::widen(value).c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
  }
  static void drop(const std::string& name) {
#ifdef _WIN32
    ::_wputenv_s(util::widen(name).c_str(), L"");
#else
    ::unsetenv(name.c_str());
#endif
  }
  std::vector<Saved> saved_;
};

}  // namespace telvane::kit

#pragma once
// The one place where texts leaving the program (log lines, printed lines, crash records) lose
// the configured secret values. The program sets the mask once its settings are read; until
// then texts pass unchanged.
#include <functional>
#include <string>

namespace telvane::util {

using OutputMask = std::function<std::string(std::string)>;

// Replaces the mask (an empty function lets texts pass unchanged). Thread-safe.
void set_output_mask(OutputMask mask);

// The text as it may leave the program.
std::string mask_output(std::string text);

// Puts the mask between std::cout / std::cerr and the terminal for the lifetime of the guard:
// every printed line is masked as a whole before it is written.
class MaskedStandardStreams {
 public:
  MaskedStandardStreams();
  ~MaskedStandardStreams();
  MaskedStandardStreams(const MaskedStandardStreams&) = delete;
  MaskedStandardStreams& operator=(const MaskedStandardStreams&) = delete;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace telvane::util

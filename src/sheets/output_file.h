#pragma once
// Output files (workbooks, CSV exports) are written under a temporary name in their own folder
// and renamed when complete, so a stop or a full disk never leaves a broken file under the
// final name.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/throw_trace.h"

namespace telvane::sheets {

// A file that could not be written; the Korean message names its folder and what to do.
class OutputError : public std::runtime_error, public util::ThrowSite {
 public:
  using std::runtime_error::runtime_error;
};

// The Korean message for an output file that could not be written; `err` an errno value or 0.
std::string output_failure(const std::filesystem::path& final_path, int err);

// The temporary name of one output file. The destructor removes the temporary file unless
// commit() renamed it.
class PendingOutput {
 public:
  // Creates the folder when asked; throws OutputError when it cannot be created.
  explicit PendingOutput(const std::filesystem::path& final_path, bool make_folder = true);
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  const std::filesystem::path& temp() const { return temp_; }
  const std::filesystem::path& final_path() const { return final_; }
  // Renames the complete temporary file to the final name, replacing a file of that name.
  // Throws OutputError (and removes the temporary file) when that fails.
  void commit();
  // Removes the temporary file now; `err` (errno) becomes the thrown OutputError's cause.
  [[noreturn]] void fail(int err);

 private:
  std::filesystem::path final_, temp_;
  bool done_ = false;
};

namespace detail {
// The temporary name used for `final_path`: same folder, a leading "~tmp_" and a ".part" end.
std::filesystem::path temp_name_for(const std::filesystem::path& final_path);
}  // namespace detail

}  // namespace telvane::sheets

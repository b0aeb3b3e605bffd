/*
 * Lets an output file be written under a temporary name in its target folder and puts it under its
 * final name by a rename. The constructor makes the folder if asked, then clears temporary files
 * of dead processes; the caller writes to temp() and ends with commit() or fail(). done_ records
 * that one of these has dealt with the temporary file, so the destructor removes it only when
 * neither did.
 */
#include "sheets/output_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/process.h"
#include "store/paths.h"

namespace telvane::sheets {

namespace fs = std::filesystem;

namespace {

std::string cause_text(int err) {
  switch (err) {
    case ENOSPC:
#ifdef EDQUOT  // no disk quotas on Windows
    case EDQUOT:
#endif
    case EFBIG:
      return "디스크 공간이 부족합니다";
    case EACCES:
    case EPERM:
    case EROFS:
      return "폴더에 쓸 권한이 없습니다";
    case ENOENT:
    case ENOTDIR:
    case EEXIST:
      return "폴더를 만들 수 없습니다 (같은 이름의 파일이 있거나 경로가 잘못됨)";
    case 0:
      return "쓰기 실패";
    default:
      return std::strerror(err);
  }
}

// A bare file name has no parent path; its folder is then the current one.
fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::current_path(); }

// A writer that was killed (power cut, SIGKILL) cannot remove its temporary file; the next writer
// in the folder removes those whose process is gone, so they do not pile up beside the results.
void remove_stale_temps(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = store::path_text(it->path().filename());
    if (name.rfind("~tmp_", 0) != 0 || name.size() < 10 || name.compare(name.size() - 5, 5, ".part") != 0)
      continue;
    const auto digits_end = name.find('_', 5);
    // "~tmp_412_a.xlsx.part" gives digits_end 8 and pid 412. A name without a second underscore,
    // or with no digit before it, is left alone.
    if (digits_end == std::string::npos || digits_end == 5) continue;
    long pid = 0;
    bool numeric = true;
    for (std::size_t i = 5; i < digits_end && numeric; ++i) {
      numeric = name[i] >= '0' && name[i] <= '9' && pid < 100000000;
      pid = pid * 10 + (name[i] - '0');
    }
    // The file of a live process stays, since that process may still be writing it.
    if (!numeric || platform::pid_alive(pid)) continue;
    std::error_code rm;
    fs::remove(it->path(), rm);
  }
}

}  // namespace

std::string output_failure(const fs::path& final_path, int err) {
  return fmt::format(
      "'{}' 폴더에 파일 '{}'을(를) 저장할 수 없습니다: {}. 디스크 공간과 폴더 쓰기 권한을 확인한 뒤 다시 "
      "실행하세요.",
      store::path_text(folder_of(final_path)), store::path_text(final_path.filename()), cause_text(err));
}

namespace detail {
fs::path temp_name_for(const fs::path& final_path) {
  fs::path name = store::u8path(
      fmt::format("~tmp_{}_{}.part", platform::current_pid(), store::path_text(final_path.filename())));
  return final_path.has_parent_path() ? final_path.parent_path() / name : name;
}
}  // namespace detail

PendingOutput::PendingOutput(const fs::path& final_path, bool make_folder)
    : final_(final_path), temp_(detail::temp_name_for(final_path)) {
  if (make_folder && final_.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(final_.parent_path(), ec);
    // When no error code came back but the path is still no directory, ENOTDIR selects the
    // cannot-create-folder message.
    if (ec || !fs::is_directory(final_.parent_path()))
      throw OutputError(output_failure(final_, ec ? ec.value() : ENOTDIR));
  }
  remove_stale_temps(folder_of(final_));
}

PendingOutput::~PendingOutput() {
  if (done_) return;
  std::error_code ec;
  fs::remove(temp_, ec);
}

void PendingOutput::commit() {
  std::error_code ec;
  fs::rename(temp_, final_, ec);
  if (ec) fail(ec.value());
  done_ = true;
}

void PendingOutput::fail(int err) {
  std::error_code ec;
  fs::remove(temp_, ec);
  // Set before the throw, so the destructor does not repeat the removal.
  done_ = true;
  throw OutputError(output_failure(final_, err));
}

}  // namespace telvane::sheets

/*
 * Finds out what kind of exception is in flight and picks the Korean text for it, or nullopt when
 * the user can't mend the cause. explain_current_failure rethrows the exception to learn its type,
 * then passes an error number to from_errno or a ledger result code to from_sqlite. Both share the
 * disk-full and read-only texts and differ in the place they name. The call belongs inside a catch
 * handler: elsewhere there is no current exception and the answer is nullopt.
 */
#include "app/failure_text.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

#include <SQLiteCpp/Exception.h>
#include <fmt/format.h>
#include <sqlite3.h>

namespace telvane::app {
namespace {

constexpr const char* kResumes = "다시 실행하면 멈춘 곳부터 이어서 합니다.";

// `where` lands directly behind the verb, so it must bring its own punctuation, as ": /path" or "
// (…)" do. An empty one leaves the sentence whole.
std::string disk_full(const std::string& where) {
  return fmt::format(
      "[디스크 공간 부족] 디스크에 빈 공간이 없어 작업을 멈췄습니다{}. 필요 없는 파일을 지워 공간을 "
      "만든 뒤 다시 실행하세요. {}",
      where, kResumes);
}

std::string read_only(const std::string& where) {
  return fmt::format(
      "[쓰기 불가] 파일이나 폴더에 쓸 수 없어 작업을 멈췄습니다{} (읽기 전용이거나 권한이 없음). "
      "읽기 전용 속성과 권한을 풀고 다시 실행하세요. {}",
      where, kResumes);
}

std::optional<std::string> from_errno(int code, const std::string& where) {
  switch (code) {
    case ENOSPC:
#ifdef EDQUOT  // no disk quotas on Windows
    case EDQUOT:
#endif
      return disk_full(where);
    case EROFS:
    case EACCES:
    case EPERM:
      return read_only(where);
    case ENOTDIR:
    case EEXIST:
      return fmt::format(
          "[폴더 오류] 폴더가 있어야 할 자리에 같은 이름의 파일이 있어 작업을 멈췄습니다{}. 그 파일을 "
          "옮기거나 설정의 폴더 경로(DATA_DIR, LOG_DIR, INPUT_DIR, OUTPUT_DIR, "
          "PUBLIC_DATA_DIR)를 고친 뒤 다시 실행하세요.",
          where);
    case ENOMEM:
      return std::nullopt;  // told as out of memory below
    default:
      return std::nullopt;
  }
}

// Names the first path alone. For an operation on two paths, such as a rename, the second is not
// shown.
std::string where_of(const std::filesystem::filesystem_error& e) {
  if (e.path1().empty()) return {};
  return fmt::format(": {}", e.path1().string());
}

// Codes without a case give nullopt, which lets the caller treat the failure as unexpected.
std::optional<std::string> from_sqlite(const SQLite::Exception& e) {
  switch (e.getErrorCode()) {
    case SQLITE_FULL:
      return disk_full(" (장부 companies.db)");
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return read_only(" (장부 companies.db)");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return "[장부 손상] 장부 파일(data 폴더의 companies.db)이 손상되어 읽을 수 없어 작업을 멈췄습니다. 그 "
             "파일을 "
             "다른 곳에 복사해 두고, 문제 보고를 보내 주세요. 장부를 고치거나 되살리기 전에는 실행하지 "
             "마세요.";
    case SQLITE_CANTOPEN:
      return "[장부 열기 실패] 장부 파일(data 폴더의 companies.db)을 열 수 없어 작업을 멈췄습니다. data "
             "폴더가 "
             "있는지, 그 폴더에 쓸 권한이 있는지 확인한 뒤 다시 실행하세요.";
    case SQLITE_NOMEM:
      return std::nullopt;
    case SQLITE_IOERR:
      // SQLite also reports a failed allocation during file access as an I/O error, and only the
      // extended code tells them apart. Without this test the user would be sent to check the
      // disk.
      if (e.getExtendedErrorCode() == SQLITE_IOERR_NOMEM) return std::nullopt;
      return "[장부 읽기·쓰기 오류] 장부 파일(data 폴더의 companies.db)을 읽거나 쓰지 못해 작업을 "
             "멈췄습니다. "
             "디스크 공간과 연결 상태를 확인한 뒤 다시 실행하세요. " +
             std::string(kResumes);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> explain_current_failure() {
  constexpr const char* kNoMemory =
      "[메모리 부족] 메모리가 모자라 작업을 멈췄습니다. 다른 프로그램을 닫고 다시 실행하세요. 다시 실행하면 "
      "멈춘 "
      "곳부터 이어서 합니다.";
  // The order of the handlers matters: filesystem_error derives from system_error, so it has to be
  // caught first or the path would be lost from the message.
  try {
    if (auto e = std::current_exception()) std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  } catch (const std::filesystem::filesystem_error& e) {
    if (e.code().value() == ENOMEM) return kNoMemory;
    return from_errno(e.code().value(), where_of(e));
  } catch (const SQLite::Exception& e) {
    if (e.getErrorCode() == SQLITE_NOMEM) return kNoMemory;
    return from_sqlite(e);
  } catch (const std::system_error& e) {
    // Error numbers mean something only within their category. A stream failure carries value 1 in
    // the iostream category, which from_errno would take for EPERM and report as a permission
    // problem. Other categories therefore fall through to nullopt.
    if (e.code().category() == std::generic_category() || e.code().category() == std::system_category()) {
      if (e.code().value() == ENOMEM) return kNoMemory;
      return from_errno(e.code().value(), "");
    }
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace telvane::app

#pragma once
// Failures the user can mend himself (a full disk, a read-only or damaged ledger, a file where
// a folder belongs, too little memory) told in Korean with what to do, instead of a library's
// English text and a stack trace. The crash record is still written.
#include <optional>
#include <string>

namespace telvane::app {

// The Korean explanation of the failure in flight, or nullopt when it is none of those.
std::optional<std::string> explain_current_failure();

}  // namespace telvane::app

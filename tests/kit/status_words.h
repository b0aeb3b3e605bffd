#pragma once
// Tests state a company's status as the word the ledger stores. These compare a typed status
// with such a word through the one conversion, and print a status as its word.
#include <ostream>
#include <string_view>

#include "store/company_status.h"

namespace telvane::store {

inline bool operator==(CompanyStatus status, std::string_view label) { return status_label(status) == label; }

inline void PrintTo(CompanyStatus status, std::ostream* os) { *os << status_label(status); }

}  // namespace telvane::store

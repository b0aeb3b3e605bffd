#pragma once
// When a company is next due for a light check.
#include <string>
#include <string_view>

#include "store/config.h"

namespace telvane::pipeline {

// The next due date (YYYY-MM-DD) of a company with this status after the change being made,
// or "9999-12-31" for never. first_seen gives its age; a later first_seen counts as young.
std::string next_check_date(const store::Config& config, std::string_view first_seen, std::string_view status,
                            std::string_view run_date);

}  // namespace telvane::pipeline

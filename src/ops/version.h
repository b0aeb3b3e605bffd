#pragma once
// Version order: a version text is the sequence of its first four runs of decimal digits, read
// as whole numbers; a text without digits counts as 0; a prefix is older than its extension.
#include <string>
#include <string_view>
#include <vector>

namespace telvane::ops {

// The digit runs that decide the order, without leading zeros ("0" for a run of zeros).
std::vector<std::string> version_parts(std::string_view version);
// Negative when a is older than b, 0 when equal in order, positive when newer.
int compare_versions(std::string_view a, std::string_view b);
bool is_newer(std::string_view a, std::string_view b);  // a newer than b

}  // namespace telvane::ops

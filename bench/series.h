#pragma once
// Repeated timings of one measurement, summed up for the benchmark reports.
#include <algorithm>
#include <vector>

namespace telvane::bench {

struct Series {
  std::vector<double> values;
  double min() const { return *std::min_element(values.begin(), values.end()); }
  double max() const { return *std::max_element(values.begin(), values.end()); }
  double median() const {
    auto s = values;
    std::sort(s.begin(), s.end());
    return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
  }
};

}  // namespace telvane::bench

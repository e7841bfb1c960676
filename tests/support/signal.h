// Measures on sampled signals.
#pragma once

#include <cstddef>
#include <vector>

namespace testsupport {

// The frequency of samples [from, to) of `s` at `rate` samples a second,
// from its positive-going zero crossings (interpolated between samples);
// 0 when there are fewer than two.
template <typename Sample>
double ZeroCrossingHz(const std::vector<Sample>& s, size_t from, size_t to, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double t = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

}  // namespace testsupport

// Reading the fields of a line in the host's text formats (the headless
// script and the replay file that extends it): words split at white space,
// matched without regard to case, and times in seconds.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include "pc/types.h"

namespace host {

// The text without white space at either end.
inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Splits off the first whitespace-separated word; `s` keeps the rest.
inline std::string_view NextWord(std::string_view& s) {
  s = Trim(s);
  size_t i = 0;
  while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  const std::string_view w = s.substr(0, i);
  s = Trim(s.substr(i));
  return w;
}

inline std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// The latest time a field may name: 10^9 seconds (about 31 years) of
// virtual time.
constexpr pc::Time kMaxFieldSeconds = 1'000'000'000;

// Seconds with up to nine decimals ("12", "0.5", "1.000000001") as virtual
// time, exactly. False for anything else (signs, exponents, empty parts,
// more than kMaxFieldSeconds).
inline bool ParseSeconds(std::string_view s, pc::Time& t) {
  if (s.empty()) return false;
  pc::Time whole = 0;
  size_t i = 0;
  for (; i < s.size() && s[i] != '.'; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    whole = whole * 10 + (s[i] - '0');
    if (whole > kMaxFieldSeconds) return false;
  }
  if (i == 0) return false;  // ".5": no whole part
  pc::Time frac = 0;
  if (i < s.size()) {
    ++i;  // the point
    const size_t digits = s.size() - i;
    if (digits == 0 || digits > 9) return false;
    pc::Time scale = pc::kSecond;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      scale /= 10;
      frac += (s[i] - '0') * scale;
    }
  }
  if (whole == kMaxFieldSeconds && frac > 0) return false;  // past the latest time
  t = whole * pc::kSecond + frac;
  return true;
}

}  // namespace host

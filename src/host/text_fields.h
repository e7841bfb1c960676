// Reading the fields of a line in the host's text formats (the headless
// script and the replay file that extends it): words split at white space,
// matched without regard to case.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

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

}  // namespace host

// Trimming of Unicode white space, as SOM paths and node lists are read.
#pragma once

#include <array>
#include <string_view>

namespace vexa::js::xfa {

// The characters of Unicode's White_Space property, as UTF-8.
inline constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\xC2\x85", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",   "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

// The text without white space at either end.
inline std::string_view trim_white_space(std::string_view text) {
  auto strip_front = [&] {
    for (std::string_view space : kWhiteSpace) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        return true;
      }
    }
    return false;
  };
  auto strip_back = [&] {
    for (std::string_view space : kWhiteSpace) {
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        return true;
      }
    }
    return false;
  };
  while (!text.empty() && strip_front()) {
  }
  while (!text.empty() && strip_back()) {
  }
  return text;
}

}  // namespace vexa::js::xfa

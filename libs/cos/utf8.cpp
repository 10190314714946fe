/*
 * Converts, checks and tidies text byte by byte, with decode_utf8 as the strict decoder behind
 * validation, lossy repair, trimming and ligature replacement. It reports a length of at least 1
 * even for bad input, so a loop that adds this length to its index moves forward and ends.
 * append_utf8 is the encoder through which both the lossy and the UTF-16 conversions write.
 * Nothing is kept between calls.
 */
#include "cos/utf8.hpp"

#include <algorithm>

namespace vexa::cos {

char32_t first_code_point(std::string_view s) {
  if (s.empty()) return 0;
  char32_t cp = 0;
  bool valid = false;
  decode_utf8(s, 0, cp, valid);
  return valid ? cp : 0;
}

char32_t last_code_point(std::string_view s) {
  if (s.empty()) return 0;
  // A character has at most four bytes, so the search steps back at most three. For 41 E2 82 AC it
  // goes from index 3 to 1, and the decoded length 3 then ends exactly at the size.
  std::size_t start = s.size() - 1;
  while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  char32_t cp = 0;
  bool valid = false;
  const std::size_t length = decode_utf8(s, start, cp, valid);
  // A valid character may still stop short of the end: 41 80 decodes 'A' with length 1 of 2, so
  // the stray 80 makes the result 0.
  return valid && start + length == s.size() ? cp : 0;
}

// Requires i < s.size(), because the first byte is read without a bounds check.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp, bool& valid) {
  valid = true;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t need;
  char32_t value;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 are excluded because they could only encode values below 0x80, which already have a
  // one-byte form.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    // A second byte below A0 would give a value under 0x800, which fits in two bytes.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    // Below 90 the value would fit in three bytes; after F4, anything above 8F would exceed
    // U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    cp = 0xFFFD;
    valid = false;
    return 1;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) break;
    unsigned char b = byte(i + k);
    unsigned char min = k == 1 ? lo : 0x80;
    unsigned char max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) break;
    value = (value << 6) | (b & 0x3F);
  }
  // k counts the lead byte and the continuations accepted so far. E2 82 41 stops at k = 2, so 41
  // is not swallowed and decodes next as 'A'.
  if (k <= need) {
    cp = 0xFFFD;
    valid = false;
    return k;  // the valid prefix is replaced as one unit
  }
  cp = value;
  return need + 1;
}

std::string readable_text(std::string_view text) {
  // Ligatures and noncharacters all take three or four bytes, led by 0xEF or
  // by 0xF0 and above: text without such bytes is copied as it is.
  if (std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xEF; })) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    bool valid = true;
    const std::size_t length = decode_utf8(text, i, c, valid);
    const std::u32string_view letters = valid ? ligature_letters(c) : std::u32string_view();
    if (!letters.empty()) {
      // The cast loses nothing, as the ligature table holds only ASCII letters.
      for (const char32_t letter : letters) out.push_back(static_cast<char>(letter));
    } else if (!valid || !is_noncharacter(c)) {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    bool valid;
    i += decode_utf8(s, i, cp, valid);
    if (!valid) return false;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  // Values that UTF-8 may not encode are replaced first, so the branches below write only
  // well-formed sequences. U+20AC, for example, becomes E2 82 AC.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf8_lossy(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  // Only a starting size: one bad byte grows to the three bytes of U+FFFD.
  out.reserve(s.size() + 8);
  for_each_code_point(s, [&](char32_t cp) { append_utf8(out, cp); });
  return out;
}

std::string utf16be_to_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const std::size_t units = s.size() / 2;
  auto unit = [&](std::size_t k) -> char32_t {
    return (static_cast<unsigned char>(s[2 * k]) << 8) | static_cast<unsigned char>(s[2 * k + 1]);
  };
  for (std::size_t k = 0; k < units; ++k) {
    char32_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      char32_t v = unit(k + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++k;
        continue;
      }
    }
    // Only this unit is replaced; the unit after an unpaired high surrogate is read in its own
    // round.
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
  }
  return out;
}

std::size_t utf8_cut(std::string_view text, std::size_t limit) {
  // Returning here also keeps text[cut] below in range.
  if (text.size() <= limit) return text.size();
  std::size_t cut = limit;
  // Step back over continuation bytes to the start of the character that
  // would be split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // For 61 E2 82 AC and limit 3 the cut moves back to 1. It is 0 when not even the first character
  // fits.
  return cut;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The result points into the caller's bytes and must not outlive them.
std::string_view trim_white_space(std::string_view text) {
  std::size_t first = std::string_view::npos;
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    bool valid;
    const std::size_t length = decode_utf8(text, i, c, valid);
    if (!valid || !is_white_space(c)) {
      // first is set once while end moves with each kept character, so inner spaces survive: " a b
      // " gives first 1 and end 4.
      if (first == std::string_view::npos) first = i;
      end = i + length;
    }
    i += length;
  }
  if (first == std::string_view::npos) return {};
  return text.substr(first, end - first);
}

std::string_view xml_entity(char32_t c) {
  // An apostrophe gets no entity, so attribute values escaped this way belong in double quotes.
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return {};
  }
}

}  // namespace vexa::cos

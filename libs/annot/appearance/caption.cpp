#include "annot/appearance/caption.hpp"

#include <cstdint>
#include <string_view>

#include "cos/utf8.hpp"

namespace vexa::annot {
namespace {

// Tag names are recognised from at most this many bytes of a tag.
constexpr std::size_t kTagBufferLimit = 15;
// A character reference names at most this many bytes between "&" and ";".
constexpr std::size_t kReferenceNameLimit = 10;

std::optional<std::string> direct_text(const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (value == nullptr || value->as_string() == nullptr) return std::nullopt;
  return cos::decode_text_string(value->as_string()->bytes);
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  cos::for_each_code_point(text, [&out](char32_t c) { out += c; });
  return out;
}

char32_t ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c; }

// Whether a closed tag (its bytes between "<" and ">") separates words.
bool breaks_words(const std::u32string& tag) {
  std::size_t i = 0;
  while (i < tag.size() && tag[i] == U'/') ++i;
  std::u32string name;
  for (; i < tag.size() && tag[i] != U'/' && !cos::is_white_space(tag[i]); ++i) name += ascii_lower(tag[i]);
  return name == U"div" || name == U"br" || name == U"li" || name == U"p";
}

// The text of the rich text outside its tags, read kRichTextScanLimit
// characters deep; a tag left open at the end is dropped.
std::u32string strip_tags(const std::u32string& rich) {
  std::u32string out;
  std::u32string tag;
  std::size_t tag_bytes = 0;
  bool in_tag = false;
  const std::size_t end = std::min(rich.size(), kRichTextScanLimit);
  for (std::size_t i = 0; i < end; ++i) {
    const char32_t c = rich[i];
    if (!in_tag) {
      if (c == U'<') {
        in_tag = true;
        tag.clear();
        tag_bytes = 0;
      } else {
        out += c;
      }
    } else if (c == U'>') {
      in_tag = false;
      if (breaks_words(tag)) out += U' ';
    } else if (tag_bytes <= kTagBufferLimit) {
      tag += c;
      std::string bytes;
      cos::append_utf8(bytes, c);
      tag_bytes += bytes.size();
    }
  }
  return out;
}

// The character a reference name stands for ("amp", "#65", "#x41").
std::optional<char32_t> reference_char(const std::u32string& name) {
  if (name == U"lt") return U'<';
  if (name == U"gt") return U'>';
  if (name == U"amp") return U'&';
  if (name == U"quot") return U'"';
  if (name == U"apos") return U'\'';
  if (name.empty() || name[0] != U'#') return std::nullopt;
  std::size_t i = 1;
  unsigned base = 10;
  if (i < name.size() && (name[i] == U'x' || name[i] == U'X')) {
    base = 16;
    ++i;
  }
  if (i < name.size() && name[i] == U'+') ++i;
  if (i == name.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; i < name.size(); ++i) {
    const char32_t c = name[i];
    unsigned digit = 0;
    if (c >= U'0' && c <= U'9')
      digit = c - U'0';
    else if (base == 16 && c >= U'a' && c <= U'f')
      digit = c - U'a' + 10;
    else if (base == 16 && c >= U'A' && c <= U'F')
      digit = c - U'A' + 10;
    else
      return std::nullopt;
    value = value * base + digit;
    if (value > 0xFFFF'FFFF) return std::nullopt;
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// The text with its character references decoded; decoded characters are
// not read again, and a reference that can't be decoded stays as it is.
std::u32string decode_references(const std::u32string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U'&') {
      const std::size_t semicolon = text.find(U';', i + 1);
      if (semicolon != std::u32string::npos) {
        const std::u32string name = text.substr(i + 1, semicolon - i - 1);
        std::string bytes;
        for (char32_t c : name) cos::append_utf8(bytes, c);
        if (!bytes.empty() && bytes.size() <= kReferenceNameLimit) {
          if (const std::optional<char32_t> c = reference_char(name)) {
            out += *c;
            i = semicolon;
            continue;
          }
        }
      }
    }
    out += text[i];
  }
  return out;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::optional<std::string> plain_text(const cos::Dictionary& dict) {
  const cos::Object* cap = dict.get("Cap");
  if (cap == nullptr || cap->as_bool() != std::optional<bool>(true) || dict.contains("SVMeasureValue"))
    return std::nullopt;

  std::u32string source;
  if (std::optional<std::string> contents = direct_text(dict, "Contents");
      contents && !cos::trim_white_space(*contents).empty()) {
    source = code_points(*contents);
  } else if (std::optional<std::string> rich = direct_text(dict, "RC")) {
    source = decode_references(strip_tags(code_points(*rich)));
  } else {
    return std::nullopt;
  }

  // One space between words, none at either end; then no control
  // characters, and at most kCaptionLimit characters.
  std::u32string words;
  bool pending_space = false;
  for (char32_t c : source) {
    if (cos::is_white_space(c)) {
      pending_space = !words.empty();
      continue;
    }
    if (pending_space) words += U' ';
    pending_space = false;
    words += c;
  }
  std::string out;
  std::size_t kept = 0;
  for (char32_t c : words) {
    if (is_control(c)) continue;
    if (kept == kCaptionLimit) break;
    cos::append_utf8(out, c);
    ++kept;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace vexa::annot

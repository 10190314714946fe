// The exchange error's texts, the format names, XML escaping, the
// preparation of a data file's text and the nesting check made before any
// XML is parsed.
#include "xfdf/common.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "cos/utf8.hpp"
#include "xfdf/messages.hpp"

namespace vexa::xfdf {

// Formats the cos error at once, so only its text is kept; message() hands that text back with
// nothing put before it.
ExchangeError ExchangeError::from_cos(const cos::Error& error) {
  return ExchangeError(Kind::Cos, error.fmt());
}

// Only Unreadable and ExportLimit set the detail into a sentence. The switch has no default, so
// compilers that warn about unhandled enumerators point here when a Kind is added.
std::string ExchangeError::message() const {
  switch (kind_) {
    case Kind::NotFormData:
      return "this file isn't XFDF, FDF, XML or text form data";
    case Kind::Unreadable:
      return fmt::format("the file can't be read: {}", detail_);
    case Kind::NoMatch:
      return "nothing in the file matches this document";
    case Kind::ExportLimit:
      return fmt::format("FDF export exceeds the {} limit; no data was exported", detail_);
    case Kind::Cos:
      return detail_;
  }
  // Reached only if kind_ holds none of the enumerators above.
  return detail_;
}

namespace messages {

std::string xml_nesting(std::size_t deepest, std::size_t limit) {
  return fmt::format("the file nests XML elements {} deep, past the {} the reader accepts", deepest, limit);
}

std::string xfdf_field_nesting(std::size_t limit) {
  return fmt::format("XFDF fields nest more than {} deep", limit);
}

std::string xml_declaration() { return "document type declarations are not accepted"; }

std::string xml_entity() { return "only the predefined entities and character references may be used"; }

std::string xml_node_limit(std::size_t limit) {
  return fmt::format("the XML holds more than {} nodes", limit);
}

std::string xml_root_count() { return "the XML must hold exactly one root element"; }

std::string xml_parse(const char* description, std::ptrdiff_t offset) {
  return fmt::format("{} at byte {}", description, offset);
}

}  // namespace messages

std::optional<DataFormat> parse_data_format(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, DataFormat>, 8> kNames{{
      {"xfdf", DataFormat::Xfdf},
      {"fdf", DataFormat::Fdf},
      {"xml", DataFormat::Xml},
      {"csv", DataFormat::Csv},
      {"txt", DataFormat::Text},
      {"tab", DataFormat::Text},
      {"tsv", DataFormat::Text},
      {"xdp", DataFormat::Xdp},
  }};
  // Written out by range rather than with tolower, so the C locale has no say in the result.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& [accepted, format] : kNames) {
    // Only `name` is lowered, so entries in kNames must be lower case to match. "TSV" gives Text,
    // while ".csv" with its dot matches nothing.
    if (std::ranges::equal(name, accepted, {}, lower)) return format;
  }
  return std::nullopt;
}

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      char32_t c;
      bool valid;
      const std::size_t length = cos::decode_utf8(text, i, c, valid);
      // U+FFFE and U+FFFF are not XML characters; an invalid sequence is
      // written as U+FFFD so the output stays UTF-8.
      if (!valid) {
        cos::append_utf8(out, 0xFFFD);
      } else if (c != 0xFFFE && c != 0xFFFF) {
        // A valid sequence is copied as its source bytes, without encoding it again.
        out.append(text.substr(i, length));
      }
      i += length;
      continue;
    }
    switch (byte) {
      case '\t':
        // Written raw, an XML reader would turn a tab or line feed in an attribute into a space
        // and a carriage return into a line feed. The references bring back the same characters.
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // The single quote lands here and stays as it is, so an attribute value holding this text
      // must stand in double quotes.
      default:
        // Other control characters cannot be carried by XML 1.0 at all.
        if (byte >= 0x20) out += static_cast<char>(byte);
        break;
    }
    ++i;
  }
  return out;
}

std::string prepare_text(std::string_view bytes, bool trim) {
  std::string text = cos::utf8_lossy(bytes);
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // `start` moves over everything to be dropped, and a single erase at the end removes it. Text of
  // nothing but white space becomes empty when `trim` is set.
  std::size_t start = 0;
  while (std::string_view(text).substr(start).starts_with(kByteOrderMark)) start += kByteOrderMark.size();
  if (trim) {
    while (start < text.size()) {
      char32_t c;
      bool valid;
      const std::size_t length = cos::decode_utf8(text, start, c, valid);
      if (!cos::is_white_space(c)) break;
      start += length;
    }
  }
  text.erase(0, start);
  return text;
}

namespace {

// The position just past the first `close` at or after `from`, or npos
// when the construct is not closed before the end of the text.
std::size_t past(std::string_view text, std::size_t from, std::string_view close) {
  // For "<!--a-->" with `from` 4 the close is found at 5 and 8 is returned.
  const std::size_t found = text.find(close, from);
  return found == std::string_view::npos ? std::string_view::npos : found + close.size();
}

bool is_tag_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

// One forward pass with a counter and no recursion, so deep input costs no stack here. Names are
// not matched. In "<a><b/></a>" a is level 1 and b level 2, so the deepest is 2.
Result<void> check_xml_nesting(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('<', i);
    if (open == std::string_view::npos) break;
    const std::string_view rest = text.substr(open);
    std::size_t next = 0;
    // Comments and CDATA must be tested before the plain "<!", which they also begin with;
    // otherwise they would end at their first ">" and markup inside them would count as elements.
    if (rest.starts_with("<!--")) {
      // The search starts behind the opening, so the dashes of "<!-->" don't close it.
      next = past(text, open + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      next = past(text, open + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      next = past(text, open + 2, "?>");
    } else if (rest.starts_with("<!")) {
      next = past(text, open + 2, ">");
    } else if (rest.starts_with("</")) {
      next = past(text, open + 2, ">");
      // A stray closing tag at depth 0 is ignored; the unsigned count would wrap otherwise.
      if (next != std::string_view::npos && depth > 0) --depth;
    } else {
      const std::size_t level = depth + 1;
      deepest = std::max(deepest, level);
      // Scan to the closing ">" outside quoted attribute values, noting the
      // last character that is neither white space nor a quote.
      char quote = 0;
      // Quoted text never gets here, so the slash in <a b="x/"> leaves `last` at "=" and the tag
      // still opens a level.
      char last = 0;
      std::size_t j = open + 1;
      for (; j < text.size(); ++j) {
        const char c = text[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        } else if (!is_tag_white_space(c)) {
          last = c;
        }
      }
      if (j < text.size()) {
        next = j + 1;
        // A self-closing element counts towards `deepest` but leaves the depth alone, having no
        // closing tag to lower it.
        if (last != '/') depth = level;
      } else {
        next = std::string_view::npos;
      }
    }
    // An unclosed construct ends the scan, and what was counted up to it is still judged.
    if (next == std::string_view::npos) break;
    i = next;
  }
  // Elements 1024 deep pass and 1025 fail. The scan isn't cut short at the limit, so the message
  // gives the full depth found.
  if (deepest > XML_NESTING_LIMIT)
    return std::unexpected(ExchangeError::unreadable(messages::xml_nesting(deepest, XML_NESTING_LIMIT)));
  return {};
}

}  // namespace vexa::xfdf

#include "organize/xmp_text.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

namespace vexa::organize {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the position lies inside a comment, a CDATA section or a
// processing instruction: after its opening, with no closing in between.
bool inside_aside(std::string_view text, std::size_t at) {
  static constexpr std::pair<std::string_view, std::string_view> kAsides[] = {
      {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  const std::string_view before = text.substr(0, at);
  for (const auto& [open, close] : kAsides) {
    const std::size_t opened = before.rfind(open);
    if (opened == kNone) continue;
    if (before.find(close, opened + open.size()) == kNone) return true;
  }
  return false;
}

// One place where the property is written.
struct Occurrence {
  // Where it starts: the "<" of an element, the name of an attribute.
  std::size_t begin = 0;
  // Just after the element's end, or after the attribute's closing quote.
  std::size_t end = 0;
  bool element = false;
  // The attribute's value between its quotes, its quote, and the end of the
  // text before it without the whitespace that separates it.
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
  char quote = '"';
  std::size_t cut = 0;
  // Found, but not in a form the text can be changed in safely.
  bool unsafe = false;
};

bool ends_name(std::string_view text, std::size_t at) {
  return at < text.size() && (is_space(text[at]) || text[at] == '/' || text[at] == '>');
}

// The first element of that name at or after `from`, outside comments and
// the like: from "<" to the end of its closing tag, or of an empty one.
std::optional<Occurrence> find_element(std::string_view text, std::string_view name, std::size_t from) {
  const std::string open = fmt::format("<{}", name);
  for (std::size_t at = text.find(open, from); at != kNone; at = text.find(open, at + 1)) {
    const std::size_t name_end = at + open.size();
    if (!ends_name(text, name_end) || inside_aside(text, at)) continue;
    Occurrence found{.begin = at, .element = true};
    const std::size_t tag_end = text.find('>', name_end);
    if (tag_end == kNone) return Occurrence{.begin = at, .element = true, .unsafe = true};
    if (text[tag_end - 1] == '/') {
      found.end = tag_end + 1;
      return found;
    }
    const std::size_t close = text.find(fmt::format("</{}>", name), tag_end);
    // An element that is not closed, or holds one of the same name, has no
    // end that can be told for sure.
    found.unsafe = close == kNone;
    for (std::size_t inner = text.find(open, tag_end); !found.unsafe && inner != kNone && inner < close;
         inner = text.find(open, inner + 1)) {
      found.unsafe = ends_name(text, inner + open.size());
    }
    found.end = close == kNone ? text.size() : close + name.size() + 3;
    return found;
  }
  return std::nullopt;
}

// Whether the position stands inside a start tag and outside its quoted
// values.
bool inside_tag(std::string_view text, std::size_t at) {
  const std::size_t open = text.rfind('<', at);
  if (open == kNone) return false;
  if (text.find('>', open) < at) return false;
  if (open + 1 < text.size() && (text[open + 1] == '!' || text[open + 1] == '?' || text[open + 1] == '/'))
    return false;
  char quote = 0;
  for (std::size_t i = open; i < at; ++i) {
    if (quote == 0 && (text[i] == '"' || text[i] == '\'')) {
      quote = text[i];
    } else if (text[i] == quote) {
      quote = 0;
    }
  }
  return quote == 0;
}

// The first attribute of that name at or after `from`: the name preceded
// by whitespace inside a start tag, then "=" and a quoted value.
std::optional<Occurrence> find_attribute(std::string_view text, std::string_view name, std::size_t from) {
  for (std::size_t at = text.find(name, from); at != kNone; at = text.find(name, at + 1)) {
    if (at == 0 || !is_space(text[at - 1]) || !inside_tag(text, at) || inside_aside(text, at)) continue;
    std::size_t i = at + name.size();
    while (i < text.size() && is_space(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
    const std::size_t close = text.find(text[i], i + 1);
    if (close == kNone) continue;
    std::size_t cut = at;
    while (cut > 0 && is_space(text[cut - 1])) --cut;
    return Occurrence{.begin = at,
                      .end = close + 1,
                      .value_begin = i + 1,
                      .value_end = close,
                      .quote = text[i],
                      .cut = cut};
  }
  return std::nullopt;
}

// The earlier of the first element and the first attribute at or after
// `from`.
std::optional<Occurrence> find_occurrence(std::string_view text, std::string_view name, std::size_t from) {
  const auto element = find_element(text, name, from);
  const auto attribute = find_attribute(text, name, from);
  if (element && (!attribute || element->begin < attribute->begin)) return element;
  return attribute;
}

std::string element_text(const XmpProperty& property, const std::string& escaped) {
  switch (property.form) {
    case XmpForm::Alt:
      return fmt::format("<{0}><rdf:Alt><rdf:li xml:lang=\"x-default\">{1}</rdf:li></rdf:Alt></{0}>",
                         property.name, escaped);
    case XmpForm::Seq:
      return fmt::format("<{0}><rdf:Seq><rdf:li>{1}</rdf:li></rdf:Seq></{0}>", property.name, escaped);
    case XmpForm::Simple:
      break;
  }
  return fmt::format("<{0}>{1}</{0}>", property.name, escaped);
}

// The value as an attribute between that quote holds it.
std::string attribute_text(const std::string& escaped, char quote) {
  if (quote == '"') return escaped;
  std::string out;
  for (const char c : escaped) {
    if (c == '\'') {
      out += "&apos;";
    } else {
      out += c;
    }
  }
  return out;
}

// Removes an occurrence: an element with the whitespace that indents it
// after the previous tag, an attribute with the whitespace before it.
// Returns where the text was cut and how many bytes went.
std::pair<std::size_t, std::size_t> remove(std::string& text, const Occurrence& found) {
  std::size_t begin = found.element ? found.begin : found.cut;
  if (found.element) {
    std::size_t indent = begin;
    while (indent > 0 && is_space(text[indent - 1])) --indent;
    if (indent > 0 && text[indent - 1] == '>') begin = indent;
  }
  const std::size_t count = found.end - begin;
  text.erase(begin, count);
  return {begin, count};
}

}  // namespace

XmpChange change_xmp_text(std::string_view text, const XmpProperty& property, std::string_view value) {
  const XmpChange refused{std::nullopt, true};
  std::string out(text);
  bool changed = false;
  // The range that holds the new value, which the removal below skips.
  std::size_t kept_begin = kNone;
  std::size_t kept_end = kNone;
  if (!value.empty()) {
    // An element is taken before an attribute, wherever they stand.
    auto first = find_element(out, property.name, 0);
    if (!first) first = find_attribute(out, property.name, 0);
    // A property the packet lacks would need a new description, and the
    // packet's structure cannot be told where it does not parse.
    if (!first || first->unsafe) return refused;
    const std::string escaped = xml_escape(value);
    if (first->element) {
      const std::string element = element_text(property, escaped);
      out.replace(first->begin, first->end - first->begin, element);
      kept_begin = first->begin;
      kept_end = first->begin + element.size();
    } else if (property.form == XmpForm::Simple) {
      const std::string written = attribute_text(escaped, first->quote);
      out.replace(first->value_begin, first->value_end - first->value_begin, written);
      kept_begin = first->begin;
      kept_end = first->value_begin + written.size() + 1;
    } else {
      return refused;
    }
    changed = true;
  }
  // Every other occurrence goes; each removal shortens the text, so this
  // ends.
  for (std::size_t from = 0;;) {
    auto found = find_occurrence(out, property.name, from);
    if (found && kept_begin != kNone && found->begin >= kept_begin && found->begin < kept_end) {
      from = kept_end;
      continue;
    }
    if (!found) break;
    if (found->unsafe) return refused;
    const auto [at, count] = remove(out, *found);
    if (kept_begin != kNone && at < kept_begin) {
      kept_begin -= count;
      kept_end -= count;
    }
    from = at;
    changed = true;
  }
  if (!changed) return {};
  if (out.size() > kMaxXmpBytes) return refused;
  return {std::move(out)};
}

}  // namespace vexa::organize

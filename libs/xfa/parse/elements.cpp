/*
 * Finds children and attributes by name, gathers text, and reads numbers strictly for the other
 * readers. Null elements are accepted and give an empty result, so lookups can be nested without a
 * test at each step. The number readers return none unless the whole text fits their form, which
 * leaves the choice of a fallback to the caller.
 */
#include "xfa/parse/elements.hpp"

#include <charconv>
#include <cstdlib>

#include "xfa/words.hpp"

namespace vexa::xfa::parse {

// Looks at direct children only, not at deeper descendants.
xml::Node child_element(const xml::Node& element, std::string_view name) {
  if (!element) return {};
  for (xml::Node n = element.first_element(); n; n = n.next_element()) {
    if (n.local_name() == name) return n;
  }
  return {};
}

std::string element_text(const xml::Node& element) {
  std::string out;
  if (!element) return out;
  // A walk in document order over the element's descendants, without recursion.
  xml::Node n = element.first_child();
  while (n) {
    if (n.is_text()) {
      out.append(n.text());
      // The size is tested after the append, so one long text node may pass the limit before it is
      // cut back.
      if (out.size() > kMaxElementText) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If the limit falls on the second
        // byte of a three-byte character, the cut moves two bytes on and keeps it whole.
        std::size_t cut = kMaxElementText;
        while (cut < out.size() && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) ++cut;
        out.resize(cut);
        return out;
      }
    }
    if (xml::Node child = n.first_child()) {
      n = child;
      continue;
    }
    while (n && n != element && !n.next_sibling()) n = n.parent();
    // Climbing back to the element means its last descendant is done. Without this test the walk
    // would go on into the element's own siblings.
    if (!n || n == element) break;
    n = n.next_sibling();
  }
  return out;
}

std::optional<std::string> optional_text(const xml::Node& parent, std::string_view name) {
  const xml::Node child = child_element(parent, name);
  if (!child) return std::nullopt;
  const std::string text = element_text(child);
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string_view> attribute(const xml::Node& element, std::string_view name) {
  if (!element) return std::nullopt;
  return element.attribute(name);
}

std::optional<double> read_float(std::string_view text) {
  // std::from_chars takes no leading "+", so it is removed first.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // "+-1" is no number.
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects trailing characters, as in "12pt". It also holds for a number out of range, since
  // from_chars still moves past all of its digits.
  if (end != text.data() + text.size()) return std::nullopt;
  // A number too large for a double reads as infinite, one too small as 0:
  // strtod gives those where from_chars only reports the range.
  if (ec == std::errc::result_out_of_range) return std::strtod(std::string(text).c_str(), nullptr);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// Does not trim, so " 5" is none; callers with loose text trim it first.
std::optional<std::uint64_t> read_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> read_integer(std::string_view text) {
  text = trim(text);
  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Read the magnitude unsigned so that the most negative value fits.
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative) {
    if (magnitude > std::uint64_t{INT64_MAX} + 1) return std::nullopt;
    // The magnitude of INT64_MIN is one more than INT64_MAX and has no positive signed form, so
    // that value is returned directly instead of being negated.
    return magnitude == std::uint64_t{INT64_MAX} + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > std::uint64_t{INT64_MAX}) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace vexa::xfa::parse

// One XFDF annotation element read back as an annotation dictionary, and
// the number lists and colours of the comment vocabulary. Reading is
// tolerant: a value that does not read leaves its entry out (or the default
// in place) without a message; only an unusable `rect` rejects the element.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "cos/parser.hpp"
#include "xfdf/annotation_keys.hpp"
#include "xfdf/comment_vocabulary.hpp"
#include "xfdf/xfdf.hpp"
#include "xfdf/xml.hpp"

namespace vexa::xfdf {

namespace {

constexpr std::string_view WHITE_SPACE = " \t\n\r\f\v";
// Where a number list is cut into pieces: commas, semicolons and spaces
// (tabs and line breaks do not separate numbers).
constexpr std::string_view LIST_SEPARATORS = ",; ";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(WHITE_SPACE);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(WHITE_SPACE);
  return text.substr(first, last - first + 1);
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the text is written as a decimal number: digits before or after
// a point or both, then an optional exponent (the sign already taken off).
bool is_decimal(std::string_view text) {
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == exponent_start) return false;
  }
  return i == text.size();
}

// The whole text read as a number: an optional sign, then a decimal number
// or "inf", "infinity" or "nan" in any case. A decimal too large for a
// double reads as an infinity, one too small as zero.
std::optional<double> read_number(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  double value = 0;
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) {
    value = HUGE_VAL;
  } else if (equals_ignoring_ascii_case(body, "nan")) {
    value = NAN;
  } else if (is_decimal(body)) {
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (error == std::errc::result_out_of_range) {
      value = std::strtod(std::string(body).c_str(), nullptr);
    } else if (error != std::errc() || end != body.data() + body.size()) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<std::string_view> attribute_value(pugi::xml_node element, std::string_view name) {
  const pugi::xml_attribute found = attribute(element, name);
  if (!found) return std::nullopt;
  return std::string_view(found.value());
}

// The namespace a prefix is bound to where the element stands, or none.
std::optional<std::string_view> prefix_namespace(pugi::xml_node element, std::string_view prefix) {
  for (pugi::xml_node node = element; node && node.type() == pugi::node_element; node = node.parent()) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view name = a.name();
      if (name.size() == prefix.size() + 6 && name.starts_with("xmlns:") && name.substr(6) == prefix)
        return std::string_view(a.value());
    }
  }
  return std::nullopt;
}

// The value of the private-entry attribute: local name `keys` in the
// program's own namespace, whatever prefix the text binds to it.
std::optional<std::string_view> private_keys(pugi::xml_node element) {
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = a.name();
    const auto colon = name.find(':');
    if (colon == std::string_view::npos || name.substr(colon + 1) != PRIVATE_KEYS_LOCAL_NAME) continue;
    const std::string_view prefix = name.substr(0, colon);
    if (prefix == "xmlns") continue;
    if (prefix_namespace(element, prefix) == PRIVATE_NAMESPACE) return std::string_view(a.value());
  }
  return std::nullopt;
}

// The content of the element's first child node when that node is text
// (character data or CDATA); text after a nested element is not read.
std::optional<std::string_view> first_text(pugi::xml_node element) {
  const pugi::xml_node first = element.first_child();
  if (!first || (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata)) return std::nullopt;
  return std::string_view(first.value());
}

cos::Object real_array(std::span<const double> numbers) {
  cos::Array items;
  items.reserve(numbers.size());
  for (const double value : numbers) items.push_back(cos::Object::real(value));
  return cos::Object::array(std::move(items));
}

cos::Object text_string(std::string_view text) { return cos::Object::string(cos::encode_text_string(text)); }

// Each CR LF pair, then each remaining LF, as one CR: line breaks as PDF
// texts hold them.
std::string carriage_returns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += '\r';
      ++i;
    } else if (text[i] == '\n') {
      out += '\r';
    } else {
      out += text[i];
    }
  }
  return out;
}

std::int64_t read_flags(std::string_view text) {
  std::int64_t flags = 0;
  for (std::size_t start = 0; start <= text.size();) {
    auto comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view piece = trimmed(text.substr(start, comma - start));
    for (const FlagName& flag : FLAG_NAMES) {
      if (equals_ignoring_ascii_case(piece, flag.name)) flags |= flag.bit;
    }
    start = comma + 1;
  }
  return flags;
}

void read_colour(cos::Dictionary& dict, pugi::xml_node element, std::string_view name, std::string key) {
  const auto text = attribute_value(element, name);
  if (!text) return;
  if (const auto rgb = parse_color(*text)) dict.set(std::move(key), real_array(*rgb));
}

// The numbers of a gesture: its points (separated by ";") read one by one,
// so a point holding an infinity drops only that point.
cos::Object read_gesture(pugi::xml_node gesture) {
  std::vector<double> numbers;
  const std::string_view text = first_text(gesture).value_or("");
  for (std::size_t from = 0; from < text.size();) {
    auto semicolon = text.find(POINT_SEPARATOR, from);
    if (semicolon == std::string_view::npos) semicolon = text.size();
    const std::vector<double> point = parse_number_list(text.substr(from, semicolon - from));
    numbers.insert(numbers.end(), point.begin(), point.end());
    from = semicolon + 1;
  }
  return real_array(numbers);
}

// The private entries the element carries in `vexa:keys`: entries whose
// keys begin "SV" (and go on after it) and whose values are plain data, never replacing an entry
// already read.
void read_private_entries(cos::Dictionary& dict, std::string_view keys) {
  if (keys.size() > PRIVATE_KEYS_LIMIT) return;
  cos::parser::Lexer lexer(cos::as_bytes(keys));
  auto parsed = cos::parser::parse_object(lexer);
  if (!parsed) return;
  const cos::Dictionary* entries = parsed->as_dictionary();
  if (!entries) return;
  for (const cos::Dictionary::Entry& entry : entries->entries()) {
    if (!is_private_annotation_key(entry.key)) continue;
    if (!is_plain_value(entry.value, 0) || dict.contains(entry.key)) continue;
    dict.set(entry.key, entry.value);
  }
}

}  // namespace

std::vector<double> parse_number_list(std::string_view text) {
  std::vector<double> numbers;
  for (std::size_t start = 0; start <= text.size();) {
    auto end = text.find_first_of(LIST_SEPARATORS, start);
    if (end == std::string_view::npos) end = text.size();
    if (const std::string_view piece = trimmed(text.substr(start, end - start)); !piece.empty()) {
      if (const auto value = read_number(piece)) {
        if (!std::isfinite(*value)) return {};
        numbers.push_back(*value);
      }
    }
    start = end + 1;
  }
  return numbers;
}

std::optional<std::array<double, 3>> parse_color(std::string_view text) {
  std::string_view rest = trimmed(text);
  while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  if (rest.size() != 6) return std::nullopt;
  std::array<double, 3> rgb{};
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    unsigned value = 0;
    const char* first = rest.data() + 2 * i;
    const auto [end, error] = std::from_chars(first, first + 2, value, 16);
    if (error != std::errc() || end != first + 2) return std::nullopt;
    rgb[i] = value / 255.0;
  }
  return rgb;
}

std::optional<cos::Dictionary> read_annotation(pugi::xml_node element, std::string_view subtype,
                                               cos::ObjectId page) {
  const auto rect_text = attribute_value(element, attr::RECT);
  if (!rect_text) return std::nullopt;
  const std::vector<double> rect = parse_number_list(*rect_text);
  if (rect.size() != 4) return std::nullopt;

  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("Annot"));
  dict.set("Subtype", cos::Object::name(subtype));
  dict.set("P", cos::Object::reference(page));
  dict.set("Rect", real_array(rect));

  static constexpr std::pair<std::string_view, std::string_view> TEXTS[] = {
      {attr::NAME, "NM"},
      {attr::TITLE, "T"},
      {attr::SUBJECT, "Subj"},
      {attr::DATE, "M"},
      {attr::CREATION_DATE, "CreationDate"},
      {attr::STATE, "State"},
      {attr::STATE_MODEL, "StateModel"},
  };
  for (const auto& [name, key] : TEXTS) {
    if (const auto value = attribute_value(element, name)) dict.set(std::string(key), text_string(*value));
  }
  if (const auto reply_type = attribute_value(element, attr::REPLY_TYPE))
    dict.set("RT", cos::Object::name(equals_ignoring_ascii_case(*reply_type, GROUP_REPLY) ? "Group" : "R"));
  if (const auto icon = attribute_value(element, attr::ICON)) dict.set("Name", cos::Object::name(*icon));
  dict.set("F",
           cos::Object::integer(read_flags(attribute_value(element, attr::FLAGS).value_or(DEFAULT_FLAGS))));
  read_colour(dict, element, attr::COLOR, "C");
  read_colour(dict, element, attr::INTERIOR_COLOR, "IC");

  if (const auto opacity = attribute_value(element, attr::OPACITY)) {
    // NaN has no place in 0..1; it reads as no opacity.
    if (const auto value = read_number(*opacity); value && !std::isnan(*value))
      dict.set("CA", cos::Object::real(std::clamp(*value, 0.0, 1.0)));
  }
  if (const auto width = attribute_value(element, attr::WIDTH)) {
    if (const auto value = read_number(*width)) {
      // A negative, NaN or infinite width draws no border.
      const double w = std::isfinite(*value) && *value > 0 ? *value : 0.0;
      cos::Dictionary border;
      border.set("W", cos::Object::real(w));
      border.set("S", cos::Object::name("S"));
      dict.set("BS", cos::Object::dictionary(std::move(border)));
    }
  }
  if (const auto coords = attribute_value(element, attr::COORDS))
    dict.set("QuadPoints", real_array(parse_number_list(*coords)));

  const auto start = attribute_value(element, attr::START);
  const auto end = attribute_value(element, attr::END);
  if (start && end) {
    const std::vector<double> a = parse_number_list(*start);
    const std::vector<double> b = parse_number_list(*end);
    if (a.size() == 2 && b.size() == 2) dict.set("L", real_array(std::array{a[0], a[1], b[0], b[1]}));
  }
  const auto head = attribute_value(element, attr::HEAD);
  const auto tail = attribute_value(element, attr::TAIL);
  if (head || tail) {
    cos::Array endings{cos::Object::name(head.value_or(NO_ENDING)),
                       cos::Object::name(tail.value_or(NO_ENDING))};
    dict.set("LE", cos::Object::array(std::move(endings)));
  }
  const auto intent = attribute_value(element, attr::INTENT);
  if (intent && !intent->empty()) dict.set("IT", cos::Object::name(*intent));
  if (attribute_value(element, attr::STYLE) == CLOUDY_STYLE) {
    double intensity = 1;
    if (const auto given = attribute_value(element, attr::INTENSITY)) {
      if (const auto value = read_number(*given); value && std::isfinite(*value)) intensity = *value;
    }
    cos::Dictionary effect;
    effect.set("S", cos::Object::name("C"));
    effect.set("I", cos::Object::real(std::clamp(intensity, 0.0, 2.0)));
    dict.set("BE", cos::Object::dictionary(std::move(effect)));
  }
  if (const auto callout_text = attribute_value(element, attr::CALLOUT)) {
    const std::vector<double> callout = parse_number_list(*callout_text);
    if (callout.size() == 4 || callout.size() == 6) {
      dict.set("CL", real_array(callout));
      if (const auto fringe_text = attribute_value(element, attr::FRINGE)) {
        const std::vector<double> fringe = parse_number_list(*fringe_text);
        if (fringe.size() == 4) dict.set("RD", real_array(fringe));
      }
      dict.set("IT", cos::Object::name(intent.value_or(CALLOUT_INTENT)));
      if (head)
        dict.set("LE", cos::Object::name(*head));
      else
        dict.remove("LE");
    }
  }

  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = local_name(child.name());
    if (name == child::INK_LIST) {
      cos::Array paths;
      for (pugi::xml_node gesture = child.first_child(); gesture; gesture = gesture.next_sibling()) {
        if (gesture.type() == pugi::node_element && local_name(gesture.name()) == child::GESTURE)
          paths.push_back(read_gesture(gesture));
      }
      dict.set("InkList", cos::Object::array(std::move(paths)));
    } else if (name == child::DEFAULT_APPEARANCE) {
      dict.set("DA", cos::Object::string(std::string(first_text(child).value_or(""))));
    } else if (name == child::CONTENTS) {
      dict.set("Contents", text_string(carriage_returns(first_text(child).value_or(""))));
    } else if (name == child::VERTICES) {
      std::vector<double> numbers = parse_number_list(first_text(child).value_or(""));
      if (numbers.size() % 2) numbers.pop_back();
      if (numbers.size() >= 2) dict.set("Vertices", real_array(numbers));
    }
  }
  if (const auto keys = private_keys(element)) read_private_entries(dict, *keys);
  return dict;
}

}  // namespace vexa::xfdf

#include "js/formcalc/value.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "cos/utf8.hpp"
#include "js/formcalc/decimal.hpp"

namespace vexa::js::formcalc {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal exponent of the leading digit of a literal that the reader
// found out of range: positive for a value too large, not above zero for
// one too small. Exponents are saturated, so absurd ones cannot wrap.
std::int64_t literal_magnitude(std::string_view text) {
  constexpr std::int64_t kCap = 1'000'000'000;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  std::int64_t whole_digits = 0;  // counted from the first digit that is not 0
  std::int64_t zeros_after_point = 0;
  bool nonzero = false;
  bool point = false;
  for (; i < text.size() && (is_digit(text[i]) || text[i] == '.'); ++i) {
    const char c = text[i];
    if (c == '.') {
      point = true;
    } else if (!nonzero && c == '0') {
      if (point && zeros_after_point < kCap) ++zeros_after_point;
    } else if (!nonzero) {
      nonzero = true;
      if (!point) whole_digits = 1;
    } else if (!point && whole_digits < kCap) {
      ++whole_digits;
    }
  }
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size() && is_digit(text[i]); ++i) {
      if (exponent < kCap) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  const std::int64_t lead = whole_digits > 0 ? whole_digits : -zeros_after_point;
  return lead + exponent;
}

// Whether a trimmed text is a number in the strict sense of the JavaScript
// raw value: no '+' in front, no leading zero except in "0" and "0.…".
bool strict_number_form(std::string_view text) {
  if (text.empty() || text.front() == '+') return false;
  if (text.front() == '0') return text == "0" || text.starts_with("0.");
  return true;
}

}  // namespace

std::optional<double> read_decimal(std::string_view text) {
  std::size_t first = 0;
  if (first < text.size() && text[first] == '-') ++first;
  // The reader also takes "inf" and "nan"; a literal begins with a digit or
  // a point.
  if (first == text.size() || !(is_digit(text[first]) || text[first] == '.')) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ptr != end || ec == std::errc::invalid_argument) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    const bool negative = text.front() == '-';
    if (literal_magnitude(text) > 0) {
      return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return negative ? -0.0 : 0.0;
  }
  return value;
}

Value Value::of_number(double n) {
  Value v;
  v.kind = Kind::Number;
  v.number = n;
  return v;
}

Value Value::of_string(std::string s) {
  Value v;
  v.kind = Kind::String;
  v.text = std::move(s);
  return v;
}

Value Value::of_node(NodeId id) {
  Value v;
  v.kind = Kind::Node;
  v.node = id;
  return v;
}

Value Value::of_list(std::vector<Value> values) {
  Value v;
  v.kind = Kind::List;
  v.list = std::move(values);
  return v;
}

Value Value::of_kind(Kind kind) {
  Value v;
  v.kind = kind;
  return v;
}

Value Value::instance_manager(std::string name, NodeId container) {
  Value v;
  v.kind = Kind::InstanceManager;
  v.text = std::move(name);
  v.node = container;
  return v;
}

Value node_value(const xfa::NodeStore& store, NodeId id) {
  const xfa::Node* node = store.find(id);
  if (node == nullptr || node->removed || node->value.empty()) return Value::null();
  if (node->numeric) {
    if (const auto number = parse_number(node->value)) return Value::of_number(*number);
  }
  return Value::of_string(node->value);
}

Value Value::resolve(const xfa::NodeStore& store, Value value) {
  if (value.kind == Kind::Node) return node_value(store, value.node);
  if (value.kind == Kind::List) {
    for (Value& element : value.list) element = resolve(store, std::move(element));
  }
  return value;
}

namespace {

// The value a list stands for in a scalar conversion: its first element,
// through nested lists; null for an empty list.
const Value* first_scalar(const Value& value) {
  const Value* v = &value;
  while (v->kind == Value::Kind::List) {
    if (v->list.empty()) return nullptr;
    v = &v->list.front();
  }
  return v;
}

// The text of a live node with a value, or null.
const std::string* node_value_text(const xfa::NodeStore& store, NodeId id) {
  const xfa::Node* node = store.find(id);
  if (node == nullptr || node->removed || node->value.empty()) return nullptr;
  return &node->value;
}

}  // namespace

double Value::to_number(const xfa::NodeStore& store, const Value& value) {
  const Value* v = first_scalar(value);
  if (v == nullptr) return 0;
  switch (v->kind) {
    case Kind::Number:
      return v->number;
    case Kind::String:
      return parse_number(v->text).value_or(0);
    case Kind::Node: {
      // A numeric node's value is its leading number, any other node's value
      // a text read for its leading number: the same either way.
      const std::string* text = node_value_text(store, v->node);
      return text == nullptr ? 0 : parse_number(*text).value_or(0);
    }
    default:
      return 0;
  }
}

std::string Value::to_string(const xfa::NodeStore& store, const Value& value) {
  const Value* v = first_scalar(value);
  if (v == nullptr) return {};
  switch (v->kind) {
    case Kind::Number:
      return number_to_text(v->number);
    case Kind::String:
      return v->text;
    case Kind::Node: {
      const xfa::Node* node = store.find(v->node);
      const std::string* text = node_value_text(store, v->node);
      if (text == nullptr) return {};
      if (node->numeric) {
        if (const auto number = parse_number(*text)) return number_to_text(*number);
      }
      return *text;
    }
    case Kind::Host:
      return "host";
    case Kind::Layout:
      return "layout";
    case Kind::Event:
      return "event";
    case Kind::Xfa:
      return "xfa";
    case Kind::InstanceManager:
      return "instanceManager";
    case Kind::ScriptObject:
      return v->text;
    default:  // Null, Opaque
      return {};
  }
}

bool Value::to_bool(const xfa::NodeStore& store, const Value& value) {
  switch (value.kind) {
    case Kind::Null:
      return false;
    case Kind::Number:
      return value.number != 0 && !std::isnan(value.number);
    case Kind::String: {
      const auto number = parse_number(value.text);
      return number && *number != 0;
    }
    case Kind::Node: {
      // A numeric node that holds no number gives its text, which holds none
      // either: both cases come down to the leading number.
      const std::string* text = node_value_text(store, value.node);
      if (text == nullptr) return false;
      const auto number = parse_number(*text);
      return number && *number != 0;
    }
    case Kind::List:
      return !value.list.empty();
    default:
      return true;
  }
}

std::string_view trim_space(std::string_view text) { return cos::trim_white_space(text); }

std::optional<double> parse_number(std::string_view text) {
  const std::string_view t = trim_space(text);
  if (t.empty()) return std::nullopt;
  std::size_t i = 0;
  if (t[0] == '+' || t[0] == '-') {
    i = 1;
    if (i == t.size()) return std::nullopt;
  }
  bool digit = false;
  bool point = false;
  bool exponent = false;
  std::size_t end = 0;  // the accepted prefix is t[0, end)
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (is_digit(c)) {
      digit = true;
      end = i + 1;
    } else if (c == '.' && !point && !exponent) {
      point = true;  // taken only with a later digit
    } else if ((c == 'e' || c == 'E') && !exponent) {
      if (!digit) return std::nullopt;
      exponent = true;  // taken only with a later digit
      if (i + 1 < t.size() && (t[i + 1] == '+' || t[i + 1] == '-')) ++i;
    } else {
      if (!digit) return std::nullopt;
      break;
    }
  }
  if (!digit) return std::nullopt;
  // The reader takes no '+'; the sign is dropped and the value kept.
  const std::string_view literal = t[0] == '+' ? t.substr(1, end - 1) : t.substr(0, end);
  const auto number = read_decimal(literal);
  if (!number || std::isinf(*number)) return std::nullopt;
  return *number;
}

bool is_numeric_text(std::string_view text) {
  std::string_view t = trim_space(text);
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  // Digits, optionally a point and further digits, or a point and digits;
  // then optionally an exponent with at least one digit.
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i == exponent_start) return false;
  }
  if (i != t.size()) return false;
  const auto number = read_decimal(t);
  return number && std::isfinite(*number);
}

std::string number_to_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  const double magnitude = std::fabs(x);
  constexpr double kWholeLimit = 1e15;
  if (magnitude < kWholeLimit && x == std::trunc(x)) {
    return fmt::format("{}", static_cast<std::int64_t>(x));  // -0 gives "0"
  }
  // At most 15 significant digits and at most 12 decimals; none once the
  // whole part has 15 digits.
  int decimals = 0;
  if (magnitude < kWholeLimit) {
    int whole_digits = 1;
    for (double power = 10; magnitude >= power; power *= 10) ++whole_digits;
    decimals = std::min(15 - whole_digits, 12);
  }
  std::string text = fmt::format("{:.{}f}", x, decimals);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") return "0";
  return text;
}

std::string number_to_fixed(double x, int decimals) {
  constexpr int kMaxDecimals = 20;
  const int d = std::clamp(decimals, 0, kMaxDecimals);
  double factor = 1;
  for (int i = 0; i < d; ++i) factor *= 10;  // exact up to 10^22
  double r = std::round(x * factor) / factor;
  if (r == 0) r = 0;  // never "-0.00"
  if (!std::isfinite(r)) r = x;
  if (std::isnan(r)) return "NaN";
  if (std::isinf(r)) return r > 0 ? "inf" : "-inf";
  return fmt::format("{:.{}f}", r, d);
}

NodeText node_text(const xfa::Node* node) {
  if (node == nullptr || node->value.empty()) return {};
  if (node->numeric) {
    const std::string_view t = trim_space(node->value);
    if (strict_number_form(t) && is_numeric_text(t)) {
      if (const auto number = read_decimal(t)) return {NodeText::Kind::Number, *number, {}};
    }
  }
  return {NodeText::Kind::String, 0, node->value};
}

}  // namespace vexa::js::formcalc

// The field-property request of form authoring, as far as the field
// writer reads it: each member says what to change, and is empty (or
// Unchanged) when that property stays as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vexa::forms::author {

// A colour by its components: one (gray), three (RGB) or four (CMYK).
using Colour = std::vector<double>;

// A font with a colour, composed into a default appearance.
struct TextStyle {
  std::string font;
  Colour colour;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// Of a change of a field's look, the parts that rewrite its default
// appearance.
struct AppearanceChange {
  std::optional<Colour> text_colour;
  std::optional<std::string> font;
  friend bool operator==(const AppearanceChange&, const AppearanceChange&) = default;
};

struct Unchanged {
  friend bool operator==(const Unchanged&, const Unchanged&) = default;
};

// The character limit of a text field.
struct NoLimit {
  friend bool operator==(const NoLimit&, const NoLimit&) = default;
};
struct Limit {
  std::uint64_t count = 0;
  friend bool operator==(const Limit&, const Limit&) = default;
};
using CharLimitChange = std::variant<Unchanged, NoLimit, Limit>;

// The default value of a field.
struct Cleared {
  friend bool operator==(const Cleared&, const Cleared&) = default;
};
struct DefaultText {
  std::string text;
  friend bool operator==(const DefaultText&, const DefaultText&) = default;
};
using DefaultValueChange = std::variant<Unchanged, Cleared, DefaultText>;

struct FieldPropertyRequest {
  std::optional<double> font_size;
  std::optional<TextStyle> text_style;
  std::optional<AppearanceChange> appearance;
  std::optional<std::string> tooltip;
  CharLimitChange char_limit;
  std::optional<std::vector<std::string>> options;
  std::optional<std::int64_t> alignment;
  DefaultValueChange default_value;
};

}  // namespace vexa::forms::author

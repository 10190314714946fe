#include "edit/fonts/font_families.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>

#include "fonts/standard14.hpp"

namespace vexa::edit {
namespace {

constexpr std::array<std::string_view, 8> kMonospacedWords = {
    "courier", "mono", "consolas", "menlo", "monaco", "lucida console", "typewriter", "cursor"};
constexpr std::array<std::string_view, 6> kSansWords = {"sans",    "arial",  "helvetica",
                                                        "verdana", "tahoma", "calibri"};
constexpr std::array<std::string_view, 15> kSerifWords = {
    "serif",    "roman",  "mincho",  "cambria", "georgia", "palatino", "garamond", "nimbusrom",
    "palladio", "utopia", "charter", "termes",  "pagella", "bonum",    "schola"};

// The descriptor flags read for a style (bit positions from 1 as PDF
// counts them: FixedPitch 1, Serif 2, Italic 7, ForceBold 19).
constexpr std::int64_t kFixedPitch = 1 << 0;
constexpr std::int64_t kSerif = 1 << 1;
constexpr std::int64_t kItalic = 1 << 6;
constexpr std::int64_t kForceBold = 1 << 18;
// The weight from which a descriptor's FontWeight is bold, and the slant
// in degrees from which its ItalicAngle is italic.
constexpr double kBoldWeight = 600;
constexpr double kItalicSlant = 1;

bool holds_any(std::string_view text, std::span<const std::string_view> words) {
  for (const std::string_view word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

std::string ascii_lower(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The family the words of a lower-case name give, if any.
std::optional<StandardFamily> family_of_words(std::string_view lower) {
  if (holds_any(lower, kMonospacedWords)) return StandardFamily::Courier;
  if (holds_any(lower, kSansWords)) return StandardFamily::Helvetica;
  if (lower.find("times") != std::string::npos) return StandardFamily::Times;
  if (holds_any(lower, kSerifWords)) return StandardFamily::Times;
  return std::nullopt;
}

// A TeX font name, lower case and without its subset tag: "cm" (Computer
// Modern) or "ec", "sf", "tc" (the European Computer Modern fonts), the
// letters of the shape and the design size in digits, as in cmr10, cmbx12,
// cmssbx10, sfrm1095 or sftt0900.
struct TexName {
  bool european = false;
  std::string_view shape;
};

std::optional<TexName> tex_name(std::string_view lower) {
  if (const auto plus = lower.find('+'); plus != std::string_view::npos) lower.remove_prefix(plus + 1);
  TexName name;
  if (lower.starts_with("cm")) {
    name.european = false;
  } else if (lower.starts_with("ec") || lower.starts_with("sf") || lower.starts_with("tc")) {
    name.european = true;
  } else {
    return std::nullopt;
  }
  std::size_t letters = 2;
  while (letters < lower.size() && lower[letters] >= 'a' && lower[letters] <= 'z') ++letters;
  std::size_t digits = letters;
  while (digits < lower.size() && lower[digits] >= '0' && lower[digits] <= '9') ++digits;
  // A shape of one to six letters, a size, and nothing after it.
  if (letters == 2 || letters > 8 || digits == letters || digits != lower.size()) return std::nullopt;
  name.shape = lower.substr(2, letters - 2);
  return name;
}

bool shape_holds(std::string_view shape, std::initializer_list<std::string_view> parts) {
  for (const std::string_view part : parts) {
    if (shape.find(part) != std::string_view::npos) return true;
  }
  return false;
}

StandardFamily tex_family(const TexName& name) {
  const std::string_view shape = name.shape;
  // Typewriter shapes: tt anywhere (cmtt, cmsltt, cmitt, cmvtt, sftt), and
  // the European italic, slanted, caps and variable typewriter.
  if (shape.find("tt") != std::string_view::npos) return StandardFamily::Courier;
  if (name.european && (shape == "it" || shape == "st" || shape == "tc" || shape == "vt")) {
    return StandardFamily::Courier;
  }
  // Sans shapes: cmss, cmssbx, cmssi; the European ss, sx, si and so.
  if (shape.starts_with("ss")) return StandardFamily::Helvetica;
  if (name.european && shape.size() == 2 && shape[0] == 's' &&
      std::string_view("sxio").find(shape[1]) != std::string_view::npos) {
    return StandardFamily::Helvetica;
  }
  return StandardFamily::Times;
}

bool tex_bold(const TexName& name) {
  const std::string_view shape = name.shape;
  // bx (bold extended), a leading b (cmb, cmbsy, the European bl, bi),
  // mib (bold math italic); the European sx and xc.
  return shape.starts_with('b') || shape_holds(shape, {"bx", "mib"}) ||
         (name.european && (shape == "sx" || shape == "xc"));
}

bool tex_italic(const TexName& name) {
  const std::string_view shape = name.shape;
  // ti (text italic), it, sl (slanted), si, mi (math italic), bi; the
  // European bl, so and st.
  return shape_holds(shape, {"ti", "it", "sl", "si", "mi", "bi"}) ||
         (name.european && (shape == "bl" || shape == "so" || shape == "st"));
}

std::optional<double> number_in(const cos::Document& document, const cos::Dictionary& dict,
                                std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (!value) return std::nullopt;
  const std::optional<double> number = document.resolve(*value)->as_number();
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

// The font's descriptor, or for a composite font its descendant's.
std::optional<cos::Dictionary> descriptor_of(const cos::Document& document, const cos::Dictionary& font) {
  if (const cos::Object* value = font.get("FontDescriptor")) return document.resolve_dictionary(*value);
  const cos::Object* descendants = font.get("DescendantFonts");
  if (!descendants) return std::nullopt;
  const cos::ObjectPtr list = document.resolve(*descendants);
  const cos::Array* array = list->as_array();
  if (!array || array->empty()) return std::nullopt;
  const std::optional<cos::Dictionary> descendant = document.resolve_dictionary(array->front());
  if (!descendant) return std::nullopt;
  const cos::Object* value = descendant->get("FontDescriptor");
  return value ? document.resolve_dictionary(*value) : std::nullopt;
}

}  // namespace

StandardFamily match_font_family(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (const std::optional<StandardFamily> family = family_of_words(lower)) return *family;
  if (const std::optional<TexName> tex = tex_name(lower)) return tex_family(*tex);
  return StandardFamily::Helvetica;
}

SourceStyle source_style(std::string_view name, bool bold, bool italic) {
  const std::string lower = ascii_lower(name);
  SourceStyle style{match_font_family(name), bold, italic};
  if (const std::optional<TexName> tex = tex_name(lower); tex && !family_of_words(lower)) {
    style.bold = style.bold || tex_bold(*tex);
    style.italic = style.italic || tex_italic(*tex);
  }
  return style;
}

SourceStyle source_style(const cos::Document& document, const cos::Dictionary& font, std::string_view name,
                         bool bold, bool italic) {
  SourceStyle style = source_style(name, bold, italic);
  const std::optional<cos::Dictionary> descriptor = descriptor_of(document, font);
  if (!descriptor) return style;
  const std::string lower = ascii_lower(name);
  // Flags is a 32-bit field; any other value sets none of them.
  const double flag_value = number_in(document, *descriptor, "Flags").value_or(0);
  const std::int64_t flags =
      flag_value >= 0 && flag_value <= 4294967295.0 ? static_cast<std::int64_t>(flag_value) : 0;
  if (!family_of_words(lower) && !tex_name(lower)) {
    if (flags & kFixedPitch) {
      style.family = StandardFamily::Courier;
    } else if (flags & kSerif) {
      style.family = StandardFamily::Times;
    }
  }
  const std::optional<double> weight = number_in(document, *descriptor, "FontWeight");
  style.bold = style.bold || (flags & kForceBold) != 0 || (weight && *weight >= kBoldWeight);
  const std::optional<double> slant = number_in(document, *descriptor, "ItalicAngle");
  style.italic = style.italic || (flags & kItalic) != 0 || (slant && std::fabs(*slant) >= kItalicSlant);
  return style;
}

std::string_view standard_font_name(std::uint8_t family, bool bold, bool italic) {
  // The standard fonts are ordered family × 4 + italic × 2 + bold.
  const std::size_t base = family <= 1 ? family : 2;
  const std::size_t index = base * 4 + (italic ? 2 : 0) + (bold ? 1 : 0);
  return fonts::standard14_name(*fonts::standard14_from_index(index));
}

}  // namespace vexa::edit

/*
 * Collects the style of one comment into a plain record without changing the document. The comment
 * is found by page and position, its Subtype then decides which entries are read and which of the
 * "applies" flags are set. FreeText takes its own path almost throughout, because its text colour
 * and size come from DA while its C is the fill. Unreadable style values mostly fall back to
 * defaults instead of failing the call.
 */
#include "annot/appearance/properties.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "annot/appearance/draw.hpp"
#include "annot/appearance/regenerate.hpp"
#include "annot/pages.hpp"
#include "annot/readers.hpp"
#include "cos/utf8.hpp"

namespace vexa::annot {
namespace {

// Components at or beyond this magnitude make a fill unreadable.
constexpr double kMaxComponent = 10'000'000;

// The match is exact and case-sensitive.
bool is_one_of(std::string_view subtype, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), subtype) != names.end();
}

// The numbers of an array stored directly under the key, other elements
// skipped.
std::vector<double> numbers_of(const cos::Dictionary& dict, std::string_view key) {
  // Skipping elements changes the count that callers go by: an array of three numbers and a name
  // is read as RGB.
  std::vector<double> out;
  const cos::Object* value = dict.get(key);
  const cos::Array* items = value ? value->as_array() : nullptr;
  if (items == nullptr) return out;
  for (const cos::Object& item : *items) {
    if (auto number = item.as_number()) out.push_back(*number);
  }
  return out;
}

// A gray, RGB or CMYK fill as RGB clamped to 0..1; none for another count
// of numbers or a component that is not finite or out of all proportion.
std::optional<Rgb> read_fill(const cos::Dictionary& dict, std::string_view key) {
  const std::vector<double> c = numbers_of(dict, key);
  Rgb rgb{};
  switch (c.size()) {
    case 1:
      rgb = {c[0], c[0], c[0]};
      break;
    case 3:
      rgb = {c[0], c[1], c[2]};
      break;
    case 4:
      // Each ink is darkened by black: CMYK 0.2 0 0.5 0.1 gives RGB 0.72 0.9 0.45.
      rgb = {(1 - c[0]) * (1 - c[3]), (1 - c[1]) * (1 - c[3]), (1 - c[2]) * (1 - c[3])};
      break;
    default:
      return std::nullopt;
  }
  for (double& v : rgb) {
    // The test must come before the clamp, which would turn an infinity into a plausible 0 or 1
    // and let NaN through. For CMYK it sees the converted values, not the stored ones.
    if (!std::isfinite(v) || std::abs(v) >= kMaxComponent) return std::nullopt;
    v = std::clamp(v, 0.0, 1.0);
  }
  return rgb;
}

// W of a BS dictionary stored directly, when it is a finite number of at
// least 0; else 1, the width the drawing uses then.
double stroke_border_width(const cos::Dictionary& dict) {
  const cos::Object* bs = dict.get("BS");
  const cos::Dictionary* style = bs ? bs->as_dictionary() : nullptr;
  if (style == nullptr) return 1;
  const cos::Object* width = style->get("W");
  auto value = width ? width->as_number() : std::nullopt;
  // Zero is kept as a real width; only negative, non-finite or missing values become 1.
  if (!value || !std::isfinite(*value) || *value < 0) return 1;
  return *value;
}

bool is_locked(const cos::Document& document, const cos::Dictionary& dict) {
  const cos::Object* value = dict.get("F");
  if (value == nullptr) return false;
  // F may be an indirect object, so it is resolved first. A value that is missing or not integral
  // counts as unlocked.
  cos::ObjectPtr resolved = document.resolve(*value);
  auto flags = resolved ? resolved->as_integral() : std::nullopt;
  return flags && (static_cast<std::uint64_t>(*flags) & kLockedFlag) != 0;
}

}  // namespace

std::optional<CommentProperties> comment_properties(const cos::Document& document, std::uint64_t page,
                                                    std::uint64_t comment) {
  auto pages = page_ids(document);
  // Both indexes are checked before use, so a position past the end gives no result.
  if (!pages || page >= pages->size()) return std::nullopt;
  const std::vector<cos::Object> annots = page_annots(document, (*pages)[page]);
  if (comment >= annots.size()) return std::nullopt;
  const auto resolved = document.resolve_dictionary(annots[comment]);
  if (!resolved) return std::nullopt;
  const cos::Dictionary& dict = *resolved;
  const auto subtype_name = dict.get_name("Subtype");
  if (!subtype_name) return std::nullopt;

  CommentProperties out;
  out.subtype = cos::utf8_lossy(*subtype_name);
  // This view points into the record's own string, so out.subtype must not be changed while the
  // code below still compares against it.
  const std::string_view subtype = out.subtype;
  const bool free_text = subtype == "FreeText";

  if (free_text) {
    out.colour_present = true;
    // A C with one or four numbers, gray or CMYK, leaves the colour marked absent for other kinds.
    // The three numbers are passed on unclamped, unlike the fill.
    out.colour = appearance::da_text_style(dict).colour;
  } else if (auto c = numbers_of(dict, "C"); c.size() == 3) {
    out.colour_present = true;
    out.colour = {c[0], c[1], c[2]};
  }

  if (is_one_of(subtype, {"Ink", "Line", "Square", "Circle", "Polygon", "PolyLine"})) {
    out.border_width_applies = true;
    out.border_width = stroke_border_width(dict);
  } else if (free_text) {
    out.border_width_applies = true;
    // Without BS or Border a FreeText reports width 0, whereas the shapes above report 1.
    out.border_width = dict.contains("BS") || dict.contains("Border") ? border_width(dict) : 0;
  }

  out.author = read_text(document, dict, "T").value_or("");
  out.subject = read_text(document, dict, "Subj").value_or("");
  out.modified = read_text(document, dict, "M");
  // The three opacities are filled in for every kind; the flags set further down tell which of the
  // fill and text values apply.
  const appearance::Opacities opacities = appearance::read_opacity(dict);
  out.opacity = opacities.stroke;
  out.fill_opacity = opacities.fill;
  out.text_opacity = opacities.text;
  if (subtype == "Text") out.icon = static_cast<std::uint8_t>(note_icon_of(dict));

  // Runs the real builder and throws the stream away, so the answer follows what drawing supports,
  // at the cost of a full drawing per call.
  out.can_be_redrawn = appearance::build(dict).has_value();
  out.locked = is_locked(document, dict);
  out.fillable = is_one_of(subtype, {"Square", "Circle", "Polygon", "FreeText"});
  // The fill is read whatever the kind, so a Line with IC reports one although it is not fillable.
  if (auto fill = read_fill(dict, free_text ? "C" : "IC")) {
    out.fill_present = true;
    out.fill = *fill;
  }

  if (free_text) {
    out.font_size_present = true;
    out.font_size = appearance::da_text_style(dict).size;
    if (auto border = appearance::da_border_colour(dict)) {
      out.border_colour_present = true;
      out.border_colour = *border;
    }
    // A CL entry, the callout line, rules out a border shape, so the record then holds 255.
    out.border_shape = dict.contains("CL") ? kNotApplicable : static_cast<std::uint8_t>(border_shape(dict));
    out.fill_opacity_present = true;
    out.text_opacity_present = true;
  } else if (is_one_of(subtype, {"Square", "Circle", "Polygon"})) {
    out.fill_opacity_present = true;
  }
  out.line_endings = line_endings(dict);
  return out;
}

}  // namespace vexa::annot

/*
 * Builds the content that draws a text or picture watermark and places it on each selected page.
 * The selection, the text and the settings are checked first, then earlier watermarks are removed
 * if asked, and then each page gets its resources, its unit of operators and its placement. Text
 * and pictures share one matrix that puts the origin at the placement centre, so both lay
 * themselves out around (0, 0). Work is done on a copy that replaces the caller's document after
 * the last page has succeeded.
 */
#include "edit/marks/watermark.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "cos/utf8.hpp"
#include "edit/apply.hpp"
#include "edit/marks/marks.hpp"
#include "edit/page_content.hpp"
#include "edit/marks/place.hpp"
#include "fonts/standard14.hpp"
#include "fonts/win_ansi.hpp"
#include "pages/geometry.hpp"

namespace vexa::edit::apply {

namespace {

// The turn of the placement: cosine and sine of the angle in degrees.
struct Turn {
  double cos = 1;
  double sin = 0;
};

// The library functions take radians, hence the conversion; 45 degrees gives about 0.7071 for both
// parts.
Turn turn_of(double degrees) {
  const double radians = degrees * std::numbers::pi / 180.0;
  return {std::cos(radians), std::sin(radians)};
}

// "{cos} {sin} {-sin} {cos} {x} {y} cm\n": the turn about the placement
// centre, the centre moved from the page centre by the offsets.
std::string placement_matrix(const Turn& turn, double width, double height, double offset_x,
                             double offset_y) {
  // The offsets go into the translation and are not turned, so they run along the page's axes: a
  // 600 x 800 page with offsets (10, 0) has its centre at (310, 400) at any angle.
  return fmt::format("{} {} {} {} {} {} cm\n", format_number(turn.cos), format_number(turn.sin),
                     format_number(-turn.sin), format_number(turn.cos), format_number(width * 0.5 + offset_x),
                     format_number(height * 0.5 + offset_y));
}

// The lines are views into spec.text, so the spec must outlive them. Text that is blank after
// trimming gives no lines.
std::vector<std::string_view> watermark_lines(const WatermarkSpec& spec) {
  const std::string_view text = cos::trim_white_space(spec.text);
  if (text.empty()) return {};
  return split_lines(text);
}

std::optional<char32_t> first_undrawable(std::span<const std::string_view> lines) {
  for (std::string_view line : lines) {
    std::optional<char32_t> found;
    // The callback cannot stop the walk, so `!found` keeps the first hit from being overwritten by
    // later ones. A tab is let through without asking for its byte.
    cos::for_each_code_point(line, [&](char32_t c) {
      if (!found && c != U'\t' && !fonts::win_ansi_byte(c)) found = c;
    });
    if (found) return found;
  }
  return std::nullopt;
}

// The widest line's width at 1 point, at least kMinPictureSide.
double width_factor(std::span<const std::string_view> lines) {
  // Starting from the floor keeps the result above zero even with no lines, as font_size_for
  // divides by it.
  double widest = kMinPictureSide;
  for (std::string_view line : lines) {
    widest = std::max(widest, fonts::standard_text_width(fonts::Standard14::Helvetica, line, 1.0));
  }
  return widest;
}

// A positive request is used as it is, outside the fitted bounds too. Otherwise, on a 600 x 800
// page the half diagonal is 500, so a factor of 5 gives 100 points, while a factor of 0.01 gives
// 50000, cut to 300.
double font_size_for(double requested, double factor, double width, double height) {
  if (requested > 0) return requested;
  const double fitted = std::sqrt(width * width + height * height) * 0.5 / factor;
  // std::clamp would pass NaN through, so it is caught before.
  if (std::isnan(fitted)) return kMinFittedSize;
  return std::clamp(fitted, kMinFittedSize, kMaxFittedSize);
}

// The matrix is written before BT because cm is not allowed inside a text object. `state` and
// `font` are resource names without the slash.
std::string text_body(const WatermarkSpec& spec, std::span<const std::string_view> lines, const Turn& turn,
                      double width, double height, std::string_view state, std::string_view font) {
  const double s = font_size_for(spec.font_size, width_factor(lines), width, height);
  std::string body = fmt::format("/{} gs\n", state);
  body += placement_matrix(turn, width, height, spec.offset_x, spec.offset_y);
  body += fmt::format("BT\n/{} {} Tf\n{}\n", font, format_number(s),
                      fill_colour_operator(spec.colour[0], spec.colour[1], spec.colour[2]));
  const double pitch = kWatermarkLinePitch * s;
  const double count = static_cast<double>(lines.size());
  for (std::size_t j = 0; j < lines.size(); ++j) {
    const double w = fonts::standard_text_width(fonts::Standard14::Helvetica, lines[j], s);
    // Centres the block of baselines on the origin, then lowers it by the drop. Two lines at 100
    // points have a pitch of 115 and baselines at 57.5 - 35 = 22.5 and -57.5 - 35 = -92.5.
    const double y = (count - 1) * pitch * 0.5 - static_cast<double>(j) * pitch - kWatermarkBaselineDrop * s;
    // Each line starts at minus half its own width, so lines of different lengths share one
    // centre.
    body += show_text_line(-w / 2, y, lines[j]);
  }
  body += "ET\n";
  return body;
}

}  // namespace

std::string picture_resource_name(const Picture& picture) { return fmt::format("SVPic{}", picture.number); }

std::string picture_placement(double width, double height, double scale, double rotation, double offset_x,
                              double offset_y, const Picture& picture, std::string_view resource) {
  // NaN needs its own test: std::max with NaN as its first argument returns NaN. The floor keeps
  // the divisions below away from zero.
  const double pw = std::isnan(picture.width) ? kMinPictureSide : std::max(picture.width, kMinPictureSide);
  const double ph = std::isnan(picture.height) ? kMinPictureSide : std::max(picture.height, kMinPictureSide);
  // The smaller ratio wins, so the whole picture fits before scaling. A 300 x 200 picture on a 600
  // x 800 page has ratios 2 and 4, so fit is 2, and a scale of 0.5 makes k equal to 1.
  const double fit = std::min(width / pw, height / ph);
  if (!(std::isfinite(scale) && scale > 0)) scale = 1;
  const double k = scale * fit;
  const double w = pw * k;
  const double h = ph * k;
  const bool image = picture.kind == Picture::Kind::Image;
  // An image is stretched from the unit square to w by h, while a form is already in points and
  // needs only k. For the 300 x 200 example the image gets "300 0 0 200 -150 -100 cm" and the form
  // "1 0 0 1 -150 -100 cm".
  const std::string inner =
      fmt::format("{} 0 0 {} {} {} cm", format_number(image ? w : k), format_number(image ? h : k),
                  format_number(-w / 2), format_number(-h / 2));
  const std::string name = resource.empty() ? picture_resource_name(picture) : std::string(resource);
  // The last cm written acts first on the picture: it is sized and centred on the origin, then
  // turned, then moved to its place.
  return placement_matrix(turn_of(rotation), width, height, offset_x, offset_y) +
         fmt::format("{}\n/{} Do\n", inner, name);
}

std::expected<std::string, Error> add_picture_resource(cos::Document& document, const pages::PageEntry& page,
                                                       const Picture& picture) {
  // The entry is an indirect reference, so all pages share the one stored object.
  return place::add_page_resource(document, page, "XObject", picture_resource_name(picture),
                                  cos::Object::reference({picture.number, picture.generation}));
}

// Goes through the same helpers as text_body, so the size reported is the size drawn.
double watermark_font_size(const WatermarkSpec& spec, double width, double height) {
  const std::vector<std::string_view> lines = watermark_lines(spec);
  return font_size_for(spec.font_size, width_factor(lines), width, height);
}

std::expected<void, Error> apply_watermark(cos::Document& document, std::span<const std::size_t> pages,
                                           const WatermarkSpec& spec, bool replace) {
  cos::Document copy = document;
  auto selected = PageSelection::of(copy, pages);
  if (!selected) return std::unexpected(selected.error());
  const PageSelection& page_list = *selected;
  const std::vector<std::string_view> lines = watermark_lines(spec);
  if (!spec.picture) {
    if (lines.empty()) return std::unexpected(Error::message(std::string(kNoWatermarkText)));
    if (auto c = first_undrawable(lines)) return std::unexpected(Error::message(undrawable_message(*c)));
  }
  // These values must be finite before they are clamped or written as numbers. The scale is not
  // tested here because picture_placement replaces an unusable one.
  if (!std::isfinite(spec.opacity) || !std::isfinite(spec.rotation) || !std::isfinite(spec.offset_x) ||
      !std::isfinite(spec.offset_y) || !std::isfinite(spec.font_size) || spec.font_size < 0) {
    return std::unexpected(Error::message(std::string(kInvalidWatermarkSettings)));
  }
  if (!spec.behind) {
    for (std::size_t index : pages) {
      if (auto ready = place::prepare_page(copy, page_list[index]); !ready) {
        return std::unexpected(ready.error());
      }
    }
  }
  if (replace) {
    if (auto removed = remove_marks(copy, pages, MarkKind::Watermark); !removed) {
      return std::unexpected(removed.error());
    }
  }

  const double opacity = std::clamp(spec.opacity, 0.0, 1.0);
  // This name is the key into `names` below; the name found under it can differ from page to page.
  const std::string state = place::opacity_resource_name(opacity);
  const Turn turn = turn_of(spec.rotation);
  for (std::size_t index : pages) {
    const pages::PageEntry& page = page_list[index];
    const pages::Size size = pages::display_geometry_scaled(page.dictionary, copy);
    const pages::Matrix view = pages::display_geometry(page.dictionary, copy);
    // The page keeps resources of its own under the names marks ask for:
    // the mark draws with the free names its resources were installed under.
    auto names = place::standard_font_resource(copy, page, opacity, std::nullopt);
    // A failure here may come after earlier pages were marked, but only the copy holds those
    // marks.
    if (!names) return std::unexpected(names.error());
    std::string unit = marks::begin_pagination_artifact(marks::kUnitWatermark, "Watermark", view);
    if (spec.picture) {
      auto resource = add_picture_resource(copy, page, *spec.picture);
      if (!resource) return std::unexpected(resource.error());
      // text_body writes its own gs operator and picture_placement does not, so the opacity is set
      // here.
      unit += fmt::format("/{} gs\n", (*names)[state]);
      unit += picture_placement(size.width, size.height, spec.scale, spec.rotation, spec.offset_x,
                                spec.offset_y, *spec.picture, *resource);
    } else {
      unit +=
          text_body(spec, lines, turn, size.width, size.height, (*names)[state], (*names)[place::kHelvetica]);
    }
    // EMC ends the artifact and Q undoes the matrix and opacity changes, so they do not reach
    // other content. Both must pair with what begin_pagination_artifact opens.
    unit += "EMC\nQ\n";
    if (auto placed = place::place_on_top(copy, page, place::kWatermark, cos::as_bytes(unit), spec.behind);
        !placed) {
      return std::unexpected(placed.error());
    }
  }
  document = std::move(copy);
  return {};
}

}  // namespace vexa::edit::apply

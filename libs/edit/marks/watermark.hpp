// Watermarks, and the placed pictures they share with backgrounds.
//
// A watermark is either Helvetica text in one or more lines or a picture
// (an image, or a page of another PDF already stored in the document as a
// Form XObject), centred on the displayed page, scaled, turned about the
// page centre, moved by an offset and drawn with an opacity, on top of the
// page content or behind it. Each page gets one Watermark mark.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "edit/error.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit::apply {

// A picture the caller has stored in the document: its XObject, its natural
// size in points and how it is drawn.
struct Picture {
  enum class Kind : std::uint8_t {
    // A page of another PDF turned into a Form XObject, drawn in its own
    // units with its origin at the lower left corner.
    Form = 0,
    // An image XObject, drawn in the unit square.
    Image = 1,
  };
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  double width = 0;
  double height = 0;
  Kind kind = Kind::Image;
};

struct WatermarkSpec {
  // The text, trimmed and split into lines at "\n" (a "\r" before it
  // dropped). Ignored when there is a picture.
  std::string text;
  std::optional<Picture> picture;
  // A picture's size relative to the largest size that fits the page; a
  // value that is not positive and finite counts as 1.
  double scale = 0.5;
  // The text size in points; 0 fits the widest line to half the page
  // diagonal.
  double font_size = 0;
  std::array<double, 3> colour{0.6, 0.6, 0.6};
  // Clamped to 0..1.
  double opacity = 0.5;
  // Degrees, counter-clockwise about the placement centre.
  double rotation = 45;
  // The placement centre's move from the displayed page's centre, right and
  // up, in points.
  double offset_x = 0;
  double offset_y = 0;
  // Place the mark behind the page content instead of on top of it.
  bool behind = false;
};

// Refusals.
inline constexpr std::string_view kNoWatermarkText = "type the watermark text first";
inline constexpr std::string_view kInvalidWatermarkSettings = "invalid watermark settings";

// Text layout: the line pitch and the baseline drop, as multiples of the
// font size; the bounds of a fitted size.
inline constexpr double kWatermarkLinePitch = 1.15;
inline constexpr double kWatermarkBaselineDrop = 0.35;
inline constexpr double kMinFittedSize = 6;
inline constexpr double kMaxFittedSize = 300;
// The smallest natural side of a picture and width factor of a text.
inline constexpr double kMinPictureSide = 0.01;

// The name a picture is installed under in a page's /XObject resources when
// that name is free: "SVPic" and the picture's object number.
std::string picture_resource_name(const Picture& picture);

// The content that draws the picture on a displayed page of W x H points:
// fitted to the page, scaled, turned by `rotation` degrees about its centre,
// the centre moved by the offsets from the page centre. `resource` is the
// XObject name the picture was installed under (picture_resource_name when
// empty).
std::string picture_placement(double width, double height, double scale, double rotation, double offset_x,
                              double offset_y, const Picture& picture, std::string_view resource = {});

// Refers to the picture from the page's /XObject resources, under
// picture_resource_name or, when the page holds something else under that
// name, a free one. The page's resources become a direct private copy.
// Returns the name used.
std::expected<std::string, Error> add_picture_resource(cos::Document& document, const pages::PageEntry& page,
                                                       const Picture& picture);

// The font size of a text watermark on a displayed page of W x H points.
double watermark_font_size(const WatermarkSpec& spec, double width, double height);

// Puts a watermark on the pages (0-based indexes, in the order given). With
// `replace` the pages' earlier watermarks are removed first. Works on a
// copy: any error leaves the document as it was.
std::expected<void, Error> apply_watermark(cos::Document& document, std::span<const std::size_t> pages,
                                           const WatermarkSpec& spec, bool replace);

}  // namespace vexa::edit::apply

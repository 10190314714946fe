// The error of every page-content editing operation, and the texts of the
// module's messages. Every text the module shows is in error.cpp.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cos/error.hpp"

namespace vexa::edit {

class Error {
 public:
  enum class Kind : std::uint8_t {
    // A page index at or past the number of pages.
    PageDoesNotExist,
    // Any other refusal or limit: a finished text, shown as it stands.
    Message,
    // A failure of the object layer, shown with the object layer's text.
    Cos,
  };

  // `index` is 0-based; the text shows it 1-based.
  static Error page_does_not_exist(std::uint64_t index) {
    Error e(Kind::PageDoesNotExist);
    e.index_ = index;
    return e;
  }
  static Error message(std::string text) {
    Error e(Kind::Message);
    e.text_ = std::move(text);
    return e;
  }
  static Error cos(cos::Error error) {
    Error e(Kind::Cos);
    e.cos_ = std::move(error);
    return e;
  }

  // Object-layer failures inside an edit pass on unchanged, so that
  // `std::unexpected(cos_error)` converts into an edit error.
  Error(cos::Error error)
      : kind_(Kind::Cos), cos_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  Kind kind() const { return kind_; }
  // PageDoesNotExist: the 0-based page index.
  std::uint64_t index() const { return index_; }
  // Message: the text.
  const std::string& text() const { return text_; }
  // Cos: the wrapped error.
  const cos::Error& cos_error() const { return cos_; }

  // The error's display text.
  std::string fmt() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  explicit Error(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::uint64_t index_ = 0;
  std::string text_;
  cos::Error cos_;
};

// The messages of the module's refusals and limits.
namespace msg {
// Reading page content: the wrapped text of the object layer's error.
std::string content_too_large(std::string_view cos_text);
// Storing edited page content; `index` is the 0-based /Contents entry.
std::string content_stream_unreadable(std::uint64_t index);
// Walking a page's paths and clips.
inline constexpr std::string_view kInvalidCoordinates = "the image path contains invalid coordinates";
inline constexpr std::string_view kWalkTooComplex =
    "the image clip or graphics state exceeds its complexity budget";
// Listing a page's images.
std::string too_many_images(std::uint64_t limit);
std::string too_many_clips_and_layers(std::uint64_t limit);
// Placing the program's own streams on a page.
inline constexpr std::string_view kMarkedContentTooDeep =
    "the page's marked content is nested too deeply to add anything on top of it";
std::string not_a_mark_stream(cos::ObjectId id);
// A /Contents entry left out when the page's list is stored: `entry` is
// the 0-based position, `target` the object it names (none for a direct
// value), `missing` whether that object is missing or freed.
std::string contents_entry_left_out(cos::ObjectId page, std::uint64_t entry,
                                    std::optional<cos::ObjectId> target, bool missing);
// Marks placed on top of content whose open end could not be closed.
std::string marks_may_not_show(cos::ObjectId page);
// Marks placed on top of content that some readers stop drawing early.
std::string marks_may_not_show_everywhere(cos::ObjectId page);
// Restacking an image and carrying the graphics state it depends on.
inline constexpr std::string_view kArrangeNotLocated = "the image operation could not be located";
inline constexpr std::string_view kArrangeUnitNotLocated = "the image content unit could not be located";
inline constexpr std::string_view kArrangeOnlyOneUnit = "the page has only one content unit to arrange";
inline constexpr std::string_view kArrangeAlreadyFront = "the image is already in front";
inline constexpr std::string_view kArrangeAlreadyBack = "the image is already at the back";
inline constexpr std::string_view kArrangeAcrossBoundaries =
    "cannot arrange an image across graphics or marked-content boundaries";
inline constexpr std::string_view kArrangeNestedMarkedContent =
    "cannot rearrange an image out of a nested marked-content sequence";
inline constexpr std::string_view kArrangeSharedMarkedContent =
    "cannot rearrange an image that shares a marked-content sequence with other content";
inline constexpr std::string_view kArrangeDestinationNotLocated = "the destination content unit could not be located";
inline constexpr std::string_view kArrangeInsideAddedItem =
    "cannot arrange an image inside an added item's content stream";
inline constexpr std::string_view kArrangeOverlapping = "cannot arrange image into overlapping content range";
inline constexpr std::string_view kArrangeStreamMissing = "the destination content stream is missing";
// A restacking request byte that names no move.
std::string unknown_arrangement(unsigned value);
inline constexpr std::string_view kStateNonInvertible = "unsupported graphics state: non-invertible CTM";
inline constexpr std::string_view kStateInvalidTransform = "unsupported graphics state: invalid transform coordinates";
inline constexpr std::string_view kStateScopeNotExtracted =
    "unsupported graphics state: unable to cleanly extract image scope state";
inline constexpr std::string_view kStateClipNotPreserved =
    "unsupported graphics state: the image clipping path cannot be cleanly preserved";
inline constexpr std::string_view kStateClipWouldChange =
    "unsupported graphics state: moving the image past a clipping path would change what part of it shows";
inline constexpr std::string_view kStateInheritedClip =
    "unsupported graphics state: inherited clipping path cannot be cleanly preserved";
inline constexpr std::string_view kStateTransparency =
    "unsupported graphics state: moving the image would alter opacity, blend mode, soft mask, or printing "
    "parameters";
inline constexpr std::string_view kStateClipTransform =
    "unsupported graphics state: moving the image would alter clipping path transform";
// Flattening an annotation that shows "?" for a character its font can't
// draw; `page_index` is 0-based.
std::string cannot_flatten_undrawable(bool form_field, std::uint64_t page_index, char32_t c);
// Editing one image of a page; page and image numbers are 0-based.
std::string no_such_image(std::uint64_t page_index, std::uint64_t image_index);
std::string image_in_text_object(std::string_view verb);
inline constexpr std::string_view kImageOperationMissing = "the image operation is missing";
inline constexpr std::string_view kImageNestedTooDeeply = "the image graphics state is too deeply nested";
inline constexpr std::string_view kReplaceForm =
    "grouped Form artwork can be moved, resized, rotated, flipped or deleted; replacing it with a bitmap is "
    "not supported";
std::string not_an_image(cos::ObjectId id);
inline constexpr std::string_view kImageNoArea = "the image has no area";
// Cropping.
inline constexpr std::string_view kCropForm = "cropping grouped Form artwork is not supported";
inline constexpr std::string_view kCropBoxInvalid = "the crop box must be finite and no larger than 1e12";
inline constexpr std::string_view kCropBoxNoArea = "the crop box has no area";
inline constexpr std::string_view kCropBoxOutside = "the crop box does not intersect the image";
inline constexpr std::string_view kCropBoxTooLarge = "the crop box is too large for the image's placement";
inline constexpr std::string_view kNoCropToRemove = "the image has no VEXA crop to remove";
// Transforming and moving.
inline constexpr std::string_view kTransformInvalid =
    "the image transform must be finite and no larger than 1e12";
inline constexpr std::string_view kTransformTooLarge = "the image transform is too large";
inline constexpr std::string_view kSelectedImageGone = "a selected image no longer exists";
inline constexpr std::string_view kSelectedImageNoArea = "a selected image has no area";
inline constexpr std::string_view kMoveTooLarge = "the image move is too large";
inline constexpr std::string_view kMoveInTextObject =
    "an image inside a text object cannot be moved in a group";
inline constexpr std::string_view kCropNotMovable = "the image crop cannot be moved independently";
inline constexpr std::string_view kSelectedOperationMissing = "a selected image operation is missing";
// Styled replacement text.
inline constexpr std::string_view kStyleRangesInvalid =
    "text style ranges must be disjoint UTF-8 boundaries with finite formatting (at most 1024 ranges)";
// A number of a paragraph edit outside its limits, named as text_edit
// names it: "size must be more than 0 and at most 14400 points", "dx must
// be between -14400 and 14400 points".
std::string more_than_zero(std::string_view name, double most, std::string_view unit);
std::string between(std::string_view name, double least, double most, std::string_view unit);
// Rewriting text that draws glyphs whose font gives them no text.
std::string textless_glyphs(std::uint64_t count);
// Picking a paragraph; both numbers are 0-based and shown 1-based.
std::string no_paragraph(std::uint64_t page_index, std::uint64_t paragraph_index);
inline constexpr std::string_view kParagraphWidthNotNumber = "the paragraph's width must be a number";
// Laying out replacement text.
inline constexpr std::string_view kParagraphHasNoFont = "the paragraph has no font";
inline std::string text_too_long_to_lay_out(std::uint64_t budget) {
  return fmt::format("the replacement text is too long to lay out (at most {} bytes measured)", budget);
}
}  // namespace msg

}  // namespace vexa::edit

template <>
struct fmt::formatter<vexa::edit::Error> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const vexa::edit::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.fmt(), ctx);
  }
};

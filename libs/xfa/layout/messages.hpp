// Every text that the XFA layout shows: the errors that end a layout and the
// notices it gives (lower-case sentences without a final full stop; a notice
// about one field or subform names it before a colon).
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vexa::xfa::layout::msg {

// Errors that end the layout of a form.
inline constexpr std::string_view kTooDeep = "the form is nested too deeply to lay out";
inline constexpr std::string_view kTooManyObjects = "the form has too many objects to lay out";
inline constexpr std::string_view kPicturesTooLarge = "the form's pictures are too large together to lay out";
inline std::string too_many_pages(std::uint64_t limit) {
  return fmt::format("the form lays out to more than {} pages", limit);
}
// Shown through the template error's own text.
inline constexpr std::string_view kNoPageArea = "the template has no page area";

// The name of a field that has none, in its path and as its partial name.
inline constexpr std::string_view kUnnamedField = "field";
// The name of an exclusion group that has none, in its path.
inline constexpr std::string_view kUnnamedGroup = "group";

// Notices of the field layout.
inline constexpr std::string_view kBarcode = "barcode fields show their value as text, not as bars";
inline constexpr std::string_view kUnknownField = "a field of an unknown kind is left blank";
inline constexpr std::string_view kUnnamedTextField = "a text field";
inline std::string text_longer_than_page(std::string_view field) {
  return fmt::format("{}: its text is longer than a page; it is shown across pages and can't be edited here",
                     field);
}
inline constexpr std::string_view kUnnamedImageField = "an image field";
inline std::string data_picture_too_large(std::string_view field) {
  return fmt::format("{}: the picture in the data is larger than 32 MB and is left out", field);
}
inline std::string data_picture_not_base64(std::string_view field) {
  return fmt::format("{}: the data holds no readable picture (not base64) and is left out", field);
}
inline std::string data_picture_unknown_format(std::string_view field) {
  return fmt::format("{}: the picture in the data is not a JPEG, PNG, GIF, BMP or TIFF and is left out",
                     field);
}

// Notices of the flow.
inline constexpr std::string_view kUnnamedSubform = "a subform";
inline std::string dropped_rows(std::string_view subform, std::uint64_t rows, std::uint64_t laid_out) {
  return fmt::format("{}: the data holds {} rows; only the first {} are laid out (calculations see those)",
                     subform, rows, laid_out);
}
// Content left out once a budget stopped the run; `reason` is the budget's
// own error text.
inline constexpr std::string_view kUnnamedContent = "some content";
inline constexpr std::string_view kUnnamedPage = "a page the page set asks for";
inline std::string instances_left_out(std::string_view subform, std::uint64_t laid_out, std::uint64_t asked,
                                      std::string_view reason) {
  return fmt::format("{}: only the first {} of its {} instances are laid out ({})", subform, laid_out, asked,
                     reason);
}
inline std::string left_out(std::string_view content, std::string_view reason) {
  return fmt::format("{}: left out ({})", content, reason);
}
// Content that cannot fit a content area, and fields kept on their pages.
inline std::string taller_than_area(std::string_view content) {
  return fmt::format("{}: it is taller than its content area, so it runs past the area's bottom", content);
}
inline std::string field_cut_to_page(std::string_view field) {
  return fmt::format("{}: the field reaches past the edge of its page and is cut back to the page", field);
}
inline std::string field_off_page(std::string_view field) {
  return fmt::format("{}: the field lies outside its page and is left out", field);
}
inline constexpr std::string_view kSectionWithoutBorder =
    "a bordered section holding an item that doesn't fit on its page is drawn without its border";

// Pictures that are left out.
inline std::string image_undecodable(std::string_view reason) {
  return fmt::format("an image could not be decoded and is left out: {}", reason);
}
inline std::string image_too_many_pixels(std::uint64_t millions) {
  return fmt::format("an image has more than {} million pixels and is left out", millions);
}
inline constexpr std::string_view kUnreadableHeader = "unreadable header";
inline constexpr std::string_view kNotDecodable = "not a PNG, GIF, BMP or TIFF";
inline constexpr std::string_view kImageTooLarge = "image too large";
inline constexpr std::string_view kShortImageData = "short image data";
inline constexpr std::string_view kPaletteOutput = "unexpected palette output";
// libtiff gave up without saying why.
inline constexpr std::string_view kUnreadableTiff = "the TIFF data could not be read";

// Notices of writing the laid-out pages.
inline constexpr std::string_view kUndrawableText =
    "some of the form's text has characters the standard fonts can't draw";
// `shown` is the first such character as a message shows it.
inline std::string undrawable_text(std::string_view shown, char32_t c) {
  return fmt::format(
      "{} (the first is \"{}\" (U+{:04X})); they are shown as ? until VEXA can embed fonts for them",
      kUndrawableText, shown, static_cast<std::uint32_t>(c));
}
inline constexpr std::string_view kPlainTextLink = "a link in the form's text was left as plain text";
inline std::string plain_text_link() {
  return fmt::format("{}: VEXA makes links only of web (http, https) and email (mailto) addresses",
                     kPlainTextLink);
}
inline constexpr std::string_view kButtonLinkLeftOut = "a button's link was left out";
inline std::string button_link_refused() {
  return fmt::format("{}: VEXA makes links only of web (http, https) and email (mailto) addresses",
                     kButtonLinkLeftOut);
}
// The name of a picture without a content type in the notices below.
inline constexpr std::string_view kPictureLabel = "picture";
inline std::string unreadable_jpeg(std::string_view label) {
  return fmt::format("a {} image is not a readable JPEG and is left out", label);
}
inline std::string unknown_image_format(std::string_view label) {
  return fmt::format("a {} image is not a JPEG, PNG, GIF, BMP or TIFF and is left out", label);
}

// Writing the laid-out form into its document.
inline constexpr std::string_view kUsageRightsRemoved =
    "the form's usage rights were removed: laying it out voids them, and a form with void usage rights can "
    "open with every field locked";

}  // namespace vexa::xfa::layout::msg

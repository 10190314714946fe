/*
 * Turns edit errors and limits into display text. Error::fmt picks its text by kind, while the msg
 * functions return finished strings, fit for Error::message or for use on their own. Page, image,
 * paragraph and stream positions come in 0-based and go through shown, so they read 1-based;
 * object numbers and generations are printed unchanged.
 */
#include "edit/error.hpp"

#include <fmt/format.h>

#include <limits>

#include "fonts/strings.hpp"

namespace vexa::edit {
namespace {

// An index shown 1-based; the largest index stays as it is rather than
// wrapping to 0.
std::uint64_t shown(std::uint64_t index) {
  return index == std::numeric_limits<std::uint64_t>::max() ? index : index + 1;
}

}  // namespace

std::string Error::fmt() const {
  switch (kind_) {
    case Kind::PageDoesNotExist:
      // The member function fmt doesn't hide the library's namespace here, because a name before
      // :: is looked up among namespaces and types only.
      return fmt::format("page {} does not exist", shown(index_));
    case Kind::Message:
      return text_;
    case Kind::Cos:
      return cos_.fmt();
  }
  // Reached only when kind_ holds a value outside the enumerators; having no default case lets the
  // compiler warn when a new Kind is not handled.
  return text_;
}

namespace msg {

std::string content_too_large(std::string_view cos_text) {
  return fmt::format("the page content is too large to read: {}", cos_text);
}

std::string content_stream_unreadable(std::uint64_t index) {
  return fmt::format("the page's content stream {} could not be decoded completely and can't be rewritten",
                     shown(index));
}

// Page index 0 and image index 2 read "page 1 has no image 3".
std::string no_such_image(std::uint64_t page_index, std::uint64_t image_index) {
  return fmt::format("page {} has no image {}", shown(page_index), shown(image_index));
}

// `verb` has to be a past participle, since it ends the sentence: "cropped" gives "cannot be
// cropped".
std::string image_in_text_object(std::string_view verb) {
  return fmt::format("an image inside a text object cannot be {}", verb);
}

std::string not_an_image(cos::ObjectId id) {
  return fmt::format("object {} {} R is not an image", id.number, id.generation);
}

std::string not_a_mark_stream(cos::ObjectId id) {
  return fmt::format("object {} {} R is not a mark stream", id.number, id.generation);
}

std::string contents_entry_left_out(cos::ObjectId page, std::uint64_t entry,
                                    std::optional<cos::ObjectId> target, bool missing) {
  // `missing` counts only when there is a target. Entry 1 naming a freed object 9 0 reads "entry 2
  // of its /Contents names object 9 0 R, which is missing or freed".
  const std::string what =
      target ? fmt::format("names object {} {} R, which {}", target->number, target->generation,
                           missing ? "is missing or freed" : "is not a stream")
             : std::string("is not a stream");
  return fmt::format("page object {} {} R: entry {} of its /Contents {}; the entry was left out", page.number,
                     page.generation, shown(entry), what);
}

std::string marks_may_not_show(cos::ObjectId page) {
  return fmt::format(
      "page object {} {} R: its content ends inside an inline image that could not be closed, so what was "
      "added on top of it may not show",
      page.number, page.generation);
}

std::string marks_may_not_show_everywhere(cos::ObjectId page) {
  return fmt::format(
      "page object {} {} R: some readers stop drawing its content early (at an operator given too few "
      "operands, or a restore with nothing to restore), so what was added on top of it may not show in them",
      page.number, page.generation);
}

std::string unknown_arrangement(unsigned value) {
  return fmt::format("the image arrangement {} is not one of the four moves (0 to 3)", value);
}

std::string too_many_images(std::uint64_t limit) {
  return fmt::format("the page draws more than {} images", limit);
}

std::string too_many_clips_and_layers(std::uint64_t limit) {
  return fmt::format("the page's images lie under more than {} clips and layers in all", limit);
}

// The character appears twice, through escape_char and as at least four hex digits (U+00E9 for é).
// The cast is there because fmt doesn't format a char32_t as a number.
std::string cannot_flatten_undrawable(bool form_field, std::uint64_t page_index, char32_t c) {
  return fmt::format(
      "can't flatten {} on page {}: it shows ? in place of \"{}\" (U+{:04X}), which its font can't draw, "
      "and flattening would make that permanent (nothing was flattened); change or remove that text first",
      form_field ? "a form field" : "a comment", shown(page_index), fonts::escape_char(c),
      static_cast<std::uint32_t>(c));
}

std::string more_than_zero(std::string_view name, double most, std::string_view unit) {
  return fmt::format("{} must be more than 0 and at most {} {}", name, most, unit);
}

std::string between(std::string_view name, double least, double most, std::string_view unit) {
  return fmt::format("{} must be between {} and {} {}", name, least, most, unit);
}

std::string textless_glyphs(std::uint64_t count) {
  // A count of 1 gives "draws 1 glyph whose font gives no characters for it"; 0 takes the plural,
  // as 2 does.
  const std::string_view them = count == 1 ? "it" : "them";
  return fmt::format(
      "the text draws {} {} whose font gives no characters for {}; rewriting it would remove {} unread",
      count, count == 1 ? "glyph" : "glyphs", them, them);
}

std::string no_paragraph(std::uint64_t page_index, std::uint64_t paragraph_index) {
  return fmt::format("page {} has no paragraph {}", shown(page_index), shown(paragraph_index));
}

}  // namespace msg
}  // namespace vexa::edit

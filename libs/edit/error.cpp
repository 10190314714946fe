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
      return fmt::format("page {} does not exist", shown(index_));
    case Kind::Message:
      return text_;
    case Kind::Cos:
      return cos_.fmt();
  }
  return text_;
}

namespace msg {

std::string content_too_large(std::string_view cos_text) {
  return fmt::format("the page content is too large to read: {}", cos_text);
}

std::string not_a_mark_stream(cos::ObjectId id) {
  return fmt::format("object {} {} R is not a mark stream", id.number, id.generation);
}

std::string too_many_images(std::uint64_t limit) {
  return fmt::format("the page draws more than {} images", limit);
}

std::string too_many_clips_and_layers(std::uint64_t limit) {
  return fmt::format("the page's images lie under more than {} clips and layers in all", limit);
}

std::string cannot_flatten_undrawable(bool form_field, std::uint64_t page_index, char32_t c) {
  return fmt::format(
      "can't flatten {} on page {}: it shows ? in place of \"{}\" (U+{:04X}), which its font can't draw, "
      "and flattening would make that permanent (nothing was flattened); change or remove that text first",
      form_field ? "a form field" : "a comment", shown(page_index), fonts::escape_char(c),
      static_cast<std::uint32_t>(c));
}

}  // namespace msg
}  // namespace vexa::edit

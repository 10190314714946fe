/*
 * Builds an annotation error's display text from its kind, which alone decides what the two stored
 * numbers and the string mean.
 */
#include "annot/error.hpp"

#include <fmt/format.h>

#include <limits>

namespace vexa::annot {
namespace {

// An index shown 1-based; the largest index stays as it is rather than
// wrapping to 0.
std::uint64_t shown(std::uint64_t index) {
  return index == std::numeric_limits<std::uint64_t>::max() ? index : index + 1;
}

}  // namespace

// Page and comment indexes pass through shown(), byte counts do not: comment_missing(0, 2) gives
// "there is no comment 3 on page 1".
std::string Error::fmt() const {
  switch (kind_) {
    case Kind::NoPageTree:
      return "the document has no page tree";
    case Kind::PageMissing:
      return fmt::format("page {} does not exist", shown(first_));
    case Kind::CommentMissing:
      return fmt::format("there is no comment {} on page {}", shown(second_), shown(first_));
    case Kind::Invalid:
    case Kind::Kept:
      return text_;
    case Kind::CannotRestyle:
      return fmt::format("{} comments can't be restyled yet (their appearance can't be regenerated)", text_);
    case Kind::NotA3DModel:
      return "not a 3D model: the file must be U3D (ECMA-363) or PRC (ISO 14739-1)";
    case Kind::ModelTooLarge:
      return fmt::format("the 3D model is {} bytes; the largest accepted is {}", first_, second_);
    case Kind::Cos:
      return cos_.fmt();
  }
  // Each enumerator returns above; this covers a kind_ outside them, where control would otherwise
  // run off the function's end.
  return text_;
}

}  // namespace vexa::annot

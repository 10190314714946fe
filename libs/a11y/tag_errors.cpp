// The texts of the tag services' errors, all in one place.
#include <fmt/format.h>

#include "a11y/tree_walk.hpp"

namespace vexa::a11y::detail {

// Only the kinds whose text has a blank use `detail`. NotATag with "12 0" gives "object 12 0 is
// not a reachable structure tag", while NoTags ignores whatever is passed. The wording is chosen
// in a lambda so that each case can simply return its string, and the error is built in one place
// afterwards.
TagEditError tag_error(TagEditError::Kind kind, std::string_view detail) {
  using Kind = TagEditError::Kind;
  auto text = [&]() -> std::string {
    // The switch has no default label, so a compiler that warns about unhandled enumerators can
    // point here when a kind is added.
    switch (kind) {
      case Kind::NoTags:
        return "the document has no tags";
      case Kind::NotATag:
        return fmt::format("object {} is not a reachable structure tag", detail);
      case Kind::NotAFigure:
        return fmt::format("object {} is not a figure", detail);
      case Kind::NotSiblings:
        return "both tags must be distinct, reachable, direct children of the same structure parent";
      case Kind::AlreadyThere:
        return "the tag is already at the requested position";
      case Kind::HasChildTags:
        return "the tag has child structure elements; mark a leaf tag instead";
      case Kind::NoMarkedContent:
        return "the tag has no direct marked content";
      case Kind::NoPage:
        return "the tag has no page";
      case Kind::ContentNotFound:
        return "the tag's marked content was not found on its page";
      case Kind::AlreadyTagged:
        return "the document already has a structure tree; review its existing tags instead";
      case Kind::NoText:
        return "the document has no text objects to tag";
      case Kind::HasFormFields:
        return "form fields need their own tags; this text-only action cannot tag them";
      case Kind::TooManyPages:
        return fmt::format("the document has too many pages to auto-tag in one edit (maximum {})", detail);
      case Kind::NoFields:
        return "the PDF has no AcroForm fields";
      case Kind::TooManyWidgets:
        return "too many form widgets";
      case Kind::NoUntaggedWidgets:
        return "the AcroForm has no untagged page widgets";
      case Kind::RootNotDocument:
        return "the structure tree root must point directly to a Document element";
      case Kind::ContentTooLarge:
        return "the page has more content than can be edited";
      case Kind::ParentTree:
        return fmt::format("couldn't update the parent tree: {}", detail);
      // These two have no wording of their own: they leave the switch and take the caller's text
      // whole.
      case Kind::BadValue:
      case Kind::Other:
        break;
    }
    // The view is copied into a string, so the error owns its text and `detail` may point into a
    // temporary.
    return std::string(detail);
  };
  return TagEditError(kind, text());
}

}  // namespace vexa::a11y::detail

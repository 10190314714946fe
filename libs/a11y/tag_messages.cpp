/*
 * Pairs an error kind with its wording for the edits that build structure. Two texts have a blank
 * that `detail` fills, the page limit and the parent tree's fault; the other worded kinds ignore
 * it.
 */
#include "a11y/tag_messages.hpp"

#include <fmt/format.h>

namespace vexa::a11y {

TagEditError build_error(TagEditError::Kind kind, std::string_view detail) {
  using K = TagEditError::Kind;
  auto text = [&]() -> std::string {
    switch (kind) {
      case K::NoTags: return "the document has no tags";
      case K::AlreadyTagged: return "the document already has a structure tree; review its existing tags instead";
      case K::NoText: return "the document has no text objects to tag";
      case K::HasFormFields: return "form fields need their own tags; this text-only action cannot tag them";
      case K::TooManyPages:
        return fmt::format("the document has too many pages to auto-tag in one edit (maximum {})", detail);
      case K::NoFields: return "the PDF has no AcroForm fields";
      case K::TooManyWidgets: return "too many form widgets";
      case K::NoUntaggedWidgets: return "the AcroForm has no untagged page widgets";
      case K::RootNotDocument: return "the structure tree root must point directly to a Document element";
      case K::ContentTooLarge: return "the page has more content than can be edited";
      case K::ParentTree: return fmt::format("couldn't update the parent tree: {}", detail);
      // Kinds without a case above, such as NotATag or BadValue, also land here and get no wording
      // of their own. The caller has to pass the finished text, since an omitted `detail` makes
      // the error's text empty.
      default: return std::string(detail);
    }
  };
  return TagEditError(kind, text());
}

}  // namespace vexa::a11y

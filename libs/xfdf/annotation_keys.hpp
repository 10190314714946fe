// The entries an imported comment may carry, whichever file it came from.
// A comment read from XFDF or FDF keeps only the annotation entries listed
// here and the program's private entries (keys beginning "SV") whose values
// are plain data; everything else goes, above all actions (/A, /AA) and so
// every script, and entries whose references would point into the file the
// comment came from (/Popup, /IRT, /OC, /StructParent): the importers link
// popups and replies themselves once the comment is placed.
#pragma once

#include <string_view>

#include "cos/object.hpp"

namespace vexa::xfdf {

// Whether the key is one of the standard annotation entries an imported
// comment keeps.
bool is_importable_annotation_key(std::string_view key);

// Whether the key names a private entry: "SV" followed by at least one
// more byte.
bool is_private_annotation_key(std::string_view key);

// Removes every entry that is neither an importable annotation key nor a
// private entry whose value is plain (is_plain_value at depth 0); the
// entries kept stay in their order.
void keep_importable_entries(cos::Dictionary& annotation);

}  // namespace vexa::xfdf

// The entries an imported comment may carry, whichever file it came from:
// one list for the XFDF and the FDF import, the FDF reader's list of the
// entries that describe a comment (fdf_records.hpp). Everything else goes
// when a comment is placed: actions (/A, /AA) and so every script,
// appearance streams and attached data (the program draws the comment
// anew), and entries that would point into the file the comment came from
// (/Popup, /IRT, /Parent, /OC, /StructParent); the importers link popups and
// replies themselves once the comment is placed. The program's private
// entries (keys beginning "SV") stay when their values are plain data.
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

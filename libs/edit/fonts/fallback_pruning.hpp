// Removing the program's own Type 3 fallback fonts that no content drawing
// with a page's resources names any more, the last step of every text edit.
#pragma once

#include <cstddef>
#include <expected>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit {

// Most distinct XObjects the pruning looks through before it gives up.
inline constexpr std::size_t kMaxPruneXObjects = 4096;

// Removes from the page's Font resources every fallback font (SVLatin,
// SVHebrew, SVJapanese) that no "Tf" of the page's content, of its forms
// that draw with the page's resources, or of its other Type 3 fonts' glyph
// procedures names. A "Tf" of the page's content that nothing drawn after
// it reads (no text shown, no form drawn before another "Tf" or the "Q"
// that ends it) is no use: it goes with its font, and so does a text object
// left empty by that. Anything that keeps it from reading all that content
// leaves the page unchanged and is no error; the one error is a page object
// that cannot take the tidied resources, and then nothing is written.
std::expected<void, Error> prune_fallback_fonts(cos::Document& document, std::size_t page);

// The same for the page `entry` describes, as page_entry read it: the
// tidied resources are written to the object the entry names.
std::expected<void, Error> prune_fallback_fonts(cos::Document& document, const pages::PageEntry& entry);

// Sets the page object's Resources to the given dictionary (direct).
std::expected<void, Error> set_page_resources(cos::Document& document, cos::ObjectId page,
                                              cos::Dictionary resources);

}  // namespace vexa::edit

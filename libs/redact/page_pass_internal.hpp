// Helpers of the page pass shared by its content and annotation halves.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "cos/document.hpp"
#include "cos/error.hpp"
#include "redact/content/objects.hpp"

namespace vexa::redact {

// Stores the page with the given /Contents and /Resources (a direct
// dictionary), without its /Thumb.
std::expected<void, cos::Error> set_page_contents(cos::Document& document, cos::ObjectId page,
                                                  cos::Array contents, const cos::Dictionary& resources);
// Takes the /Thumb off a redacted page whose content did not change.
std::expected<void, cos::Error> drop_thumbnail(cos::Document& document, cos::ObjectId page);
// The pop-up an annotation names, when /Popup refers to a Popup annotation.
std::optional<cos::ObjectId> popup_target(const cos::Document& document, const cos::Dictionary& annotation);
// Stores `annots` as the page's own /Annots, or removes the key when empty.
std::expected<void, cos::Error> store_page_annots(cos::Document& document, cos::ObjectId page,
                                                  cos::Array annots);

}  // namespace vexa::redact

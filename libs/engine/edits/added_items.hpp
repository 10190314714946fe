// The edits of added text boxes and pictures that need more than one call
// of the edit layer: storing the picture first, choosing where a picture
// goes when no rectangle is given, and reusing an image XObject when the
// same picture is pasted again.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "create/extract/image_export.hpp"
#include "edit/added/added_items.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"

namespace vexa::engine {

// The rectangle of a picture of natural size (w, h) centred on a displayed
// page of (pw, ph), scaled down to 80 % of the page when larger.
Rect centred_picture_rect(double pw, double ph, double w, double h);

// The first image XObject of the document's added image items that holds
// exactly these picture bytes, each XObject examined once.
std::optional<cos::ObjectId> find_same_added_image(const cos::Document& document, cos::BytesView picture);
// The first image XObject of page `page`'s own resources that holds exactly
// these picture bytes, each XObject examined once.
std::optional<cos::ObjectId> find_same_page_image(const cos::Document& document, std::uint64_t page,
                                                  cos::BytesView picture);

std::expected<void, Error> add_added_image(cos::Document& document, const EditOp::AddImage& op);
std::expected<void, Error> replace_added_image(cos::Document& document, const EditOp::ReplaceAddedImage& op);
std::expected<void, Error> paste_added_item(cos::Document& document, const EditOp::Paste& op);

// The added items of 0-based `page` as added_listing() lists them for that
// page, read from the object model for that page alone (none without a
// model or such a page): what a tool answers about the page it just
// changed costs that page, not a listing of the document.
std::vector<edit::AddedItem> page_added_items(const OpenDocument& document, std::uint64_t page);

// The file bytes of added item `index` of the page (counting text and image
// items alike), or "item {} on page {} is not an added image".
std::expected<create::extract::ImageFile, std::string> added_image_bytes(OpenDocument& document,
                                                                         std::uint64_t page,
                                                                         std::uint64_t index);

}  // namespace vexa::engine

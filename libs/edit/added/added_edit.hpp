// Adding, replacing, updating and deleting added items.
//
// Each operation changes the document in place only when it succeeds: the
// work is done on a copy that replaces the document at the end.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "edit/added/added_items.hpp"
#include "edit/error.hpp"

namespace vexa::edit {

namespace msg {
inline constexpr std::string_view kInvalidPosition = "invalid position";
inline constexpr std::string_view kImageTooSmall = "the image is too small";
inline constexpr std::string_view kTypeSomeText = "type some text first";
inline constexpr std::string_view kFontSizeRange = "the font size must be between 1 and 500 points";
inline constexpr std::string_view kTextBoxTooNarrow = "the text box is too narrow";
inline constexpr std::string_view kCouldNotAdd = "could not add the content";
inline constexpr std::string_view kItemKindChange = "an item can't change between text and image";
std::string char_spacing_range(double limit);
std::string undrawable_char(char32_t c);
}  // namespace msg

// Limits of an added item's request.
inline constexpr double kMinAddedFontSize = 1;
inline constexpr double kMaxAddedFontSize = 500;
inline constexpr double kMaxAddedCharSpacing = 500;
inline constexpr double kMinAddedExtent = 1;
// Rectangle coordinates beyond this magnitude could no longer be located.
inline constexpr double kMaxAddedCoordinate = 1e9;

// Adds the request (its page and id are ignored) on top of the 0-based page,
// or, with `replace`, stores it in place of the item whose stream has that
// id. Returns the id of the item's stream. An image request must name an
// image XObject already in the document.
std::expected<cos::ObjectId, Error> add_item(cos::Document& document, std::size_t page_index,
                                             const AddedItem& request, std::optional<cos::ObjectId> replace);

// Adds the request on top of the page and returns its 0-based index there.
std::expected<std::size_t, Error> add_item_indexed(cos::Document& document, std::size_t page_index,
                                                   const AddedItem& request);

// Replaces item `index` of the page with the request, keeping its stream and
// its place in the page's stacking order.
std::expected<void, Error> update_added_item(cos::Document& document, std::size_t page_index,
                                             std::size_t index, const AddedItem& request);

// Takes item `index` off the page.
std::expected<void, Error> delete_added_item(cos::Document& document, std::size_t page_index,
                                             std::size_t index);

// The first character of the text that added text can't draw (with the
// font program when given), or none.
std::optional<char32_t> first_undrawable_char(std::string_view text, const cos::Bytes* font_program);

// The shaped-text font names ("SVAr...") the stream's content uses, in order
// of appearance, repeats included.
std::vector<std::string> shaped_font_names(const cos::Document& document, cos::ObjectId stream);

}  // namespace vexa::edit

// Drawing a field's widgets anew after an authoring change (a new field,
// changed properties, a new image, moved or copied widgets), so that every
// viewer shows the change without drawing the field itself; showing a
// picture in a push button or image field; and the check style a field
// shows.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/appearance/font.hpp"
#include "forms/author/changes.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms::author {

// Draws the normal appearance of the first field of the name: every
// widget, or only the one at `widget` in its widget list (past the end:
// none). Check boxes and radio buttons get their on and Off states, push
// buttons their face, signature fields their box, text and choice fields
// their value under its native format. A widget whose value holds a
// character the standard fonts cannot draw is marked (/SVUndrawn) and
// viewers are asked to redraw the form.
std::expected<void, FormError> redraw_field(cos::Document& document, std::string_view name,
                                            std::optional<std::uint64_t> widget = std::nullopt);

// The same for a field the caller has read from the document as it is now.
std::expected<void, FormError> redraw_widgets(cos::Document& document, const Field& field,
                                              std::optional<std::uint64_t> widget = std::nullopt);
// The same with the form's fonts as the caller read them from `document`
// (a redraw never changes them), so that a caller drawing many fields reads
// and prepares each font once.
std::expected<void, FormError> redraw_widgets(cos::Document& document, appearance::DrFonts& fonts,
                                              const Field& field,
                                              std::optional<std::uint64_t> widget = std::nullopt);

// Shows the image XObject in every widget of the push button (or image
// field) of the name, scaled uniformly into each face and centred: a form
// XObject of the image's pixel size (0 counts as 1) becomes the widgets'
// MK /I icon, the layout icon-only unless MK gives one, and the field is
// redrawn.
std::expected<void, FormError> set_field_image(cos::Document& document, std::string_view name,
                                               cos::ObjectId image, std::uint64_t pixel_width,
                                               std::uint64_t pixel_height);

}  // namespace vexa::forms::author

namespace vexa::forms {

// The mark the field's first widget shows when on (its MK /CA character);
// Circle for a radio button and Check otherwise when it names none.
author::CheckStyle field_check_style(const cos::Document& document, const Field& field);

}  // namespace vexa::forms

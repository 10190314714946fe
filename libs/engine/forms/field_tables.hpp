// Tables of text fields: the planned grid of named cells over an area of
// the displayed page, its names checked against each other and the form,
// its cells turned into rectangles of the page, as one edit that adds
// every field.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "engine/edit_op.hpp"
#include "forms/author/field_table.hpp"
#include "forms/fields/model.hpp"
#include "render/document.hpp"

namespace vexa::engine::forms {

// The undo label of the edit that adds a table.
inline constexpr std::string_view kAddFieldTableLabel = "Add text field table";

// The edit that adds the table of `spec` (its area in points from the
// top-left corner of the displayed page `page`, whose box, displayed size
// and rotation `geometry` gives) beside the form's `fields`: a batch of
// one AddField per cell, in cell order, each a text field named after its
// cell. Changes nothing; refuses a table whose layout fails, whose cell
// names hold a period, repeat or are taken by the form (a field's name or
// a parent of one), or whose cells on the page are not finite or are
// under 4 points either way, names checked before geometry.
std::expected<EditOp, vexa::forms::FieldTableError> add_field_table(
    const vexa::forms::author::FieldTableSpec& spec, std::uint64_t page, const render::PageInfo& geometry,
    std::span<const vexa::forms::Field> fields);

}  // namespace vexa::engine::forms

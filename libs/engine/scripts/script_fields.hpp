// Form fields as a JavaScript run sees them, and the comparison that turns
// the fields a run left into the changes the form applies.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cos/document.hpp"
#include "forms/fields/model.hpp"
#include "forms/fill/script_host.hpp"
#include "js/records.hpp"

namespace vexa::engine::scripts {

// The field as a run sees it: name, values, defaults, character limit,
// flags, kind in the script's numbering and the display value given.
// Check boxes and radio buttons list one (state, state) item per widget
// with an on state; other kinds list their options.
js::FieldSnapshot field_snapshot(const vexa::forms::Field& field, std::uint32_t display);

// The display of a field, from its first widget's /F: Hidden gives 1
// (hidden), else NoView 3 (printed, not shown), else Print 0 (visible),
// else 2 (shown, not printed). A missing /F, or one that is no integer,
// counts as Print; a field without widgets is visible.
std::uint32_t field_display(const cos::Document& model, std::span<const vexa::forms::Widget> widgets);

// The changes from the snapshots before a run to those after it, in the
// order of `after`: values that differ, a display that differs, and the
// read-only and required flags that differ. Fields the run cannot have
// known (not in `before`) are passed over; of two snapshots of one name
// the first counts.
std::vector<vexa::forms::FieldChange> field_changes(std::span<const js::FieldSnapshot> before,
                                                    std::span<const js::FieldSnapshot> after);

}  // namespace vexa::engine::scripts

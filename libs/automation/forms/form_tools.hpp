// The form tools that read a document's fields and change the order in
// which a form is worked through: each a thin layer over the form model
// and the common edit path.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::form_tools {

// {"count", "fields"}: every field of the document's form in form order.
JsonAnswer form_fields(engine::Session& session, const nlohmann::json& args);

// Sets the tab order of `pages` (every page by default) to `order`, or
// moves `field` one place `move` (earlier or later); answers `page_tabs` and
// `tab_order` after any change, added to the edit's answer.
JsonAnswer form_tab_order(engine::Session& session, const nlohmann::json& args);

// Reports the calculation order with its issues; with one of `order`,
// `field` and `move`, or `fix`, changes it first.
JsonAnswer form_calculation_order(engine::Session& session, const nlohmann::json& args);

// Sets the `values` (field name → value), in name order, as one undo step;
// answers the edit's answer with `filled` and a warning for each text
// field whose box cannot show its whole value.
JsonAnswer form_fill(engine::Session& session, const nlohmann::json& args);

// Deletes `field` with all its widgets, or with `widget` (from 1) only that
// widget, as one undo step.
JsonAnswer form_delete_field(engine::Session& session, const nlohmann::json& args);

// Sets the named `fields` (every field when absent) back to their defaults.
JsonAnswer form_reset(engine::Session& session, const nlohmann::json& args);

// Shows the picture file at `path` in the button or image field `field`,
// scaled to fit each widget and centred; answers the edit's answer.
JsonAnswer form_set_image(engine::Session& session, const nlohmann::json& args);
// Adds a field of `type` with one widget at `rect` (tool coordinates) on
// `page`; answers the edit's answer with `field`, the new field's name.
JsonAnswer form_add_field(engine::Session& session, const nlohmann::json& args);

// Adds a table of text fields over `rect` on `page` as one undo step:
// `rows` rows of `columns` columns (or as many as `names` or `widths`
// list); answers the edit's answer with `fields`, the names added.
JsonAnswer form_add_field_table(engine::Session& session, const nlohmann::json& args);

// Makes the XFA form an ordinary PDF form, as one undo step: its pages as
// laid out and its fields with their values stay, the XFA goes; answers the
// edit's answer, whose warnings tell what was lost.
JsonAnswer xfa_to_static(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::form_tools

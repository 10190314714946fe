// The tool that changes the properties of one form field or of a list of
// fields: its arguments checked and turned into one change record per
// field, applied as one undoable step.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <vector>

#include "automation/handler.hpp"
#include "automation/tool_error.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"

namespace vexa::automation::form_tools {

// The most fields one call changes.
inline constexpr std::size_t kMaxPropsFields = 1000;
// The most partial names a new field name has.
inline constexpr std::size_t kMaxNameParts = 32;

// What form_set_props is to apply: one change per field, in the order the
// fields were given (every record the same for a list), and whether they
// came as the list `fields`.
struct FieldPropsRequest {
  std::vector<engine::EditOp::SetFieldProperties> changes;
  bool list = false;
};

// Checks the arguments of form_set_props and converts them, before anything
// is changed: the shape of `field` or `fields`, then for each field the
// document, the field itself and every property argument, each refusal with
// its own message.
std::expected<FieldPropsRequest, ToolError> field_props_request(engine::Session& session,
                                                                const nlohmann::json& args);

// Applies the request of field_props_request as one edit ("Change field
// properties") and answers the edit's answer with `field` (its name after
// the change) and, after a rename, `formulas_updated` (the other fields
// whose calculation the rename rewrote); or with `fields` for a list.
JsonAnswer form_set_props(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::form_tools

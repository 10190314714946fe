/*
 * Packs the `comments` and `fields` switches into a single Flatten edit and hands it to
 * apply_edit_tool together with the arguments that name the document.
 */
#include "automation/editing/flatten_tools.hpp"

#include "automation/arguments.hpp"
#include "automation/editing/edit_apply.hpp"
#include "engine/edit_op.hpp"

namespace vexa::automation::flatten_tools {

using nlohmann::json;

JsonAnswer doc_flatten(engine::Session& session, const json& args) {
  auto comments = args::opt_bool(args, "comments");
  if (!comments) return std::unexpected(comments.error());
  auto fields = args::opt_bool(args, "fields");
  if (!fields) return std::unexpected(fields.error());
  // An absent switch counts as true, so {"comments": false} flattens the fields alone.
  const bool flatten_comments = comments->value_or(true);
  const bool flatten_fields = fields->value_or(true);
  if (!flatten_comments && !flatten_fields) return std::unexpected(ToolError::invalid("nothing to flatten"));
  return documents::apply_edit_tool(session, args, engine::EditOp::Flatten{flatten_comments, flatten_fields});
}

}  // namespace vexa::automation::flatten_tools

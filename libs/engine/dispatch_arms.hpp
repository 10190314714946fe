// What the edit dispatcher's families share: each family of edit kinds
// (pages, document data, comments, marks, text, images, added items, forms,
// tags, redaction) has its arms in a source of its own and answers nothing
// for a kind of another family, and the wrappers that turn a lower module's
// error into the session's error.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "annot/error.hpp"
#include "cos/document.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "forms/fields/model.hpp"
#include "measure/error.hpp"
#include "organize/error.hpp"
#include "organize/outline/outline.hpp"

namespace vexa::annot {
struct EditStamp;
}

namespace vexa::forms {
class ScriptHost;
}

namespace vexa::engine::dispatching {

// One family's answer: none when the operation is of another family.
using FamilyOutcome = std::optional<std::expected<void, Error>>;

// Visits the operation with one family's arms; a kind without an arm there
// is answered with none.
template <class Arms>
FamilyOutcome visit_family(const EditOp& op, const Arms& arms) {
  return std::visit(
      [&](const auto& o) -> FamilyOutcome {
        if constexpr (std::is_invocable_v<const Arms&, decltype(o)>) {
          return arms(o);
        } else {
          return std::nullopt;
        }
      },
      op.kind);
}

// The families, each in dispatch_<family>.cpp.
FamilyOutcome page_edit(cos::Document& model, const EditOp& op, EditContext& context);
FamilyOutcome document_edit(cos::Document& model, const EditOp& op, EditContext& context);
FamilyOutcome comment_edit(cos::Document& model, const EditOp& op, EditContext& context);
FamilyOutcome mark_edit(cos::Document& model, const EditOp& op, EditContext& context);
FamilyOutcome text_edit(cos::Document& model, const EditOp& op, EditContext& context);
FamilyOutcome image_edit(cos::Document& model, const EditOp& op, EditContext& context);
FamilyOutcome added_item_edit(cos::Document& model, const EditOp& op, EditContext& context);
FamilyOutcome form_edit(cos::Document& model, const EditOp& op, EditContext& context);
FamilyOutcome tag_edit(cos::Document& model, const EditOp& op, EditContext& context);
FamilyOutcome redaction_edit(cos::Document& model, const EditOp& op, EditContext& context);

inline Error organize_error(const organize::Error& error) {
  return Error::wrapped(Error::Kind::Organize, error.fmt());
}

template <class T>
std::expected<void, Error> organized(std::expected<T, organize::Error> result) {
  if (!result) return std::unexpected(organize_error(result.error()));
  return {};
}

template <class T>
std::expected<void, Error> outlined(std::expected<T, organize::outline::Error> result) {
  if (!result) return std::unexpected(Error::wrapped(Error::Kind::Outline, result.error().fmt()));
  return {};
}

template <class T>
std::expected<void, Error> annotated(std::expected<T, annot::Error> result) {
  if (!result) return std::unexpected(Error::wrapped(Error::Kind::Annot, result.error().fmt()));
  return {};
}

template <class T>
std::expected<void, Error> measured(std::expected<T, measure::Error> result) {
  if (!result)
    return std::unexpected(Error::wrapped(Error::Kind::Measure, measure::error_to_string(result.error())));
  return {};
}

template <class T>
std::expected<void, Error> formed(std::expected<T, vexa::forms::FormError> result) {
  if (!result) return std::unexpected(Error::wrapped(Error::Kind::Forms, result.error().fmt()));
  return {};
}

// The host through which filling runs the custom field scripts: the
// engine's JavaScript host over the form's script facts when the context
// carries them (JavaScript is on), else the form layer's host that runs
// nothing, which is stateless and so shared.
vexa::forms::ScriptHost& script_host(EditContext& context);

// A fresh stamp for one call of a comment operation.
annot::EditStamp fresh_stamp(EditContext& context);

// The form the edit found, while the model is still in the state it was
// read for; null once the model changed (the form is read again then).
const vexa::forms::Form* found_form(const cos::Document& model, const EditContext& context);

// Fills several fields with one reading of the form and one recalculation
// after the last of them; on an XFA form a date typed exactly in a later
// pattern of a field's date picture is set as its first pattern writes it.
std::expected<void, Error> fill_fields(cos::Document& model,
                                       std::vector<std::pair<std::string, vexa::forms::FieldValue>> entries,
                                       EditContext& context);

}  // namespace vexa::engine::dispatching

/*
 * Looks up a form XObject by name in a resource dictionary and gathers its decoded content,
 * placement matrix, resources, stream and object id. Lookup failures and recursion return nullopt
 * quietly, while a reached limit also sets `budget.skipped`. The budget is shared by successive
 * calls, so each form read leaves less for later ones.
 */
#include "edit/form_xobject.hpp"

#include <algorithm>
#include <limits>

#include "cos/stream_data.hpp"

namespace vexa::edit {

std::optional<FormContent> read_form_xobject(const cos::Document& document, const cos::Dictionary& resources,
                                             std::string_view name, const content::Matrix& ctm,
                                             std::span<const cos::ObjectId> stack, ContentBudget& budget) {
  const cos::Object* xobjects_value = resources.get("XObject");
  if (xobjects_value == nullptr) return std::nullopt;
  const std::optional<cos::Dictionary> xobjects = document.resolve_dictionary(*xobjects_value);
  if (!xobjects) return std::nullopt;
  const cos::Object* entry = xobjects->get(name);
  if (entry == nullptr) return std::nullopt;
  const std::optional<cos::ObjectId> id = entry->as_reference();
  // The id is what recursion is detected by, so a direct object is refused. With A and B on the
  // stack, a B that names A gets nullopt here, which ends the cycle.
  if (!id || std::find(stack.begin(), stack.end(), *id) != stack.end()) return std::nullopt;
  const cos::ObjectPtr value = document.resolve(*entry);
  const cos::Stream* stream = value->as_stream();
  if (stream == nullptr) return std::nullopt;
  const cos::Object* subtype = stream->dict.get("Subtype");
  if (subtype == nullptr || !document.resolve(*subtype)->is_name("Form")) return std::nullopt;

  // A limit reached skips this form and records that content was skipped;
  // a later form within the limits is still read.
  if (stack.size() >= kMaxFormDepth || budget.forms_entered >= kMaxFormsEntered ||
      budget.bytes.remaining == 0) {
    // Reached only once the entry is known to be a form, so images and unknown names don't set the
    // flag.
    budget.skipped = true;
    return std::nullopt;
  }

  FormContent form;
  auto decoded = cos::stream_bytes(budget.bytes, *stream, cos::kNoCap, &cos::Stream::decode_budgeted);
  if (decoded) {
    form.data = std::move(*decoded);
  } else if (budget.bytes.remaining == 0) {
    // Only a failure that used up the bytes counts as a limit. With bytes left, a failed decode
    // goes on and the form is returned with empty data.
    budget.skipped = true;
    return std::nullopt;
  }
  // Forms turned away above are not counted, but one whose data failed to decode is.
  if (budget.forms_entered < std::numeric_limits<std::uint64_t>::max()) ++budget.forms_entered;

  std::optional<content::Matrix> form_matrix;
  if (const cos::Object* matrix = stream->dict.get("Matrix")) {
    form_matrix = array_matrix(document, *document.resolve(*matrix));
  }
  form.matrix = apply_form_matrix(form_matrix, ctm);
  if (const cos::Object* own = stream->dict.get("Resources"))
    form.resources = document.resolve_dictionary(*own);
  form.stream = *stream;
  form.id = *id;
  return form;
}

}  // namespace vexa::edit

/*
 * Answers read-only questions about a form by pairing the open document's object model with the
 * form read from it. The functions that take an OpenDocument return an empty result before asking
 * for the form when there is no object model. The single and the batch fit check share one helper,
 * so they judge a field alike, while field_som goes back to the field's stored dictionary and
 * compares it with the form model.
 */
#include "engine/forms/form_review.hpp"

#include "forms/fields/field_names.hpp"

namespace vexa::engine::review {

vexa::forms::calc_order::Report calculation_order(const OpenDocument& document) {
  if (!document.object_model) return {};
  return vexa::forms::calc_order::analyse(*document.object_model, document.form()->fields);
}

}  // namespace vexa::engine::review

namespace vexa::engine::forms {

namespace {

// The first widget of a text field that cannot show its value.
std::optional<FitProblem> field_overflow(vexa::forms::appearance::DrFonts& fonts, const vexa::forms::Field& field) {
  if (field.kind != vexa::forms::FieldKind::Text) return std::nullopt;
  for (const vexa::forms::Widget& widget : field.widgets) {
    if (auto error = vexa::forms::appearance::text_field_fit(fonts, field, widget)) {
      return FitProblem{widget.page, *error};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<FitProblem> text_overflow(const OpenDocument& document, std::string_view name) {
  if (!document.object_model) return std::nullopt;
  // Holding the shared pointer in a local keeps the form alive while the loop refers to its
  // fields.
  const std::shared_ptr<const vexa::forms::Form> form = document.form();
  for (const vexa::forms::Field& field : form->fields) {
    if (field.name == name) {
      // The fonts are set up only once a name matches. The return ends the search there, so a
      // later field of the same name is not checked even when this one fits.
      vexa::forms::appearance::DrFonts fonts(*document.object_model);
      return field_overflow(fonts, field);
    }
  }
  return std::nullopt;
}

std::vector<std::optional<FitProblem>> text_overflows(const OpenDocument& document,
                                                      std::span<const std::string> names) {
  // Slot i answers names[i]. With names a, x, a and a form holding only a, slots 0 and 2 get the
  // same answer and slot 1 stays empty.
  std::vector<std::optional<FitProblem>> problems(names.size());
  if (!document.object_model) return problems;
  const std::shared_ptr<const vexa::forms::Form> form = document.form();
  // The first field of each name checked, found without indexing the
  // names of the rest of the form.
  const vexa::forms::NamePositions first = vexa::forms::name_positions(*form, names);
  if (first.empty()) return problems;
  // The form's fonts, read once for the pass: checking changes nothing.
  vexa::forms::appearance::DrFonts fonts(*document.object_model);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (auto found = first.find(names[i]); found != first.end())
      problems[i] = field_overflow(fonts, form->fields[found->second.front()]);
  }
  return problems;
}

std::optional<std::string> field_som(const cos::Document& document, const vexa::forms::Field& field) {
  const cos::ObjectPtr object = document.get_object(field.object.num, field.object.generation);
  const cos::Dictionary* dict = object->as_dictionary();
  if (const cos::Stream* stream = object->as_stream(); !dict && stream) dict = &stream->dict;
  if (!dict) return std::nullopt;
  const auto text_entry = [&](std::string_view key) -> std::optional<std::string> {
    const cos::Object* entry = dict->get(key);
    if (!entry) return std::nullopt;
    const cos::ObjectPtr resolved = document.resolve(*entry);
    const cos::StringValue* text = resolved->as_string();
    if (!text) return std::nullopt;
    return cos::decode_text_string(text->bytes);
  };
  const std::string stored = text_entry("V").value_or("");
  // Only the first value is compared, so a difference in later values of a multiple selection goes
  // unnoticed.
  const std::string_view model =
      field.values.empty() ? std::string_view() : std::string_view(field.values.front());
  // With "10" stored and "12" in the model the path is looked up; a /V that is not a string reads
  // as empty, so it differs from any non-empty model value.
  if (stored == model) return std::nullopt;
  return text_entry("SVSom");
}

}  // namespace vexa::engine::forms

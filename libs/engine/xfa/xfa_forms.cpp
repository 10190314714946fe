#include "engine/xfa/xfa_forms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "cos/utf8.hpp"
#include "engine/xfa/xfa_field_values.hpp"
#include "forms/author/redraw.hpp"
#include "forms/fields/read.hpp"
#include "xfa/data/values/binding.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/removal.hpp"
#include "xfa/model/som.hpp"

namespace vexa::engine::forms {

std::string msg::values_differ(std::uint64_t fields) {
  return fmt::format(
      "{} field(s) held a value other than the form's XFA data (data VEXA could not read into them); the "
      "data's version is gone",
      fields);
}

namespace {

using vexa::forms::FieldKind;
namespace data = vexa::xfa::data;

std::string joined(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& value : values) {
    if (!out.empty()) out += '\n';
    out += value;
  }
  return out;
}

bool blank(std::string_view text) { return cos::trim_white_space(text).empty(); }

}  // namespace

// The state of a radio group that a data option selects: the state of the
// widget whose on value (SVOn) it is, else the state the form model finds
// for it, else the option itself.
std::string radio_state(const cos::Document& model, const vexa::forms::Field& field,
                        const std::string& option) {
  for (const vexa::forms::Widget& widget : field.widgets) {
    if (!widget.on_state) continue;
    const cos::ObjectPtr object = model.get_object(widget.object.num, widget.object.generation);
    const cos::Dictionary* dict = object->as_dictionary();
    if (dict == nullptr) continue;
    if (xfa::dict_text(model, *dict, "SVOn") == option) return *widget.on_state;
  }
  if (const auto state = field.state_for_value(option)) return std::string(*state);
  return option;
}

namespace {

// The number of fields whose present value is not the one the XFA data
// gives them.
std::uint64_t fields_off_data(const cos::Document& model, const vexa::forms::Form& form) {
  const std::vector<FieldValueRecord> slots = field_values(form);
  const std::vector<data::BoundValue> bound = data::apply_to_form(model, nullptr, slots);
  std::uint64_t differing = 0;
  // Bound values come in slot order, only for the slots that found data.
  std::size_t next = 0;
  for (const data::BoundValue& value : bound) {
    while (next < form.fields.size() && form.fields[next].name != value.name) ++next;
    if (next == form.fields.size()) break;
    const vexa::forms::Field& field = form.fields[next++];
    const std::optional<std::string> present =
        field.values.empty() ? std::nullopt : std::optional<std::string>(joined(field.values));
    if (const auto* text = std::get_if<data::DataValue::Text>(&value.value.value)) {
      if (field.kind == FieldKind::Text) {
        if (present.value_or("") != text->text && !blank(text->text)) ++differing;
      } else {
        const bool data_has = !blank(text->text);
        if (present.has_value() != data_has || (data_has && *present != text->text)) ++differing;
      }
    } else if (const auto* check = std::get_if<data::DataValue::Check>(&value.value.value)) {
      if (present.has_value() != check->on) ++differing;
    } else if (const auto* choice = std::get_if<data::DataValue::Choice>(&value.value.value)) {
      const std::optional<std::string> wanted =
          choice->option ? std::optional<std::string>(radio_state(model, field, *choice->option))
                         : std::nullopt;
      const std::optional<std::string> state =
          field.values.empty() ? std::nullopt : std::optional<std::string>(field.values.front());
      if (wanted != state) ++differing;
    }
  }
  return differing;
}

void push_unique(std::vector<std::string>& list, std::string text) {
  if (std::ranges::find(list, text) == list.end()) list.push_back(std::move(text));
}

}  // namespace

std::optional<std::string> field_som(const cos::Document& model, cos::ObjectId field) {
  const cos::ObjectPtr object = model.get_object(field.number, field.generation);
  if (const cos::Dictionary* dict = object->as_dictionary()) return xfa::dict_text(model, *dict, "SVSom");
  if (const cos::Stream* stream = object->as_stream()) return xfa::dict_text(model, stream->dict, "SVSom");
  return std::nullopt;
}

std::expected<vexa::forms::Form, std::string> refresh_after_layout(cos::Document& model) {
  // Drawn from one reading of the form: a redraw changes appearances only,
  // never the field tree, so the fields read stay valid.
  vexa::forms::Form form = vexa::forms::read_form(model);
  // One reading of the form's fonts, for the same reason.
  vexa::forms::appearance::DrFonts fonts(model);
  for (const vexa::forms::Field& field : form.fields) {
    if (field.kind == FieldKind::Signature) {
      const cos::ObjectPtr object = model.get_object(field.object.num, field.object.generation);
      const cos::Dictionary* dict = object->as_dictionary();
      if (dict != nullptr && dict->contains("V")) continue;
    }
    if (auto drawn = vexa::forms::author::redraw_widgets(model, fonts, field); !drawn)
      return std::unexpected(fmt::format("{}: {}", field.name, drawn.error().fmt()));
  }
  return form;
}

std::expected<void, Error> drop_xfa(cos::Document& model, EditContext& context) {
  const std::uint64_t differing = fields_off_data(model, vexa::forms::read_form(model));
  auto removal = xfa::remove_xfa(model);
  if (!removal) return std::unexpected(Error::write_failed(removal.error().fmt()));
  for (const std::string& notice : xfa::removal_notices(*removal))
    context.warnings.push_back(fmt::format("{}{}", msg::kRemovedPrefix, notice));
  if (differing > 0)
    context.warnings.push_back(fmt::format("{}{}", msg::kRemovedPrefix, msg::values_differ(differing)));
  return {};
}

std::expected<void, Error> convert_xfa_to_static(cos::Document& model, EditContext& context) {
  const std::optional<xfa::XfaPresence> flags = xfa::has_xfa(model);
  if (!flags) return std::unexpected(Error::failed(std::string(msg::kNotXfa)));
  const bool static_form = !flags->needs_rendering && flags->has_fields;
  if (!flags->has_layout && !static_form) {
    // The form has not been laid out in this document yet: its pages are
    // made now, so that what is kept is what a viewer of the XFA shows.
    auto laid_out = xfa::layout_form(model);
    if (!laid_out)
      return std::unexpected(Error::failed(fmt::format("{}: {}", msg::kNotLaidOut, laid_out.error().fmt())));
    if (auto drawn = refresh_after_layout(model); !drawn)
      return std::unexpected(Error::failed(fmt::format("{}: {}", msg::kNotLaidOut, drawn.error())));
    // The page writer's own notices are kept in the layout record and come
    // back among the removal's notices.
    const std::optional<xfa::LayoutSummary> record = xfa::layout_record(model);
    for (std::string& notice : laid_out->notices) {
      if (record && std::ranges::find(record->warnings, notice) != record->warnings.end()) continue;
      push_unique(context.warnings, std::move(notice));
    }
  }
  return drop_xfa(model, context);
}

TextRelayout relayout_xfa_text(cos::Document& model, const xfa::Template* form,
                               const vexa::forms::Form& fields) {
  if (!xfa::layout_record(model)) return {TextRelayout::NothingDone{}};
  std::optional<xfa::Template> read;
  for (const vexa::forms::Field& field : fields.fields) {
    if (field.kind != FieldKind::Text || (field.flags & kMultiLineFlag) == 0) continue;
    const std::optional<std::string> path = field_som(model, field.object.id());
    if (!path) continue;
    if (form == nullptr) {
      auto parsed = xfa::read_template(model);
      if (!parsed) return {TextRelayout::Failed{parsed.error().fmt()}};
      read = std::move(*parsed);
      form = &*read;
    }
    const xfa::Field* node = xfa::som::resolve_first(form->root, *path);
    // A field with a height of its own keeps its size whatever its text.
    if (node == nullptr || node->ui != xfa::UiKind::TextEdit || !node->multi_line || node->common.h) continue;
    auto summary = xfa::relayout(model, *form);
    if (!summary) return {TextRelayout::Failed{summary.error().fmt()}};
    if (auto drawn = refresh_after_layout(model); !drawn) return {TextRelayout::Failed{drawn.error()}};
    return {TextRelayout::LaidOut{std::move(summary->warnings)}};
  }
  return {TextRelayout::NothingDone{}};
}

}  // namespace vexa::engine::forms

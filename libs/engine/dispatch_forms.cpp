// The edits of forms: tab and calculation order, filling, scripts, adding
// and deleting fields, their properties, and flattening.
#include "engine/dispatch_arms.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "annot/flatten.hpp"
#include "create/image_pdf.hpp"
#include "engine/forms/form_data.hpp"
#include "engine/forms/form_script_host.hpp"
#include "engine/scripts/script_batch.hpp"
#include "engine/scripts/script_messages.hpp"
#include "engine/xfa/xfa_field_values.hpp"
#include "engine/xfa/xfa_forms.hpp"
#include "forms/appearance/missing.hpp"
#include "forms/author/create.hpp"
#include "forms/author/delete.hpp"
#include "forms/author/properties.hpp"
#include "forms/author/redraw.hpp"
#include "forms/author/widgets.hpp"
#include "forms/fields/read.hpp"
#include "forms/fields/values.hpp"
#include "forms/fill/actions.hpp"
#include "forms/fill/calc_order.hpp"
#include "forms/fill/javascript.hpp"
#include "forms/fill/recalc.hpp"
#include "forms/fill/refresh.hpp"
#include "forms/fill/script_host.hpp"
#include "forms/messages.hpp"
#include "forms/writers.hpp"
#include "pages/page_tree.hpp"
#include "xfa/data/values/field_values.hpp"
#include "xfa/messages.hpp"
#include "xfa/model/packets.hpp"

namespace vexa::engine::dispatching {

namespace {

// Runs the form's calculations again after a change to its scripts or its
// calculation order.
std::expected<void, Error> recalculate_after_script_change(cos::Document& model, EditContext& context) {
  return formed(vexa::forms::recalculate(model, script_host(context)));
}

// Applies the field changes a JavaScript run left, then recalculates. The
// changed values are stored as they are; a field with a custom format
// script is drawn again through the host, so that it shows the value as
// its script formats it.
std::expected<void, Error> apply_script_changes(cos::Document& model, const EditOp::ApplyScriptChanges& o,
                                                EditContext& context) {
  vexa::forms::ScriptHost& host = script_host(context);
  if (auto applied = formed(vexa::forms::apply_changes_and_recalculate(model, o.changes, host)); !applied) {
    return applied;
  }
  if (!context.form_facts) return {};
  const vexa::forms::Form form = vexa::forms::read_form(model);
  std::unordered_map<std::string_view, const vexa::forms::Field*> first_of;
  for (const vexa::forms::Field& field : form.fields) first_of.try_emplace(field.name, &field);
  for (const vexa::forms::FieldChange& change : o.changes) {
    const auto found = change.value ? first_of.find(change.name) : first_of.end();
    if (found == first_of.end() || !found->second->scripts.format) continue;
    const vexa::forms::Field& field = *found->second;
    if (auto drawn = formed(vexa::forms::refresh_field_appearance(model, field, field.values, host)); !drawn) {
      return drawn;
    }
  }
  return {};
}

// The pixel count of an image's /Width or /Height; 1 when it is missing or
// no integer.
std::uint64_t image_side(const cos::Document& model, cos::ObjectId image, std::string_view key) {
  const cos::ObjectPtr object = model.get_object(image.number, image.generation);
  const cos::Stream* stream = object ? object->as_stream() : nullptr;
  const cos::Object* value = stream ? stream->dict.get(key) : nullptr;
  const std::optional<std::int64_t> side = value ? value->as_integer() : std::nullopt;
  return side && *side > 0 ? static_cast<std::uint64_t>(*side) : 1;
}

constexpr std::uint64_t kPictureMegabyte = 1'048'576;

// Shows the picture in a button or image field: the picture becomes an
// image object, which the field's widgets show scaled into their faces. A
// field of an XFA form keeps the picture in the form's data too, so it is
// refused unless of a kind the form can keep.
std::expected<void, Error> set_field_image(cos::Document& model, const EditOp::SetFieldImage& o,
                                           EditContext& context) {
  const cos::BytesView bytes = o.bytes ? o.bytes->view() : cos::BytesView{};
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto xfa_type = forms::xfa_picture_type(model, o.name, text);
  if (!xfa_type) return std::unexpected(xfa_type.error());
  // The form's data keeps a picture up to its limit: a larger one is
  // refused before anything is placed.
  if (*xfa_type && bytes.size() > xfa::data::kMaxPictureBytes) {
    return std::unexpected(
        Error::failed(xfa::msg::picture_too_large(xfa::data::kMaxPictureBytes / kPictureMegabyte)));
  }
  auto placed = create::image_to_pdf(model, o.name, bytes);
  if (!placed) return std::unexpected(Error::create(placed.error().fmt()));
  const std::uint64_t width = image_side(model, placed->id, "Width");
  const std::uint64_t height = image_side(model, placed->id, "Height");
  if (auto shown = formed(vexa::forms::author::set_field_image(model, o.name, placed->id, width, height));
      !shown)
    return shown;
  if (!*xfa_type) return {};
  return forms::keep_picture_in_data(model, o.name, **xfa_type, bytes, context);
}
// Draws the field appearances the form lacks (every text and choice field's
// when it asks viewers to redraw them) into the model, so that flattening
// paints each field as it is shown. Once every appearance is drawn, the
// form no longer asks for a redraw.
std::expected<void, Error> draw_field_appearances(cos::Document& model) {
  if (!vexa::forms::has_acroform(model)) return {};
  vexa::forms::appearance::AppearanceCache cache;
  if (std::optional<cos::Document> drawn = vexa::forms::appearance::draw_missing(model, cache)) {
    model = std::move(*drawn);
  }
  if (!vexa::forms::need_appearances(model)) return {};
  const std::optional<cos::ObjectId> root = model.root_id();
  if (!root) return {};
  const cos::ObjectPtr catalog = model.get_object(root->number, root->generation);
  const cos::Dictionary* catalog_dict = catalog ? catalog->as_dictionary() : nullptr;
  const cos::Object* entry = catalog_dict ? catalog_dict->get("AcroForm") : nullptr;
  if (!entry) return {};
  vexa::forms::WriteResult stored;
  if (const std::optional<cos::ObjectId> form = entry->as_reference()) {
    stored = vexa::forms::edit_dictionary(model, form->number, form->generation,
                                          [](cos::Dictionary& dict) { dict.remove("NeedAppearances"); });
  } else if (const cos::Dictionary* direct = entry->as_dictionary()) {
    cos::Dictionary form = *direct;
    form.remove("NeedAppearances");
    stored = vexa::forms::store_acroform(model, root->number, root->generation, form);
  }
  if (!stored) return std::unexpected(Error::write_failed(stored.error().fmt()));
  return {};
}

// A refusal to flatten names at most this many of the fields that would
// stay fillable.
constexpr std::size_t kMaxNamedLiveFields = 10;

// The fields that flattening left on the pages, with why, as one refusal;
// none when every field was flattened. A widget that is printed but not
// shown on screen cannot become page content without showing on screen,
// and a widget whose value has no appearance cannot be painted. Widgets
// that show nowhere (Hidden, or NoView without Print) stay with their
// fields by design and are no reason to refuse.
std::optional<std::string> fields_left_by_flattening(const cos::Document& model) {
  const vexa::forms::Form form = vexa::forms::read_form(model);
  std::vector<std::string> left;
  std::size_t count = 0;
  for (const vexa::forms::Field& field : form.fields) {
    std::optional<std::size_t> page;
    bool print_only = false;
    for (const vexa::forms::Widget& widget : field.widgets) {
      if (!widget.page) continue;
      const cos::ObjectPtr object = model.get_object(widget.object.num, widget.object.generation);
      const cos::Dictionary* dict = object ? object->as_dictionary() : nullptr;
      if (!dict && object && object->as_stream()) dict = &object->as_stream()->dict;
      const std::int64_t flags = dict ? dict->get_integer("F").value_or(0) : 0;
      const bool hidden = (flags & edit::flatten::kHiddenFlag) != 0;
      const bool no_view = (flags & edit::flatten::kNoViewFlag) != 0;
      if (hidden || (no_view && (flags & edit::flatten::kPrintFlag) == 0)) continue;
      page = *widget.page;
      print_only = no_view;
      break;
    }
    if (!page) continue;
    if (++count > kMaxNamedLiveFields) continue;
    left.push_back(fmt::format(
        "{} (page {}) {}", vexa::forms::quoted(field.name), *page + 1,
        print_only ? "is printed but not shown on screen" : "has no appearance to paint its value with"));
  }
  if (left.empty()) return std::nullopt;
  std::string list = fmt::format("{}", fmt::join(left, "; "));
  if (count > left.size()) list += fmt::format("; and {} more", count - left.size());
  return fmt::format("can't flatten every form field, so nothing was flattened: {}", list);
}

// Flattens the selection on every page of the document. Flattening the
// fields either turns every field into page content or changes nothing.
std::expected<void, Error> flattened(cos::Document& model, edit::flatten::CommentSelection selection,
                                     bool fields) {
  if (fields) {
    if (auto drawn = draw_field_appearances(model); !drawn) return drawn;
  }
  std::vector<std::size_t> all(pages::list(model).size());
  std::iota(all.begin(), all.end(), std::size_t{0});
  cos::Document flat = model;
  auto done = edit::flatten::flatten(flat, all, selection, fields);
  if (!done) return std::unexpected(Error::wrapped(Error::Kind::Edit, done.error().fmt()));
  if (fields && selection != edit::flatten::CommentSelection::FillAndSign) {
    if (std::optional<std::string> refusal = fields_left_by_flattening(flat))
      return std::unexpected(Error::failed(std::move(*refusal)));
  }
  model = std::move(flat);
  return {};
}

// Flattens the comments and/or form fields of every page. The fields of an
// XFA form are baked in from its laid-out pages and the XFA goes with them,
// so that no viewer fills the form from its template again; a dynamic form
// that was never laid out keeps its XFA, with a warning.
std::expected<void, Error> flatten_form(cos::Document& model, const EditOp::Flatten& op, EditContext& context) {
  const std::optional<vexa::xfa::XfaPresence> flags =
      op.fields ? vexa::xfa::has_xfa(model) : std::optional<vexa::xfa::XfaPresence>{};
  const auto selection =
      op.comments ? edit::flatten::CommentSelection::All : edit::flatten::CommentSelection::None;
  if (auto done = flattened(model, selection, op.fields); !done) return done;
  if (!flags) return {};
  const bool static_form = !flags->needs_rendering && flags->has_fields;
  if (!flags->has_layout && !static_form) {
    context.warnings.push_back(
        "The XFA was kept: this dynamic form was not laid out, so its fields were not baked in");
    return {};
  }
  return forms::drop_xfa(model, context);
}

// Fills a field. On an XFA form a date typed exactly in one of the later
// patterns of the field's date picture is read by that pattern and set as
// the first pattern writes it, even where the field's own format would
// also take it: its lenient month/day reading would turn 12.11.2024 typed
// into a day.month.year pattern into 11 December. When the field's format
// refuses that rewriting, the value goes in as typed. A value the format
// refuses may still be a date in another XFA pattern; any other refusal,
// or a value no pattern rewrites, reports the first refusal.
std::expected<void, Error> fill_field(cos::Document& model, const EditOp::FillField& o, EditContext& context) {
  const auto set_value = [&](const vexa::forms::FieldValue& value) {
    return forms::set_values_with_scripts(context.form_facts.get(), o.name, model, value,
                                          found_form(model, context));
  };
  const bool xfa_form = context.has_xfa_layout || context.has_xfa_data || context.xfa_form != nullptr;
  const bool date_first = xfa_form && std::holds_alternative<vexa::forms::value::Text>(o.value);
  std::optional<std::string> date;
  if (date_first) date = forms::xfa_date_text(model, context.xfa_form.get(), o.name, o.value);
  std::optional<std::expected<void, vexa::forms::FormError>> rewritten;
  if (date) {
    rewritten = set_value(vexa::forms::value::Text{*date});
    if (*rewritten) return {};
  }
  auto set = set_value(o.value);
  if (set || set.error().kind() != vexa::forms::FormError::Kind::FormatRejected) return formed(std::move(set));
  // The rewritten date's refusal, as when it is tried after the value's.
  if (rewritten) return formed(std::move(*rewritten));
  if (date_first) return formed(std::move(set));
  date = forms::xfa_date_text(model, context.xfa_form.get(), o.name, o.value);
  if (!date) return formed(std::move(set));
  return formed(set_value(vexa::forms::value::Text{*date}));
}

}  // namespace

std::expected<void, Error> fill_fields(cos::Document& model,
                                       std::vector<std::pair<std::string, vexa::forms::FieldValue>> entries,
                                       EditContext& context) {
  // The dates as fill_field reads them. A refusal of the rewritten values
  // is reported: the fill may have set some of them already.
  if (context.has_xfa_layout || context.has_xfa_data || context.xfa_form != nullptr) {
    const std::vector<std::optional<std::string>> dates =
        forms::xfa_date_texts(model, context.xfa_form.get(), entries);
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (dates[i]) entries[i].second = vexa::forms::value::Text{*dates[i]};
  }
  // The form the edit found serves while the model is unchanged.
  return formed(
      vexa::forms::set_many_field_values(model, entries, script_host(context), found_form(model, context)));
}

FamilyOutcome form_edit(cos::Document& model, const EditOp& op, EditContext& context) {
  using E = EditOp;
  return visit_family(
      op, Overloaded{
          // ---- Form order ----
          [&](const E::SetPageTabOrder& o) {
            return formed(vexa::forms::tab_order::set_page_tabs(model, o.pages, o.order));
          },
          [&](const E::MoveFieldInTabOrder& o) {
            return formed(vexa::forms::tab_order::move_field(model, o.name, !o.later));
          },
          [&](const E::SetCalculationOrder& o) -> std::expected<void, Error> {
            if (auto set = formed(vexa::forms::calc_order::set_order(model, o.names)); !set) return set;
            return recalculate_after_script_change(model, context);
          },
          // ---- Filling ----
          [&](const E::FillField& o) { return fill_field(model, o, context); },
          [&](const E::ClearForm& o) {
            std::optional<std::span<const std::string>> names;
            if (o.names) names = std::span<const std::string>(*o.names);
            return formed(vexa::forms::reset_fields(model, names, script_host(context)));
          },
          [&](const E::ApplyScriptChanges& o) { return apply_script_changes(model, o, context); },
          [&](const E::RunFormScript& o) -> std::expected<void, Error> {
            if (!context.xfa_form) {
              return std::unexpected(Error::failed(std::string(scripts::msg::kNoScriptSession)));
            }
            if (auto ran = scripts::run_form_script(model, context, o.field, o.event); !ran)
              return std::unexpected(Error::failed(std::move(ran.error())));
            return {};
          },
          // ---- Deleting fields ----
          // The deleted fields' values must not survive in an earlier
          // revision of the file, so the document is saved whole.
          [&](const E::DeleteField& o) -> std::expected<void, Error> {
            if (auto done = formed(vexa::forms::author::delete_field(model, o.name)); !done) return done;
            model.needs_full_save = true;
            return {};
          },
          [&](const E::DeleteWidget& o) -> std::expected<void, Error> {
            if (auto done = formed(vexa::forms::author::delete_widget(model, o.name, o.widget)); !done)
              return done;
            model.needs_full_save = true;
            return {};
          },
          // ---- Form authoring ----
          [&](const E::AddField& o) {
            return formed(vexa::forms::author::add_field(model, o.page, o.rect, o.kind, o.name));
          },
          [&](const E::CopyFieldToPages& o) -> std::expected<void, Error> {
            auto placed = vexa::forms::author::place_widget_copies(model, o.name, o.pages);
            if (!placed) return formed(std::move(placed));
            if (*placed == 0) {
              return formed(std::expected<void, vexa::forms::FormError>(std::unexpected(
                  vexa::forms::FormError::invalid(vexa::forms::msg::already_on_those_pages(o.name)))));
            }
            return {};
          },
          // ---- Form properties and scripts ----
          [&](const E::SetFieldProperties& o) {
            return formed(vexa::forms::author::set_field_properties(model, o.name, o.changes, script_host(context)));
          },
          [&](const E::SetFieldImage& o) { return set_field_image(model, o, context); },
          [&](const E::SetFieldScript& o) -> std::expected<void, Error> {
            if (auto done = formed(vexa::forms::set_field_script(model, o.field, o.event, o.script)); !done) {
              return done;
            }
            return recalculate_after_script_change(model, context);
          },
          [&](const E::SetDocumentScript& o) {
            return formed(vexa::forms::set_document_script(model, o.name, o.script));
          },
          [&](const E::ConvertXfaToStatic&) { return forms::convert_xfa_to_static(model, context); },
          // ---- Flattening ----
          [&](const E::Flatten& o) { return flatten_form(model, o, context); },
          [&](const E::FlattenFillSign&) {
            return flattened(model, edit::flatten::CommentSelection::FillAndSign, false);
          },
      });
}

}  // namespace vexa::engine::dispatching

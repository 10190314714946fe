// The form work of an edit between the dispatcher and the commit: the XFA
// data written back from the fields, the scripts of the filled fields in one
// batch over a copy of the working model, the calculations, and the XFA
// form laid out again for multi-line text.
#include "engine/forms/form_edit_steps.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "engine/scripts/script_batch.hpp"
#include "engine/scripts/script_messages.hpp"
#include "engine/xfa/xfa_field_values.hpp"
#include "engine/xfa/xfa_forms.hpp"
#include "engine/xfa/xfa_layout_state.hpp"
#include "forms/fields/read.hpp"
#include "xfa/data/values/field_values.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/model/script_model.hpp"
#include "xfa/overrides.hpp"

namespace vexa::engine::forms {
namespace {

// Whether the refresh of the operation shows field values: only then is
// the XFA data written back.
bool shows_values(RefreshKind refresh) {
  return refresh == RefreshKind::Full || refresh == RefreshKind::FormValues ||
         refresh == RefreshKind::PageContent;
}

bool blank(std::string_view text) {
  return std::ranges::all_of(
      text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

// Whether the catalog's AcroForm carries the layout record's key, read
// without copying either dictionary.
bool names_layout_record(const cos::Document& model) {
  const std::optional<cos::ObjectId> root = model.root_id();
  if (!root) return false;
  const cos::ObjectPtr catalog = model.get_object(root->number, root->generation);
  const cos::Dictionary* catalog_dict = catalog ? catalog->as_dictionary() : nullptr;
  const cos::Object* entry = catalog_dict ? catalog_dict->get("AcroForm") : nullptr;
  if (entry == nullptr) return false;
  if (const cos::Dictionary* direct = entry->as_dictionary()) return direct->get("SVXfaLayout") != nullptr;
  const std::optional<cos::ObjectId> id = entry->as_reference();
  if (!id) return false;
  const cos::ObjectPtr form = model.get_object(id->number, id->generation);
  const cos::Dictionary* form_dict = form ? form->as_dictionary() : nullptr;
  return form_dict != nullptr && form_dict->get("SVXfaLayout") != nullptr;
}

// The edit's script context lent to a batch and given back on every way out.
struct LentContext {
  EditContext& edit;
  scripts::ScriptContext shared;
  explicit LentContext(EditContext& context) : edit(context), shared(scripts::script_context(context)) {}
  LentContext(const LentContext&) = delete;
  LentContext& operator=(const LentContext&) = delete;
  ~LentContext() { scripts::return_context(edit, std::move(shared)); }
};

// How the scripts of the filled fields ended: all ran, a failure that ends
// the batch (its text is the batch's notice), or a value refused.
struct Refused {
  std::string text;
};
using FieldsEnd = std::variant<std::monostate, std::string, Refused>;

// What the nodes of the form's fields hold, by SOM path, as the scripts see
// them; read before the edit's values are written into the XFA data, these
// are the values the fields held before the edit.
using NodeValues = std::unordered_map<std::string, std::string>;

void collect_field_values(const xfa::ScriptNode& node, NodeValues& values, std::size_t depth) {
  if (depth > xfa::kMaxModelDepth) return;
  for (const xfa::ScriptNode& child : node.children) {
    if (child.kind == xfa::NodeKind::Field) values.emplace(child.som_path, child.value);
    collect_field_values(child, values, depth + 1);
  }
}

NodeValues field_node_values(const cos::Document& model, const xfa::Template& form) {
  const std::optional<xfa::DataTree> data = xfa::read_data(model);
  const xfa::ScriptModel script_model =
      xfa::script_model(form.root, data ? &*data : nullptr, xfa::read_overrides(model));
  NodeValues values;
  collect_field_values(script_model.root, values, 0);
  return values;
}

// The change, exit and validate scripts of each filled field, in order, each
// told what the field held before (`previous`). A change or validate script
// that refuses a value that is not blank refuses the edit (fail closed: a
// script that failed or ran too long refuses too, and the refusal names its
// failure), and so does a change script that empties the event's change
// text; a blank value is never refused, so a field can always be emptied.
// Any other script that fails keeps what it did before its error (its error
// is a notice) and the scripts after it run; only an effect that could not
// be carried out or a script the session abandoned ends the batch.
FieldsEnd run_field_scripts(scripts::ScriptBatch& batch, const std::vector<std::string>& names,
                            const NodeValues& previous) {
  // Every SOM path a field shows, by field name, in path order.
  std::unordered_map<std::string, std::vector<std::string>> paths_of;
  for (const auto& [som, name] : scripts::som_field_index(batch)) paths_of[name].push_back(som);
  for (auto& [name, paths] : paths_of) std::ranges::sort(paths);
  // The values of the filled fields, as the scripts see them.
  std::unordered_map<std::string, std::string> value_of;
  for (const std::string& name : names) value_of.emplace(name, std::string());
  for (const vexa::forms::Field& field : vexa::forms::read_form(batch.document).fields) {
    if (auto at = value_of.find(field.name); at != value_of.end())
      at->second = fmt::format("{}", fmt::join(field.values, "\n"));
  }

  for (const std::string& name : names) {
    const auto found = paths_of.find(name);
    if (found == paths_of.end()) continue;
    const std::string& value = value_of[name];
    for (const std::string& som : found->second) {
      const auto held = previous.find(som);
      const std::string_view prev_text = held != previous.end() ? std::string_view(held->second) : "";
      for (const std::string_view event : {"change", "exit", "validate"}) {
        const bool judges = event != "exit";
        for (const xfa::ScriptEntry& entry : scripts::find_field_scripts(batch, som, event)) {
          const scripts::EventResult result = scripts::run_field_event(batch, entry, value, prev_text);
          std::optional<std::string> failure = scripts::failure_notice(result, entry);
          if (judges && !blank(value)) {
            const std::string_view reason = entry.message && !entry.message->empty()
                                                ? std::string_view(*entry.message)
                                                : scripts::msg::kValueNotValid;
            const auto* answer = std::get_if<js::xfa::SessionAnswer>(&result);
            if (!failure && event == "change" && answer != nullptr && answer->change &&
                blank(*answer->change))
              return Refused{fmt::format(scripts::msg::kValueRefused, name, scripts::msg::kChangeRejected)};
            if (scripts::value_refused(result)) {
              if (failure)
                return Refused{fmt::format(scripts::msg::kValueRefusedByFailure, name, reason, *failure)};
              return Refused{fmt::format(scripts::msg::kValueRefused, name, reason)};
            }
          }
          if (scripts::ends_run(result)) return std::move(failure).value_or(std::string());
        }
      }
    }
  }
  return std::monostate{};
}

// The batch of step B: the notice it ends with goes to the context; a
// refused value fails the edit. The working model takes the batch's
// document only once the batch closed well.
std::expected<void, Error> run_scripts_after_filling(cos::Document& working, const EditOp& op,
                                                     EditContext& context, const NodeValues& previous) {
  if (!context.xfa_form) return {};
  const EditOp::FilledFields filled = op.filled_fields();
  if (filled.names.empty() && !filled.clears_form) return {};
  LentContext lent(context);
  std::optional<std::string> notice;
  try {
    const std::uint64_t limit = std::uint64_t{lent.shared.seconds} * kEditBatchMillisPerSecond;
    scripts::ScriptBatch batch = scripts::open_batch(working, context.xfa_form, lent.shared, limit);
    FieldsEnd end = run_field_scripts(batch, filled.names, previous);
    if (auto* refused = std::get_if<Refused>(&end))
      return std::unexpected(Error::wrapped(Error::Kind::Forms, std::move(refused->text)));
    if (auto* failure = std::get_if<std::string>(&end)) notice = std::move(*failure);
    if (!notice) {
      if (auto calculated = scripts::run_calculations(batch); !calculated)
        notice = std::move(calculated.error());
    }
    if (!notice) {
      // Closing leaves the batch's document for the edit to take.
      if (auto finished = scripts::finish_scripts(std::move(batch)); !finished) {
        notice = std::move(finished.error());
      } else {
        working = std::move(batch.document);
      }
    }
  } catch (...) {
    notice = fmt::format(msg::kScriptsFailed, current_fault_text());
  }
  if (notice) {
    std::vector<std::string>& notices = lent.shared.change.notices;
    if (notices.size() < scripts::kMaxNotices) notices.push_back(std::move(*notice));
  }
  return {};
}

// One write of the XFA data, its notices appended to `notices`.
std::expected<void, Error> write_step(cos::Document& working, EditContext& context,
                                      std::vector<std::string>& notices) {
  try {
    auto written = write_xfa_data(working, context.xfa_form.get(), context.xfa_writer_state);
    if (!written) return std::unexpected(std::move(written.error()));
    notices.insert(notices.end(), std::make_move_iterator(written->begin()),
                   std::make_move_iterator(written->end()));
  } catch (...) {
    return std::unexpected(xfa_write_failed(current_fault_text()));
  }
  return {};
}

}  // namespace

std::expected<std::vector<std::string>, Error> write_xfa_data(cos::Document& model, const xfa::Template* form,
                                                              std::optional<cos::ObjectId>& writer_state) {
  const std::vector<FieldValueRecord> slots = field_values(model);
  auto written = xfa::data::refresh_from_document(model, form, slots, writer_state);
  if (!written) return std::unexpected(Error::write_failed(written.error().fmt()));
  if (written->datasets_object) writer_state = written->datasets_object;
  return std::move(written->notices);
}

void prepare_xfa_context(const OpenDocument& document, const cos::Document& working, bool javascript_on,
                         EditContext& context) {
  if (javascript_on && !document.scripts_off) context.xfa_form = document.scripted_template;
  context.has_xfa_layout =
      document.xfa_layout.has_value() || (names_layout_record(working) && xfa::layout_record(working));
  // A static form's XFA data wins over its fields when the file is opened
  // again, so it takes every value the fields are given.
  if (!context.has_xfa_layout) {
    const std::optional<xfa::XfaPresence> presence = xfa_presence(working);
    context.has_xfa_data = presence && presence->has_fields && !presence->needs_rendering;
  }
}

std::expected<std::vector<std::string>, Error> run_form_edit_steps(cos::Document& working, const EditOp& op,
                                                                   RefreshKind& refresh,
                                                                   EditContext& context) {
  const bool xfa_state = context.has_xfa_layout || context.has_xfa_data || context.xfa_form != nullptr;
  const bool write_back = xfa_state && shows_values(refresh);

  // What the filled fields held before, for their scripts' previous text:
  // the XFA data still holds it until the values are written back.
  NodeValues previous;
  if (context.xfa_form && !op.filled_fields().names.empty()) {
    try {
      previous = field_node_values(working, *context.xfa_form);
    } catch (...) {
      previous.clear();
    }
  }
  // The scripts see the values the edit set.
  if (write_back && context.xfa_form) {
    if (auto written = write_step(working, context, context.form_effects.notices); !written)
      return std::unexpected(std::move(written.error()));
  }
  if (auto ran = run_scripts_after_filling(working, op, context, previous); !ran)
    return std::unexpected(std::move(ran.error()));

  std::vector<std::string> xfa_notices;
  if (!write_back) return xfa_notices;
  if (auto written = write_step(working, context, xfa_notices); !written)
    return std::unexpected(std::move(written.error()));
  if (!xfa_notices.empty()) return xfa_notices;
  try {
    const TextRelayout relaid =
        relayout_xfa_text(working, context.xfa_form.get(), vexa::forms::read_form(working));
    if (const auto* failed = std::get_if<TextRelayout::Failed>(&relaid.outcome))
      return std::unexpected(Error::write_failed(failed->message));
    if (const auto* laid_out = std::get_if<TextRelayout::LaidOut>(&relaid.outcome)) {
      // The pages follow the new text: every view is stale.
      xfa_notices.insert(xfa_notices.end(), laid_out->notices.begin(), laid_out->notices.end());
      refresh = RefreshKind::Full;
    }
  } catch (...) {
    return std::unexpected(xfa_text_layout_failed(current_fault_text()));
  }
  return xfa_notices;
}

}  // namespace vexa::engine::forms

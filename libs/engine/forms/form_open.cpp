// Opening a document into a session together with its form: a dynamic XFA
// form is laid out, the values another viewer left in the XFA data are
// copied into the fields, and the form's opening scripts run, each step on a
// copy that is saved as an incremental update and read again only when it
// changed something. A failing step leaves the document as it was and
// becomes a notice; only the loading itself can fail the opening.
#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "engine/forms/form_data.hpp"
#include "engine/forms/form_script_host.hpp"
#include "engine/forms/opening_fields.hpp"
#include "engine/page_scan.hpp"
#include "engine/review/undrawn_notices.hpp"
#include "engine/saving.hpp"
#include "engine/scripts/script_batch.hpp"
#include "engine/session.hpp"
#include "engine/xfa/xfa_forms.hpp"
#include "engine/xfa/xfa_layout_state.hpp"
#include "forms/appearance/values.hpp"
#include "forms/fields/form_pages.hpp"
#include "forms/fields/read.hpp"
#include "organize/page_list.hpp"
#include "pages/page_lookup.hpp"
#include "pages/tree_repair.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/model/packets.hpp"

namespace vexa::engine {

namespace {

// The object cache's budget while the views of an opening are built.
constexpr std::size_t kOpeningCachedObjects = 4'000'000;
constexpr std::uint64_t kOpeningCachedBytes = 1'073'741'824;

// Whether the catalog holds an AcroForm without an /XFA entry: a form the
// opening's form steps leave as it is.
bool acroform_without_xfa(const cos::Document& model) {
  const vexa::forms::appearance::detail::FormDictionary form =
      vexa::forms::appearance::detail::acroform_dict(model);
  return form.dict != nullptr && !form.dict->contains("XFA");
}

// The number of the form dictionary, where the catalog names it by a
// reference.
std::optional<std::uint32_t> form_dictionary_number(const cos::Document& model) {
  const std::optional<cos::ObjectId> root = model.root_id();
  if (!root) return std::nullopt;
  const cos::ObjectPtr catalog = model.get_object(root->number, root->generation);
  const cos::Dictionary* dict = catalog ? catalog->as_dictionary() : nullptr;
  const std::optional<cos::ObjectId> form = dict ? dict->get_reference("AcroForm") : std::nullopt;
  if (!form) return std::nullopt;
  return form->number;
}

}  // namespace

void OpenDocument::xfa_marker(const cos::Document& model, vexa::forms::Field& field) {
  const auto marked = [&](const vexa::forms::ObjRef& object) {
    const cos::ObjectPtr resolved = model.get_object(object.num, object.generation);
    const cos::Dictionary* dict = resolved ? resolved->as_dictionary() : nullptr;
    return dict != nullptr && dict->contains("SVXfaClick");
  };
  if (field.kind != vexa::forms::FieldKind::PushButton || field.button_action) return;
  if (marked(field.object) || std::ranges::any_of(field.widgets, [&](const vexa::forms::Widget& widget) {
        return marked(widget.object);
      })) {
    field.button_action = vexa::forms::action::Script{};
  }
}

void OpenDocument::xfa_markers(const cos::Document& model, vexa::forms::Form& form) {
  for (vexa::forms::Field& field : form.fields) xfa_marker(model, field);
}

namespace {

// The outcome of opening the object model: the model, or why there is none.
struct ModelOutcome {
  std::optional<cos::Document> model;
  std::string error;
};

constexpr std::string_view kModelCrashed = "the document structure could not be read for editing";

ModelOutcome open_model(const SharedFile& bytes) {
  try {
    // The generations are checked across the whole file, so that a session
    // tells every repair the reading commands tell.
    auto opened = cos::Document::open(bytes, forms::kOpenDecodeLimit);
    if (!opened) return {std::nullopt, opened.error().fmt()};
    return {std::move(*opened), {}};
  } catch (...) {
    return {std::nullopt, std::string(kModelCrashed)};
  }
}

// What the form steps carry from one to the next.
struct FormSteps {
  OpenDocument& document;
  const OpenOptions& options;
  cos::SaveOptions save_options;
  // The notices shown with the document.
  std::vector<std::string> notices;
  // What the opening scripts leave for the session.
  scripts::ScriptContext context;
  // The once-only notices of the scripts that the opening told.
  std::vector<std::string> once_shown;
  // The XFA text the first layout read and its template, which the
  // document keeps when it carries scripts.
  std::shared_ptr<const std::string> laid_out_text;
  std::shared_ptr<const xfa::Template> laid_out_form;
};

// The saved and reopened copy becomes the document; the warnings the
// object layer gave the model it replaces stay with the document.
void take_reloaded(OpenDocument& document, forms::Reloaded reloaded) {
  for (const std::string& text : document.object_model->warnings()) {
    if (std::ranges::find(reloaded.model.warnings(), text) == reloaded.model.warnings().end()) {
      reloaded.model.push_warning(text);
    }
  }
  document.saved_bytes = std::move(reloaded.bytes);
  document.object_model = std::move(reloaded.model);
}

// A dynamic form without a layout: laid out on a copy, its fields drawn,
// and the copy saved and read again.
void lay_out(FormSteps& steps) {
  OpenDocument& document = steps.document;
  cos::Document copy = *document.object_model;
  std::expected<xfa::LayoutSummary, std::string> laid_out;
  try {
    auto outcome = xfa::layout_form(copy);
    if (!outcome) {
      laid_out = std::unexpected(outcome.error().fmt());
    } else if (auto drawn = forms::refresh_after_layout(copy); !drawn) {
      laid_out = std::unexpected(std::move(drawn.error()));
    } else {
      xfa::LayoutSummary record{std::move(outcome->notices), outcome->pages, outcome->fields,
                                outcome->xfa_bytes};
      for (std::string& text : forms::undrawn_notices(copy, *drawn))
        record.warnings.push_back(std::move(text));
      steps.laid_out_text = std::move(outcome->xfa_text);
      steps.laid_out_form = std::move(outcome->form);
      laid_out = std::move(record);
    }
  } catch (...) {
    laid_out = std::unexpected(forms::layout_crash_text(forms::current_fault_text()));
  }
  if (laid_out) {
    auto saved = forms::save_laid_out(steps.save_options, copy, std::move(*laid_out));
    if (saved) {
      take_reloaded(document, std::move(saved->reloaded));
      document.xfa_layout = forms::layout_state(saved->layout);
      document.xfa_laid_out_at_open = true;
      return;
    }
    laid_out = std::unexpected(std::move(saved.error()));
  }
  steps.notices.push_back(fmt::format(forms::msg::kLayoutFailed, laid_out.error()));
}

// A laid-out or static form: the values of its XFA data copied into the
// fields on a copy, saved and read again when any field changed.
void apply_data(FormSteps& steps) {
  OpenDocument& document = steps.document;
  if (const std::optional<xfa::LayoutSummary> record = xfa::layout_record(*document.object_model)) {
    document.xfa_layout = forms::layout_state(*record);
  }
  cos::Document copy = *document.object_model;
  std::vector<std::string> changed;
  try {
    changed = forms::apply_data_values(copy);
  } catch (...) {
    steps.notices.push_back(fmt::format(forms::msg::kDataNotApplied,
                                        fmt::format(forms::msg::kDataCrashed, forms::current_fault_text())));
    return;
  }
  if (changed.empty()) return;
  auto reloaded = forms::save_and_reload(steps.save_options, copy);
  if (!reloaded) {
    steps.notices.push_back(fmt::format(forms::msg::kDataNotApplied, reloaded.error()));
    return;
  }
  take_reloaded(document, std::move(*reloaded));
  steps.notices.push_back(forms::msg::values_taken(changed));
}

// The scripts events an opening runs: docReady and initialize, in the
// order of the form's script list.
bool opening_event(const xfa::ScriptEntry& entry) {
  return entry.activity == "docReady" || entry.activity == "initialize";
}

// The notices the opening scripts gave (their errors among them) become
// notices of the opening, told with the document, a once-only notice once.
void take_script_notices(FormSteps& steps) {
  FormEffects& change = steps.context.change;
  for (std::string& text : change.notices) {
    if (std::ranges::find(change.once_keys, text) != change.once_keys.end()) {
      if (std::ranges::find(steps.once_shown, text) != steps.once_shown.end()) continue;
      steps.once_shown.push_back(text);
    }
    steps.notices.push_back(std::move(text));
  }
  change.notices.clear();
}

// Runs the form's docReady and initialize scripts and its calculations in
// one batch over a copy; a copy the scripts changed is saved and read
// again.
void run_opening_scripts(FormSteps& steps) {
  OpenDocument& document = steps.document;
  scripts::ScriptContext& context = steps.context;
  context.page_count = document.page_count();
  context.writer_state.reset();
  context.seconds = steps.options.script_seconds;
  context.ran_too_long = false;

  cos::Document copy = *document.object_model;
  const cos::Snapshot before = copy.snapshot();
  std::optional<cos::Document> changed;
  std::optional<std::string> failure;
  scripts::BatchCounts counts;
  try {
    scripts::ScriptBatch batch = scripts::open_batch(std::move(copy), document.scripted_template, context,
                                                     std::uint64_t{steps.options.script_seconds} * 3000);
    std::vector<xfa::ScriptEntry> entries;
    for (const xfa::ScriptEntry& entry : scripts::ensure_script_state(batch).scripts) {
      if (opening_event(entry)) entries.push_back(entry);
    }
    for (const xfa::ScriptEntry& entry : entries) {
      const scripts::EventResult result = scripts::run_field_event(batch, entry, "");
      if (const auto* error = std::get_if<std::string>(&result)) {
        failure = *error;
        break;
      }
    }
    if (!failure) {
      if (auto calculated = scripts::run_calculations(batch); !calculated) failure = calculated.error();
    }
    if (!failure) {
      auto finished = scripts::finish_scripts(std::move(batch));
      if (!finished) {
        failure = finished.error();
      } else {
        counts = *finished;
        changed = std::move(batch.document);
      }
    }
  } catch (...) {
    failure = fmt::format(forms::msg::kOpeningScriptsCrashed, forms::current_fault_text());
  }
  take_script_notices(steps);
  if (failure) {
    steps.notices.push_back(fmt::format(forms::msg::kOpeningScriptsFailed, *failure));
    return;
  }
  const auto objects = changed->changed_since(before);
  if (objects && objects->empty()) return;
  auto reloaded = forms::save_and_reload(steps.save_options, *changed);
  if (!reloaded) {
    steps.notices.push_back(fmt::format(forms::msg::kOpeningScriptsNotApplied, reloaded.error()));
    return;
  }
  take_reloaded(document, std::move(*reloaded));
  // Scripts that changed the form's shape laid it out again: its layout
  // state is the new layout's.
  if (const std::optional<xfa::LayoutSummary> record = xfa::layout_record(*document.object_model))
    document.xfa_layout = forms::layout_state(*record);
  if (counts.values != 0 || counts.rows != 0 || counts.objects != 0) {
    steps.notices.push_back(fmt::format(forms::msg::kOpeningScriptsChanged,
                                        forms::change_summary(counts.values, counts.rows, counts.objects)));
  }
}

// Whether the AcroForm's XFA entry holds packets: a stream, or an array
// with at least one element. An entry of any other kind is no XFA form.
bool holds_packets(const cos::Document& model) {
  const std::optional<xfa::FoundAcroForm> found = xfa::find_acroform(model);
  if (!found) return false;
  const cos::Object* entry = found->dictionary.get("XFA");
  if (!entry) return false;
  const cos::ObjectPtr value = model.resolve(*entry);
  if (value->as_stream()) return true;
  const cos::Array* packets = value->as_array();
  return packets && !packets->empty();
}

// The form steps of a document that carries XFA.
void open_xfa_form(FormSteps& steps, const xfa::XfaPresence& presence) {
  OpenDocument& document = steps.document;
  // A form drawn from its XFA is laid out unless an earlier layout left its
  // record.
  const bool dynamic = xfa::drawn_from_xfa(presence.needs_rendering, presence.has_fields, presence.several_pages);
  if (dynamic && !xfa::layout_record(*document.object_model)) {
    lay_out(steps);
  } else {
    apply_data(steps);
  }
  if (!document.xfa_layout) return;
  document.scripted_template =
      steps.laid_out_text && steps.laid_out_form
          ? forms::scripted_template(*document.object_model, *steps.laid_out_text, std::move(steps.laid_out_form))
          : forms::scripted_template(*document.object_model);
  // The opening scripts run with JavaScript on, and never on a signed
  // document, which they would rewrite.
  if (!document.scripted_template || steps.options.javascript_off) return;
  if (OpenDocument::scan_signed(*document.object_model)) return;
  run_opening_scripts(steps);
}

// A model whose page tree lists no pages gets the page objects of the file
// (find_pages_by_scan) on a copy, which is saved and read again and then
// replaces the model, with the model's warnings and the notice that says
// what was done; a step that fails leaves the model as it was.
void scan_for_pages(OpenDocument& document, const cos::SaveOptions& save_options) {
  const cos::Document& model = *document.object_model;
  if (!lists_no_pages(model)) return;
  cos::Document copy = model;
  const std::size_t found = find_pages_by_scan(copy);
  if (found == 0) return;
  auto reloaded = forms::save_and_reload(save_options, copy);
  if (!reloaded) return;
  if (auto count = organize::page_count(reloaded->model); !count || *count != found) return;
  std::vector<std::string> warnings = model.warnings();
  warnings.push_back(pages_found_by_scan(found));
  for (std::string& text : warnings) reloaded->model.push_warning(std::move(text));
  document.saved_bytes = std::move(reloaded->bytes);
  document.object_model = std::move(reloaded->model);
}

// The fields the form's /Fields list omits, counted by a walk of the field
// trees whose field objects are kept for the form's first read. A form
// whose /Fields lists every field widget its pages list omits none: the
// field widgets the page walk read (`widgets`, where the model still holds
// them so) are kept instead, without the walk.
std::uint64_t count_omitted(OpenDocument& document, std::optional<OpeningFields>& widgets) {
  const cos::Document& model = *document.object_model;
  const std::shared_ptr<const vexa::forms::FormPages> layout = vexa::forms::form_pages(model);
  const vexa::forms::KnownObjects* known = widgets ? widgets->still_held(model) : nullptr;
  if (known && !known->empty() && vexa::forms::fields_list_every_widget(model, *layout)) {
    document.opening_fields = std::make_shared<OpeningFields>(std::move(*widgets));
    return 0;
  }
  vexa::forms::KnownObjects entered;
  const std::uint64_t omitted = vexa::forms::omitted_fields(model, *layout, &entered, known);
  if (!entered.empty()) {
    document.opening_fields = std::make_shared<OpeningFields>(OpeningFields{model.snapshot(), std::move(entered)});
  }
  return omitted;
}

}  // namespace

std::expected<OpenDocument, OpenError> forms::open_form(const OpenOptions& options, std::string display_name,
                                                        std::optional<std::filesystem::path> path,
                                                        SharedFile bytes) {
  if (!bytes) bytes = cos::ByteBuffer::make();

  OpenDocument document;
  document.display_name = std::move(display_name);
  document.path = std::move(path);
  document.saved_bytes = bytes;
  document.render_source.system_font_fallback = 1;

  ModelOutcome model = open_model(bytes);
  if (!model.model) {
    // Without an object model the views are those of the display load,
    // fixed for as long as the document is open.
    auto loaded = render::load_document(bytes);
    if (!loaded) return std::unexpected(OpenError::from_load(loaded.error()));
    document.encrypted = loaded->report.encrypted;
    document.page_view.values = std::move(loaded->pages);
    document.report_view.value = std::move(loaded->report);
    document.warning_list = std::move(loaded->warnings);
    document.read_only_reason = std::move(model.error);
    document.set_render_bytes(bytes);
    return document;
  }
  // The views are read from the model itself, which holds what the bytes
  // hold, so the bytes are parsed once. A page tree that other readers list
  // otherwise is made sound first, so that every view and edit acts on the
  // pages as they are shown.
  document.object_model = std::move(*model.model);
  // A form without XFA reads its page list now, in the walk that checks the
  // tree's counts, so that each page is read once; the annotations it reads
  // stay cached for the form's first read, and the field widgets among them
  // are kept for the count of the fields below. A tree not sound so is left
  // to the repairs below, and its form pages to the form's reads.
  std::optional<OpeningFields> widgets;
  if (acroform_without_xfa(*document.object_model)) {
    document.object_model->set_object_cache_budget(kOpeningCachedObjects, kOpeningCachedBytes);
    widgets.emplace(OpeningFields{document.object_model->snapshot(), {}});
    (void)vexa::forms::counted_form_pages(*document.object_model, &widgets->objects);
  }
  scan_for_pages(document, opening_save_options(options.now));
  // A tree sound by its nodes' counts is read as they say: its pages are
  // not walked in search of faults to mend.
  if (!pages::counted_pages(*document.object_model)) {
    for (std::string& text : pages::repair_tree(*document.object_model)) {
      document.object_model->push_warning(std::move(text));
    }
  }
  if (auto tree = check_page_tree(*document.object_model); !tree) {
    return std::unexpected(OpenError::reading(render::kNoPageTreeMessage));
  }
  // A tree the walk reads soundly may still be one the renderer reads
  // otherwise: then it is written anew, so that the views, the edits and
  // every save show the same pages.
  for (std::string& text : agree_with_renderer(*document.object_model)) {
    document.object_model->push_warning(std::move(text));
  }

  // The form steps, for a document that carries XFA; a look at the catalog
  // and the AcroForm decides, so that other documents open as they are.
  FormSteps steps{document, options, opening_save_options(options.now), {}, {}};
  const std::optional<xfa::XfaPresence> presence = xfa::has_xfa(*document.object_model);
  if (presence && holds_packets(*document.object_model)) open_xfa_form(steps, *presence);

  // The views built now read most objects several times over (the form,
  // its appearances, the fonts and annotations of the report): the object
  // cache holds them all while they are built, not its usual few, and is
  // back to its usual budget once the document is open.
  const cos::Document& opened = *document.object_model;
  opened.set_object_cache_budget(kOpeningCachedObjects, kOpeningCachedBytes);
  auto loaded = document.load_state();
  const bool has_form = loaded && vexa::forms::has_acroform(*document.object_model);
  // The count comes from a walk of the field trees and the page widgets
  // (count_omitted): the form's fields are read when something first lists
  // or fills them, taking the field objects the opening kept.
  const std::uint64_t omitted = has_form ? count_omitted(document, widgets) : 0;
  widgets.reset();
  if (!loaded) {
    opened.set_object_cache_budget(0, 0);
    return std::unexpected(OpenError::reading(loaded.error().fmt()));
  }
  // Fields that the form's /Fields list does not lead to are read from the
  // pages; the opening says so.
  if (has_form) {
    if (omitted > 0) {
      std::string text =
          omitted == 1
              ? std::string("the form's /Fields list omits 1 field; it was read from the page annotations")
              : fmt::format(
                    "the form's /Fields list omits {} fields; they were read from the page "
                    "annotations",
                    omitted);
      document.object_model->push_warning(text);
      OpenDocument::push_warnings(document.warning_list, {std::move(text)});
    }
  }

  // What the opening scripts left goes to the session's lists, except
  // their notices (the errors of the scripts among them): those are the
  // opening's, told with the document as the other form steps' are, and
  // not left for a later script run to answer. A script that ran too long
  // turns the form's scripts off for this document.
  document.form_effects.merge(steps.context.change);
  for (std::string& key : steps.once_shown) document.form_effects.once_keys.push_back(std::move(key));
  if (steps.context.ran_too_long) {
    document.scripts_off = true;
    document.scripted_template.reset();
    steps.notices.emplace_back(msg::kScriptRanTooLong);
  }
  document.xfa_notices = steps.notices;
  // Every edit asks whether the document is signed, which walks the field
  // trees: the walk is made now, while the opening's reads of the fields
  // are still cached, and kept with the document.
  if (has_form) (void)document.is_signed();
  // The form dictionary stays cached: every fill reads it (its /DR, its
  // /DA, whether it carries XFA), and its /Fields is as long as the form.
  opened.set_object_cache_budget(0, 0, has_form ? form_dictionary_number(opened) : std::nullopt);
  // The notices of the form steps stay with the model, as its other
  // opening warnings do, so that later reloads of the views keep them.
  for (const std::string& text : steps.notices) document.object_model->push_warning(text);
  OpenDocument::push_warnings(document.warning_list, steps.notices);
  return document;
}

}  // namespace vexa::engine

// The XFA layout state of an open document and the template its form's
// scripts run against, kept in step with the object model's layout record;
// and the save and reopening of a copy changed while a form is opened.
#include "engine/xfa/xfa_layout_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "cos/read_recorder.hpp"
#include "cos/save_writer.hpp"
#include "engine/xfa/xfa_forms.hpp"
#include "render/document.hpp"
#include "xfa/data/values/binding.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/words.hpp"

namespace vexa::engine::forms {

std::string msg::values_taken(const std::vector<std::string>& names) {
  std::string shown;
  for (std::size_t i = 0; i < names.size() && i < kShownDataNames; ++i) {
    if (i > 0) shown += ", ";
    shown += names[i];
  }
  const std::string more =
      names.size() > kShownDataNames ? fmt::format(" and {} more", names.size() - kShownDataNames) : "";
  return fmt::format(
      "{} form field value{} were taken from this form's XFA data (filled in by another viewer): {}{}",
      names.size(), names.size() == 1 ? "" : "s", shown, more);
}

cos::SaveOptions opening_save_options(std::int64_t now) {
  cos::SaveOptions options;
  options.mod_date = cos::pdf_date(now);
  options.id_seed = cos::SaveOptions::kDefaultIdSeed;
  options.object_streams = true;
  options.prune_unreachable = false;
  options.instance_id.reset();
  return options;
}

std::expected<Reloaded, std::string> save_and_reload(const cos::SaveOptions& options,
                                                     const cos::Document& model) {
  auto saved = cos::writer::save_incremental(model, options);
  if (!saved) return std::unexpected(saved.error().fmt());
  SharedFile bytes = cos::ByteBuffer::adopt(std::move(*saved));
  // The display loader and the object model read the bytes alike (the
  // object layer under the 1 GiB decode limit), so one parse serves both.
  auto opened = render::open_for_display(bytes);
  if (!opened) return std::unexpected(OpenError::from_load(opened.error()).text());
  if (!render::has_page_tree(*opened)) {
    return std::unexpected(OpenError::reading(std::string(render::kNoPageTreeMessage)).text());
  }
  return Reloaded{std::move(bytes), std::move(*opened)};
}

std::expected<LaidOut, std::string> save_laid_out(const cos::SaveOptions& options, const cos::Document& model,
                                                  xfa::LayoutSummary layout) {
  auto reloaded = save_and_reload(options, model);
  if (!reloaded) return std::unexpected(std::move(reloaded.error()));
  return LaidOut{std::move(*reloaded), std::move(layout)};
}

std::string layout_crash_text(std::string_view message) { return fmt::format(msg::kLayoutCrashed, message); }

std::string current_fault_text() {
  try {
    throw;
  } catch (const std::exception& error) {
    const std::string_view what = error.what();
    return what.empty() ? std::string(msg::kUnknownError) : std::string(what);
  } catch (...) {
  }
  return std::string(msg::kUnknownError);
}

namespace {

bool any_event_script(const std::vector<xfa::Event>& events) {
  return std::ranges::any_of(events,
                             [](const xfa::Event& event) { return !xfa::trim(event.script).empty(); });
}

bool any_node_script(const std::vector<xfa::FormNode>& nodes) {
  return std::ranges::any_of(nodes, [](const xfa::FormNode& node) { return xfa::has_scripts(1, node); });
}

// Whether the template carries a script: a non-blank script of the root
// subform, of a node under it or of its page set.
bool carries_script(const xfa::Template& form) {
  const xfa::Subform& root = form.root;
  if (any_event_script(root.events) || any_node_script(root.children)) return true;
  return root.page_set && std::ranges::any_of(*root.page_set, [](const xfa::PageArea& area) {
           return any_node_script(area.children);
         });
}

}  // namespace

std::shared_ptr<const xfa::Template> scripted_template(const cos::Document& model) {
  auto form = xfa::read_template(model);
  if (!form || !carries_script(*form)) return nullptr;
  return std::make_shared<const xfa::Template>(std::move(*form));
}

std::shared_ptr<const xfa::Template> scripted_template(const cos::Document& model, const std::string& text,
                                                       std::shared_ptr<const xfa::Template> form) {
  const auto packets = xfa::collect_packets(model);
  if (!form || !packets || !*packets || (*packets)->text != text) return scripted_template(model);
  if (!carries_script(*form)) return nullptr;
  return form;
}

XfaLayoutSummary layout_state(const xfa::LayoutSummary& record) {
  return XfaLayoutSummary{record.warnings, record.pages, record.fields};
}

namespace {

const cos::Dictionary* dictionary_of(const cos::ObjectPtr& object) {
  if (!object) return nullptr;
  if (const cos::Dictionary* dict = object->as_dictionary()) return dict;
  if (const cos::Stream* stream = object->as_stream()) return &stream->dict;
  return nullptr;
}

// The entries found, with the objects read to find them (the catalog and
// the form dictionary).
struct KeptXfaEntries {
  XfaEntries entries;
  std::vector<std::uint32_t> reads;
};

const std::size_t kXfaEntriesKey = cos::Document::new_derived_key();

XfaEntries read_xfa_entries(const cos::Document& model) {
  const std::optional<cos::ObjectId> root = model.root_id();
  if (!root) return {};
  const cos::ObjectPtr catalog_object = model.get_object(root->number, root->generation);
  const cos::Dictionary* catalog = dictionary_of(catalog_object);
  const cos::Object* entry = catalog ? catalog->get("AcroForm") : nullptr;
  if (!entry) return {};
  const cos::ObjectPtr form_object = model.resolve(*entry);
  const cos::Dictionary* form = dictionary_of(form_object);
  if (!form) return {};
  return XfaEntries{form->get("XFA") != nullptr, form->get("SVXfaLayout") != nullptr};
}

}  // namespace

XfaEntries xfa_entries(const cos::Document& model) {
  return cos::kept_value<KeptXfaEntries>(
             model, kXfaEntriesKey,
             [&] { return std::make_shared<KeptXfaEntries>(KeptXfaEntries{read_xfa_entries(model), {}}); },
             [](const KeptXfaEntries&, const std::vector<std::uint32_t>&) { return false; })
      ->entries;
}

std::optional<xfa::XfaPresence> xfa_presence(const cos::Document& model) {
  return xfa_entries(model).xfa ? xfa::has_xfa(model) : std::nullopt;
}

void sync_xfa_layout(OpenDocument& document) {
  if (!document.object_model) return;
  // Without the record's entry there is no record to read.
  const std::optional<xfa::LayoutSummary> record = xfa_entries(*document.object_model).layout_record
                                                       ? xfa::layout_record(*document.object_model)
                                                       : std::nullopt;
  const auto removal_notice = [](const std::string& text) { return text.starts_with(msg::kRemovedPrefix); };
  if (!record) {
    // Only a form that loses its record forgets its warnings: a document
    // that never had one keeps them through every reload.
    if (!document.xfa_layout && !document.scripted_template) return;
    document.xfa_layout.reset();
    document.scripted_template.reset();
    std::erase_if(document.warnings_mut(), [&](const std::string& text) { return !removal_notice(text); });
    return;
  }
  if (!document.xfa_layout) {
    std::erase_if(document.warnings_mut(), removal_notice);
    std::erase_if(document.last_edit_warnings, removal_notice);
    if (!document.scripted_template && !document.scripts_off) {
      document.scripted_template = scripted_template(*document.object_model);
    }
  }
  document.xfa_layout = layout_state(*record);
}

}  // namespace vexa::engine::forms

// Applying an edit as one undoable step, and undoing and redoing steps by
// swapping whole snapshots of the object model.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <set>
#include <span>
#include <unordered_map>

#include "annot/lookup.hpp"
#include "cos/save_options.hpp"
#include "edit/marks/backdrop.hpp"
#include "engine/commands.hpp"
#include "engine/edit_op.hpp"
#include "engine/edits/paragraph_colours.hpp"
#include "engine/forms/form_edit_steps.hpp"
#include "engine/forms/form_script_host.hpp"
#include "engine/page_lists.hpp"
#include "engine/redaction/redaction.hpp"
#include "engine/session.hpp"
#include "engine/xfa/xfa_layout_state.hpp"
#include "fonts/undrawn.hpp"
#include "forms/appearance/missing.hpp"
#include "forms/fields/read.hpp"
#include "pages/page_tree.hpp"

namespace vexa::engine {

namespace {

// The time of an edit: the session's clock, else the system clock.
struct EditTime {
  std::optional<std::int64_t> seconds;
  std::uint32_t nanoseconds = 0;
};

EditTime edit_time(const Session& session) {
  EditTime time;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (session.clock) {
    time.seconds = session.clock();
  } else {
    time.seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  }
  time.nanoseconds = static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() % 1'000'000'000);
  return time;
}

// A paragraph edit that names no cover colour takes the colours of a
// recognised-text (invisible) paragraph from a rendering of the page: the
// background covers the old words that the page's picture shows, and the
// text colour, unless the edit names one, draws the new words. Visible
// paragraphs keep their own colours; the old text is removed from them, not
// covered. Anything that keeps the colours from being read leaves the
// operation as it is.
void sample_cover_colours(const OpenDocument& document, EditOp& op) {
  auto* edit = std::get_if<EditOp::EditParagraph>(&op.kind);
  if (!edit || edit->request.cover_color || edit->page >= document.page_count()) return;
  auto blocks = cached_text_blocks(document, edit->page);
  if (!blocks || edit->paragraph >= (*blocks)->size()) return;
  const edit::TextBlock& block = (**blocks)[edit->paragraph];
  const ParagraphArea area{block.rect, block.invisible};
  const ColourSample sample =
      sample_paragraph_colours(*document.object_model, document.pages()[edit->page], edit->page, area);
  if (!sample.colours) return;
  edit->request.cover_color = sample.colours->background;
  if (!edit->request.color) edit->request.color = sample.colours->text;
}

// "inserted pages renamed {} form field{} ..." for the renamings of an edit.
std::string renamed_fields_warning(const std::vector<std::pair<std::string, std::string>>& renamed) {
  std::string list;
  for (std::size_t i = 0; i < renamed.size() && i < 5; ++i) {
    if (i > 0) list += ", ";
    list += fmt::format("{} \u2192 {}", renamed[i].first, renamed[i].second);
  }
  const std::string more = renamed.size() > 5 ? fmt::format(", and {} more", renamed.size() - 5) : "";
  return fmt::format(
      "inserted pages renamed {} form field{} to keep their names separate ({}{}); scripts that refer to the "
      "old "
      "names were not rewritten",
      renamed.size(), renamed.size() == 1 ? "" : "s", list, more);
}

// A script of the edit ran too long: the document's scripts are turned off,
// whether the edit went through or not, so that the next edit does not
// wait for the same script again. True when this turned them off.
bool stop_scripts_if_too_long(OpenDocument& document, const EditContext& context) {
  if (!context.script_ran_too_long || document.scripts_off) return false;
  document.scripts_off = true;
  document.form_effects.notices.push_back(
      "A script of this form ran too long and was abandoned; the form's scripts are off for this document "
      "(reopen it to run them again)");
  return true;
}

// The end of a refusal whose edit turned the document's scripts off.
constexpr std::string_view kScriptsNowOff =
    "{}; a script of this form ran too long, so the form's scripts are now off for this document (reopen it "
    "to run them again)";

// The error of an edit that failed, once its scripts were looked at: the
// field scripts' stop is carried into the context, and when that turned
// the document's scripts off, an error with a text of its own (a refused
// value, a failed click) says so.
Error failed_edit(OpenDocument& document, EditContext& context, Error error) {
  if (context.form_facts && context.form_facts->ran_too_long) context.script_ran_too_long = true;
  if (!stop_scripts_if_too_long(document, context)) return error;
  switch (error.kind()) {
    case Error::Kind::Forms:
      return Error::wrapped(Error::Kind::Forms, fmt::format(kScriptsNowOff, error.value()));
    case Error::Kind::Failed:
      return Error::failed(fmt::format(kScriptsNowOff, error.value()));
    default:
      return error;
  }
}

// Whether an annotation of this subtype is a comment (not a link, a form
// widget or a pop-up window).
bool is_comment(std::string_view subtype) {
  return subtype != "Link" && subtype != "Widget" && subtype != "Popup";
}

// The annotations this edit changed whose appearance shows a character
// their font cannot draw (the SVUndrawn mark), and that showed no such
// character before: one finding per comment, and one per field (the first
// widget's page), in page order. Only the objects the edit changed are
// read, so the scan costs what the edit changed.
std::vector<EditFinding> undrawn_findings(const cos::Document& working, const cos::Document& previous,
                                          const cos::Snapshot& before) {
  std::vector<EditFinding> findings;
  const auto changed = working.changed_since(before);
  if (!changed || changed->empty()) return findings;
  std::optional<std::unordered_map<std::uint32_t, std::size_t>> page_index;
  std::optional<std::unordered_map<std::uint32_t, std::string>> field_of;
  std::set<std::string> named;
  bool redraw = false;
  for (const std::uint32_t number : *changed) {
    const cos::ObjectPtr object = working.get_object(number, 0);
    const cos::Dictionary* dict = object ? object->as_dictionary() : nullptr;
    if (!dict) continue;
    const std::optional<char32_t> character = fonts::pdf::undrawn_char(*dict);
    if (!character) continue;
    if (const cos::ObjectPtr old = previous.get_object(number, 0); old && old->as_dictionary()) {
      const cos::Dictionary& was = *old->as_dictionary();
      const cos::Object* ap = dict->get("AP");
      const cos::Object* old_ap = was.get("AP");
      const bool same_ap = (!ap && !old_ap) || (ap && old_ap && *ap == *old_ap);
      if (same_ap && fonts::pdf::undrawn_char(was) == character) continue;
    }
    if (!page_index) {
      page_index.emplace();
      const std::vector<pages::PageEntry> list = pages::list(working);
      for (std::size_t i = 0; i < list.size(); ++i) page_index->try_emplace(list[i].id.number, i);
    }
    EditFinding finding;
    finding.character = *character;
    if (const std::optional<cos::ObjectId> page = dict->get_reference("P")) {
      if (auto at = page_index->find(page->number); at != page_index->end()) finding.page = at->second;
    }
    if (dict->get_name("Subtype") == "Widget") {
      if (!field_of) {
        field_of.emplace();
        const vexa::forms::Form form = vexa::forms::read_form(working);
        for (const vexa::forms::Field& field : form.fields) {
          for (const vexa::forms::Widget& widget : field.widgets)
            field_of->try_emplace(widget.object.num, field.name);
        }
        redraw = vexa::forms::need_appearances(working);
      }
      if (auto field = field_of->find(number); field != field_of->end()) {
        if (!named.insert(field->second).second) continue;
        finding.field = field->second;
        finding.redraw_asked = redraw;
      }
    }
    findings.push_back(std::move(finding));
  }
  std::ranges::stable_sort(findings, {}, &EditFinding::page);
  return findings;
}

// Whether the edit sets the values of fields: one, or several at once.
bool fills_fields(const EditOp& op) {
  if (op.is<EditOp::FillField>()) return true;
  const EditOp::Batch* batch = op.as<EditOp::Batch>();
  return batch && !batch->ops.empty() &&
         std::ranges::all_of(batch->ops, [](const EditOp& inner) { return inner.is<EditOp::FillField>(); });
}

// What the edit's scripts left (their boxes, console lines, requests and
// notices) goes to the document's form effects, and a script that ran too
// long turns the document's scripts off.
void keep_script_effects(OpenDocument& document, EditContext& context) {
  if (context.form_facts) {
    FormEffects script_effects;
    context.form_facts->move_output(script_effects);
    document.form_effects.merge(script_effects);
    if (context.form_facts->ran_too_long) context.script_ran_too_long = true;
  }
  document.form_effects.merge(context.form_effects);
  stop_scripts_if_too_long(document, context);
}

// The most places whose text warnings are kept; the oldest go first (their
// warnings stay said).
constexpr std::size_t kMaxHeldTextWarnings = 1000;

// Whether two boxes are one item's: they share more than half of the
// smaller one.
bool same_place(const std::array<double, 4>& a, const std::array<double, 4>& b) {
  const auto area = [](const std::array<double, 4>& r) {
    return std::max(0.0, r[2] - r[0]) * std::max(0.0, r[3] - r[1]);
  };
  const std::array<double, 4> shared = {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]),
                                        std::min(a[3], b[3])};
  const double smaller = std::min(area(a), area(b));
  return smaller > 0 && area(shared) > 0.5 * smaller;
}

// Takes out of the document's warnings what earlier edits said about the
// text the operation rewrote (a character a font lacked, which the new
// text may no longer hold), unless the operation says it again or it is
// still said of other text, and keeps the operation's own warnings for
// the places it rewrote.
void take_back_text_warnings(OpenDocument& document, std::span<const RewrittenText> rewritten,
                             const std::vector<std::string>& now) {
  if (rewritten.empty()) return;
  std::vector<std::string> stale;
  std::erase_if(document.text_warnings, [&](const TextWarnings& held) {
    const bool rewrites = std::ranges::any_of(rewritten, [&](const RewrittenText& area) {
      return area.page == held.area.page && same_place(area.box, held.area.box);
    });
    if (rewrites) stale.insert(stale.end(), held.warnings.begin(), held.warnings.end());
    return rewrites;
  });
  const auto still_said = [&](const std::string& text) {
    if (std::ranges::find(now, text) != now.end()) return true;
    return std::ranges::any_of(document.text_warnings, [&](const TextWarnings& held) {
      return std::ranges::find(held.warnings, text) != held.warnings.end();
    });
  };
  for (const std::string& text : stale) {
    if (still_said(text)) continue;
    std::erase(document.last_edit_warnings, text);
    std::erase(document.warnings_mut(), text);
  }
  if (now.empty()) return;
  for (const RewrittenText& area : rewritten) document.text_warnings.push_back(TextWarnings{area, now});
  auto& held = document.text_warnings;
  if (held.size() > kMaxHeldTextWarnings)
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(held.size() - kMaxHeldTextWarnings));
}

}  // namespace

std::expected<void, Error> Session::apply_edit(std::uint64_t id, EditOp op) {
  const EditTime time = edit_time(*this);
  OpenDocument* document = find(id);
  if (!document) return std::unexpected(Error::no_such_document());
  document->edit_findings.clear();
  RefreshKind refresh = op.refresh_kind();

  EditContext context;
  context.seed = edit_seed(document->id, document->edit_counter, time.seconds, time.nanoseconds);
  if (time.seconds && *time.seconds >= 0) context.modification_date = cos::pdf_date(*time.seconds);
  context.page_count = document->page_count();
  context.script_seconds = script_seconds.value_or(kDefaultScriptSeconds);
  if (time.seconds) {
    const std::int64_t local = *time.seconds + (local_offset ? local_offset() : 0);
    const std::time_t t = static_cast<std::time_t>(local);
    std::tm parts{};
    if (gmtime_r(&t, &parts)) {
      context.year = parts.tm_year + 1900;
      context.month = parts.tm_mon + 1;
      context.day = parts.tm_mday;
    }
  }

  if (!document->object_model) {
    return std::unexpected(Error::not_editable(document->read_only_reason.value_or("")));
  }
  sample_cover_colours(*document, op);
  // Flattening the Fill & Sign items of a document that has none is no
  // step at all: nothing to undo, nothing to refresh.
  if (op.is<EditOp::FlattenFillSign>() && !annot::has_fill_sign(*document->object_model)) return {};

  cos::Document working = *document->object_model;
  const cos::Snapshot before_edit = working.snapshot();
  if (fills_fields(op)) {
    context.form = document->form();
    context.form_state = before_edit;
  }
  // Field scripts run only while JavaScript is on and the document's own
  // scripts have not been turned off for running too long.
  if (!javascript_off && !document->scripts_off && op.touches_scripts()) {
    context.form_facts =
        std::make_shared<scripts::ScriptHook>(forms::form_facts(working, document->display_name));
  }
  forms::prepare_xfa_context(*document, working, !javascript_off, context);
  context.renamed_fields.clear();
  try {
    if (auto done = dispatch_edit(working, op, context); !done)
      return std::unexpected(failed_edit(*document, context, std::move(done.error())));
    // Whatever applied redaction marks is checked before it is kept.
    if (!context.applied_marks.empty()) {
      if (auto verified = verify_applied_redactions(working, context); !verified) {
        return std::unexpected(verified.error());
      }
    }
  } catch (...) {
    return std::unexpected(
        Error::failed(fmt::format("{} failed unexpectedly ({}); the document was not changed",
                                  op.label().text, forms::current_fault_text())));
  }
  // Moving the first field of a page earlier, or its last one later, leaves
  // the document as it was: that is no step either.
  if (op.is<EditOp::MoveFieldInTabOrder>() && working.matches_snapshot(before_edit)) return {};

  if (!context.renamed_fields.empty()) working.push_warning(renamed_fields_warning(context.renamed_fields));
  EditLabel label = op.label();
  if (const auto* insert = op.as<EditOp::InsertPagesFrom>(); insert && !context.renamed_fields.empty()) {
    label = EditLabel::with_value(context.renamed_fields.size() == 1
                                      ? "Insert pages from {name} \u2014 1 field renamed"
                                      : "Insert pages from {name} \u2014 fields renamed",
                                  insert->name);
  }

  // The form follows the edit: XFA data, field scripts, calculations, layout.
  auto xfa_notices = forms::run_form_edit_steps(working, op, refresh, context);
  if (!xfa_notices) return std::unexpected(failed_edit(*document, context, std::move(xfa_notices.error())));
  // A form script run that left the document as it was is no step either;
  // what its scripts said is still kept.
  if (op.is<EditOp::RunFormScript>() && working.matches_snapshot(before_edit)) {
    keep_script_effects(*document, context);
    return {};
  }

  // Deleted pages must not survive in an earlier revision of the file.
  if (op.deletes_pages()) working.needs_full_save = true;

  // Pages whose background was removed but whose own white backdrop could
  // not safely be switched back on.
  std::vector<EditFinding> findings;
  if (refresh == RefreshKind::Full || refresh == RefreshKind::Comments ||
      refresh == RefreshKind::FormValues) {
    for (EditFinding& finding : undrawn_findings(working, *document->object_model, before_edit)) {
      findings.push_back(std::move(finding));
    }
  }
  // Pictures blanked or taken out under applied marks: what a scan showed
  // there is gone, which the text check alone does not say.
  for (const auto& [kind, list] :
       {std::pair{EditFinding::Kind::BlankedPictures, &context.blanked_picture_pages},
        std::pair{EditFinding::Kind::RemovedPictures, &context.removed_picture_pages}}) {
    if (list->empty()) continue;
    EditFinding finding;
    finding.kind = kind;
    finding.pages = *list;
    std::ranges::sort(finding.pages);
    finding.pages.erase(std::unique(finding.pages.begin(), finding.pages.end()), finding.pages.end());
    findings.push_back(std::move(finding));
  }
  for (EditFinding& finding : context.findings) findings.push_back(std::move(finding));
  if (const auto* remove = op.as<EditOp::RemoveMarks>(); remove && remove->kind == MarkKind::Background) {
    const std::vector<std::size_t> pages = edit::backdrop_records(working);
    if (!pages.empty()) {
      EditFinding finding;
      finding.kind = EditFinding::Kind::Backdrops;
      finding.pages.assign(pages.begin(), pages.end());
      findings.push_back(std::move(finding));
    }
  }

  // Usage rights are no signature (xfa/usage_rights.hpp): a form that holds
  // only those is not signed, and taking its XFA out removes them with it.
  if (document->is_signed()) {
    const bool full_now = working.needs_full_save && !document->object_model->needs_full_save;
    const bool no_base = !working.overlay().empty() && working.revisions().empty();
    if (full_now || no_base) return std::unexpected(Error::signed_rewrite(label.text));
  }

  // Commit: the working model goes in, the previous one becomes the step's
  // snapshot.
  cos::Document previous = std::move(*document->object_model);
  document->object_model = std::move(working);
  if (document->undo_stack.size() >= OpenDocument::kMaxUndoEntries) {
    document->undo_stack.erase(document->undo_stack.begin());
  }
  document->undo_stack.push_back(UndoEntry{label, std::move(previous), refresh});
  document->redo_stack.clear();

  // The views are built again when next read; only the page tree they all
  // list from is checked now, which costs nothing.
  if (auto tree = check_page_tree(*document->object_model); !tree) {
    UndoEntry entry = std::move(document->undo_stack.back());
    document->undo_stack.pop_back();
    document->object_model = std::move(entry.snapshot);
    return std::unexpected(tree.error());
  }
  document->model_changed(refresh);

  document->dirty = true;
  ++document->edit_counter;
  document->edit_findings = std::move(findings);
  // What the edit told the model (renamed fields, say) shows at once, as a
  // full load would list it.
  OpenDocument::push_warnings(document->warnings_mut(), document->object_model->warnings());
  take_back_text_warnings(*document, context.rewritten_text, context.warnings);
  if (!context.warnings.empty()) {
    std::erase_if(document->last_edit_warnings,
                  [](const std::string& text) { return !text.starts_with("XFA removed: "); });
    OpenDocument::push_warnings(document->last_edit_warnings, context.warnings);
    OpenDocument::push_warnings(document->warnings_mut(), context.warnings);
  }
  OpenDocument::push_warnings(document->last_edit_warnings, *xfa_notices);
  OpenDocument::push_warnings(document->warnings_mut(), document->last_edit_warnings);
  keep_script_effects(*document, context);
  forms::sync_xfa_layout(*document);
  return {};
}

namespace {

// One undo or redo: the newest entry of `from` is swapped in, its opposite
// goes onto `to`.
std::expected<EditLabel, Error> swap_step(OpenDocument& document, std::vector<UndoEntry>& from,
                                          std::vector<UndoEntry>& to, Error empty) {
  if (!document.object_model || from.empty()) return std::unexpected(std::move(empty));
  UndoEntry taken = std::move(from.back());
  from.pop_back();
  UndoEntry opposite{taken.label, std::move(document.object_model), taken.refresh};
  document.object_model = std::move(taken.snapshot);
  to.push_back(std::move(opposite));

  if (auto tree = check_page_tree(*document.object_model); !tree) {
    UndoEntry back = std::move(to.back());
    to.pop_back();
    std::swap(back.snapshot, document.object_model);
    from.push_back(std::move(back));
    return std::unexpected(tree.error());
  }
  document.model_changed(taken.refresh);
  document.edit_findings.clear();
  document.dirty = document.compute_dirty();
  ++document.edit_counter;
  forms::sync_xfa_layout(document);
  return taken.label;
}

}  // namespace

std::expected<EditLabel, Error> Session::undo(std::uint64_t id) {
  OpenDocument* document = find(id);
  if (!document) return std::unexpected(Error::no_such_document());
  return swap_step(*document, document->undo_stack, document->redo_stack, Error::nothing_to_undo());
}

std::expected<EditLabel, Error> Session::redo(std::uint64_t id) {
  OpenDocument* document = find(id);
  if (!document) return std::unexpected(Error::no_such_document());
  return swap_step(*document, document->redo_stack, document->undo_stack, Error::nothing_to_redo());
}

std::string Session::undo_redo_label(std::string_view command, std::optional<std::uint64_t> id) const {
  const OpenDocument* document = id ? find(*id) : nullptr;
  if (document && document->object_model) {
    if (command == "edit.undo" && !document->undo_stack.empty()) {
      return fmt::format("Undo {}", document->undo_stack.back().label.text);
    }
    if (command == "edit.redo" && !document->redo_stack.empty()) {
      return fmt::format("Redo {}", document->redo_stack.back().label.text);
    }
  }
  const CommandInfo* info = find_command(command);
  return info ? std::string(info->label) : std::string(command);
}

bool Session::command_enabled(std::string_view command, std::optional<std::uint64_t> id) {
  const CommandInfo* info = find_command(command);
  const EnablementRule rule = info ? info->rule() : EnablementRule::Document;
  if (rule == EnablementRule::Always) return true;
  OpenDocument* document = id ? find(*id) : nullptr;
  if (!document) return false;
  if (rule == EnablementRule::Document) return true;
  if (!document->object_model) return false;
  const auto& annotations = document->report().annotations;
  const auto carries = [&](edit::MarkKind kind) {
    return std::ranges::find(document->added_listing().marks, kind) != document->added_listing().marks.end();
  };
  switch (rule) {
    case EnablementRule::FormFields:
      return !document->report().fields.empty();
    case EnablementRule::Comments:
      return std::ranges::any_of(annotations, [](const auto& a) { return is_comment(a.subtype); });
    case EnablementRule::RedactionMarks:
      return std::ranges::any_of(annotations, [](const auto& a) { return a.subtype == "Redact"; });
    case EnablementRule::HeaderFooterPresent:
      return carries(edit::MarkKind::HeaderFooter);
    case EnablementRule::WatermarkPresent:
      return carries(edit::MarkKind::Watermark);
    case EnablementRule::BackgroundPresent:
      return carries(edit::MarkKind::Background);
    case EnablementRule::Undo:
      return !document->undo_stack.empty();
    case EnablementRule::Redo:
      return !document->redo_stack.empty();
    default:
      return true;
  }
}

}  // namespace vexa::engine

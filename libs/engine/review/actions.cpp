/*
 * Runs one action step on an open session document and writes its outcome to the caller's log.
 * Text recognition, size reduction, field detection and scripts call their own services; the
 * remaining kinds are translated into an edit operation that the session applies. The kind table
 * supplies the ids and labels shared by lookup, presets and log lines. A step that returns an id
 * has replaced the document, so later steps must use that id.
 */
#include "engine/review/actions.hpp"

#include <fmt/format.h>

#include "engine/edit_op.hpp"
#include "engine/edits/optimize_job.hpp"
#include "engine/files.hpp"
#include "engine/forms/fill_sign_dates.hpp"
#include "engine/forms/form_detect.hpp"
#include "engine/ocr/pages.hpp"
#include "engine/scripts/script_runs.hpp"
#include "optimize/optimize.hpp"
#include "redact/sanitize/sanitize.hpp"

namespace vexa::engine::review {

namespace {

// What the redaction layer says when an edit finds nothing to act on.
constexpr std::string_view kNothingToApply = "there are no redaction marks to apply";

// Recognised by wording, as a substring, so text wrapped around the message does not hide it. If
// the redaction layer's message changes, this constant must change too, or the harmless outcome
// turns into a failed step.
bool nothing_to_act_on(const Error& error) { return error.fmt().find(kNothingToApply) != std::string::npos; }

// Page indexes are 0-based: a three-page document gives 0, 1, 2, and one without pages gives an
// empty list.
PageList every_page(const OpenDocument& document) {
  PageList pages;
  for (std::uint64_t page = 0; page < document.page_count(); ++page) pages.push_back(page);
  return pages;
}

// Builds the operation without applying it. The session is needed only for today's date in headers
// and footers. Kinds that are not edits end in the error at the bottom; run_action_steps handles
// those before calling here.
std::expected<EditOp, Error> edit_of(const Session& session, const OpenDocument& document, const ActionStep& step) {
  switch (step.kind) {
    case ActionKind::RemoveHiddenInformation: {
      EditOp::RemoveHiddenInformation op;
      // Selects each category value from 0 up to, but not including, kCategoryCount, the same
      // bound that remove_hidden_information checks before it casts the bytes back.
      for (std::size_t c = 0; c < redact::kCategoryCount; ++c) op.categories.push_back(static_cast<std::uint8_t>(c));
      return EditOp(std::move(op));
    }
    case ActionKind::Sanitize: return EditOp(EditOp::SanitizeDocument{});
    // The first flag stands for comments and the second for form fields, so the two flatten steps
    // are mirror images.
    case ActionKind::FlattenComments: return EditOp(EditOp::Flatten{true, false});
    case ActionKind::FlattenFields: return EditOp(EditOp::Flatten{false, true});
    case ActionKind::AddWatermark: {
      // Only the text comes from the step; the grey colour, half opacity and 45 rotation are fixed
      // for this action.
      EditOp::ApplyWatermark op;
      op.pages = every_page(document);
      op.spec.text = step.arg;
      op.spec.colour = {0.6, 0.6, 0.6};
      op.spec.opacity = 0.5;
      op.spec.rotation = 45;
      op.spec.scale = 0.5;
      op.spec.font_size = 0;
      op.spec.behind = false;
      return EditOp(std::move(op));
    }
    // Both kinds share one operation and differ only in which centre slot receives the step's
    // text.
    case ActionKind::AddFooter:
    case ActionKind::AddHeader: {
      EditOp::ApplyHeaderFooter op;
      op.pages = every_page(document);
      (step.kind == ActionKind::AddFooter ? op.spec.footer_center : op.spec.header_center) = step.arg;
      op.spec.font_size = 8;
      op.spec.margins = {36, 36, 72, 72};
      op.spec.shrink = false;
      // When no current date is available the operation keeps its default date and the step still
      // goes ahead.
      if (auto today = forms::today(session)) op.date = {today->year, today->month, today->day};
      return EditOp(std::move(op));
    }
    case ActionKind::SetTitle: return EditOp(EditOp::SetInfo{"Title", step.arg});
    default: break;
  }
  return std::unexpected(Error::failed("not an edit step"));
}

// reduce_file_size: the standard preset's bytes opened in place of the
// document, under its name.
std::expected<std::optional<std::uint64_t>, Error> reduce_file_size(Session& session, std::uint64_t id,
                                                                    std::vector<std::string>& log) {
  // The pointer is used unchecked because run_action_steps has already found this id. The size and
  // name are copied out now, since the document is closed further down and must not be read after
  // that.
  const OpenDocument* document = session.find(id);
  const std::uint64_t before = document->saved_bytes ? document->saved_bytes->size() : 0;
  const std::string name = document->display_name;
  // A failure here returns before the close, so the document stays open under its old id.
  auto optimized = files::optimize_preset(session, id, optimize::preset_options(optimize::Preset::Standard), {});
  if (!optimized) return std::unexpected(optimized.error());
  log.push_back(fmt::format("Reduce file size: {} \u2192 {} bytes", before, optimized->bytes->size()));
  if (optimized->report.images_refused > 0) {
    log.push_back(fmt::format("Reduce file size: {} image(s) stayed as they were, past what one run may decode",
                              optimized->report.images_refused));
  }
  // From here the old id is no longer valid. The new bytes are held by the optimizer's result, not
  // by the closed document, and the id returned below is the one to continue with.
  session.close(id);
  auto opened = open_document_bytes(session, name, std::nullopt, optimized->bytes);
  if (!opened) return std::unexpected(Error::failed(opened.error().text()));
  return std::optional<std::uint64_t>(*opened);
}

}  // namespace

// Entries must stand in the order of the ActionKind enumerators, because action_kind_info looks
// them up by position. A new kind needs its row at the matching place and a larger array size here
// and in the header.
const std::array<ActionKindInfo, 12> kActionKinds{{
    {ActionKind::RecognizeText, "recognize_text", "Recognize text", false},
    {ActionKind::ReduceFileSize, "reduce_file_size", "Reduce file size", false},
    {ActionKind::RemoveHiddenInformation, "remove_hidden_information", "Remove hidden information", false},
    {ActionKind::Sanitize, "sanitize", "Sanitize document", false},
    {ActionKind::FlattenComments, "flatten_comments", "Flatten comments", false},
    {ActionKind::FlattenFields, "flatten_fields", "Flatten form fields", false},
    {ActionKind::AddWatermark, "add_watermark", "Add watermark", true},
    {ActionKind::AddFooter, "add_footer", "Add footer", true},
    {ActionKind::AddHeader, "add_header", "Add header", true},
    {ActionKind::SetTitle, "set_title", "Set document title", true},
    {ActionKind::DetectFormFields, "detect_form_fields", "Detect form fields", false},
    {ActionKind::RunJavascript, "run_javascript", "Run a JavaScript", true},
}};

// The enumerator's value is the index: AddWatermark is 6 and reaches the seventh row. The kind
// must therefore be one of the declared enumerators.
const ActionKindInfo& action_kind_info(ActionKind kind) { return kActionKinds[static_cast<std::size_t>(kind)]; }

// Step order within a preset counts. In the scan preset, recognition comes before size reduction,
// so the smaller file is made from the document that already went through recognition, and the
// step that changes the id comes last.
std::vector<ActionPreset> action_presets() {
  const auto step = [](ActionKind kind, std::string arg = {}) { return ActionStep{kind, std::move(arg)}; };
  return {
      {"Prepare for Distribution",
       "Remove hidden information and flatten comments and form fields, so recipients see only the pages.",
       {step(ActionKind::RemoveHiddenInformation), step(ActionKind::FlattenComments),
        step(ActionKind::FlattenFields)},
       true},
      {"Optimize Scanned Documents",
       "Make scans searchable, then make them smaller.",
       {step(ActionKind::RecognizeText), step(ActionKind::ReduceFileSize)},
       true},
      {"Add Page Numbers", "Number every page in the footer.", {step(ActionKind::AddFooter, "Page <<1>> of <<n>>")}, true},
      {"Mark as Confidential",
       "A diagonal CONFIDENTIAL watermark on every page.",
       {step(ActionKind::AddWatermark, "CONFIDENTIAL")},
       true},
      {"Sanitize Documents",
       "Remove hidden information, metadata, scripts and embedded content, and rewrite the files.",
       {step(ActionKind::Sanitize)},
       true},
  };
}

// An argument given to a kind that takes none is dropped, not refused: "sanitize" with "x" gives a
// step with an empty argument, while "add_footer" with "x" keeps it.
std::optional<ActionStep> action_step_from_id(std::string_view id, std::string_view arg) {
  for (const ActionKindInfo& info : kActionKinds) {
    if (info.id == id) return ActionStep{info.kind, info.takes_arg ? std::string(arg) : std::string()};
  }
  return std::nullopt;
}

// An empty optional means success with the document still under the same id; only size reduction
// returns a new one.
std::expected<std::optional<std::uint64_t>, Error> run_action_steps(Session& session, std::uint64_t id,
                                                                    const ActionStep& step,
                                                                    std::vector<std::string>& log) {
  const OpenDocument* document = session.find(id);
  if (!document) return std::unexpected(Error::no_such_document());
  const PageList pages = every_page(*document);
  switch (step.kind) {
    case ActionKind::RecognizeText: {
      ocr::OcrOptions options;
      options.language = "ru";
      options.dpi = 300;
      options.threshold = 60;
      options.skip_text_pages = true;
      auto outcomes = ocr::recognize_pages(session, id, pages, options);
      if (!outcomes) return std::unexpected(Error::failed(outcomes.error()));
      std::uint64_t words = 0;
      // Words are summed over all returned page outcomes; a total of zero is still logged as a
      // success.
      for (const ocr::PageOutcome& page : *outcomes) words += page.words.size();
      log.push_back(fmt::format("Recognize text: {} words", words));
      return std::nullopt;
    }
    case ActionKind::ReduceFileSize: return reduce_file_size(session, id, log);
    case ActionKind::DetectFormFields: {
      auto added = forms::detect_fields(session, id, pages);
      if (!added) return std::unexpected(added.error());
      log.push_back(fmt::format("Detect form fields: {}", added->size()));
      return std::nullopt;
    }
    case ActionKind::RunJavascript: {
      auto ran = scripts::run_javascript(session, id, step.arg, std::nullopt);
      if (!ran) return std::unexpected(ran.error());
      // Two kinds of failure are kept apart: a run that returns no result fails the step, while an
      // error reported inside the result is only logged and the step counts as done.
      log.push_back(ran->error ? fmt::format("Run a JavaScript: {}", *ran->error) : std::string("Run a JavaScript"));
      return std::nullopt;
    }
    default: break;
  }
  auto op = edit_of(session, *document, step);
  if (!op) return std::unexpected(op.error());
  if (auto applied = session.apply_edit(id, std::move(*op)); !applied) {
    // Finding nothing to act on counts as success, so a list of steps can carry on; sanitizing
    // then logs "Sanitize document: nothing to remove". Any other error fails the step.
    if (!nothing_to_act_on(applied.error())) return std::unexpected(applied.error());
    const bool removes = step.kind == ActionKind::RemoveHiddenInformation || step.kind == ActionKind::Sanitize;
    log.push_back(fmt::format("{}: {}", step.label(), removes ? "nothing to remove" : "nothing to do"));
    return std::nullopt;
  }
  // The label is a string_view, which converts to std::string only explicitly, so push_back would
  // not accept it here.
  log.emplace_back(step.label());
  return std::nullopt;
}

}  // namespace vexa::engine::review

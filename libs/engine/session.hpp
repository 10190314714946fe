// The document session: the PDF documents one invocation has open, each
// under an id that is never reused, and the session's error type.
//
// A session is used by one thread at a time (the command handler or the
// tool dispatcher that owns it). What background workers need of a document
// (its bytes, its render pool) is held behind shared pointers so that it can
// outlive a close.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "annot/appearance/missing.hpp"
#include "annot/links/links.hpp"
#include "annot/reading.hpp"
#include "cos/document.hpp"
#include "edit/added/added_items.hpp"
#include "engine/document_views.hpp"
#include "engine/session_records.hpp"
#include "engine/text_block_cache.hpp"
#include "forms/appearance/missing.hpp"
#include "forms/fields/model.hpp"
#include "js/records.hpp"
#include "redact/marks.hpp"
#include "render/document.hpp"
#include "render/pool.hpp"
#include "render/session.hpp"

namespace vexa::xfa {
struct Template;
}

namespace vexa::forms {
struct FormPages;
}  // namespace vexa::forms

namespace vexa::engine {

using SharedFile = render::SharedFile;

struct OpeningFields;

// ---- Errors ----

// Every error of the session and its operations. The kinds keep their
// numbers; each error is shown by fmt().
class Error {
 public:
  enum class Kind : std::uint8_t {
    NoSuchDocument = 0,
    NotEditable = 1,
    SecurityForbids = 2,
    Organize = 3,
    Outline = 4,
    Annot = 5,
    Measure = 6,
    PasswordIncorrect = 7,
    Forms = 8,
    Redact = 9,
    Message10 = 10,
    Message11 = 11,
    Exchange = 12,
    Edit = 13,
    Create = 14,
    WriteFailed = 15,
    ReopenFailed = 16,
    CannotUse = 17,
    NothingToUndo = 18,
    NothingToRedo = 19,
    Message20 = 20,
    Optimize = 21,
    Cancelled = 22,
    SignedRewrite = 23,
    SignedFullSave = 24,
    Failed = 25,
  };

  static Error no_such_document() { return Error(Kind::NoSuchDocument); }
  // The read-only reason (empty when there is none).
  static Error not_editable(std::string reason) { return Error(Kind::NotEditable, std::move(reason)); }
  // The action the security settings forbid, as a fixed text.
  static Error security_forbids(std::string action) {
    return Error(Kind::SecurityForbids, std::move(action));
  }
  static Error password_incorrect() { return Error(Kind::PasswordIncorrect); }
  // An error of another module, kept as that error's display text (shown
  // without a prefix). `kind` is one of Organize, Outline, Annot, Measure,
  // Forms, Redact, Exchange, Edit.
  static Error wrapped(Kind kind, std::string inner_text) { return Error(kind, std::move(inner_text)); }
  // A finished message: Message10, Message11, Message20, Optimize or Failed.
  static Error message(Kind kind, std::string text) { return Error(kind, std::move(text)); }
  static Error failed(std::string text) { return Error(Kind::Failed, std::move(text)); }
  // "{}" without a detail, "{}: {}" with one.
  static Error create(std::string text, std::optional<std::string> detail = std::nullopt) {
    Error e(Kind::Create, std::move(text));
    e.detail_ = std::move(detail);
    return e;
  }
  static Error write_failed(std::string text) { return Error(Kind::WriteFailed, std::move(text)); }
  static Error reopen_failed(std::string text) { return Error(Kind::ReopenFailed, std::move(text)); }
  // The text is "{file name}: {source error}" (see SourceError).
  static Error cannot_use(std::string text) { return Error(Kind::CannotUse, std::move(text)); }
  static Error nothing_to_undo() { return Error(Kind::NothingToUndo); }
  static Error nothing_to_redo() { return Error(Kind::NothingToRedo); }
  static Error cancelled() { return Error(Kind::Cancelled); }
  // The edit's label.
  static Error signed_rewrite(std::string label) { return Error(Kind::SignedRewrite, std::move(label)); }
  static Error signed_full_save() { return Error(Kind::SignedFullSave); }

  Kind kind() const { return kind_; }
  // What the error carries ("" for kinds that carry nothing).
  const std::string& value() const { return value_; }
  const std::optional<std::string>& detail() const { return detail_; }

  // The error's display text.
  std::string fmt() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  explicit Error(Kind kind, std::string value = {}) : kind_(kind), value_(std::move(value)) {}

  Kind kind_;
  std::string value_;
  std::optional<std::string> detail_;
};

// Why another PDF named by an operation cannot be used.
struct SourceError {
  enum class Kind : std::uint8_t { PasswordProtected = 0, WrongPassword = 1, CopyForbidden = 2, Other = 3 };
  Kind kind = Kind::Other;
  std::string text;  // Other only

  std::string fmt() const;
  friend bool operator==(const SourceError&, const SourceError&) = default;
};

// ---- Limits ----

// The most documents one session holds open at once.
inline constexpr std::size_t kMaxOpenDocuments = 100;
// The most pages a document may reach by pages added to it: duplicated,
// inserted blank or taken from another file. Ten times the largest
// document the program makes from nothing.
inline constexpr std::uint64_t kMaxDocumentPages = 100'000;

// "a document can have at most 100000 pages; this would make {}".
std::string too_many_pages_message(std::uint64_t pages);

// Why a document could not be opened into a session: a plain message shown
// as it stands, or a reading failure shown as "the file is not a readable
// PDF: {}".
struct OpenError {
  enum class Kind : std::uint8_t { Message, Reading };
  Kind kind = Kind::Reading;
  std::string message;

  static OpenError plain(std::string message) { return {Kind::Message, std::move(message)}; }
  static OpenError reading(std::string message) { return {Kind::Reading, std::move(message)}; }
  // The display loader's error: the encrypted kind is a plain message.
  static OpenError from_load(const render::OpenError& error);
  // "at most 100 documents can be open at once: close one first".
  static OpenError too_many_documents();

  std::string text() const;
  friend bool operator==(const OpenError&, const OpenError&) = default;
};

// ---- History records ----

// What the view refresh reloads after a step is undone or redone.
enum class RefreshKind : std::uint8_t {
  Full = 0,
  DocumentInfo = 1,
  Comments = 2,
  FormValues = 3,
  Links = 4,
  PageContent = 5,
};

namespace history {
// The template with its first "{...}" placeholder replaced by the value;
// the template unchanged without a value or without a "{" before a "}".
std::string fill_template(std::string_view template_text, std::optional<std::string_view> value);
}  // namespace history

// The label of an undo step.
struct EditLabel {
  std::string text;
  std::optional<std::string> value;
  std::string_view template_text;  // a fixed text of the program's label table

  static EditLabel plain(std::string_view template_text);
  static EditLabel with_value(std::string_view template_text, std::string value);
  friend bool operator==(const EditLabel&, const EditLabel&) = default;
};

// One undo or redo step: the object model on the other side of the step.
struct UndoEntry {
  EditLabel label;
  std::optional<cos::Document> snapshot;
  RefreshKind refresh = RefreshKind::Full;
};

// ---- Edit state ----

// The effects of form scripts and form-changing edits.
struct FormEffects {
  // Message boxes with their titles and codes, console lines, and the
  // requests to the viewer as the scripts made them.
  std::vector<js::Message> messages;
  std::vector<std::string> console;
  std::vector<js::HostRequest> host_requests;
  std::vector<std::string> notices;
  // Notices to show once per document.
  std::vector<std::string> once_keys;

  // Appends the new effects; a once-only notice already shown is dropped.
  void merge(const FormEffects& next);
  friend bool operator==(const FormEffects&, const FormEffects&) = default;
};

// A fact an edit found for the caller to report; kept until the next edit,
// undo or redo.
struct EditFinding {
  enum class Kind : std::uint8_t {
    UndrawnCharacter,
    Backdrops,
    BlankedPictures,
    RemovedPictures,
    UnplacedText,
    TextNotice
  };
  Kind kind = Kind::UndrawnCharacter;
  // UndrawnCharacter: the field (absent for a comment), page, character,
  // and whether viewers are asked to redraw the field.
  std::optional<std::string> field;
  std::uint64_t page = 0;
  char32_t character = 0;
  bool redraw_asked = false;
  // Backdrops: the pages (0-based, ascending) whose own white backdrop
  // stayed switched off when their background was removed. BlankedPictures
  // and RemovedPictures: the pages where applying redaction marks blanked a
  // picture under them, or took one out whole.
  std::vector<std::uint64_t> pages;
  // UnplacedText: text automatic tagging left out of the reading order, on
  // `page`, whole (the edit's warnings quote it cut short). TextNotice: the
  // sentence itself, about an edit of a page's text (new text that needs
  // more room than its box, text markup whose words were rewritten).
  std::string text;
  friend bool operator==(const EditFinding&, const EditFinding&) = default;
};

// The identifier and modification date given to a comment an edit makes.
struct CommentStamp {
  std::string id;
  std::optional<std::string> modified;
};

namespace scripts {
class ScriptHook;
}

// What the apply step hands to the dispatcher beside the working model.
// Where on a page an edit rewrote text: the page (0-based) and the box of
// the line or paragraph before the edit, in page space.
struct RewrittenText {
  std::uint64_t page = 0;
  std::array<double, 4> box = {0, 0, 0, 0};
};

// The warnings an edit of a page's text gave about the text it drew there.
struct TextWarnings {
  RewrittenText area;
  std::vector<std::string> warnings;
};

struct EditContext {
  FormEffects form_effects;
  // The form's script facts, through which filling runs the custom field
  // scripts: present only while JavaScript is on and the operation may run
  // field scripts; otherwise filling runs none.
  std::shared_ptr<scripts::ScriptHook> form_facts;
  // The document's form as its view read it, and the state it was read
  // for: a fill starts from it, rather than reading the form again, while
  // the working model is still in that state.
  std::shared_ptr<const vexa::forms::Form> form;
  std::optional<cos::Snapshot> form_state;
  std::vector<std::string> warnings;
  // The text the operation's line and paragraph edits rewrote: what
  // earlier edits warned about the text there no longer describes the page.
  std::vector<RewrittenText> rewritten_text;
  // (old name, new name) of form fields the operation renamed.
  std::vector<std::pair<std::string, std::string>> renamed_fields;
  std::vector<cos::ObjectId> redaction_overlay_ids;
  // The marks the operation applied, read before applying them; the edit
  // is checked afterwards whenever this holds any.
  std::vector<redact::RedactionMark> applied_marks;
  // The pages (0-based) where the marks applied blanked a picture under
  // them, and where they took one out whole.
  std::vector<std::uint64_t> blanked_picture_pages;
  std::vector<std::uint64_t> removed_picture_pages;
  // Further facts the operation found, kept with the step as its findings.
  std::vector<EditFinding> findings;
  // cos::pdf_date of the time, when the time is known.
  std::optional<std::string> modification_date;
  std::uint64_t page_count = 0;
  // Today's local date.
  int year = 1970;
  int month = 1;
  int day = 1;
  std::uint64_t seed = 0;
  std::uint64_t id_counter = 0;
  std::uint32_t script_seconds = 1;
  bool script_ran_too_long = false;
  // The document's XFA script session: the scripted template of a laid-out
  // XFA form, present only while JavaScript is on and the document's
  // scripts are not off.
  std::shared_ptr<const xfa::Template> xfa_form;
  // Whether the document holds a laid-out XFA form (a layout record).
  bool has_xfa_layout = false;
  // Whether the document is a static XFA form: fields of its own beside an
  // XFA copy of their data, which is kept in step with them.
  bool has_xfa_data = false;
  // The XFA data writer's carried state (the datasets object it wrote),
  // handed from one write of the edit to the next.
  std::optional<cos::ObjectId> xfa_writer_state;
};

// A fresh identifier (a version-4 UUID drawn from the context's seed) and
// the context's modification date; advances the id counter by 2.
CommentStamp new_comment_stamp(EditContext& context);

// The edit seed of a document: its id, its edit counter and, when known,
// the time in seconds and the sub-second nanoseconds of the clock.
std::uint64_t edit_seed(std::uint64_t document_id, std::uint64_t edit_counter,
                        std::optional<std::int64_t> seconds, std::uint32_t nanoseconds);

struct EditOp;

// ---- Open documents ----

// What laying out a dynamic XFA form produced when the document was opened.
struct XfaLayoutSummary {
  std::vector<std::string> warnings;
  std::uint64_t pages = 0;
  std::uint64_t fields = 0;
  friend bool operator==(const XfaLayoutSummary&, const XfaLayoutSummary&) = default;
};

// The render state of a model: its view bytes, the bytes the renderer
// draws (missing appearances added) and the render pool over them.
struct RenderViews {
  std::optional<cos::Snapshot> at;
  // The model's source followed by its changes, and the same with the
  // missing appearances drawn in: two pieces each, so that a view costs the
  // size of the changes, not of the file.
  render::RenderBytes view_pieces;
  render::RenderBytes render_pieces;
  // The objects the render pieces were written from: the model's state, or
  // that state with the missing appearances drawn in (none without an
  // object model). A renderer that shows one such state is brought to the
  // next by the objects that differ between the two.
  std::shared_ptr<const cos::Document> render_model;
  // The same bytes joined into one buffer, for readers that need one; made
  // on first use.
  SharedFile view_bytes;
  SharedFile render_bytes;
  std::shared_ptr<render::Pool> pool;
  // The pool is built again at its next use (the render options changed).
  bool pool_stale = false;
  // A change since the last build asks the renderer to confirm the page
  // count (content edits), or the drawn appearances to be drawn again.
  bool check_page_count = false;
  bool redraw_appearances = false;
};

// One open document of a session.
//
// Its views (page records, structure report, comments, signed flag, links,
// bytes and render pool) are built from the object model when something
// reads them, and kept while the objects they read are unchanged; see
// document_views.hpp. A document without an object model keeps the views
// its opening made.
struct OpenDocument {
  // The most undo steps kept.
  static constexpr std::size_t kMaxUndoEntries = 100;

  // ---- Identity ----
  std::uint64_t id = 0;  // 0 until the session gives it one
  std::string display_name;
  // The file it was read from or last saved to; none for bytes that came
  // from elsewhere.
  std::optional<std::filesystem::path> path;

  // ---- Bytes ----
  SharedFile saved_bytes;  // last read from or written to the file

  // ---- Editability ----
  std::optional<std::string> read_only_reason;
  std::optional<cos::Document> object_model;  // absent: read-only
  bool encrypted = false;                     // the file names an /Encrypt dictionary

  // ---- Render settings ----
  render::RenderSource render_source;
  // The XFA layout state: present while the object model holds a laid-out
  // XFA form (its layout record, or what laying it out at opening gave).
  std::optional<XfaLayoutSummary> xfa_layout;
  // Whether opening laid the form out from its template: the pages the
  // document shows are that layout's, not those the file itself holds,
  // which readers without XFA show.
  bool xfa_laid_out_at_open = false;
  // The notices of applying the XFA form at opening: its layout, its data
  // values and its opening scripts (their errors among them), in order.
  std::vector<std::string> xfa_notices;
  // The template the form's scripts run against: that of a laid-out XFA
  // form whose template carries scripts; none otherwise, and none once a
  // script ran too long.
  std::shared_ptr<const xfa::Template> scripted_template;

  // ---- Warnings and form state ----
  // The warnings of the latest edits (the cumulative list is warnings()).
  std::vector<std::string> last_edit_warnings;
  // The warnings of text edits by the place they rewrote, so that a later
  // edit of the same text takes back what no longer holds.
  std::vector<TextWarnings> text_warnings;
  std::vector<EditFinding> edit_findings;
  FormEffects form_effects;
  bool scripts_off = false;

  // ---- Caches ----
  // The appearances drawn for comments that lack one, reused while the
  // same object keeps the same dictionary; emptied when a full load, a
  // comment or a form-value change is next drawn.
  mutable annot::AppearanceCache appearance_cache;
  // The text blocks of the page read last, valid while the object model
  // matches the snapshot taken with them (see page_lists.hpp).
  mutable TextBlockCache text_block_cache;

  // ---- History ----
  std::vector<UndoEntry> undo_stack;  // most recent last
  std::vector<UndoEntry> redo_stack;  // most recent last
  std::uint64_t edit_counter = 0;
  // Raised by every change of a view option; the object references that the
  // object tools hand out are tied to it and to edit_counter.
  std::uint64_t view_generation = 0;

  // ---- Flags ----
  bool dirty = false;
  bool keep_dirty = false;

  // The most warnings kept in one list.
  static constexpr std::size_t kMaxWarnings = 50;

  // ---- Views ----
  // The page records: box, size, rotation and label of every page.
  const std::vector<render::PageInfo>& pages() const;
  // The number of pages the records list, counted without building them.
  std::size_t page_count() const;
  // The structure report. report_mut is for the few settings kept in it
  // (layer visibility), which survive the report being built again.
  const render::inspect::StructureReport& report() const;
  render::inspect::StructureReport& report_mut();
  // What the opening and the edits reported, each text once, at most
  // kMaxWarnings.
  const std::vector<std::string>& warnings() const;
  std::vector<std::string>& warnings_mut();
  // The comments of the object model as the views list them: dates in
  // their display form, reply links checked (see comment_list).
  const std::vector<annot::CommentInfo>& comments() const;
  // Whether the document carries a digital signature.
  bool is_signed() const;
  // The document's links.
  const std::vector<annot::links::LinkInfo>& links() const;
  // The form fields of the object model as forms::read_form reads them (an
  // empty form without a model), read again when an object it read changed.
  std::shared_ptr<const vexa::forms::Form> form() const;
  // The bytes the views show (the model saved incrementally), the bytes the
  // render pool renders (missing appearances drawn in) and the pool. An
  // error is the one the rebuild met: the model could not be written, or
  // the renderer finds another page count.
  std::expected<SharedFile, Error> view_bytes() const;
  std::expected<SharedFile, Error> render_bytes() const;
  // The rendered bytes as the renderer reads them, without joining them.
  std::expected<render::RenderBytes, Error> render_pieces() const;
  // The same with the objects they were written from (none without an
  // object model).
  struct RenderState {
    render::RenderBytes pieces;
    std::shared_ptr<const cos::Document> model;
  };
  std::expected<RenderState, Error> render_state() const;
  std::expected<std::shared_ptr<render::Pool>, Error> render_pool() const;
  // The added-items listing of the object model (empty without one),
  // listed once per document state.
  const edit::AddedListing& added_listing();

  // Whether the document has unsaved changes, from its state: it has an
  // object model and keep_dirty is set, or the model has changed objects,
  // or the model's source bytes are not the saved bytes (the same buffer,
  // not equal content).
  bool compute_dirty() const;

  // ---- Refreshing the derived state ----
  // The full load: every view starts again from the object model. The view
  // bytes are written now, so that an opening or a save reports at once
  // what keeps them from being written; the page records, the report, the
  // comments and the render bytes, with the missing appearances drawn in,
  // are built when first read. The warnings are those of the object layer
  // and of the page walk, if one was made, until the report adds its own.
  std::expected<void, Error> load_state();
  // After an incremental save of `earlier` (the model before it), the
  // model now opened from the saved file takes over the views `earlier`
  // had, each built again only where the update touched it.
  std::expected<void, Error> carry_state(const cos::Document& earlier);
  // Records that the model changed by a step of this kind; the views are
  // built again when next read.
  void model_changed(RefreshKind kind);
  // The render pool is built again at its next use (the render options
  // changed).
  void rebuild_render_pool();
  // Views fixed by hand for a document without an object model, or by
  // tests: the page records and the rendered bytes as given.
  std::vector<render::PageInfo>& pages_mut();
  void set_render_bytes(SharedFile bytes);

  // The bytes the render pool renders for view bytes of the object model:
  // the bytes themselves when every comment has its normal appearance (or
  // there is no model), else the model with the missing appearances drawn
  // into a copy, written incrementally. The model itself never receives
  // them. A copy that cannot be written adds a warning to the model and
  // leaves the bytes as they are.
  render::RenderBytes draw_missing_appearances(const render::RenderBytes& bytes) const;
  // The same; `written_from` receives the objects the answer was written
  // from.
  render::RenderBytes draw_missing_appearances(const render::RenderBytes& bytes,
                                               std::shared_ptr<const cos::Document>& written_from) const;

  // The comments of a model for the views: annot::read_comments with every
  // modification date in its display form and the reply links checked by
  // comment_counts.
  static std::vector<annot::CommentInfo> comment_list(const cos::Document& model);

  // Appends each new text that is not in the list yet, while the list holds
  // fewer than kMaxWarnings.
  static void push_warnings(std::vector<std::string>& list, const std::vector<std::string>& next);
  // Whether the model carries a digital signature.
  static bool scan_signed(const cos::Document& model);
  // The bytes the views show for a model: its source bytes while it has no
  // changes, else the model saved incrementally without a modification date.
  static std::expected<SharedFile, Error> view_bytes_of(const cos::Document& model);
  // The same bytes in two pieces: the model's source and what follows it.
  static std::expected<render::RenderBytes, Error> view_pieces_of(const cos::Document& model);
  // Title, Author, Subject, Keywords, Creator and Producer of the model's
  // information dictionary, trimmed; empty or missing gives none.
  static std::array<std::optional<std::string>, 6> info_keys(const cos::Document& model);
  // Gives every push button of the form that has no recognised action and
  // whose field or one of whose widgets is marked as running an XFA click
  // script (SVXfaClick) the script action with an empty text, so that a
  // press runs the form's click event.
  static void xfa_markers(const cos::Document& model, vexa::forms::Form& form);
  // The same for one field.
  static void xfa_marker(const cos::Document& model, vexa::forms::Field& field);

  // ---- The views' records (see document_views.hpp) ----
  struct PageRecords {
    std::vector<std::string> labels;
    std::vector<std::string> walk_warnings;
  };
  mutable PageKeyedView<render::PageInfo> page_view;
  mutable PageRecords page_records;
  // The page count while the page records are not built.
  mutable ReadView<std::size_t> count_view;
  mutable ReadView<render::inspect::StructureReport> report_view;
  // The step kind of the newest change since the report was built.
  mutable std::optional<RefreshKind> report_change;
  mutable PageKeyedView<annot::PageComments> comment_pages;
  // For each page, the comments on it whose appearance the render bytes
  // draw (annot::appearance_candidates).
  mutable PageKeyedView<std::vector<cos::ObjectId>> drawing_pages;
  mutable std::vector<annot::CommentInfo> comment_cache;
  mutable ReadView<bool> signed_view;
  mutable ReadView<std::vector<annot::links::LinkInfo>> links_view;
  mutable ReadView<std::shared_ptr<const vexa::forms::Form>> form_view;
  // The page listing the form view was read with; another one (the
  // listing changed) makes the view read the form again.
  mutable std::shared_ptr<const vexa::forms::FormPages> form_layout;
  // What the form view's read read, by field, so that a change of a few
  // fields' own objects reads only those again.
  mutable vexa::forms::FormReads form_reads;
  // The field objects the opening read to count the fields, of the state
  // it read them in: the form view's first read takes those that did not
  // change since instead of reading them again, and lets them all go.
  mutable std::shared_ptr<OpeningFields> opening_fields;
  // The field appearances drawn into the render bytes, kept by widget and
  // by everything each was drawn from.
  mutable vexa::forms::appearance::AppearanceCache field_appearance_cache;
  ReadView<edit::AddedListing> added_view;
  mutable RenderViews render_views;
  mutable std::vector<std::string> warning_list;

 private:
  enum class RenderLevel : std::uint8_t { ViewBytes, RenderBytes, Pool };
  std::expected<void, Error> ensure_render(RenderLevel level) const;
  void refresh_pages() const;
  void refresh_comments() const;
  // Brings the form view up to a change that touched only the fields' own
  // objects, reading those fields again; a view that cannot be brought up
  // so is dropped, to be read whole.
  void refresh_form_fields() const;
  // The warnings as an opening lists them before the report is built.
  void opening_warnings() const;
  // The comments to draw, gathered from drawing_pages brought up to date.
  std::vector<cos::ObjectId> drawing_candidates() const;
};

// "no readable page tree ..." as the reopening error, when the model's
// catalog names no page tree dictionary.
std::expected<void, Error> check_page_tree(const cos::Document& model);

// What an opening reads from the session.
struct OpenOptions {
  std::int64_t now = 0;  // seconds since 1970-01-01 00:00 UTC
  std::uint32_t script_seconds = 1;
  // Turned-off JavaScript: the form's opening scripts (docReady,
  // initialize) do not run.
  bool javascript_off = false;
};

namespace forms {

// Opens a document with its form: the object model (cos::Document::open
// under the 1 GiB decode limit, the display load without one), its page
// tree made sound, the form brought into a usable state (a dynamic XFA form
// laid out, the values of its XFA data copied into the fields, its opening
// scripts run when the options ask for them), and the views and render
// state. Nothing in the form steps makes the opening fail; their failures
// become notices. The document comes back without an id.
std::expected<OpenDocument, OpenError> open_form(const OpenOptions& options, std::string display_name,
                                                 std::optional<std::filesystem::path> path, SharedFile bytes);

}  // namespace forms

// ---- The session ----

// The file-access authority of the automation server (which folders its
// tools may read and write), and the files a running tool call has read
// (which its outputs may not replace); defined with the automation layer.
struct FileAccess;
struct CallInputs;

class Session {
 public:
  // The script allowance when none is set, in seconds.
  static constexpr std::uint32_t kDefaultScriptSeconds = 1;

  // An empty session: no documents, last id 0, system clocks, no script
  // allowance, JavaScript on, no root.
  Session() = default;

  // ---- Settings ----
  // Seconds since 1970-01-01 00:00 UTC; the system clock when absent.
  std::function<std::int64_t()> clock;
  // Seconds to add to UTC for local dates; the system's zone when absent.
  std::function<std::int64_t()> local_offset;
  std::optional<std::uint32_t> script_seconds;
  // Documents opened while this is clear run their forms' opening scripts;
  // field scripts and js_run run while it is clear.
  bool javascript_off = false;
  std::optional<std::string> date_format;
  std::optional<std::string> date_language;
  // The canonical folder that relative paths are taken from and that paths
  // must stay inside.
  std::optional<std::filesystem::path> root;
  std::shared_ptr<const FileAccess> file_access;
  // Set while a tool call runs.
  std::shared_ptr<CallInputs> call_inputs;

  // ---- Time and options ----
  std::int64_t now() const;
  OpenOptions open_options() const;

  // ---- Documents ----
  // Whether one more document may be opened: refused with
  // OpenError::too_many_documents while kMaxOpenDocuments are open.
  std::expected<void, OpenError> room_for_document() const;
  // Opens the bytes through forms::open_form and adds the document; a
  // failed opening uses no id. Refused before any reading when the session
  // has no room for another document.
  std::expected<std::uint64_t, OpenError> open_document(std::string display_name,
                                                        std::optional<std::filesystem::path> path,
                                                        SharedFile bytes);
  // Gives the document the next id, appends it and answers the id.
  std::uint64_t add(OpenDocument document);
  // The first document with the id.
  OpenDocument* find(std::uint64_t id);
  const OpenDocument* find(std::uint64_t id) const;
  std::expected<OpenDocument*, Error> get(std::uint64_t id);
  std::expected<const OpenDocument*, Error> get(std::uint64_t id) const;
  // Removes every document with the id; an unknown id changes nothing.
  void close(std::uint64_t id);

  const std::vector<OpenDocument>& documents() const { return documents_; }
  std::uint64_t last_id() const { return last_id_; }

  // ---- Editing ----
  // Applies one operation as one undoable step; a failure leaves the
  // document as it was (only its edit findings are emptied).
  std::expected<void, Error> apply_edit(std::uint64_t id, EditOp op);
  // Carries one operation out on a working model.
  std::expected<void, Error> dispatch_edit(cos::Document& model, const EditOp& op, EditContext& context);
  // Swap the model with the newest snapshot of the undo (redo) stack and
  // answer that step's label.
  std::expected<EditLabel, Error> undo(std::uint64_t id);
  std::expected<EditLabel, Error> redo(std::uint64_t id);
  // "Undo {}" / "Redo {}" with the newest step's label for edit.undo and
  // edit.redo; otherwise the command's own label.
  std::string undo_redo_label(std::string_view command, std::optional<std::uint64_t> id) const;
  // Whether a command of the desktop catalogue applies now. The commands
  // that change the program's own page marks ask the document's added-items
  // listing (built once per document state) which kinds it carries.
  bool command_enabled(std::string_view command, std::optional<std::uint64_t> id);

  // ---- Saving ----
  // The document as a full rewrite of its object model, the modification
  // date taken from the session clock. Refused for a signed document.
  std::expected<SharedFile, Error> document_bytes(std::uint64_t id) const;
  // The saved bytes with the document's changes appended as one
  // incremental update; the saved bytes themselves when there is nothing
  // to append, the view bytes when the document cannot be edited.
  std::expected<SharedFile, Error> save_incremental(std::uint64_t id) const;
  // Whether `bytes` reopen, with the object layer and the renderer, and
  // hold the document's page count. A document that cannot be edited
  // passes without a check.
  std::expected<void, Error> verify_reopens(std::uint64_t id, const SharedFile& bytes) const;
  // Makes saved bytes the document's base: the model is reopened from
  // them, the path (when given) becomes the document's path and its file
  // name the display name; it is no longer dirty. Id and history are kept.
  std::expected<void, Error> commit_saved(std::uint64_t id, SharedFile bytes,
                                          std::optional<std::string> path = std::nullopt);
  // Loads the document's current bytes for display again and keeps the new
  // structure report; a failure changes nothing.
  std::expected<void, Error> refresh_structure(std::uint64_t id);

  // ---- Records kept beside the documents ----
  std::unordered_map<std::uint64_t, RenderSessionEntry> render_sessions;
  PageTextCache page_text_cache;
  ParagraphListings paragraph_listings;
  std::set<std::uint64_t> dropped_listings;
  OcrReviews ocr_reviews;
  // The review handles issued so far; the next one is this plus 1.
  std::uint64_t ocr_review_handles = 0;

 private:
  // The model verify_reopens read an update's bytes into, for the commit of
  // those same bytes that follows it.
  struct VerifiedUpdate {
    std::uint64_t id = 0;
    SharedFile bytes;
    cos::Document model;
  };

  std::vector<OpenDocument> documents_;
  std::uint64_t last_id_ = 0;
  mutable std::optional<VerifiedUpdate> verified_update_;
};

}  // namespace vexa::engine

/*
 * Keeps a session's open documents in one vector and turns errors into display text. open_document
 * checks for room, has forms::open_form build the document and passes it to add, which numbers it;
 * find and get then search by that id, and close erases it. The pointers handed out point into the
 * vector, so a later add or close can leave them dangling. Edit labels and the test for unsaved
 * changes are worked out here too.
 */
#include "engine/session.hpp"

#include <fmt/format.h>

#include <chrono>
#include <set>
#include <utility>

namespace vexa::engine {

// ---- Errors ----

std::string Error::fmt() const {
  switch (kind_) {
    case Kind::NoSuchDocument:
      return "no such document";
    case Kind::NotEditable:
      return fmt::format("this document can't be edited: {}", value_);
    case Kind::SecurityForbids:
      return fmt::format(
          "the document's security settings don't allow {}; open it with the owner password to make this "
          "change",
          value_);
    case Kind::PasswordIncorrect:
      return "the password is incorrect";
    case Kind::Create:
      if (detail_) return fmt::format("{}: {}", value_, *detail_);
      return value_;
    case Kind::WriteFailed:
      return fmt::format("the edited document could not be written: {}", value_);
    case Kind::ReopenFailed:
      return fmt::format("the edited document could not be reopened: {}", value_);
    case Kind::CannotUse:
      return fmt::format("couldn't use {}", value_);
    case Kind::NothingToUndo:
      return "nothing to undo";
    case Kind::NothingToRedo:
      return "nothing to redo";
    case Kind::Cancelled:
      return "cancelled";
    case Kind::SignedRewrite:
      return fmt::format(
          "{} isn't possible in a signed document: it would rewrite the file and invalidate the signatures",
          value_);
    case Kind::SignedFullSave:
      return "this document is signed: rewriting it would invalidate its signatures (save it incrementally "
             "instead)";
    // Wrapped errors show the inner error's text with no prefix; finished
    // messages show themselves.
    case Kind::Organize:
    case Kind::Outline:
    case Kind::Annot:
    case Kind::Measure:
    case Kind::Forms:
    case Kind::Redact:
    case Kind::Message10:
    case Kind::Message11:
    case Kind::Exchange:
    case Kind::Edit:
    case Kind::Message20:
    case Kind::Optimize:
    case Kind::Failed:
      return value_;
  }
  // Reached when kind_ holds a number outside the enumerators, which a cast can produce; the
  // carried text is then shown bare.
  return value_;
}

std::string SourceError::fmt() const {
  switch (kind) {
    case Kind::PasswordProtected:
      return "it is password-protected";
    case Kind::WrongPassword:
      return "the password is wrong";
    case Kind::CopyForbidden:
      return "its security settings don't allow copying pages";
    case Kind::Other:
      return text;
  }
  return text;
}

OpenError OpenError::from_load(const render::OpenError& error) {
  // The loader's text: an encrypted file's refusal as it stands; any other
  // failure as a reading one.
  if (error.text() == error.message) return plain(error.message);
  // The bare message is stored because text() puts the reading prefix in front of it when it is
  // shown.
  return reading(error.message);
}

OpenError OpenError::too_many_documents() {
  return plain(fmt::format("at most {} documents can be open at once: close one first", kMaxOpenDocuments));
}

std::string too_many_pages_message(std::uint64_t pages) {
  return fmt::format("a document can have at most {} pages; this would make {}", kMaxDocumentPages, pages);
}

std::string OpenError::text() const {
  if (kind == Kind::Message) return message;
  return fmt::format("the file is not a readable PDF: {}", message);
}

// ---- History records ----

std::string history::fill_template(std::string_view template_text, std::optional<std::string_view> value) {
  if (!value) return std::string(template_text);
  const auto open = template_text.find('{');
  const auto close = template_text.find('}');
  // The first "{" and the first "}" are searched for separately, so "a} {b}" stays unchanged
  // although a full pair follows. "Delete {n} pages" with "3" gives "Delete 3 pages". An empty
  // value still replaces the placeholder; an absent one does not.
  if (open == std::string_view::npos || close == std::string_view::npos || open > close) {
    return std::string(template_text);
  }
  std::string text(template_text.substr(0, open));
  text += *value;
  text += template_text.substr(close + 1);
  return text;
}

EditLabel EditLabel::plain(std::string_view template_text) {
  // The label owns its text but keeps template_text as a view, so the template has to outlive the
  // label and each copy of it in the history.
  return EditLabel{std::string(template_text), std::nullopt, template_text};
}

EditLabel EditLabel::with_value(std::string_view template_text, std::string value) {
  // The text is filled in before the value is moved into the label; the other order would read a
  // moved-from string.
  std::string text = history::fill_template(template_text, value);
  return EditLabel{std::move(text), std::move(value), template_text};
}

// ---- Open documents ----

bool OpenDocument::compute_dirty() const {
  if (!object_model) return false;
  // An empty overlay alone does not prove the model saved: a snapshot taken before a save can have
  // no changes of its own and still stand on an older source buffer. The last comparison catches
  // that.
  return keep_dirty || !object_model->overlay().empty() || object_model->shared_source() != saved_bytes;
}

// ---- The session ----

std::int64_t Session::now() const {
  // A clock that is set replaces the system's, which makes the time repeatable. The system time is
  // cut to whole seconds.
  if (clock) return clock();
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

OpenOptions Session::open_options() const {
  // The values fill OpenOptions by position, so their order must follow its fields. An allowance
  // set to 0 is passed on as 0; the default stands in for an absent one.
  return OpenOptions{now(), script_seconds.value_or(kDefaultScriptSeconds), javascript_off};
}

std::expected<void, OpenError> Session::room_for_document() const {
  // With 99 documents open one more is allowed; with 100 it is refused.
  if (documents_.size() >= kMaxOpenDocuments) return std::unexpected(OpenError::too_many_documents());
  return {};
}

std::expected<std::uint64_t, OpenError> Session::open_document(std::string display_name,
                                                               std::optional<std::filesystem::path> path,
                                                               SharedFile bytes) {
  if (auto room = room_for_document(); !room) return std::unexpected(std::move(room.error()));
  auto document =
      forms::open_form(open_options(), std::move(display_name), std::move(path), std::move(bytes));
  if (!document) return std::unexpected(std::move(document.error()));
  // Adding comes last, so a refused or failed opening leaves last_id_ and the list as they were.
  return add(std::move(*document));
}

std::uint64_t Session::add(OpenDocument document) {
  // Counting up first makes the first id 1 and leaves 0 to mean no id. The counter is not lowered
  // by a close: after 1 and 2 are opened and 2 is closed, the next document gets 3. The limit is
  // not tested here, so a direct caller asks room_for_document first.
  ++last_id_;
  document.id = last_id_;
  documents_.push_back(std::move(document));
  return last_id_;
}

// Searches in opening order and answers null for an unknown id; get turns that null into an error.
OpenDocument* Session::find(std::uint64_t id) {
  for (OpenDocument& document : documents_) {
    if (document.id == id) return &document;
  }
  return nullptr;
}

const OpenDocument* Session::find(std::uint64_t id) const {
  for (const OpenDocument& document : documents_) {
    if (document.id == id) return &document;
  }
  return nullptr;
}

std::expected<OpenDocument*, Error> Session::get(std::uint64_t id) {
  if (OpenDocument* document = find(id)) return document;
  return std::unexpected(Error::no_such_document());
}

std::expected<const OpenDocument*, Error> Session::get(std::uint64_t id) const {
  if (const OpenDocument* document = find(id)) return document;
  return std::unexpected(Error::no_such_document());
}

void Session::close(std::uint64_t id) {
  // Erasing moves the later documents down in the vector, so pointers to them must be fetched
  // again by id.
  std::erase_if(documents_, [id](const OpenDocument& document) { return document.id == id; });
}

}  // namespace vexa::engine

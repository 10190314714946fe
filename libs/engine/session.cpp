#include "engine/session.hpp"

#include "cos/save_writer.hpp"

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
  if (error.kind == render::OpenError::Kind::Encrypted) return plain(error.message);
  return reading(error.message);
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
  if (open == std::string_view::npos || close == std::string_view::npos || open > close) {
    return std::string(template_text);
  }
  std::string text(template_text.substr(0, open));
  text += *value;
  text += template_text.substr(close + 1);
  return text;
}

EditLabel EditLabel::plain(std::string_view template_text) {
  return EditLabel{std::string(template_text), std::nullopt, template_text};
}

EditLabel EditLabel::with_value(std::string_view template_text, std::string value) {
  std::string text = history::fill_template(template_text, value);
  return EditLabel{std::move(text), std::move(value), template_text};
}

// ---- Open documents ----

bool OpenDocument::compute_dirty() const {
  if (!object_model) return false;
  return keep_dirty || !object_model->overlay().empty() || object_model->shared_source() != saved_bytes;
}

namespace {

// The decode limit of a document's object model.
constexpr std::uint64_t kObjectModelDecodeLimit = 1ull << 30;
// The signature search over the form's field tree: levels followed and
// field dictionaries looked at, at most.
constexpr std::size_t kMaxSignatureFieldDepth = 64;
constexpr std::size_t kMaxSignatureFieldVisits = 100'000;

struct SignatureSearch {
  const cos::Document& document;
  std::set<cos::ObjectId> visited;
  std::size_t visits = 0;

  // Whether a field below `fields` (an array of field references) is a
  // signature field (/FT /Sig, inherited) whose /V is a signature
  // dictionary.
  bool signed_below(const cos::Object& fields, bool inherited_sig, std::size_t depth) {
    if (depth > kMaxSignatureFieldDepth) return false;
    const cos::ObjectPtr resolved = document.resolve(fields);
    const cos::Array* kids = resolved->as_array();
    if (!kids) return false;
    for (const cos::Object& kid : *kids) {
      if (visits >= kMaxSignatureFieldVisits) return false;
      if (auto id = kid.as_reference()) {
        if (!visited.insert(*id).second) continue;  // a field reached twice, or a cycle
      }
      ++visits;
      const cos::ObjectPtr field = document.resolve(kid);
      const cos::Dictionary* dict = field->as_dictionary();
      if (!dict) continue;
      bool sig = inherited_sig;
      if (auto ft = dict->get_name("FT")) sig = *ft == "Sig";
      if (sig) {
        if (const cos::Object* value = dict->get("V")) {
          if (document.resolve(*value)->as_dictionary()) return true;
        }
      }
      if (const cos::Object* children = dict->get("Kids")) {
        if (signed_below(*children, sig, depth + 1)) return true;
      }
    }
    return false;
  }
};

// Whether the document carries a digital signature: a signature field of
// its form holds a signature.
bool has_signature(const cos::Document& document) {
  const auto root = document.root_id();
  if (!root) return false;
  const auto catalog = document.resolve_dictionary(cos::Object::reference(*root));
  if (!catalog) return false;
  const cos::Object* acroform = catalog->get("AcroForm");
  if (!acroform) return false;
  const auto form = document.resolve_dictionary(*acroform);
  if (!form) return false;
  const cos::Object* fields = form->get("Fields");
  if (!fields) return false;
  SignatureSearch search{document, {}, 0};
  return search.signed_below(*fields, false, 0);
}

}  // namespace

std::expected<OpenDocument, OpenError> forms::open_form(const OpenOptions& options, std::string display_name,
                                                        std::optional<std::filesystem::path> path,
                                                        SharedFile bytes) {
  // The form engine (locating the XFA packet, laying out a dynamic form,
  // running the scripts of opening under the options' time and script
  // allowance) is not part of the program yet: every document opens as it
  // is stored, with no XFA layout summary, and `options` is not read.
  (void)options;
  if (!bytes) bytes = cos::ByteBuffer::make();

  auto loaded = render::load_document(bytes);
  if (!loaded) return std::unexpected(OpenError::from_load(loaded.error()));

  OpenDocument document;
  document.display_name = std::move(display_name);
  document.path = std::move(path);
  document.saved_bytes = bytes;
  document.view_bytes = bytes;
  // Missing appearances are not drawn in yet: the renderer gets the bytes
  // as they are.
  document.render_bytes = bytes;
  document.loaded = std::move(*loaded);
  document.encrypted = document.loaded.report.encrypted;

  auto model = cos::Document::open(bytes, kObjectModelDecodeLimit);
  if (model) {
    document.is_signed = has_signature(*model);
    document.object_model = std::move(*model);
  } else {
    document.read_only_reason = model.error().fmt();
  }

  document.render_source.system_font_fallback = 1;
  document.render_pool = std::make_shared<render::Pool>(document.render_bytes, document.render_source,
                                                        render::Pool::default_workers());
  return document;
}

// ---- The session ----

std::int64_t Session::now() const {
  if (clock) return clock();
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

OpenOptions Session::open_options() const {
  return OpenOptions{now(), script_seconds.value_or(kDefaultScriptSeconds), javascript_off};
}

std::expected<std::uint64_t, OpenError> Session::open_document(std::string display_name,
                                                               std::optional<std::filesystem::path> path,
                                                               SharedFile bytes) {
  auto document =
      forms::open_form(open_options(), std::move(display_name), std::move(path), std::move(bytes));
  if (!document) return std::unexpected(std::move(document.error()));
  return add(std::move(*document));
}

std::uint64_t Session::add(OpenDocument document) {
  ++last_id_;
  document.id = last_id_;
  documents_.push_back(std::move(document));
  return last_id_;
}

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

namespace {

cos::SaveOptions save_options(std::int64_t now) {
  cos::SaveOptions options;
  options.mod_date = cos::pdf_date(now);
  return options;
}

}  // namespace

std::expected<SharedFile, Error> Session::document_bytes(std::uint64_t id) const {
  const OpenDocument* document = find(id);
  if (!document) return std::unexpected(Error::no_such_document());
  if (document->is_signed) return std::unexpected(Error::signed_full_save());
  if (!document->object_model) {
    return std::unexpected(Error::not_editable(document->read_only_reason.value_or("")));
  }
  auto bytes = cos::writer::save_full(*document->object_model, save_options(now()));
  if (!bytes) return std::unexpected(Error::write_failed(bytes.error().fmt()));
  return cos::ByteBuffer::make(std::move(*bytes));
}

std::expected<SharedFile, Error> Session::save_incremental(std::uint64_t id) const {
  const OpenDocument* document = find(id);
  if (!document) return std::unexpected(Error::no_such_document());
  const SharedFile& base = document->saved_bytes;
  if (!document->object_model) return base;
  const cos::Document& model = *document->object_model;
  if (model.overlay().empty() && model.shared_source() == base) return base;
  auto bytes = cos::writer::save_incremental(model, save_options(now()));
  if (!bytes) return std::unexpected(Error::write_failed(bytes.error().fmt()));
  return cos::ByteBuffer::make(std::move(*bytes));
}

std::expected<void, Error> Session::verify_reopens(std::uint64_t id, const SharedFile& bytes) const {
  const OpenDocument* document = find(id);
  if (!document) return std::unexpected(Error::no_such_document());
  if (!document->object_model) return {};
  if (bytes == document->saved_bytes) return {};
  if (document->edit_counter == 0 && !document->compute_dirty()) return {};
  auto checked = render::check_page_count(bytes, document->page_count());
  if (!checked) {
    const render::OpenError& error = checked.error();
    // The page-count message stands as it is; a reading failure names the
    // file as unreadable.
    const bool count_changed = error.message.starts_with("the edit changed the page count");
    return std::unexpected(Error::reopen_failed(count_changed ? error.message
                                                              : OpenError::from_load(error).text()));
  }
  return {};
}

std::expected<void, Error> Session::commit_saved(std::uint64_t id, SharedFile bytes, const std::string& path) {
  OpenDocument* document = find(id);
  if (!document) return std::unexpected(Error::no_such_document());
  const std::filesystem::path target(path);
  auto reopened = forms::open_form(open_options(), target.filename().string(), target, std::move(bytes));
  if (!reopened) return std::unexpected(Error::reopen_failed(reopened.error().text()));
  reopened->id = document->id;
  reopened->scripts_off = document->scripts_off;
  reopened->undo_stack = std::move(document->undo_stack);
  reopened->redo_stack = std::move(document->redo_stack);
  reopened->edit_counter = document->edit_counter;
  reopened->dirty = false;
  reopened->keep_dirty = false;
  *document = std::move(*reopened);
  return {};
}

std::expected<void, Error> Session::refresh_structure(std::uint64_t id) {
  if (!find(id)) return std::unexpected(Error::no_such_document());
  return {};
}

void Session::close(std::uint64_t id) {
  std::erase_if(documents_, [id](const OpenDocument& document) { return document.id == id; });
}

}  // namespace vexa::engine

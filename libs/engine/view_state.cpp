// Refreshing an open document's derived state (view bytes, loaded
// document, render bytes and pool, signed flag) after it was opened, edited,
// undone, redone or saved, as far as the kind of change requires.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "cos/save_writer.hpp"
#include "cos/utf8.hpp"
#include "engine/comment_threads.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "pages/page_tree.hpp"
#include "render/inspect.hpp"

namespace vexa::engine {

namespace {

// The signature search over the form's field tree: levels followed and
// field dictionaries looked at, at most.
constexpr std::size_t kMaxSignatureFieldDepth = 64;
constexpr std::size_t kMaxSignatureFieldVisits = 100'000;

// Whether a dictionary is a signature value: /Type /Sig or /DocTimeStamp,
// or the /ByteRange and /Contents that tie a signature to the file's bytes.
// Either is enough: a document taken for signed is never rewritten.
bool is_signature_value(const cos::Dictionary& dict) {
  const auto type = dict.get_name("Type");
  if (type && (*type == "Sig" || *type == "DocTimeStamp")) return true;
  return dict.get("ByteRange") && dict.get("Contents");
}

struct SignatureSearch {
  const cos::Document& document;
  std::set<cos::ObjectId> visited;
  std::size_t visits = 0;

  // Whether a field below `fields` (an array of field references) is a
  // signature field (/FT /Sig, inherited) whose /V is a signature value.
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
          if (auto v = document.resolve_dictionary(*value); v && is_signature_value(*v)) return true;
        }
      }
      if (const cos::Object* children = dict->get("Kids")) {
        if (signed_below(*children, sig, depth + 1)) return true;
      }
    }
    return false;
  }
};

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

Error reopen_error(const render::OpenError& error) { return Error::reopen_failed(error.text()); }

}  // namespace

// A document is signed when its catalog carries /Perms (permissions tied to
// a signature), when its form says signatures exist (/SigFlags bit 1), or
// when a signature field holds a signature value. Walking the catalog and
// the field tree is bounded and does not load every object of the file.
bool OpenDocument::scan_signed(const cos::Document& model) {
  const auto root = model.root_id();
  if (!root) return false;
  const auto catalog = model.resolve_dictionary(cos::Object::reference(*root));
  if (!catalog) return false;
  if (const cos::Object* perms = catalog->get("Perms")) {
    if (auto dict = model.resolve_dictionary(*perms); dict && !dict->empty()) return true;
  }
  const cos::Object* acroform = catalog->get("AcroForm");
  if (!acroform) return false;
  const auto form = model.resolve_dictionary(*acroform);
  if (!form) return false;
  if (const cos::Object* flags = form->get("SigFlags")) {
    if (auto value = model.resolve(*flags)->as_integer(); value && (*value & 1) != 0) return true;
  }
  const cos::Object* fields = form->get("Fields");
  if (!fields) return false;
  SignatureSearch search{model, {}, 0};
  return search.signed_below(*fields, false, 0);
}

std::expected<SharedFile, Error> OpenDocument::view_bytes_of(const cos::Document& model) {
  if (model.overlay().empty()) return model.shared_source();
  cos::SaveOptions options;  // no modification date: looking never changes /ModDate
  options.object_streams = true;
  // The views show the model's current state; whether removed objects may
  // survive in an earlier revision only matters for bytes that go to a
  // file, so the views take the cheap update even after a deletion.
  cos::Document view = model;
  view.needs_full_save = false;
  auto bytes = cos::writer::save_incremental(view, options);
  if (!bytes) return std::unexpected(Error::write_failed(bytes.error().fmt()));
  return cos::ByteBuffer::make(std::move(*bytes));
}

std::array<std::optional<std::string>, 6> OpenDocument::info_keys(const cos::Document& model) {
  static constexpr std::array<std::string_view, 6> kKeys = {"Title",    "Author",  "Subject",
                                                            "Keywords", "Creator", "Producer"};
  std::array<std::optional<std::string>, 6> values;
  const cos::ObjectPtr info_value =
      model.resolve(model.trailer.get("Info") ? *model.trailer.get("Info") : cos::Object::null());
  const cos::Dictionary* info = info_value->as_dictionary();
  if (!info) return values;
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    const cos::Object* entry = info->get(kKeys[i]);
    if (!entry) continue;
    const cos::ObjectPtr resolved = model.resolve(*entry);
    const auto* text = resolved->as_string();
    if (!text) continue;
    std::string value = trimmed(cos::decode_text_string(text->bytes));
    if (!value.empty()) values[i] = std::move(value);
  }
  return values;
}

void OpenDocument::push_warnings(std::vector<std::string>& list, const std::vector<std::string>& next) {
  for (const std::string& text : next) {
    if (std::ranges::find(list, text) != list.end()) continue;
    if (list.size() >= kMaxWarnings) continue;
    list.push_back(text);
  }
}

void OpenDocument::release_render_state() {
  if (!object_model) return;
  render_pool = std::make_shared<render::Pool>(cos::ByteBuffer::make(), render_source, 0);
  view_bytes = object_model->shared_source();
  render_bytes = view_bytes;
}

void OpenDocument::rebuild_render_pool() {
  render::RenderSource source = render_source;
  source.system_font_fallback = 1;
  render_pool = std::make_shared<render::Pool>(render_bytes, source, render::Pool::default_workers());
}

namespace {

void apply_info_keys(render::inspect::DocumentInfo& info,
                     const std::array<std::optional<std::string>, 6>& keys, bool only_empty) {
  std::optional<std::string>* fields[6] = {&info.title,    &info.author,  &info.subject,
                                           &info.keywords, &info.creator, &info.producer};
  for (std::size_t i = 0; i < 6; ++i) {
    if (only_empty && fields[i]->has_value() && !(*fields[i])->empty()) continue;
    if (only_empty && !keys[i]) continue;
    *fields[i] = keys[i];
  }
}

}  // namespace

std::expected<void, Error> OpenDocument::load_state(bool empty_added_items) {
  if (object_model) appearance_cache = {};
  release_render_state();
  if (!object_model) return {};
  auto bytes = view_bytes_of(*object_model);
  if (!bytes) return std::unexpected(bytes.error());
  // The display structure is read from the model itself, which holds what
  // the view bytes hold, so the bytes are not parsed a second time.
  auto next = render::load_document(*object_model, (*bytes)->size());
  if (!next) return std::unexpected(reopen_error(next.error()));
  // Layer visibility survives the reload, matched by object id.
  for (render::inspect::LayerEntry& layer : next->report.layers) {
    for (const render::inspect::LayerEntry& old : loaded.report.layers) {
      if (old.id == layer.id) {
        layer.visible = old.visible;
        break;
      }
    }
  }
  push_warnings(next->warnings, last_edit_warnings);
  apply_info_keys(next->report.info, info_keys(*object_model), true);
  loaded = std::move(*next);
  comments = comment_list(*object_model);
  if (empty_added_items) added_cache.reset();
  links_cache.reset();
  encrypted = loaded.report.encrypted;
  is_signed = scan_signed(*object_model);
  view_bytes = *bytes;
  render_bytes = draw_missing_appearances(*bytes);
  rebuild_render_pool();
  return {};
}

std::expected<void, Error> OpenDocument::reload_views(RefreshKind kind) {
  if (kind == RefreshKind::Full || loaded.report.encrypted) return load_state(true);
  if (kind == RefreshKind::Links) return load_state(false);
  if (kind == RefreshKind::PageContent) return reload_after_edit(nullptr);
  if (kind != RefreshKind::DocumentInfo) release_render_state();
  if (!object_model) return {};
  auto bytes = view_bytes_of(*object_model);
  if (!bytes) return std::unexpected(bytes.error());
  if (kind == RefreshKind::DocumentInfo) {
    // The pages and the render pool stay as they are: only the information
    // changed.
    apply_info_keys(loaded.report.info, info_keys(*object_model), false);
    loaded.report.file_size = (*bytes)->size();
    is_signed = scan_signed(*object_model);
    view_bytes = *bytes;
    return {};
  }
  // Comments and form values: a changed comment is drawn again. The field
  // list comes with the form module.
  appearance_cache = {};
  if (kind == RefreshKind::Comments) {
    comments = comment_list(*object_model);
    // The report's annotation list answers which commands apply.
    std::vector<std::string> ignored;
    loaded.report.annotations =
        render::inspect::inspect_annotations(*object_model, pages::walk(*object_model).pages, ignored);
    render::inspect::comment_counts(loaded.report.annotations);
    links_cache.reset();
  }
  show_bytes(*bytes);
  return {};
}

std::expected<void, Error> OpenDocument::reload_after_edit(const EditOp* edit) {
  release_render_state();
  if (!object_model) return {};
  auto bytes = view_bytes_of(*object_model);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto checked = render::check_page_count(*bytes, page_count()); !checked) {
    return std::unexpected(reopen_error(checked.error()));
  }
  if (edit == nullptr) {
    added_cache.reset();
  } else if (const auto [items, marks] = edit->touches_added_items(); items || marks) {
    added_cache.reset();
  }
  show_bytes(*bytes);
  return {};
}

const edit::AddedListing& OpenDocument::added_listing() {
  if (!added_cache) added_cache = object_model ? edit::list_added_items(*object_model) : edit::AddedListing{};
  return *added_cache;
}

void OpenDocument::show_bytes(const SharedFile& bytes) {
  loaded.report.file_size = bytes->size();
  is_signed = scan_signed(*object_model);
  view_bytes = bytes;
  render_bytes = draw_missing_appearances(bytes);
  rebuild_render_pool();
}

SharedFile OpenDocument::draw_missing_appearances(const SharedFile& bytes) {
  if (!object_model) return bytes;
  std::optional<cos::Document> drawn = annot::draw_missing_appearances(*object_model, appearance_cache);
  if (!drawn) return bytes;
  cos::SaveOptions options;  // no modification date, as for the view bytes
  options.object_streams = true;
  drawn->needs_full_save = false;
  auto written = cos::writer::save_incremental(*drawn, options);
  if (!written) {
    object_model->push_warning(
        fmt::format("missing comment or field appearances could not be drawn ({})", written.error().fmt()));
    return bytes;
  }
  return cos::ByteBuffer::make(std::move(*written));
}

std::vector<annot::CommentInfo> OpenDocument::comment_list(const cos::Document& model) {
  std::vector<annot::CommentInfo> list = annot::read_comments(model);
  for (annot::CommentInfo& comment : list) {
    if (comment.modified) comment.modified = render::inspect::pdf_date(*comment.modified);
  }
  comment_counts(list);
  return list;
}

void FormEffects::merge(const FormEffects& next) {
  messages.insert(messages.end(), next.messages.begin(), next.messages.end());
  console.insert(console.end(), next.console.begin(), next.console.end());
  host_requests.insert(host_requests.end(), next.host_requests.begin(), next.host_requests.end());
  std::vector<std::string> keys = next.once_keys;
  for (const std::string& notice : next.notices) {
    auto key = std::ranges::find(keys, notice);
    if (key == keys.end()) {
      notices.push_back(notice);
      continue;
    }
    keys.erase(key);
    if (std::ranges::find(once_keys, notice) != once_keys.end()) continue;
    once_keys.push_back(notice);
    notices.push_back(notice);
  }
}

std::expected<void, Error> Session::commit_saved(std::uint64_t id, SharedFile bytes,
                                                 std::optional<std::string> path) {
  OpenDocument* document = find(id);
  if (!document) return std::unexpected(Error::no_such_document());
  if (document->object_model) {
    auto reopened = cos::Document::open(bytes, cos::Document::kMaxDecodeLimit);
    if (!reopened) return std::unexpected(Error::reopen_failed(reopened.error().fmt()));
    document->object_model = std::move(*reopened);
    document->saved_bytes = bytes;
    document->keep_dirty = false;
  }
  if (path) {
    const std::filesystem::path target(*path);
    const std::filesystem::path name = target.filename();
    const bool plain_name = !name.empty() && name != "." && name != "..";
    document->display_name = plain_name ? name.string() : *path;
    document->path = target;
  }
  document->dirty = false;
  ++document->edit_counter;
  auto loaded = document->load_state(true);
  if (!loaded) document->rebuild_render_pool();
  return loaded;
}

std::expected<void, Error> Session::refresh_structure(std::uint64_t id) {
  OpenDocument* document = find(id);
  if (!document) return {};
  auto next = render::load_document(document->view_bytes);
  if (next) document->loaded.report = std::move(next->report);
  return {};
}

}  // namespace vexa::engine

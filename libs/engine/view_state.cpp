// The views of an open document (page records, structure report, warnings,
// comments, signed flag, links, added items, view and render bytes, render
// pool), each built from the object model when read and kept while the
// objects it read are unchanged (see document_views.hpp).
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "annot/pages.hpp"
#include "cos/object_id_set.hpp"
#include "cos/read_recorder.hpp"
#include "cos/save_writer.hpp"
#include "cos/utf8.hpp"
#include "engine/edit_op.hpp"
#include "engine/edits/comment_threads.hpp"
#include "engine/export/render_command.hpp"
#include "engine/forms/opening_fields.hpp"
#include "engine/review/info_text.hpp"
#include "engine/saving.hpp"
#include "engine/session.hpp"
#include "engine/xfa/xfa_layout_state.hpp"
#include "forms/fields/form_pages.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/fields/read.hpp"
#include "forms/fields/values.hpp"
#include "forms/fill/recalc.hpp"
#include "pages/page_lookup.hpp"
#include "pages/page_tree.hpp"
#include "render/document.hpp"
#include "render/inspect.hpp"
#include "xfa/usage_rights.hpp"

namespace vexa::engine {

namespace {

using vexa::forms::detail::dict_of;
using vexa::forms::detail::follow;

// The signature search over the form's field tree: levels followed and
// field dictionaries looked at, at most.
constexpr std::size_t kMaxSignatureFieldDepth = 64;
constexpr std::size_t kMaxSignatureFieldVisits = 100'000;

// Whether a dictionary is a signature value: it holds the signature's bytes
// (/Contents). A field whose /V has none was never signed.
bool is_signature_value(const cos::Dictionary& dict) { return dict.get("Contents") != nullptr; }

// The field references a search met, each once, in the order it met them.
class MetFields {
 public:
  // False when the reference was met already.
  bool insert(cos::ObjectId id) {
    if (!seen_.insert(id)) return false;
    met_.push_back(id);
    return true;
  }
  // The references met, ascending.
  std::vector<cos::ObjectId> sorted() const {
    std::vector<cos::ObjectId> ids = met_;
    if (!std::ranges::is_sorted(ids)) std::ranges::sort(ids);
    return ids;
  }

 private:
  cos::ObjectIdSet seen_;
  std::vector<cos::ObjectId> met_;
};

// The entries of a field the search looks at, found in one pass over its
// dictionary (each key is held once, so each slot is what the lookup of its
// key gives): the search looks at every field of the form.
struct FieldEntries {
  const cos::Object* ft = nullptr;
  const cos::Object* v = nullptr;
  const cos::Object* kids = nullptr;

  explicit FieldEntries(const cos::Dictionary& dict) {
    for (const cos::Dictionary::Entry& entry : dict.entries()) {
      const std::string_view key = entry.key;
      if (key == "FT") {
        if (!ft) ft = &entry.value;
      } else if (key == "V") {
        if (!v) v = &entry.value;
      } else if (key == "Kids") {
        if (!kids) kids = &entry.value;
      }
    }
  }
};

struct SignatureSearch {
  const cos::Document& document;
  MetFields visited;
  std::size_t visits = 0;
  // Field objects as the model's present state holds them (the opening's,
  // where they are still so), taken instead of looking each up again.
  const vexa::forms::KnownObjects* known = nullptr;
  std::size_t known_next = 0;

  // The field `kid` leads to, as follow finds it.
  const cos::Object* field_of(const cos::Object& kid, cos::ObjectPtr& holder) {
    if (known) {
      if (const std::optional<cos::ObjectId> id = kid.as_reference()) {
        const cos::ObjectPtr* found = known->find(vexa::forms::ObjRef::of(*id), known_next);
        // A reference to a reference is followed by the model.
        if (found && *found && !(*found)->as_reference()) {
          cos::ReadRecorder::note(id->number);
          holder = *found;
          return holder.get();
        }
      }
    }
    return follow(document, &kid, holder);
  }

  // Whether a field below `fields` (an array of field references) is a
  // signature field (/FT /Sig, inherited) whose /V is a signature value.
  bool signed_below(const cos::Object& fields, bool inherited_sig, std::size_t depth) {
    if (depth > kMaxSignatureFieldDepth) return false;
    cos::ObjectPtr holder;
    const cos::Object* resolved = follow(document, &fields, holder);
    const cos::Array* kids = resolved ? resolved->as_array() : nullptr;
    if (!kids) return false;
    for (const cos::Object& kid : *kids) {
      if (visits >= kMaxSignatureFieldVisits) return false;
      if (auto id = kid.as_reference()) {
        if (!visited.insert(*id)) continue;  // a field reached twice, or a cycle
      }
      ++visits;
      cos::ObjectPtr field;
      const cos::Object* value = field_of(kid, field);
      const cos::Dictionary* dict = value ? value->as_dictionary() : nullptr;
      if (!dict) continue;
      const FieldEntries entries(*dict);
      bool sig = inherited_sig;
      if (auto ft = entries.ft ? entries.ft->as_name() : std::nullopt) sig = *ft == "Sig";
      if (sig && entries.v) {
        cos::ObjectPtr signature_holder;
        const cos::Dictionary* v = dict_of(follow(document, entries.v, signature_holder));
        if (v && is_signature_value(*v)) return true;
      }
      if (entries.kids && signed_below(*entries.kids, sig, depth + 1)) return true;
    }
    return false;
  }
};

Error reopen_error(const render::OpenError& error) { return Error::reopen_failed(error.text()); }

// The opening's field objects that the model still holds as they were
// read: those changed since are let go; none when the model's state cannot
// be compared with the opening's.
const vexa::forms::KnownObjects* still_known(OpeningFields* fields, const cos::Document& model) {
  return fields ? fields->still_held(model) : nullptr;
}

}  // namespace

// A document is signed when a signature field holds a signature value, or
// when its catalog's /Perms names a signature other than usage rights
// (/DocMDP, a certification). Usage rights (/Perms /UR3 or /UR) are no
// signature of the document, as the conversion to a static form rules, and
// /SigFlags only says that signature fields exist, signed or not. Walking
// the catalog and the field tree is bounded and does not load every object
// of the file.
namespace {

// The signature scan of scan_signed, with the search it made (none when it
// ended before the field tree).
bool scan_signed_with(const cos::Document& model, std::optional<SignatureSearch>& search,
                      const vexa::forms::KnownObjects* known = nullptr) {
  const auto root = model.root_id();
  if (!root) return false;
  const cos::ObjectPtr catalog_holder = model.resolve(cos::Object::reference(*root));
  const cos::Dictionary* catalog = dict_of(catalog_holder);
  if (!catalog) return false;
  if (const cos::Object* perms = catalog->get("Perms")) {
    cos::ObjectPtr perms_holder;
    if (const cos::Dictionary* dict = dict_of(follow(model, perms, perms_holder))) {
      for (const auto& entry : dict->entries()) {
        if (xfa::is_usage_rights(entry.key)) continue;
        cos::ObjectPtr entry_holder;
        if (dict_of(follow(model, &entry.value, entry_holder))) return true;
      }
    }
  }
  cos::ObjectPtr form_holder;
  const cos::Dictionary* form = dict_of(follow(model, catalog->get("AcroForm"), form_holder));
  if (!form) return false;
  const cos::Object* fields = form->get("Fields");
  if (!fields) return false;
  search.emplace(SignatureSearch{model, {}, 0, known, 0});
  return search->signed_below(*fields, false, 0);
}

// A scan kept with the document: what it found, and the field objects it
// looked at when it looked at every one (ascending).
struct SignedScan {
  bool found = false;
  bool complete = false;
  std::vector<cos::ObjectId> fields;
  std::vector<std::uint32_t> reads;
};

const std::size_t kSignedScanKey = cos::Document::new_derived_key();

// Whether an unsigned answer still holds after a change of the numbers
// `changed` among those the scan read: each is a field object it looked at
// that gives no signature type or dictionary value and leads through /Kids
// only to fields it looked at. A fill's new text value keeps the answer;
// a change of the catalog, the form dictionary or /Fields does not.
bool still_unsigned(const cos::Document& model, const SignedScan& scan, const std::vector<std::uint32_t>& changed) {
  if (scan.found || !scan.complete) return false;
  const auto looked_at = [&](cos::ObjectId id) { return std::ranges::binary_search(scan.fields, id); };
  for (const std::uint32_t number : changed) {
    const auto at = std::ranges::lower_bound(scan.fields, cos::ObjectId{number, 0});
    if (at == scan.fields.end() || at->number != number) return false;
    const cos::ObjectPtr object = model.get_object(at->number, at->generation);
    const cos::Dictionary* dict = object ? object->as_dictionary() : nullptr;
    if (!dict) continue;
    if (dict->get_name("FT") == std::optional<std::string_view>("Sig")) return false;
    cos::ObjectPtr value_holder;
    if (dict_of(follow(model, dict->get("V"), value_holder))) return false;
    if (const cos::Object* kids = dict->get("Kids")) {
      cos::ObjectPtr kids_holder;
      const cos::Object* resolved = follow(model, kids, kids_holder);
      const cos::Array* items = resolved ? resolved->as_array() : nullptr;
      if (!items) continue;
      for (const cos::Object& kid : *items) {
        const std::optional<cos::ObjectId> id = kid.as_reference();
        if (!id || !looked_at(*id)) return false;
      }
    }
  }
  return true;
}

// scan_signed kept with the document, so that a fill reads again only the
// fields it changed.
// A scan made before the form is first read takes the field objects the
// opening read (`opened`), where they are still as the model holds them.
bool kept_scan_signed(const cos::Document& model, OpeningFields* opened) {
  return cos::kept_value<SignedScan>(
             model, kSignedScanKey,
             [&] {
               auto scan = std::make_shared<SignedScan>();
               std::optional<SignatureSearch> search;
               scan->found = scan_signed_with(model, search, still_known(opened, model));
               if (search && search->visits < kMaxSignatureFieldVisits) {
                 scan->complete = true;
                 scan->fields = search->visited.sorted();
               }
               return scan;
             },
             [&](const SignedScan& scan, const std::vector<std::uint32_t>& changed) {
               return still_unsigned(model, scan, changed);
             })
      ->found;
}

}  // namespace

bool OpenDocument::scan_signed(const cos::Document& model) {
  std::optional<SignatureSearch> search;
  return scan_signed_with(model, search);
}

namespace {

// A rebuilt report's layers show the visibility the view gave them: the
// states its pages are drawn with (layer_visibility keeps them in step with
// every change), matched by object id; a layer not among them shows as the
// document declares it.
void keep_layer_visibility(std::vector<render::inspect::LayerEntry>& layers, const render::LayerVisibility* drawn) {
  if (!drawn) return;
  for (render::inspect::LayerEntry& layer : layers) {
    const auto state = std::ranges::find_if(*drawn, [&](const render::LayerState& s) {
      return s.number == layer.id.number && s.generation == layer.id.generation;
    });
    if (state != drawn->end()) layer.visible = state->visible;
  }
}

render::RenderBytes as_pieces(cos::writer::SavedPieces pieces) {
  SharedFile tail = cos::ByteBuffer::adopt(std::move(pieces.tail));
  if (!pieces.head) return render::RenderBytes(std::move(tail));
  return render::RenderBytes(std::move(pieces.head), std::move(tail));
}

// The comments of a list in the form the views show: dates in their display
// form, reply links checked.
std::vector<annot::CommentInfo> shown_comments(std::vector<annot::CommentInfo> list) {
  for (annot::CommentInfo& comment : list) {
    if (comment.modified) comment.modified = render::inspect::pdf_date(*comment.modified);
  }
  comment_counts(list);
  return list;
}

}  // namespace

std::expected<render::RenderBytes, Error> OpenDocument::view_pieces_of(const cos::Document& model) {
  // A file that only a full save stores is shown as that save writes it.
  if (model.overlay().empty() && !model.needs_full_save) return render::RenderBytes(model.shared_source());
  cos::SaveOptions options;  // no modification date: looking never changes /ModDate
  options.object_streams = true;
  // The views show the model's current state; whether removed objects may
  // survive in an earlier revision only matters for bytes that go to a
  // file, so the views take the cheap update even after a deletion.
  cos::Document view = model;
  view.needs_full_save = false;
  auto pieces = cos::writer::save_incremental_pieces(view, options);
  if (!pieces) return std::unexpected(Error::write_failed(pieces.error().fmt()));
  return as_pieces(std::move(*pieces));
}

std::expected<SharedFile, Error> OpenDocument::view_bytes_of(const cos::Document& model) {
  auto pieces = view_pieces_of(model);
  if (!pieces) return std::unexpected(pieces.error());
  return pieces->joined();
}

std::array<std::optional<std::string>, 6> OpenDocument::info_keys(const cos::Document& model) {
  static constexpr std::array<std::string_view, 6> kKeys = {"Title",    "Author",  "Subject",
                                                            "Keywords", "Creator", "Producer"};
  std::array<std::optional<std::string>, 6> values;
  for (std::size_t i = 0; i < kKeys.size(); ++i) values[i] = read_info_text(model, kKeys[i]);
  return values;
}

void OpenDocument::push_warnings(std::vector<std::string>& list, const std::vector<std::string>& next) {
  for (const std::string& text : next) {
    if (std::ranges::find(list, text) != list.end()) continue;
    if (list.size() >= kMaxWarnings) continue;
    list.push_back(text);
  }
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

const edit::AddedListing kNoAddedItems{};
const std::vector<annot::links::LinkInfo> kNoLinks{};

}  // namespace

namespace {

// Whether the catalog names a page tree dictionary, with the objects read
// to tell (the catalog and the tree's root node).
struct KeptPageTree {
  bool found = false;
  std::vector<std::uint32_t> reads;
};

const std::size_t kPageTreeKey = cos::Document::new_derived_key();

}  // namespace

std::expected<void, Error> check_page_tree(const cos::Document& model) {
  // The answer is kept with the model and its copies until the catalog or
  // the root node changes: the root node of a long document lists every
  // page, and each edit and each save checks the tree again.
  const bool found = cos::kept_value<KeptPageTree>(
                         model, kPageTreeKey,
                         [&] { return std::make_shared<KeptPageTree>(KeptPageTree{render::has_page_tree(model), {}}); },
                         [](const KeptPageTree&, const std::vector<std::uint32_t>&) { return false; })
                         ->found;
  if (found) return {};
  return std::unexpected(
      reopen_error(render::OpenError{render::OpenError::Kind::NotReadable, render::kNoPageTreeMessage}));
}

// ---- Page records ----

void OpenDocument::refresh_pages() const {
  const cos::Document& model = *object_model;
  if (page_view.shows(model)) return;
  const std::shared_ptr<const pages::PageIndex> index = pages::page_index(model);
  const std::size_t count = index->pages.size();
  page_view.refresh(
      model, index, count,
      [&] {
        // A catalog change that leaves the labels and the walk as they were
        // (a form added, say) builds no page again.
        std::vector<std::string> labels = render::inspect::page_labels(model, count);
        const bool same = labels == page_records.labels && index->warnings == page_records.walk_warnings;
        page_records.labels = std::move(labels);
        page_records.walk_warnings = index->warnings;
        return same;
      },
      [&](std::size_t i) {
        std::string label =
            i < page_records.labels.size() ? page_records.labels[i] : fmt::format("{}", i + 1);
        return render::page_info(model, pages::index_entry(model, *index, i), std::move(label));
      });
}

// Without an object model the views are those built last, or those of the
// display load at opening, and they no longer change.
const std::vector<render::PageInfo>& OpenDocument::pages() const {
  if (!object_model) return page_view.values;
  refresh_pages();
  return page_view.values;
}

std::size_t OpenDocument::page_count() const {
  if (!object_model) return page_view.values.size();
  const cos::Document& model = *object_model;
  if (page_view.shows(model)) return page_view.values.size();
  if (const std::shared_ptr<const pages::PageIndex> index = pages::kept_page_index(model)) {
    return index->pages.size();
  }
  // A tree sound by its nodes' counts is counted without walking its pages.
  return count_view.get(model, [&] { return pages::counted_or_walked_pages(model); });
}

std::vector<render::PageInfo>& OpenDocument::pages_mut() {
  if (!object_model) return page_view.values;
  refresh_pages();
  return page_view.values;
}

// ---- Structure report and warnings ----

const render::inspect::StructureReport& OpenDocument::report() const {
  if (!object_model) {
    if (!report_view.value) report_view.value.emplace();
    return *report_view.value;
  }
  const cos::Document& model = *object_model;
  if (!report_view.fresh(model)) {
    report_view.get(model, [&] {
      const pages::PageList walk = pages::walk(model);
      render::inspect::StructureReport next = render::inspect::inspect_structure(model, walk.pages, 0);
      // What the full load reports: the object layer's repairs, the page
      // walk, the report, then the latest edits'.
      std::vector<std::string> list;
      auto add = [&](const std::string& text) {
        if (std::ranges::find(list, text) == list.end()) list.push_back(text);
      };
      for (const std::string& text : model.warnings()) add(text);
      for (const std::string& text : walk.warnings) add(text);
      for (const std::string& text : next.warnings) add(text);
      push_warnings(list, last_edit_warnings);
      warning_list = std::move(list);
      return next;
    });
    render::inspect::StructureReport& next = *report_view.value;
    keep_layer_visibility(next.layers, render_source.layers.get());
    apply_info_keys(next.info, info_keys(model), true);
    // Information just edited shows as the model holds it.
    if (report_change == RefreshKind::DocumentInfo) apply_info_keys(next.info, info_keys(model), false);
    report_change.reset();
  }
  render::inspect::StructureReport& current = *report_view.value;
  if (ensure_render(RenderLevel::ViewBytes)) current.file_size = render_views.view_pieces.size();
  return current;
}

render::inspect::StructureReport& OpenDocument::report_mut() {
  report();
  return *report_view.value;
}

const std::vector<std::string>& OpenDocument::warnings() const { return warning_list; }
std::vector<std::string>& OpenDocument::warnings_mut() { return warning_list; }

// ---- Comments, signature, links, added items ----

void OpenDocument::refresh_comments() const {
  const cos::Document& model = *object_model;
  if (comment_pages.shows(model)) return;
  const std::shared_ptr<const annot::PageIdList> ids = annot::kept_page_ids(model);
  const bool first = !comment_pages.at;
  const bool built = comment_pages.refresh(
      model, ids, ids->ids.size(), [] {},
      [&](std::size_t i) { return annot::read_page_comments(model, ids->ids[i], i); });
  if (!built && !first) return;
  comment_cache = shown_comments(annot::join_page_comments(comment_pages.values));
}

std::vector<cos::ObjectId> OpenDocument::drawing_candidates() const {
  const cos::Document& model = *object_model;
  if (!drawing_pages.shows(model)) {
    const std::shared_ptr<const annot::PageIdList> ids = annot::kept_page_ids(model);
    drawing_pages.refresh(model, ids, ids->ids.size(), [] {},
                          [&](std::size_t i) { return annot::appearance_candidates(model, ids->ids[i]); });
  }
  std::vector<cos::ObjectId> candidates;
  for (const std::vector<cos::ObjectId>& page : drawing_pages.values) {
    candidates.insert(candidates.end(), page.begin(), page.end());
  }
  return candidates;
}

const std::vector<annot::CommentInfo>& OpenDocument::comments() const {
  if (object_model) refresh_comments();
  return comment_cache;
}

bool OpenDocument::is_signed() const {
  if (!object_model) return signed_view.value.value_or(false);
  // The kept scan follows the changes itself (a fill reads again only the
  // field it changed); recording its reads again for a view of its own
  // would copy the whole field list at every edit.
  signed_view.value = kept_scan_signed(*object_model, opening_fields.get());
  return *signed_view.value;
}

const std::vector<annot::links::LinkInfo>& OpenDocument::links() const {
  if (!object_model) return links_view.value ? *links_view.value : kNoLinks;
  return links_view.get(*object_model, [&] { return annot::links::list_links(*object_model); });
}

std::shared_ptr<const vexa::forms::Form> OpenDocument::form() const {
  static const auto kNoForm = std::make_shared<const vexa::forms::Form>();
  if (!object_model) return kNoForm;
  // The pages and the annotations they list have a kept listing of their
  // own, brought up to date for what changed and kept itself while the
  // pages list what they listed. The view follows it by identity and
  // records only what the field trees read: an edit of a page that leaves
  // its annotations (a turn, its contents) does not read the form again.
  std::shared_ptr<const vexa::forms::FormPages> layout = vexa::forms::form_pages(*object_model);
  if (layout != form_layout) form_view.reset();
  form_layout = layout;
  refresh_form_fields();
  return form_view.get(*object_model, [&] {
    const std::shared_ptr<OpeningFields> opened = std::move(opening_fields);
    vexa::forms::Form read =
        vexa::forms::read_form(*object_model, *layout, form_reads, still_known(opened.get(), *object_model));
    xfa_markers(*object_model, read);
    // Not made const: the view changes a form only it holds in place.
    return std::shared_ptr<const vexa::forms::Form>(std::make_shared<vexa::forms::Form>(std::move(read)));
  });
}

void OpenDocument::refresh_form_fields() const {
  // A change of the fields' own objects (a value filled in, its
  // appearance) reads again only those fields; anything else the form
  // read that changed (the form dictionary, a node above the fields) takes
  // a whole read.
  const cos::Document& model = *object_model;
  if (!form_view.value || !*form_view.value || !form_view.at) return;
  const auto changed = model.changed_since(*form_view.at);
  if (!changed || changed->empty()) return;
  const std::vector<std::uint32_t> touched = cos::common_numbers(*changed, form_view.reads);
  if (touched.empty()) return;
  // A form no one else holds is brought up to date in place (it was made
  // as a mutable object); one that a caller still holds is copied first.
  std::shared_ptr<const vexa::forms::Form>& held = *form_view.value;
  std::shared_ptr<vexa::forms::Form> copy;
  if (held.use_count() > 1) copy = std::make_shared<vexa::forms::Form>(*held);
  vexa::forms::Form& next = copy ? *copy : const_cast<vexa::forms::Form&>(*held);
  std::vector<std::size_t> refreshed;
  std::vector<std::uint32_t> reads;
  bool kept = false;
  {
    cos::ReadRecorder recorder;
    kept = vexa::forms::refresh_form(model, *form_layout, next, form_reads, touched, &refreshed);
    if (kept) {
      for (const std::size_t position : refreshed) xfa_marker(model, next.fields[position]);
    }
    reads = recorder.numbers();
  }
  if (!kept) {
    form_view.reset();
    return;
  }
  // Merged in place rather than by appending, the form's long read list
  // costs each fill a copy and no more.
  std::vector<std::uint32_t> all(form_view.reads.size() + reads.size());
  all.erase(std::ranges::set_union(form_view.reads, reads, all.begin()).out, all.end());
  std::shared_ptr<const vexa::forms::Form> kept_form = copy ? std::shared_ptr<const vexa::forms::Form>(std::move(copy)) : held;
  form_view.keep(model, std::move(kept_form), std::move(all));
}

const edit::AddedListing& OpenDocument::added_listing() {
  if (!object_model) return kNoAddedItems;
  return added_view.get(*object_model, [&] { return edit::list_added_items(*object_model); });
}

// ---- Bytes and render pool ----

std::expected<void, Error> OpenDocument::ensure_render(RenderLevel level) const {
  RenderViews& views = render_views;
  if (object_model) {
    const cos::Document& model = *object_model;
    if (!views.view_pieces || !shows_state(views.at, model)) {
      // The old state goes before the new one is built.
      const bool check = views.check_page_count;
      const bool redraw = views.redraw_appearances;
      views = RenderViews{};
      views.check_page_count = check;
      views.redraw_appearances = redraw;
      auto pieces = view_pieces_of(model);
      if (!pieces) return std::unexpected(pieces.error());
      if (views.check_page_count) {
        if (auto checked = check_shown_pages(*pieces, model, page_count()); !checked) {
          return std::unexpected(checked.error());
        }
        views.check_page_count = false;
      }
      views.view_pieces = std::move(*pieces);
      views.at = model.snapshot();
    }
    if (level >= RenderLevel::RenderBytes && !views.render_pieces) {
      if (views.redraw_appearances) {
        appearance_cache = {};
        views.redraw_appearances = false;
      }
      views.render_pieces = draw_missing_appearances(views.view_pieces, views.render_model);
      views.render_bytes.reset();
      views.pool.reset();
    }
  }
  if (level >= RenderLevel::Pool && (!views.pool || views.pool_stale)) {
    render::RenderSource source = render_source;
    source.system_font_fallback = 1;
    const render::RenderBytes& bytes = views.render_pieces ? views.render_pieces : views.view_pieces;
    views.pool = std::make_shared<render::Pool>(bytes ? bytes : render::RenderBytes(cos::ByteBuffer::make()),
                                                source, render::Pool::default_workers());
    views.pool_stale = false;
  }
  return {};
}

std::expected<SharedFile, Error> OpenDocument::view_bytes() const {
  if (auto ready = ensure_render(RenderLevel::ViewBytes); !ready) return std::unexpected(ready.error());
  if (!render_views.view_bytes) render_views.view_bytes = render_views.view_pieces.joined();
  return render_views.view_bytes;
}

std::expected<SharedFile, Error> OpenDocument::render_bytes() const {
  if (auto ready = ensure_render(RenderLevel::RenderBytes); !ready) return std::unexpected(ready.error());
  RenderViews& views = render_views;
  if (!views.render_bytes) {
    views.render_bytes = views.render_pieces ? views.render_pieces.joined() : views.view_pieces.joined();
  }
  return views.render_bytes;
}

std::expected<render::RenderBytes, Error> OpenDocument::render_pieces() const {
  if (auto ready = ensure_render(RenderLevel::RenderBytes); !ready) return std::unexpected(ready.error());
  return render_views.render_pieces ? render_views.render_pieces : render_views.view_pieces;
}

std::expected<OpenDocument::RenderState, Error> OpenDocument::render_state() const {
  if (auto ready = ensure_render(RenderLevel::RenderBytes); !ready) return std::unexpected(ready.error());
  const RenderViews& views = render_views;
  return RenderState{views.render_pieces ? views.render_pieces : views.view_pieces, views.render_model};
}

std::expected<std::shared_ptr<render::Pool>, Error> OpenDocument::render_pool() const {
  if (auto ready = ensure_render(RenderLevel::Pool); !ready) return std::unexpected(ready.error());
  return render_views.pool;
}

void OpenDocument::set_render_bytes(SharedFile bytes) {
  if (object_model) {
    if (auto ready = ensure_render(RenderLevel::ViewBytes); !ready) return;
  } else {
    render_views.view_pieces = render::RenderBytes(bytes);
    render_views.view_bytes = bytes;
  }
  render_views.render_pieces = render::RenderBytes(bytes);
  render_views.render_model.reset();
  render_views.render_bytes = std::move(bytes);
  render_views.pool.reset();
}

void OpenDocument::rebuild_render_pool() { render_views.pool_stale = true; }

void OpenDocument::model_changed(RefreshKind kind) {
  if (kind == RefreshKind::PageContent) render_views.check_page_count = true;
  if (kind != RefreshKind::PageContent && kind != RefreshKind::DocumentInfo)
    render_views.redraw_appearances = true;
  report_change = kind;
}

std::expected<void, Error> OpenDocument::load_state() {
  if (!object_model) return {};
  if (auto tree = check_page_tree(*object_model); !tree) return tree;
  page_view.reset();
  count_view.reset();
  report_view.reset();
  comment_pages.reset();
  drawing_pages.reset();
  signed_view.reset();
  links_view.reset();
  form_view.reset();
  form_layout.reset();
  opening_fields.reset();
  added_view.reset();
  render_views.at.reset();
  render_views.redraw_appearances = true;
  const cos::Object* encrypt = object_model->trailer.get("Encrypt");
  encrypted = encrypt != nullptr && !encrypt->is_null();
  opening_warnings();
  return ensure_render(RenderLevel::ViewBytes);
}

void OpenDocument::opening_warnings() const {
  const cos::Document& model = *object_model;
  std::vector<std::string> list;
  auto add = [&](const std::string& text) {
    if (std::ranges::find(list, text) == list.end()) list.push_back(text);
  };
  for (const std::string& text : model.warnings()) add(text);
  if (const std::shared_ptr<const pages::PageIndex> index = pages::kept_page_index(model)) {
    for (const std::string& text : index->warnings) add(text);
  }
  push_warnings(list, last_edit_warnings);
  warning_list = std::move(list);
}

namespace {

// A view's state of the model before an incremental save as a state of the
// model opened from the saved bytes; a view that cannot be carried is
// built again when next read. Only the report reads the trailer's /Info,
// so the others go on over the update of a first save, which gives the
// file /Info.
enum class ReadsInfo : bool { No, Yes };
void carry(std::optional<cos::Snapshot>& at, const cos::Document& saved, const cos::Document& earlier,
           ReadsInfo reads_info = ReadsInfo::No) {
  if (at) at = saved.carried_snapshot(*at, earlier, reads_info == ReadsInfo::Yes);
}

}  // namespace

std::expected<void, Error> OpenDocument::carry_state(const cos::Document& earlier) {
  if (!object_model) return {};
  const cos::Document& saved = *object_model;
  // The values kept with the earlier model that the update leaves as they
  // were go on with the saved one: the page tree's check among them.
  saved.adopt_derived(earlier);
  if (auto tree = check_page_tree(saved); !tree) return tree;
  // The page count of a sound tree goes on from the update's objects even
  // where the views cannot be carried (the update named another /Root).
  (void)pages::counted_pages_after(saved, earlier, newest_section_numbers(saved));
  // What the update left as it was is not read again: each view follows
  // the saved file from the state it showed, and builds again only what
  // the objects the update wrote (or the edits since) touched.
  carry(page_view.at, saved, earlier);
  carry(count_view.at, saved, earlier);
  carry(report_view.at, saved, earlier, ReadsInfo::Yes);
  carry(comment_pages.at, saved, earlier);
  carry(drawing_pages.at, saved, earlier);
  carry(links_view.at, saved, earlier);
  carry(form_view.at, saved, earlier);
  carry(added_view.at, saved, earlier);
  opening_fields.reset();
  // The renderer reads the saved file itself from now on; the missing
  // appearances are drawn over it when something next renders.
  render_views.at.reset();
  render_views.redraw_appearances = true;
  return ensure_render(RenderLevel::ViewBytes);
}

render::RenderBytes OpenDocument::draw_missing_appearances(const render::RenderBytes& bytes) const {
  std::shared_ptr<const cos::Document> written_from;
  return draw_missing_appearances(bytes, written_from);
}

render::RenderBytes OpenDocument::draw_missing_appearances(const render::RenderBytes& bytes,
                                                           std::shared_ptr<const cos::Document>& written_from) const {
  written_from.reset();
  if (!object_model) return bytes;
  // The form view serves the drawing too: it reads the form as the drawing
  // would, and whatever reads the fields next finds it read.
  std::shared_ptr<const vexa::forms::Form> fields;
  if (vexa::forms::has_acroform(*object_model)) fields = form();
  std::optional<cos::Document> drawn = with_missing_appearances(*object_model, drawing_candidates(), fields.get(),
                                                                appearance_cache, field_appearance_cache);
  const auto as_shown = [&] {
    cos::Document view = *object_model;
    view.needs_full_save = false;
    written_from = std::make_shared<const cos::Document>(std::move(view));
    return bytes;
  };
  if (!drawn) return as_shown();
  cos::SaveOptions options;  // no modification date, as for the view bytes
  options.object_streams = true;
  drawn->needs_full_save = false;
  auto written = cos::writer::save_incremental_pieces(*drawn, options);
  if (!written) {
    push_warnings(warning_list, {fmt::format("missing comment or field appearances could not be drawn ({})",
                                             written.error().fmt())});
    return as_shown();
  }
  written_from = std::make_shared<const cos::Document>(std::move(*drawn));
  return as_pieces(std::move(*written));
}

std::vector<annot::CommentInfo> OpenDocument::comment_list(const cos::Document& model) {
  return shown_comments(annot::read_comments(model));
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

namespace {

// Sets the typed password values of the document as it was before a save
// on the model read back from the saved bytes, where the save cleared them;
// a value the saved file still holds is left as it is, so nothing changes
// when nothing was cleared. A value that cannot be set again is lost from
// the session as it is from the file.
void restore_password_values(cos::Document& reopened,
                             std::span<const std::pair<std::string, std::string>> passwords) {
  if (passwords.empty()) return;
  const std::vector<std::pair<std::string, std::string>> kept = vexa::forms::password_field_values(reopened);
  std::vector<std::pair<std::string, std::string>> cleared;
  for (const auto& pair : passwords) {
    if (std::ranges::find(kept, pair) == kept.end()) cleared.push_back(pair);
  }
  if (!cleared.empty()) (void)vexa::forms::set_values_by_name(reopened, cleared);
}

}  // namespace

std::expected<void, Error> Session::commit_saved(std::uint64_t id, SharedFile bytes,
                                                 std::optional<std::string> path) {
  OpenDocument* document = find(id);
  if (!document) return std::unexpected(Error::no_such_document());
  // An incremental update of the file the model stands on leaves the
  // model's views to be carried over; any other save builds them again.
  std::optional<cos::Document> earlier;
  if (document->object_model) {
    // The model the check of these bytes read them into, or the bytes read
    // again: an update of the file the model was opened from checks the
    // generations of what it added, not the whole file again.
    std::optional<VerifiedUpdate> verified = std::exchange(verified_update_, std::nullopt);
    const bool checked = verified && verified->id == id && verified->bytes == bytes;
    auto reopened = checked ? std::expected<cos::Document, cos::Error>(std::move(verified->model))
                            : cos::Document::open_update(bytes, *document->object_model, cos::Document::kMaxDecodeLimit);
    if (!reopened) return std::unexpected(Error::reopen_failed(reopened.error().fmt()));
    // Bytes the check read as an update append to the saved bytes: it
    // compared them.
    // The saved file holds no typed password: the document goes on from it
    // with those values put back, so that they stay in the session only.
    const std::vector<std::pair<std::string, std::string>> passwords =
        vexa::forms::password_field_values(*document->object_model);
    if ((checked || appends_to(document->saved_bytes, bytes)) &&
        document->object_model->shared_source() == document->saved_bytes &&
        reopened->revisions().size() == document->object_model->revisions().size() + 1) {
      earlier = std::move(*document->object_model);
    }
    restore_password_values(*reopened, passwords);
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
  // An update is written from the model, whose layout state the edits kept
  // in step (a save never adds a layout record): where the model had none
  // and the document shows none, the saved file's form dictionary is not
  // read again to find that out.
  const bool no_record = earlier && !document->xfa_layout && !document->scripted_template &&
                         !forms::xfa_entries(*earlier).layout_record;
  auto loaded = earlier ? document->carry_state(*earlier) : document->load_state();
  if (!no_record) forms::sync_xfa_layout(*document);
  return loaded;
}

std::expected<void, Error> Session::refresh_structure(std::uint64_t id) {
  OpenDocument* document = find(id);
  if (!document) return {};
  if (document->object_model) {
    // The report is built again from the model at its next read.
    document->report_view.reset();
    return {};
  }
  auto bytes = document->view_bytes();
  if (!bytes) return {};
  auto next = render::load_document(*bytes);
  if (!next) return {};
  keep_layer_visibility(next->report.layers, document->render_source.layers.get());
  document->report_view.value = std::move(next->report);
  return {};
}

}  // namespace vexa::engine

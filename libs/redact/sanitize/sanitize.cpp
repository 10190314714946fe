// Removing the chosen categories of hidden information.
#include "redact/sanitize/sanitize.hpp"

#include <algorithm>
#include <numeric>

#include "annot/flatten.hpp"
#include "forms/author/redraw.hpp"
#include "forms/fields/read.hpp"
#include "pages/page_tree.hpp"
#include "redact/apply.hpp"
#include "redact/marks.hpp"
#include "redact/sanitize/sanitize_internal.hpp"
#include "redact/sanitize/structure.hpp"

namespace vexa::redact::sanitize {

namespace {

using Selection = std::span<const SanitizeCategory>;

bool selected(Selection selection, SanitizeCategory category) {
  return std::find(selection.begin(), selection.end(), category) != selection.end();
}

// A category missing from the report counts as 0, the same as one found empty.
std::uint64_t before_count(const Report& report, SanitizeCategory category) {
  for (const auto& [c, n] : report)
    if (c == category) return n;
  return 0;
}

// The dictionary of a stored object, to change in place.
cos::Dictionary* dict_in(cos::Object& object) {
  if (auto* dict = object.as_dictionary()) return dict;
  if (auto* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}

// Whether an annotation dictionary goes under the selection (the first
// test that holds decides).
bool removable(Selection selection, bool flatten, const cos::Dictionary& annotation) {
  // Comments are tested first, so a subtype counted as a comment goes with that category whatever
  // the later lines say. Widgets depend on the flatten flag rather than the selection: they may go
  // only once their look has been drawn into the page.
  const std::string_view subtype = subtype_of(annotation);
  if (selected(selection, SanitizeCategory::Comments) && counts_as_comment(subtype)) return true;
  if (subtype == "Widget") return flatten;
  if (subtype == "FileAttachment") return selected(selection, SanitizeCategory::Attachments);
  if (subtype == "Link") return selected(selection, SanitizeCategory::LinksActionsScripts);
  return false;
}

// Collects just the annotations stored as objects of their own; one written in place has no id by
// which to compare before and after.
IdSet annotation_ids(const cos::Document& document) {
  IdSet ids;
  const auto index = pages::page_index(document);
  if (!index) return ids;
  for (std::size_t i = 0; i < index->pages.size(); ++i) {
    const auto page = pages::index_entry(document, *index, i);
    for (const auto& element : annots_of(document, page.dictionary))
      if (auto id = element.as_reference()) ids.insert(*id);
  }
  return ids;
}

// Reads the object `id`, changes its dictionary and stores it back.
template <typename Change>
Result<void> change_object(cos::Document& document, cos::ObjectId id, Change&& change) {
  // The change is made to a copy of the stored object, which then replaces it. A missing object
  // becomes null and so ends in the not-a-dictionary error instead of being created.
  auto stored = document.get_object(id.number, id.generation);
  cos::Object object = stored ? *stored : cos::Object::null();
  cos::Dictionary* dict = dict_in(object);
  if (dict == nullptr) return std::unexpected(RedactError::cos(cos::Error::not_dictionary(id)));
  change(*dict);
  if (auto replaced = replace_object(document, id, std::move(object)); !replaced)
    return std::unexpected(RedactError::cos(replaced.error()));
  return {};
}

// Draws the fields into the pages and then drops the form from the catalogue. It has to run before
// the annotation lists are rewritten, since the widgets supply the appearances.
Result<void> flatten_fields(cos::Document& document, cos::ObjectId catalog_id) {
  const forms::Form form = forms::read_form(document);
  for (const auto& field : form.fields) {
    for (const auto& widget : field.widgets) {
      const auto id = widget.object.id();
      auto object = document.get_object(id.number, id.generation);
      auto dict = dictionary_of(object.get());
      // A widget without /AP has no appearance to flatten. The redraw is asked for by field name,
      // so the first such widget triggers it and the rest of the field is skipped.
      if (dict && dict->contains("AP")) continue;
      if (auto drawn = forms::author::redraw_field(document, field.name); !drawn)
        return std::unexpected(RedactError::form(drawn.error()));
      break;
    }
  }
  // Lists every page position: 0, 1, 2 for a document of three pages.
  std::vector<std::size_t> all(pages::page_count(document));
  std::iota(all.begin(), all.end(), std::size_t{0});
  if (auto flat = edit::flatten::flatten(document, all, edit::flatten::CommentSelection::None, true); !flat)
    return std::unexpected(RedactError::edit(flat.error()));
  return change_object(document, catalog_id, [](cos::Dictionary& dict) { dict.remove("AcroForm"); });
}

// Step 8: every page's /Annots without the removed annotations (and the
// pop-ups of removed ones); kept annotations lose their actions when links
// and scripts go.
Result<void> rewrite_annots(cos::Document& document, Selection selection, bool flatten,
                            const IdSet& removal) {
  const bool strip_actions = selected(selection, SanitizeCategory::LinksActionsScripts);
  const std::size_t count = pages::page_count(document);
  for (std::size_t position = 0; position < count; ++position) {
    // The index is built again on each round because storing the previous page has changed the
    // document. The bounds check covers an index that turns out shorter than the count.
    const auto index = pages::page_index(document);
    if (!index || position >= index->pages.size()) break;
    const auto entry = pages::index_entry(document, *index, position);
    cos::Array kept;
    for (const auto& element : annots_of(document, entry.dictionary)) {
      auto resolved = document.resolve(element);
      auto dict = dictionary_of(resolved.get());
      if (auto id = element.as_reference()) {
        if (removal.contains(*id)) continue;
        // A pop-up is not in the removal set itself; it goes when its parent does, or it would
        // point to an annotation no page lists any more.
        if (dict && subtype_of(*dict) == "Popup") {
          if (const auto* parent = dict->get("Parent");
              parent && parent->as_reference() && removal.contains(*parent->as_reference()))
            continue;
        }
        // Link annotations are already gone under the same category, so what matters here are
        // additional actions and the action of a widget. Once either test holds, both keys leave
        // the annotation.
        if (strip_actions && dict &&
            (dict->contains("AA") || (subtype_of(*dict) == "Widget" && dict->contains("A")))) {
          if (auto changed = change_object(document, *id,
                                           [](cos::Dictionary& d) {
                                             d.remove("AA");
                                             d.remove("A");
                                           });
              !changed)
            return changed;
        }
        kept.push_back(element);
        continue;
      }
      // An annotation written in place cannot be in the removal set, so it is tested on the spot.
      if (dict && removable(selection, flatten, *dict)) continue;
      kept.push_back(element);
    }
    if (entry.id == cos::ObjectId{}) continue;  // a page written in place cannot be stored back
    // The new list is stored directly in the page, even if the old one was an object of its own,
    // so a shared array is not altered for other pages. With nothing kept the key goes altogether.
    auto changed = change_object(document, entry.id, [&](cos::Dictionary& page) {
      if (kept.empty()) {
        page.remove("Annots");
      } else {
        page.set("Annots", cos::Object::array(std::move(kept)));
      }
    });
    if (!changed) return changed;
  }
  return {};
}

// Drops the references to hidden groups not kept from a resolved array.
void drop_groups(const cos::Document& document, cos::Dictionary& dict, std::string_view key,
                 const IdSet& drop) {
  // A missing key or a value that is no array leaves the dictionary as it is. Otherwise the
  // filtered array is written in place of the old value, so an array stored as its own object is
  // not changed.
  const auto* value = dict.get(key);
  if (value == nullptr) return;
  auto resolved = document.resolve(*value);
  if (!resolved || resolved->as_array() == nullptr) return;
  cos::Array kept;
  for (const auto& element : *resolved->as_array()) {
    if (auto id = element.as_reference(); id && drop.contains(*id)) continue;
    kept.push_back(element);
  }
  dict.set(std::string(key), cos::Object::array(std::move(kept)));
}

}  // namespace

void collect_removed_annotations(const cos::Document& document, std::span<const SanitizeCategory> categories,
                                 bool flatten, IdSet& removed, std::span<const cos::Object> annots) {
  // Adds to the set without clearing it, so that it can be called page by page. Elements written
  // in place are skipped here and judged in rewrite_annots.
  for (const auto& element : annots) {
    auto id = element.as_reference();
    if (!id) continue;
    auto object = document.get_object(id->number, id->generation);
    auto dict = dictionary_of(object.get());
    if (dict && removable(categories, flatten, *dict)) removed.insert(*id);
  }
}

// Strips the keys from one object and from what is written directly inside it. References are not
// followed: an object behind one must be handed in by itself, with its own context.
void remove_keys(cos::Object& value, KeyContext context, std::span<const std::string_view> keys,
                 std::size_t level) {
  if (level > kKeyDepth) return;
  if (auto* array = value.as_array()) {
    // Array elements start again as ordinary values, since the role of the surrounding dictionary
    // does not pass through an array.
    for (auto& element : *array) remove_keys(element, KeyContext::Ordinary, keys, level + 1);
    return;
  }
  cos::Dictionary* dict = value.as_dictionary();
  if (auto* stream = value.as_stream()) {
    dict = &stream->dict;
    // The dictionary of a stream is an ordinary one, whatever context the caller gave.
    context = KeyContext::Ordinary;
  }
  if (dict == nullptr) return;
  // In a name map the keys are names chosen by the document, not fixed entries. A resource that
  // happens to be called AA must stay, though the values below it are still searched.
  if (context != KeyContext::NameMap)
    for (const auto key : keys) dict->remove(key);
  for (std::size_t i = 0; i < dict->size(); ++i) {
    auto& child = dict->value_at(i);
    if (child.as_array() == nullptr && child.as_dictionary() == nullptr) continue;
    // The key decides the context of the child. The cast relies on the numbers of KeyContext
    // matching those resource_category takes and returns.
    const auto child_context = static_cast<KeyContext>(
        resource_category(static_cast<std::uint8_t>(context), dict->entries()[i].key));
    remove_keys(child, child_context, keys, level + 1);
  }
}

namespace {

// Where each overlay stream stands in its page's /Contents array: the
// page's position and the element's index.
struct OverlayPlace {
  // A position still finds the overlay after its stream has been stored under a new id, which an
  // id could not do. It holds as long as pages and array elements keep their order in between.
  std::size_t page = 0;
  std::size_t element = 0;
};

std::vector<OverlayPlace> overlay_places(const cos::Document& document,
                                         std::span<const cos::ObjectId> overlays) {
  std::vector<OverlayPlace> places;
  if (overlays.empty()) return places;
  // A set makes the test for each element cheap, as every page's contents are searched.
  const IdSet wanted(overlays.begin(), overlays.end());
  const auto index = pages::page_index(document);
  if (!index) return places;
  for (std::size_t i = 0; i < index->pages.size(); ++i) {
    const auto page = pages::index_entry(document, *index, i);
    const cos::Object* contents = page.dictionary.get("Contents");
    if (!contents) continue;
    const auto resolved = document.resolve(*contents);
    const cos::Array* elements = resolved ? resolved->as_array() : nullptr;
    if (!elements) continue;
    for (std::size_t e = 0; e < elements->size(); ++e) {
      const auto id = (*elements)[e].as_reference();
      // A stream listed in several places yields one entry for each of them.
      if (id && wanted.contains(*id)) places.push_back({i, e});
    }
  }
  return places;
}

// The content streams now standing at `places`: rewriting hidden content
// stores a changed stream as a new object in the same place.
std::vector<cos::ObjectId> overlays_at(const cos::Document& document, std::span<const OverlayPlace> places) {
  // The counterpart of overlay_places, run after the edit. A place that no longer exists or holds
  // no reference is left out, so the result can be shorter than the list of places.
  std::vector<cos::ObjectId> ids;
  const auto index = pages::page_index(document);
  if (!index) return ids;
  for (const OverlayPlace& place : places) {
    if (place.page >= index->pages.size()) continue;
    const auto page = pages::index_entry(document, *index, place.page);
    const cos::Object* contents = page.dictionary.get("Contents");
    if (!contents) continue;
    const auto resolved = document.resolve(*contents);
    const cos::Array* elements = resolved ? resolved->as_array() : nullptr;
    if (!elements || place.element >= elements->size()) continue;
    if (auto id = (*elements)[place.element].as_reference()) ids.push_back(*id);
  }
  return ids;
}

// Changes the document step by step and does not undo anything on failure, so it must be given a
// copy. The order matters: marks and form fields are turned into page content before hidden
// content is searched, and annotations go before the structure tree is brought up to date.
Result<Removed> sanitize_in_place(cos::Document& document, Selection selection,
                                  std::vector<cos::ObjectId>& overlays) {
  // 1. What the document holds before anything goes.
  const Report before = report(document);
  // The counts stay those from before the first step, although later steps change what the
  // document holds. They also supply the numbers returned.
  const auto holds = [&](SanitizeCategory c) { return before_count(before, c) > 0; };

  // 2. Redaction marks are applied, so what they cover goes with them.
  if (selected(selection, SanitizeCategory::RedactionMarks) && holds(SanitizeCategory::RedactionMarks)) {
    auto applied = apply_marks(document, std::nullopt);
    if (!applied) return std::unexpected(applied.error());
    overlays = std::move(applied->overlays);
  }
  // 3. Without a catalogue there is nothing more to do.
  auto root = catalog(document);
  // An empty result tells sanitize_document that nothing went, and it then leaves the caller's
  // document as it was.
  if (!root) return Removed{};
  const cos::ObjectId catalog_id = root->first;

  // 4. Annotation ids before.
  const IdSet annots_before = annotation_ids(document);

  // 5. Form fields are flattened into page content.
  const bool flatten = selected(selection, SanitizeCategory::FormFields) &&
                       (holds(SanitizeCategory::FormFields) || root->second.contains("AcroForm"));
  // Runs for an empty AcroForm as well, which the report counts as zero fields.
  if (flatten) {
    if (auto flat = flatten_fields(document, catalog_id); !flat) return std::unexpected(flat.error());
  }

  // 6. Hidden page content.
  const bool text =
      selected(selection, SanitizeCategory::HiddenText) && (flatten || holds(SanitizeCategory::HiddenText));
  // After flattening, the earlier counts no longer describe the pages, since field content has
  // been drawn into them; the search is then made even if the report found nothing.
  const bool layers = selected(selection, SanitizeCategory::HiddenLayers) &&
                      (flatten || holds(SanitizeCategory::HiddenLayers));
  // Stays empty unless the hidden content pass below runs. Step 11 reads it to spare groups that
  // visible content still needs.
  IdSet kept_groups;
  if (text || layers) {
    // An overlay reaching outside the visible page is rewritten too; the
    // check after the edit must still know it for the redaction's own.
    const std::vector<OverlayPlace> places = overlay_places(document, overlays);
    // The selection is passed on rather than the two flags above, so once either makes the pass
    // necessary, both selected categories are dealt with in it.
    auto hidden = remove_hidden_text(document, selected(selection, SanitizeCategory::HiddenText),
                                     selected(selection, SanitizeCategory::HiddenLayers), true);
    if (!hidden) return std::unexpected(hidden.error());
    kept_groups = std::move(hidden->kept_groups);
    // Without recorded places there is nothing to look up again, and the ids from step 2 stand.
    if (!places.empty()) overlays = overlays_at(document, places);
  }

  // 7. The annotations to remove.
  IdSet removal;
  {
    // Indexed again at this point, because flattening and the hidden content pass may have stored
    // pages anew.
    const auto index = pages::page_index(document);
    if (index) {
      for (std::size_t i = 0; i < index->pages.size(); ++i) {
        const auto page = pages::index_entry(document, *index, i);
        collect_removed_annotations(document, selection, flatten, removal,
                                    annots_of(document, page.dictionary));
      }
    }
  }
  // 8. Every page's annotation list.
  if (auto annots = rewrite_annots(document, selection, flatten, removal); !annots)
    return std::unexpected(annots.error());

  // 9. The structure tree forgets the annotations that went.
  {
    // Taken from the pages as they are now, so it also covers pop-ups dropped with their parent
    // and annotations removed by flattening. With 10, 11 and 12 before and only 11 after, the
    // structure tree is told of 10 and 12.
    const IdSet after = annotation_ids(document);
    IdSet gone;
    for (const auto& id : annots_before)
      if (!after.contains(id)) gone.insert(id);
    if (!gone.empty()) {
      if (auto cleaned = structure::clean_parent_tree(document, gone); !cleaned)
        return std::unexpected(cleaned.error());
    }
  }

  // 10. Working copies of the catalogue and its names dictionary.
  cos::Dictionary catalog_copy = [&] {
    // Read again instead of reusing the copy from step 3: flattening has since removed the form,
    // and storing the older copy would bring it back.
    auto stored = document.get_object(catalog_id.number, catalog_id.generation);
    return dictionary_of(stored.get()).value_or(cos::Dictionary{});
  }();
  std::optional<cos::Dictionary> names = dict_at(document, catalog_copy, "Names");
  // Must be read before the group lists are cut down in the next step, and from the document, not
  // from the working copy.
  const std::vector<cos::ObjectId> hidden_groups = hidden_layers(document);

  // 11. Catalogue-level removals, per selected category.
  Removed removed;
  for (const auto category : selection) {
    switch (category) {
      case SanitizeCategory::Metadata:
        // The trailer belongs to the document itself and takes effect at once; the other cases
        // work on the copies that step 12 stores.
        document.trailer.remove("Info");
        break;
      case SanitizeCategory::Attachments:
        // Changes just the working copy; step 12 puts it into the catalogue.
        if (names) names->remove("EmbeddedFiles");
        break;
      case SanitizeCategory::FormFields:
        catalog_copy.remove("AcroForm");
        break;
      case SanitizeCategory::HiddenLayers: {
        if (hidden_groups.empty()) break;
        auto properties = dict_at(document, catalog_copy, "OCProperties");
        if (!properties) break;
        // Hidden groups minus the kept ones: with 5, 6 and 7 hidden and 6 kept, 5 and 7 lose their
        // entries. A kept group must stay in the lists as well, or its off state would be lost and
        // content depending on it could change.
        IdSet drop;
        for (const auto& id : hidden_groups)
          if (!kept_groups.contains(id)) drop.insert(id);
        drop_groups(document, *properties, "OCGs", drop);
        if (auto defaults = dict_at(document, *properties, "D")) {
          for (const auto key : {"ON", "OFF", "Order", "Locked"}) drop_groups(document, *defaults, key, drop);
          // The defaults are a copy, so the edited version has to be set again, and the properties
          // likewise in the catalogue below.
          properties->set("D", cos::Object::dictionary(std::move(*defaults)));
        }
        catalog_copy.set("OCProperties", cos::Object::dictionary(std::move(*properties)));
        break;
      }
      case SanitizeCategory::Bookmarks:
        catalog_copy.remove("Outlines");
        // This mode asks the viewer to show the outline panel, which no longer has anything to
        // show. Other modes are left alone.
        if (catalog_copy.get_name("PageMode") == std::optional<std::string_view>("UseOutlines"))
          catalog_copy.remove("PageMode");
        break;
      case SanitizeCategory::LinksActionsScripts:
        if (const auto* open = catalog_copy.get("OpenAction")) {
          auto resolved = document.resolve(*open);
          // A dictionary here is an action. An array is a plain destination, which just picks the
          // opening view, and stays.
          if (resolved && (resolved->as_dictionary() != nullptr || resolved->as_stream() != nullptr))
            catalog_copy.remove("OpenAction");
        }
        if (names) names->remove("JavaScript");
        break;
      default:
        break;
    }
    // An empty AcroForm goes with the category but counts for nothing, as
    // its report says.
    const std::uint64_t count = before_count(before, category);
    // Categories with nothing to count get no entry even though their case ran. Callers can thus
    // take an empty result to mean that nothing countable was removed.
    if (count > 0) removed.emplace_back(category, count);
  }

  // 12. The catalogue is stored back.
  if (names) catalog_copy.set("Names", cos::Object::dictionary(std::move(*names)));
  // The catalogue keeps its id, so the trailer's reference to it remains valid. This comes before
  // the key scan, which then also sees the new catalogue; storing the copy afterwards would put
  // back keys taken from it.
  insert_object_at(document, catalog_id, cos::Object::dictionary(std::move(catalog_copy)));

  // 13. The keys of the selected categories leave every object holding them.
  std::vector<std::string_view> keys;
  constexpr std::pair<SanitizeCategory, std::string_view> kKeyTable[] = {
      {SanitizeCategory::Metadata, "Metadata"},
      {SanitizeCategory::PrivateData, "PieceInfo"},
      {SanitizeCategory::Attachments, "AF"},
      {SanitizeCategory::LinksActionsScripts, "AA"},
  };
  for (const auto& [category, key] : kKeyTable)
    if (selected(selection, category)) keys.push_back(key);
  // The scan goes through the document, so it is skipped when no selected category has a key in
  // the table.
  if (!keys.empty()) {
    auto scan = count_keys(document, keys);
    if (!scan) return std::unexpected(scan.error());
    // The scan names the holders together with the context each was found in, which remove_keys
    // needs to tell fixed entries from chosen names.
    for (const auto& [id, context] : scan->holders) {
      auto stored = document.get_object(id.number, id.generation);
      if (!stored) continue;
      // The keys are taken from a copy, which then replaces the object under the same id, so
      // references to it stay valid.
      cos::Object copy = *stored;
      remove_keys(copy, context, keys, 0);
      insert_object_at(document, id, std::move(copy));
    }
  }
  return removed;
}

}  // namespace

Result<Removed> sanitize_document(cos::Document& document, std::span<const SanitizeCategory> categories,
                                  std::vector<cos::ObjectId>* overlays) {
  // The steps run on a copy that replaces the document only when every
  // one of them succeeded and something went.
  cos::Document copy = document;
  std::vector<cos::ObjectId> placed;
  auto removed = sanitize_in_place(copy, categories, placed);
  // On an error the copy is dropped, and neither the document nor the overlay list has been
  // touched.
  if (!removed) return removed;
  // The same holds when nothing was counted: the caller's document stays as it was, without a
  // forced full save.
  if (removed->empty()) return removed;
  // An incremental save appends to the old file and would leave the removed objects in it, so the
  // whole file has to be written.
  copy.needs_full_save = true;
  copy.fresh_id = true;
  document = std::move(copy);
  // Filled only once the document has been replaced, so the ids refer to the document the caller
  // now holds. Null means the caller does not want them.
  if (overlays) *overlays = std::move(placed);
  return removed;
}

Result<Removed> run(cos::Document& document, std::vector<cos::ObjectId>* overlays) {
  std::vector<SanitizeCategory> all;
  // Relies on the categories being numbered from 0 without gaps, up to kCategoryCount - 1.
  for (std::size_t i = 0; i < kCategoryCount; ++i) all.push_back(static_cast<SanitizeCategory>(i));
  auto removed = sanitize_document(document, all, overlays);
  if (!removed) return removed;
  // Set here too because sanitize_document leaves both flags alone when nothing was removed; after
  // this call a full save and a new id are asked for in that case as well.
  document.needs_full_save = true;
  document.fresh_id = true;
  return removed;
}

}  // namespace vexa::redact::sanitize

// Importing pages of one document into another: every listed page is
// reserved first (so links between imported pages can be re-pointed in any
// order), then copied through one context with the resources it inherits
// and its annotations; links, form fields and optional content are fixed up
// once all pages exist, and the new pages join the target's page tree last.
// A series of imports keeps the target's page list and field names from one
// import to the next and writes the page tree, the form's root fields and
// the layers once at its end, so that each import costs what it copies.
// The edit form of the import frees what a failed import added.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "organize/catalog.hpp"
#include "organize/import/dedupe.hpp"
#include "organize/import/import.hpp"
#include "organize/named_destinations.hpp"
#include "pages/page_tree.hpp"

namespace vexa::organize::import {

namespace {

// The inherited-resources walk reads at most this many ancestors of a page.
constexpr std::size_t kMaxAncestors = 256;

// Page entries that are not carried: beads, thumbnail, the old parent and
// the links into the source's structure tree and private data.
constexpr std::array<std::string_view, 5> kDroppedPageKeys = {"B", "Thumb", "Parent", "PieceInfo",
                                                              "StructParents"};

template <class T>
std::unexpected<Error> fail(std::expected<T, Error>& result) {
  return std::unexpected(std::move(result.error()));
}

// Adds to `page` the names of the ancestor's categories that it lacks;
// answers whether anything was added.
bool merge_resources(const cos::Document& source, cos::Dictionary& page, const cos::Dictionary& ancestor) {
  bool changed = false;
  for (const cos::Dictionary::Entry& category : ancestor.entries()) {
    const auto position = page.find(category.key);
    if (!position) {
      page.set(category.key, category.value.clone());
      changed = true;
      continue;
    }
    auto own = source.resolve_dictionary(page.value_at(*position));
    const auto inherited = source.resolve_dictionary(category.value);
    if (!own || !inherited) continue;
    bool added = false;
    for (const cos::Dictionary::Entry& entry : inherited->entries()) {
      if (own->contains(entry.key)) continue;
      own->set(entry.key, entry.value.clone());
      added = true;
    }
    if (added) {
      page.value_at(*position) = cos::Object::dictionary(std::move(*own));
      changed = true;
    }
  }
  return changed;
}

// The page's resources with the names it lacks taken from its ancestors
// (the nearest first), when any were missing; nothing when the page's own
// (or its nearest ancestor's) resources are complete.
std::optional<cos::Dictionary> inherited_resources(const cos::Document& source, const cos::Dictionary& page) {
  std::optional<cos::Dictionary> resources;
  if (const cos::Object* own = page.get("Resources")) {
    resources = source.resolve_dictionary(*own).value_or(cos::Dictionary());
  }
  bool changed = false;
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> visited;
  std::optional<cos::ObjectId> next = page.get_reference("Parent");
  while (next && visited.size() < kMaxAncestors && visited.insert(*next).second) {
    const cos::ObjectPtr node = source.get_object(next->number, next->generation);
    const cos::Dictionary* ancestor = dictionary_of(*node);
    if (ancestor == nullptr) break;
    if (const cos::Object* value = ancestor->get("Resources")) {
      if (auto theirs = source.resolve_dictionary(*value)) {
        if (!resources) {
          resources = std::move(*theirs);
        } else if (merge_resources(source, *resources, *theirs)) {
          changed = true;
        }
      }
    }
    next = ancestor->get_reference("Parent");
  }
  if (!changed) return std::nullopt;
  return resources;
}

bool is_widget(const cos::Dictionary& annotation) {
  const cos::Object* subtype = annotation.get("Subtype");
  return subtype != nullptr && subtype->is_name("Widget");
}

// Splitting a merged field/widget leaves the field half with what is not
// the widget's. A /Dest is a link's, and only the widget's links are
// re-pointed, so it stays with the widget.
std::pair<cos::Dictionary, cos::Dictionary> split_copy(const cos::Document& target,
                                                       const cos::Dictionary& merged) {
  auto halves = split_field_widget(target, merged);
  if (auto destination = halves.first.remove("Dest")) halves.second.set("Dest", std::move(*destination));
  return halves;
}

// Gives the merged field/widget copied under `widget` a field object of its
// own, with the widget as its only kid, and lists that field among the
// context's root fields in the widget's place.
std::expected<void, Error> split_merged_field(CopyContext& context, cos::Document& target,
                                              cos::ObjectId widget) {
  const cos::ObjectPtr stored = target.get_object(widget.number, widget.generation);
  const cos::Dictionary* merged = stored->as_dictionary();
  if (merged == nullptr) return {};
  auto [field, widget_half] = split_copy(target, *merged);
  const cos::ObjectId field_id = target.add_object(cos::Object::null());
  field.set("Kids", cos::Object::array({cos::Object::reference(widget)}));
  widget_half.set("Parent", cos::Object::reference(field_id));
  target.set_object(field_id.number, field_id.generation, cos::Object::dictionary(std::move(field)));
  target.set_object(widget.number, widget.generation, cos::Object::dictionary(std::move(widget_half)));
  auto& roots = context.root_fields;
  if (auto at = std::find(roots.rbegin(), roots.rend(), widget); at != roots.rend()) *at = field_id;
  return {};
}

// Copies the source value under a freshly reserved number with that number
// as its key.
std::expected<cos::ObjectId, Error> copy_as_new_object(CopyContext& context, cos::Document& target,
                                                       const cos::Object& value) {
  const cos::ObjectId id = target.add_object(cos::Object::null());
  auto copy = copy_object_tree(context, target, value, id);
  if (!copy) return fail(copy);
  target.set_object(id.number, id.generation, std::move(*copy));
  return id;
}

// What the annotation copy of one page works with.
struct PageCopy {
  CopyContext& main;
  // The context of a repeated page's annotations, else null.
  CopyContext* secondary = nullptr;
  cos::Document& target;
  const cos::Document& source;
  cos::ObjectId new_page;
  AnnotationPages& annotation_pages;
};

// Copies one /Annots element; nothing when the element is dropped.
std::expected<std::optional<cos::ObjectId>, Error> copy_annotation(PageCopy& page,
                                                                   const cos::Object& element) {
  CopyContext& main = page.main;
  cos::Document& target = page.target;
  const Resolved resolved(page.source, element);
  const cos::Dictionary* annotation = resolved->as_dictionary();
  const bool widget = annotation != nullptr && is_widget(*annotation);
  const bool merged_field = widget && !annotation->contains("Parent");

  // A widget of a repeated page whose field was copied with the first copy
  // joins that field as a further kid.
  if (widget && page.secondary != nullptr) {
    if (const auto parent = annotation->get_reference("Parent")) {
      if (const auto field = main.object_map.find(*parent); field != main.object_map.end()) {
        auto id = copy_as_new_object(main, target, *resolved);
        if (!id) return fail(id);
        if (auto added = add_field_kid(target, field->second, id->number); !added) return fail(added);
        return *id;
      }
    }
  }

  // A merged field/widget whose first copy was split already: the new
  // widget becomes a further kid of the field made then.
  if (merged_field && element.as_reference()) {
    if (const auto first = main.object_map.find(*element.as_reference()); first != main.object_map.end()) {
      const cos::ObjectPtr copied = target.get_object(first->second.number, first->second.generation);
      const cos::Dictionary* copied_dictionary = copied->as_dictionary();
      if (const auto field = copied_dictionary ? copied_dictionary->get_reference("Parent") : std::nullopt) {
        const cos::ObjectId id = target.add_object(cos::Object::null());
        auto copy = copy_object_tree(main, target, *resolved, id);
        if (!copy) return fail(copy);
        const cos::Dictionary* copy_dictionary = copy->as_dictionary();
        cos::Dictionary widget_half =
            copy_dictionary ? split_copy(target, *copy_dictionary).second : cos::Dictionary();
        widget_half.set("Parent", cos::Object::reference(*field));
        std::erase(main.root_fields, id);
        target.set_object(id.number, id.generation, cos::Object::dictionary(std::move(widget_half)));
        if (auto added = add_field_kid(target, *field, id.number); !added) return fail(added);
        return id;
      }
    }
  }

  CopyContext& context = merged_field || page.secondary == nullptr ? main : *page.secondary;
  const std::size_t roots_before = main.root_fields.size();
  cos::ObjectId id;
  if (const auto reference = element.as_reference()) {
    auto copied = copy_reference(context, target, *reference);
    if (!copied) return fail(copied);
    id = *copied;
  } else if (element.as_dictionary()) {
    auto copied = copy_as_new_object(context, target, element);
    if (!copied) return fail(copied);
    id = *copied;
  } else {
    return std::nullopt;
  }
  if (merged_field && main.root_fields.size() > roots_before && main.root_fields.back() == id) {
    if (auto split = split_merged_field(main, target, id); !split) return fail(split);
  }
  return id;
}

// The new /Annots array of a page: every annotation an indirect object.
std::expected<cos::Object, Error> copy_annotations(PageCopy& page, const cos::Object& value) {
  cos::Array annotations;
  const Resolved list(page.source, value);
  if (const cos::Array* elements = list->as_array()) {
    annotations.reserve(elements->size());
    for (const cos::Object& element : *elements) {
      auto id = copy_annotation(page, element);
      if (!id) return fail(id);
      if (!*id) continue;
      page.annotation_pages.insert_or_assign(**id, page.new_page);
      annotations.push_back(cos::Object::reference(**id));
    }
  }
  return cos::Object::array(std::move(annotations));
}

// The copy of the listed pages (indexes checked against `source_pages`,
// the source's page list) into the series at `position`.
std::expected<ImportedPages, Error> copy_pages(ImportSeries& series, cos::Document& target,
                                               const cos::Document& source,
                                               const std::vector<PageRef>& source_pages,
                                               std::span<const std::uint64_t> indexes,
                                               std::uint64_t position);

void append_lists(CopyContext& into, CopyContext& from) {
  into.annotations.insert(into.annotations.end(), from.annotations.begin(), from.annotations.end());
  into.root_fields.insert(into.root_fields.end(), from.root_fields.begin(), from.root_fields.end());
  into.optional_content_groups.insert(into.optional_content_groups.end(),
                                      from.optional_content_groups.begin(),
                                      from.optional_content_groups.end());
}

}  // namespace

std::vector<PageRef> page_refs_for(std::span<const cos::ObjectId> ids) {
  std::vector<PageRef> out;
  out.reserve(ids.size());
  for (const cos::ObjectId& id : ids) out.push_back(PageRef{id, cos::Dictionary()});
  return out;
}

std::expected<ImportSeries, Error> start_series(const cos::Document& target, bool keep_field_names) {
  // The whole list is written back at the end, so a listing cut short by a
  // walk limit is refused rather than losing the pages it did not reach.
  auto target_pages = pages_to_rewrite(target);
  if (!target_pages) return fail(target_pages);
  ImportSeries series;
  series.pages = std::move(*target_pages);
  series.keep_field_names = keep_field_names;
  if (!keep_field_names) {
    if (auto added = add_field_names(target, series.field_names); !added) return fail(added);
  }
  return series;
}

std::expected<void, Error> finish_series(ImportSeries& series, cos::Document& target) {
  if (auto added = add_root_fields(target, series.root_fields); !added) return fail(added);
  series.root_fields.clear();
  if (auto registered = register_layers(target, series.layers); !registered) return fail(registered);
  series.layers.clear();
  return rebuild_page_tree(target, series.pages);
}

std::expected<ImportedPages, Error> import_page(cos::Document& target, const cos::Document& source,
                                                std::span<const std::uint64_t> indexes,
                                                std::uint64_t position, bool keep_field_names) {
  auto source_pages = pages(source);
  if (!source_pages) return fail(source_pages);
  return import_page(target, source, *source_pages, indexes, position, keep_field_names);
}

std::expected<ImportedPages, Error> import_page(cos::Document& target, const cos::Document& source,
                                                const std::vector<PageRef>& source_pages,
                                                std::span<const std::uint64_t> indexes,
                                                std::uint64_t position, bool keep_field_names) {
  for (const std::uint64_t index : indexes) {
    if (index >= source_pages.size()) return std::unexpected(Error::page_does_not_exist(index));
  }
  auto series = start_series(target, keep_field_names);
  if (!series) return fail(series);
  auto imported = copy_pages(*series, target, source, source_pages, indexes, position);
  if (!imported) return imported;
  if (auto finished = finish_series(*series, target); !finished) return fail(finished);
  return imported;
}

std::expected<ImportedPages, Error> import_into(ImportSeries& series, cos::Document& target,
                                                const cos::Document& source,
                                                std::span<const std::uint64_t> indexes,
                                                std::uint64_t position) {
  auto source_pages = pages(source);
  if (!source_pages) return fail(source_pages);
  return import_into(series, target, source, *source_pages, indexes, position);
}

std::expected<ImportedPages, Error> import_into(ImportSeries& series, cos::Document& target,
                                                const cos::Document& source,
                                                const std::vector<PageRef>& source_pages,
                                                std::span<const std::uint64_t> indexes,
                                                std::uint64_t position) {
  for (const std::uint64_t index : indexes) {
    if (index >= source_pages.size()) return std::unexpected(Error::page_does_not_exist(index));
  }
  return copy_pages(series, target, source, source_pages, indexes, position);
}

namespace {

std::expected<ImportedPages, Error> copy_pages(ImportSeries& series, cos::Document& target,
                                               const cos::Document& source,
                                               const std::vector<PageRef>& source_pages,
                                               std::span<const std::uint64_t> indexes,
                                               std::uint64_t position) {
  const auto root = page_tree_root(target);
  if (!root) return std::unexpected(root.error());

  CopyContext main = new_copy_context(source);
  NamedDestinationTable destinations;
  main.destinations = &destinations;

  struct Record {
    cos::ObjectId source;
    cos::ObjectId target;
    const PageRef* page;
  };
  std::vector<Record> records;
  records.reserve(indexes.size());
  for (const std::uint64_t index : indexes) {
    const PageRef& page = source_pages[index];
    auto [slot, inserted] = main.page_map.try_emplace(page.id);
    if (inserted) slot->second = target.add_object(cos::Object::null());
    records.push_back({page.id, slot->second, &page});
  }

  ImportedPages result;
  result.pages.reserve(records.size());
  IdMap done;
  AnnotationPages annotation_pages;
  const cos::Object parent = cos::Object::reference(*root);
  for (const Record& record : records) {
    cos::ObjectId new_id = record.target;
    std::optional<CopyContext> secondary;
    if (done.contains(record.source)) {
      new_id = target.add_object(cos::Object::null());
      // The secondary context borrows the main context's page map rather
      // than copying the whole map for every repeat.
      secondary = new_copy_context(source);
      secondary->borrowed_page_map = &main.page_map;
    }
    PageCopy copy{main, secondary ? &*secondary : nullptr, target, source, new_id, annotation_pages};

    const cos::ObjectPtr object = source.get_object(record.source.number, record.source.generation);
    const cos::Dictionary* found = dictionary_of(*object);
    const cos::Dictionary empty;
    const cos::Dictionary& page = found != nullptr ? *found : empty;
    const std::optional<cos::Dictionary> resources = inherited_resources(source, page);

    cos::Dictionary out;
    out.reserve(page.size() + 2);
    for (const cos::Dictionary::Entry& entry : page.entries()) {
      if (std::ranges::find(kDroppedPageKeys, entry.key) != kDroppedPageKeys.end()) continue;
      if (entry.key == "Resources" && resources) continue;
      auto value = entry.key == "Annots" ? copy_annotations(copy, entry.value)
                                         : copy_object_tree(main, target, entry.value, std::nullopt);
      if (!value) return fail(value);
      out.set(entry.key, std::move(*value));
    }
    if (resources) {
      auto value = copy_object_tree(main, target, cos::Object::dictionary(*resources), std::nullopt);
      if (!value) return fail(value);
      out.set("Resources", std::move(*value));
    }
    for (const std::string_view key : pages::kInheritedKeys) {
      if (out.contains(key)) continue;
      const cos::Object* inherited = record.page->inherited.get(key);
      if (inherited == nullptr) continue;
      auto value = copy_object_tree(main, target, *inherited, std::nullopt);
      if (!value) return fail(value);
      out.set(std::string(key), std::move(*value));
    }
    out.set("Type", cos::Object::name("Page"));
    out.set("Parent", parent);
    target.set_object(new_id.number, new_id.generation, cos::Object::dictionary(std::move(out)));

    if (secondary) append_lists(main, *secondary);
    done.try_emplace(record.source, new_id);
    result.pages.push_back(new_id);
  }

  if (auto relinked = relink_annotations(main, target, annotation_pages); !relinked) return fail(relinked);

  if (!series.keep_field_names) {
    auto renames = rename_clashing_fields(target, main.root_fields, series.field_names);
    if (!renames) return fail(renames);
    result.field_renames = std::move(*renames);
    // The widgets' trees count as the target's from now on, as they would
    // once the pages are in its page tree.
    add_widget_field_names(target, result.pages, series.field_names);
  }
  series.root_fields.insert(series.root_fields.end(), main.root_fields.begin(), main.root_fields.end());
  main.root_fields.clear();

  std::vector<Layer> layers = layer_states(source, main.optional_content_groups);
  series.layers.insert(series.layers.end(), layers.begin(), layers.end());
  main.optional_content_groups.clear();

  std::vector<PageRef>& list = series.pages;
  const std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(position, list.size()));
  std::vector<PageRef> added = page_refs_for(result.pages);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(added.begin()),
              std::make_move_iterator(added.end()));

  result.page_map = std::move(main.page_map);
  result.object_map = std::move(main.object_map);
  return result;
}

}  // namespace

std::expected<ImportedPageIds, Error> import_pages(cos::Document& target, const cos::Document& source,
                                                   std::span<const std::uint64_t> indexes,
                                                   std::uint64_t position, bool keep_field_names) {
  const auto snapshot = object_number_snapshot(target);
  // Cheap: the copy shares the file and its caches and holds its own
  // overlay. Putting it back undoes both the objects a failed import added
  // and the changes it made to objects that existed before (the catalog,
  // the form, the page tree), leaving the document exactly as it was: not
  // even free entries for the numbers it had taken.
  const cos::Document before = target;
  auto imported = import_page(target, source, indexes, position, keep_field_names);
  if (!imported) {
    target = before;
    return std::unexpected(std::move(imported.error()));
  }
  dedupe::dedupe_resources(target, objects_added_since(target, snapshot), true);
  return ImportedPageIds{std::move(imported->pages), std::move(imported->field_renames)};
}

std::unordered_set<std::uint32_t> object_number_snapshot(const cos::Document& document) {
  const std::vector<std::uint32_t> numbers = document.object_numbers();
  return {numbers.begin(), numbers.end()};
}

std::vector<cos::ObjectId> objects_added_since(const cos::Document& document,
                                               const std::unordered_set<std::uint32_t>& snapshot) {
  std::vector<cos::ObjectId> out;
  for (const std::uint32_t number : document.object_numbers()) {
    if (snapshot.contains(number)) continue;
    out.push_back({number, document.overlay_generation(number)});
  }
  return out;
}

}  // namespace vexa::organize::import

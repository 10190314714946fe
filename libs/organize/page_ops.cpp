// The page operations. Each lists the pages once, checks its arguments,
// works on the list and writes the tree back once, so that its work grows
// with the number of pages, whatever the number of pages listed.
#include "organize/page_ops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "organize/catalog.hpp"
#include "organize/labels.hpp"
#include "organize/page_cleanup.hpp"
#include "organize/page_list.hpp"

namespace vexa::organize {

namespace {

std::uint64_t key_of(cos::ObjectId id) { return (std::uint64_t{id.number} << 16) | id.generation; }

PageIndexes sorted_unique(PageIndexes indexes) {
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  return indexes;
}

std::int64_t quarter_of(std::int64_t degrees) { return ((degrees % 360) + 360) % 360; }

// A stored /Rotate: an integer, or a finite real without fraction; anything
// else counts as 0. Reduced to 0..359.
std::int64_t turn_of(const cos::Document& document, const cos::Object* rotate) {
  if (rotate == nullptr) return 0;
  const cos::ObjectPtr value = document.resolve(*rotate);
  return quarter_of(value->as_integral().value_or(0));
}

// Copies objects from a source document into a target: every reference to a
// source object becomes a reference to its copy, made once. Page tree
// objects (pages, nodes, the catalog) are not copied unless they are the
// pages being copied: within one document a reference to another page stays
// as it is (as do optional content groups); from another document it
// becomes null.
class ObjectCopier {
 public:
  // Direct values nested deeper than this are refused.
  static constexpr std::size_t kMaxDepth = 256;

  ObjectCopier(const cos::Document& source, cos::Document& target, bool same_document)
      : source_(source), target_(target), same_document_(same_document) {}

  // Reserves the copy of a source page, so that references to it (an
  // annotation's /P, a link) lead to the copy.
  cos::ObjectId reserve(cos::ObjectId page) {
    const cos::ObjectId copy = target_.add_object(cos::Object::null());
    copies_.emplace(key_of(page), copy);
    return copy;
  }

  // The value as it is to be stored in the target; the objects it refers to
  // are queued for copying (see drain).
  std::expected<cos::Object, Error> copy(const cos::Object& value, std::size_t depth = 0) {
    if (depth > kMaxDepth) {
      return std::unexpected(
          Error::other(fmt::format("the pages refer to objects nested more than {} levels deep", kMaxDepth)));
    }
    if (const auto ref = value.as_reference()) return copy_reference(*ref);
    if (const cos::Array* items = value.as_array()) {
      cos::Array out;
      out.reserve(items->size());
      for (const cos::Object& item : *items) {
        auto copied = copy(item, depth + 1);
        if (!copied) return copied;
        out.push_back(std::move(*copied));
      }
      return cos::Object::array(std::move(out));
    }
    if (const cos::Dictionary* dict = value.as_dictionary()) {
      auto copied = copy_dictionary(*dict, depth);
      if (!copied) return std::unexpected(copied.error());
      return cos::Object::dictionary(std::move(*copied));
    }
    if (const cos::Stream* stream = value.as_stream()) {
      auto copied = copy_dictionary(stream->dict, depth);
      if (!copied) return std::unexpected(copied.error());
      return cos::Object::stream(cos::Stream{std::move(*copied), stream->data});
    }
    return value;
  }

  std::expected<cos::Dictionary, Error> copy_dictionary(const cos::Dictionary& dict, std::size_t depth = 0) {
    cos::Dictionary out;
    out.reserve(dict.size());
    for (const auto& entry : dict.entries()) {
      auto copied = copy(entry.value, depth + 1);
      if (!copied) return std::unexpected(copied.error());
      out.set(entry.key, std::move(*copied));
    }
    return out;
  }

  // Copies every queued object (and what those refer to).
  std::expected<void, Error> drain() {
    while (!queue_.empty()) {
      const auto [from, to] = queue_.back();
      queue_.pop_back();
      auto copied = copy(*source_.get_object(from.number, from.generation));
      if (!copied) return std::unexpected(copied.error());
      target_.set_object(to.number, to.generation, std::move(*copied));
    }
    return {};
  }

 private:
  cos::Object copy_reference(cos::ObjectId ref) {
    if (auto found = copies_.find(key_of(ref)); found != copies_.end())
      return cos::Object::reference(found->second);
    if (kept_.contains(key_of(ref)))
      return same_document_ ? cos::Object::reference(ref) : cos::Object::null();
    const cos::ObjectPtr object = source_.get_object(ref.number, ref.generation);
    if (const cos::Dictionary* dict = dictionary_of(*object)) {
      const cos::Object* type = dict->get("Type");
      if (type != nullptr && (type->is_name("Page") || type->is_name("Pages") || type->is_name("Catalog"))) {
        kept_.insert(key_of(ref));
        return same_document_ ? cos::Object::reference(ref) : cos::Object::null();
      }
      // Within one document a copy stays in the optional content group it
      // was in: a copied group would not be listed in the document's
      // /OCProperties, and its content would show whatever the group's state.
      if (same_document_ && type != nullptr && (type->is_name("OCG") || type->is_name("OCMD"))) {
        kept_.insert(key_of(ref));
        return cos::Object::reference(ref);
      }
    }
    const cos::ObjectId copy = target_.add_object(cos::Object::null());
    copies_.emplace(key_of(ref), copy);
    queue_.emplace_back(ref, copy);
    return cos::Object::reference(copy);
  }

  const cos::Document& source_;
  cos::Document& target_;
  bool same_document_;
  std::unordered_map<std::uint64_t, cos::ObjectId> copies_;
  std::unordered_set<std::uint64_t> kept_;
  std::vector<std::pair<cos::ObjectId, cos::ObjectId>> queue_;
};

// Whether the page has form widgets among its annotations.
bool has_widgets(const cos::Document& document, cos::ObjectId page) {
  const cos::ObjectPtr object = document.get_object(page.number, page.generation);
  const cos::Dictionary* dict = dictionary_of(*object);
  const cos::Object* annots = dict != nullptr ? dict->get("Annots") : nullptr;
  if (annots == nullptr) return false;
  const cos::ObjectPtr list = document.resolve(*annots);
  const cos::Array* items = list->as_array();
  if (items == nullptr) return false;
  for (const cos::Object& item : *items) {
    const cos::ObjectPtr annot = document.resolve(item);
    const cos::Dictionary* annot_dict = dictionary_of(*annot);
    if (annot_dict == nullptr) continue;
    const cos::Object* subtype = annot_dict->get("Subtype");
    if (subtype != nullptr && subtype->is_name("Widget")) return true;
  }
  return false;
}

// Shifts the label ranges down past the deleted positions (sorted, unique);
// a range that started on a deleted page starts on the next remaining one,
// and of two ranges that come to one start the later wins.
std::expected<void, Error> shift_labels(cos::Document& document, const PageIndexes& deleted) {
  auto ranges = current_page_labels(document);
  if (!ranges) {
    document.push_warning(fmt::format("the page labels could not be read, so they were left unshifted: {}",
                                      ranges.error().fmt()));
    return {};
  }
  std::vector<LabelRange> shifted;
  shifted.reserve(ranges->size());
  for (LabelRange range : *ranges) {
    const auto below = std::lower_bound(deleted.begin(), deleted.end(), range.start) - deleted.begin();
    range.start -= static_cast<std::uint64_t>(below);
    if (!shifted.empty() && shifted.back().start == range.start) {
      shifted.back() = std::move(range);
    } else {
      shifted.push_back(std::move(range));
    }
  }
  if (shifted == *ranges) return {};
  return write_page_labels(document, std::move(shifted));
}

}  // namespace

std::expected<void, Error> check_indexes(const PageIndexes& indexes, std::size_t count) {
  for (const std::uint64_t index : indexes) {
    if (index < count) continue;
    if (count == 0)
      return std::unexpected(Error::other("the document's page tree lists no pages: the file is damaged"));
    return std::unexpected(Error::page_does_not_exist(index));
  }
  return {};
}

std::expected<void, Error> rotate_pages(cos::Document& document, const PageIndexes& indexes,
                                        std::int64_t degrees) {
  if (degrees % 90 != 0) return std::unexpected(Error::other("rotation must be a multiple of 90 degrees"));
  auto list = pages(document);
  if (!list) return std::unexpected(list.error());
  if (auto checked = check_indexes(indexes, list->size()); !checked) return checked;
  const std::int64_t turn = quarter_of(degrees);
  for (const std::uint64_t index : indexes) {
    const PageRef& page = (*list)[index];
    auto object = editable_object(document, page.id);
    if (!object) return std::unexpected(object.error());
    cos::Dictionary& dict = *dictionary_of(*object);
    const cos::Object* own = dict.get("Rotate");
    const std::int64_t current = turn_of(document, own != nullptr ? own : page.inherited.get("Rotate"));
    dict.set("Rotate", cos::Object::integer(quarter_of(current + turn)));
    if (auto stored = store_object(document, page.id, std::move(*object)); !stored) return stored;
  }
  return {};
}

std::expected<std::int64_t, Error> page_rotation(const cos::Document& document, std::uint64_t index) {
  auto list = pages(document);
  if (!list) return std::unexpected(list.error());
  if (index >= list->size()) return std::unexpected(Error::page_does_not_exist(index));
  return turn_of(document, (*list)[index].inherited.get("Rotate"));
}

std::expected<void, Error> delete_pages(cos::Document& document, const PageIndexes& indexes) {
  auto list = pages_to_rewrite(document);
  if (!list) return std::unexpected(list.error());
  if (auto checked = check_indexes(indexes, list->size()); !checked) return checked;

  std::vector<bool> doomed(list->size(), false);
  for (const std::uint64_t index : indexes) doomed[index] = true;
  std::vector<PageRef> remaining;
  std::vector<cos::ObjectId> removed_ids;
  remaining.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (doomed[i]) {
      removed_ids.push_back((*list)[i].id);
    } else {
      remaining.push_back((*list)[i]);
    }
  }
  if (remaining.empty()) return std::unexpected(Error::must_keep_one_page());

  // What the deleted pages showed must not stay readable in an earlier
  // revision of the file, which an incremental save would keep.
  document.needs_full_save = true;
  if (auto rebuilt = rebuild_page_tree(document, remaining); !rebuilt) return rebuilt;
  if (auto labels = shift_labels(document, sorted_unique(indexes)); !labels) return labels;

  const DeletedPages deleted(std::move(removed_ids));
  if (auto unlinked = unlink_widgets(document, deleted); !unlinked) return unlinked;
  if (auto cleaned = remove_dead_destinations(document, deleted, remaining); !cleaned) return cleaned;
  for (const cos::ObjectId id : deleted.ids()) document.delete_object(id.number, id.generation);
  return {};
}

std::expected<void, Error> move_pages(cos::Document& document, const PageIndexes& indexes,
                                      std::uint64_t target) {
  auto list = pages_to_rewrite(document);
  if (!list) return std::unexpected(list.error());
  if (auto checked = check_indexes(indexes, list->size()); !checked) return checked;

  std::vector<bool> moving(list->size(), false);
  for (const std::uint64_t index : indexes) moving[index] = true;
  std::vector<PageRef> moved;
  std::vector<PageRef> others;
  others.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i)
    (moving[i] ? moved : others).push_back(std::move((*list)[i]));
  const auto at = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(target, others.size()));
  others.insert(others.begin() + at, std::make_move_iterator(moved.begin()),
                std::make_move_iterator(moved.end()));
  return rebuild_page_tree(document, others);
}

std::expected<void, Error> reverse_pages(cos::Document& document, const PageIndexes& indexes) {
  auto list = pages_to_rewrite(document);
  if (!list) return std::unexpected(list.error());
  if (auto checked = check_indexes(indexes, list->size()); !checked) return checked;
  const PageIndexes positions = sorted_unique(indexes);
  if (positions.size() < 2) return std::unexpected(Error::other("reversing needs at least two pages"));
  for (std::size_t i = 0, j = positions.size() - 1; i < j; ++i, --j) {
    std::swap((*list)[positions[i]], (*list)[positions[j]]);
  }
  return rebuild_page_tree(document, *list);
}

std::expected<cos::ObjectId, Error> insert_blank_page(cos::Document& document, std::uint64_t position,
                                                      double width, double height) {
  auto fits = [](double side) { return std::isfinite(side) && side >= kMinPageSide && side <= kMaxPageSide; };
  if (!fits(width) || !fits(height)) {
    return std::unexpected(Error::other(
        fmt::format("a page must be {} to {} points wide and high; {} x {} points is outside that range",
                    kMinPageSide, kMaxPageSide, width, height)));
  }
  auto list = pages_to_rewrite(document);
  if (!list) return std::unexpected(list.error());
  auto root = page_tree_root(document);
  if (!root) return std::unexpected(root.error());

  cos::Dictionary page;
  page.set("Type", cos::Object::name("Page"));
  page.set("Parent", cos::Object::reference(*root));
  page.set("MediaBox", cos::Object::array({cos::Object::integer(0), cos::Object::integer(0),
                                           cos::Object::real(width), cos::Object::real(height)}));
  page.set("Resources", cos::Object::dictionary(cos::Dictionary()));
  const cos::ObjectId id = document.add_object(cos::Object::dictionary(std::move(page)));

  const auto at = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(position, list->size()));
  list->insert(list->begin() + at, PageRef{id, {}});
  if (auto rebuilt = rebuild_page_tree(document, *list); !rebuilt) return std::unexpected(rebuilt.error());
  return id;
}

std::expected<void, Error> duplicate_pages(cos::Document& document, const PageIndexes& indexes,
                                           std::optional<std::uint64_t> position) {
  auto listing = list_pages(document);
  if (!listing) return std::unexpected(listing.error());
  if (indexes.empty()) return {};
  auto list = pages_to_rewrite(std::move(*listing));
  if (!list) return std::unexpected(list.error());
  if (auto checked = check_indexes(indexes, list->size()); !checked) return checked;
  const std::uint64_t at = std::min<std::uint64_t>(
      position.value_or(*std::max_element(indexes.begin(), indexes.end()) + 1), list->size());
  const PageIndexes copied = sorted_unique(indexes);
  // A copied widget would need its own field, registered in the form under
  // a name of its own; pages with form fields are left to page import.
  for (const std::uint64_t index : copied) {
    if (has_widgets(document, (*list)[index].id)) {
      return std::unexpected(Error::other(fmt::format(
          "page {} has form fields; duplicating pages with form fields is not available yet", index + 1)));
    }
  }

  // The copies are made from the document as it is now.
  const cos::Document source = document;
  ObjectCopier copier(source, document, true);
  std::vector<PageRef> copies;
  copies.reserve(copied.size());
  for (const std::uint64_t index : copied) copies.push_back(PageRef{copier.reserve((*list)[index].id), {}});
  for (std::size_t k = 0; k < copied.size(); ++k) {
    const PageRef& original = (*list)[copied[k]];
    cos::Dictionary dict;
    if (const cos::Dictionary* own =
            dictionary_of(*source.get_object(original.id.number, original.id.generation))) {
      dict = *own;
    }
    dict.remove("Parent");  // the rebuild sets it
    auto page = copier.copy_dictionary(dict);
    if (!page) return std::unexpected(page.error());
    document.set_object(copies[k].id.number, copies[k].id.generation,
                        cos::Object::dictionary(std::move(*page)));
    // What the original inherits, the copy inherits alike (written into it by the rebuild).
    auto inherited = copier.copy_dictionary(original.inherited);
    if (!inherited) return std::unexpected(inherited.error());
    copies[k].inherited = std::move(*inherited);
  }
  if (auto drained = copier.drain(); !drained) return drained;

  list->insert(list->begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(copies.begin()),
               std::make_move_iterator(copies.end()));
  return rebuild_page_tree(document, *list);
}

std::expected<void, Error> replace_pages(cos::Document& document, const PageIndexes& targets,
                                         const cos::Document& source, const PageIndexes& sources) {
  auto list = pages_to_rewrite(document);
  if (!list) return std::unexpected(list.error());
  if (auto checked = check_indexes(targets, list->size()); !checked) return checked;
  if (sources.size() != targets.size() || sources.empty()) {
    return std::unexpected(
        Error::other(fmt::format("{} pages can't replace {}", sources.size(), targets.size())));
  }
  auto source_list = pages(source);
  if (!source_list) return std::unexpected(source_list.error());
  for (const std::uint64_t index : sources) {
    if (index >= source_list->size()) return std::unexpected(Error::page_does_not_exist(index));
  }

  // The keys that make up what a page shows; a key the source page lacks
  // (own or inherited) is removed from the target.
  static constexpr std::array<std::string_view, 8> kShownKeys = {
      "Contents", "Resources", "MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox", "Rotate"};

  document.needs_full_save = true;
  ObjectCopier copier(source, document, false);
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const PageRef& from = (*source_list)[sources[k]];
    const PageRef& to = (*list)[targets[k]];
    const cos::ObjectPtr source_page = source.get_object(from.id.number, from.id.generation);
    const cos::Dictionary* own = dictionary_of(*source_page);
    auto object = editable_object(document, to.id);
    if (!object) return std::unexpected(object.error());
    cos::Dictionary& dict = *dictionary_of(*object);
    for (const std::string_view key : kShownKeys) {
      const cos::Object* value = own != nullptr ? own->get(key) : nullptr;
      if (value == nullptr) value = from.inherited.get(key);
      if (value == nullptr) {
        dict.remove(key);
        continue;
      }
      auto copied = copier.copy(*value);
      if (!copied) return std::unexpected(copied.error());
      dict.set(std::string(key), std::move(*copied));
    }
    if (auto stored = store_object(document, to.id, std::move(*object)); !stored) return stored;
  }
  if (auto drained = copier.drain(); !drained) return drained;
  // Listed again: what the replaced pages inherit now depends on what they
  // hold themselves.
  auto replaced = pages_to_rewrite(document);
  if (!replaced) return std::unexpected(replaced.error());
  return rebuild_page_tree(document, *replaced);
}

}  // namespace vexa::organize

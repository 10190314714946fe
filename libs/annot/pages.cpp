/*
 * Flattens a page tree into an ordered list of page ids and reads or rewrites a page's /Annots.
 * PageWalk keeps its own stack of open /Kids arrays, so deep trees cost no call depth;
 * collect_page_ids drains it, and kept_page_ids stores the result with the document. still_pages
 * decides whether that stored list survives a change, and page_ids hands out a copy. The /Annots
 * functions are independent of the walk and need only a page's id.
 */
#include "annot/pages.hpp"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <utility>

#include "cos/read_recorder.hpp"

namespace vexa::annot {

PageWalk::PageWalk(const cos::Document& document, cos::ObjectId pages) : document_(document) {
  // The walk starts from a one-element list holding the tree's root.
  auto root = std::make_shared<const cos::Object>(cos::Object::array({cos::Object::reference(pages)}));
  push(root, root.get());
}

// A null value or one that is not an array gives a level with a null array, which next() pops on
// its following round, so callers need no check of their own.
void PageWalk::push(cos::ObjectPtr holder, const cos::Object* value) {
  stack_.push_back(Level{std::move(holder), value ? value->as_array() : nullptr, 0});
}

// The stack stays as it is between calls: a page is returned from the middle of its parent's
// array, and the next call goes on with the following sibling.
std::optional<cos::ObjectId> PageWalk::next() {
  while (!stack_.empty()) {
    Level& top = stack_.back();
    if (!top.array || top.index >= top.array->size()) {
      stack_.pop_back();
      continue;
    }
    // The index moves on before anything is pushed, because a push may reallocate stack_ and leave
    // `top` dangling.
    const cos::Object& element = (*top.array)[top.index++];
    const std::optional<cos::ObjectId> id = element.as_reference();
    ++steps_;
    if (!id) continue;
    if (steps_ > kMaxSteps || visited_.size() > kMaxVisited) {
      // Emptying the stack makes later calls return nothing too; pages already yielded stay valid.
      stack_.clear();
      break;
    }
    // The id is recorded before the node is loaded. If node 2 has /Kids [3 2 3] and 3 is a page, 3
    // is yielded once, and the inner 2 and the second 3 are skipped.
    if (!visited_.insert(*id).second) continue;

    cos::ObjectPtr node = document_.get_object(id->number, id->generation);
    const cos::Dictionary* dict = node ? dictionary_of(*node) : nullptr;
    if (!dict) continue;
    const cos::Object* kids = dict->get("Kids");
    // Without /Kids the node counts as a page whatever its /Type says.
    if (!kids) return id;
    const cos::Object* type = dict->get("Type");
    const bool is_page = type && type->is_name("Page");
    if (const std::optional<cos::ObjectId> kids_id = kids->as_reference(); kids_id && !is_page) {
      // The id of a /Kids array stored as its own object goes into the same set as the nodes, so
      // two nodes sharing one array walk it once.
      if (!visited_.insert(*kids_id).second) continue;
      cos::ObjectPtr list = document_.get_object(kids_id->number, kids_id->generation);
      // The raw pointer is taken before the move, since in a single call `list` could be emptied
      // before it is read.
      const cos::Object* value = list.get();
      push(std::move(list), value);
      continue;
    }
    if (is_page) return id;
    // `kids` points into the object that `node` owns; handing over the ownership does not move
    // that object, so the pointer stays good.
    push(std::move(node), kids);
  }
  return std::nullopt;
}

namespace {

// The tree's root node: the catalog's /Pages.
std::optional<cos::ObjectId> tree_node(const cos::Document& document) {
  const cos::Object* root_value = document.trailer.get("Root");
  const std::optional<cos::ObjectId> root = root_value ? root_value->as_reference() : std::nullopt;
  if (!root) return std::nullopt;
  const cos::ObjectPtr catalog = document.get_object(root->number, root->generation);
  const cos::Dictionary* dict = catalog ? dictionary_of(*catalog) : nullptr;
  return dict ? dict->get_reference("Pages") : std::nullopt;
}

const std::size_t kPageIdsKey = cos::Document::new_derived_key();

// Whether every changed object the walk read is a listed page that the walk
// would still take for a page under the same id.
bool still_pages(const cos::Document& document, const PageIdList& list,
                 const std::vector<std::uint32_t>& changed) {
  // A changed number that is not a listed page is a node of the tree; only
  // the changed pages are looked at.
  const auto by_number = [](const cos::ObjectId& id, std::uint32_t number) { return id.number < number; };
  // With a root 2 over pages 7 and 9, a change to 7 is looked at more closely, while a change to 2
  // is not found in `sorted` and rejects the list.
  for (const std::uint32_t number : changed) {
    auto at = std::lower_bound(list.sorted.begin(), list.sorted.end(), number, by_number);
    if (at == list.sorted.end() || at->number != number) return false;
    // One number may be listed under several generations, and each of them has to pass.
    for (; at != list.sorted.end() && at->number == number; ++at) {
      const cos::ObjectId id = *at;
      if (!document.has_object(id.number, id.generation)) return false;
      const cos::ObjectPtr node = document.get_object(id.number, id.generation);
      const cos::Dictionary* dict = node ? dictionary_of(*node) : nullptr;
      if (!dict) return false;
      const cos::Object* kids = dict->get("Kids");
      const cos::Object* type = dict->get("Type");
      // This is the page test of PageWalk::next(); the two must change together, or a kept list
      // could differ from a fresh walk.
      if (kids && !(type && type->is_name("Page"))) return false;
    }
  }
  return true;
}

}  // namespace

std::shared_ptr<const PageIdList> kept_page_ids(const cos::Document& document) {
  return cos::kept_value<PageIdList>(
      document, kPageIdsKey,
      [&] {
        auto list = std::make_shared<PageIdList>();
        // Without a tree the list is still made, empty and with has_tree false, which page_ids
        // turns into its error.
        if (const auto pages = tree_node(document)) {
          list->has_tree = true;
          list->ids = collect_page_ids(document, *pages);
          // `ids` must keep the page order, while the binary search in still_pages needs ascending
          // order, hence two lists.
          list->sorted = list->ids;
          std::sort(list->sorted.begin(), list->sorted.end());
        }
        return list;
      },
      [&](const PageIdList& list, const std::vector<std::uint32_t>& changed) {
        return still_pages(document, list, changed);
      });
}

std::expected<std::vector<cos::ObjectId>, Error> page_ids(const cos::Document& document) {
  const std::shared_ptr<const PageIdList> list = kept_page_ids(document);
  if (!list->has_tree) return std::unexpected(Error::no_page_tree());
  return list->ids;
}

std::vector<cos::ObjectId> collect_page_ids(const cos::Document& document, cos::ObjectId pages) {
  std::vector<cos::ObjectId> ids;
  PageWalk walk(document, pages);
  while (const std::optional<cos::ObjectId> id = walk.next()) ids.push_back(*id);
  return ids;
}

std::vector<cos::Object> page_annots(const cos::Document& document, cos::ObjectId page) {
  const cos::ObjectPtr object = document.get_object(page.number, page.generation);
  const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
  const cos::Object* annots = dict ? dict->get("Annots") : nullptr;
  if (!annots) return {};
  const cos::ObjectPtr resolved = document.resolve(*annots);
  const cos::Array* array = resolved ? resolved->as_array() : nullptr;
  if (!array) return {};
  // Elements are copied as stored, so a reference to an annotation stays a reference.
  return *array;
}

std::expected<void, Error> set_page_annots(cos::Document& document, cos::ObjectId page,
                                           std::vector<cos::Object> annots) {
  const cos::ObjectPtr object = document.get_object(page.number, page.generation);
  const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
  const cos::Object* current = dict ? dict->get("Annots") : nullptr;
  if (const std::optional<cos::ObjectId> array_id = current ? current->as_reference() : std::nullopt) {
    const cos::ObjectPtr array = document.get_object(array_id->number, array_id->generation);
    // A reference to anything but an array falls through, and the page's entry itself is then
    // replaced or removed. `annots` is moved from only inside this branch, which returns either
    // way, so it is still whole below.
    if (array && array->as_array()) {
      if (auto stored = document.replace_object(array_id->number, array_id->generation,
                                                cos::Object::array(std::move(annots)));
          !stored) {
        return std::unexpected(Error::cos(std::move(stored.error())));
      }
      return {};
    }
  }
  // Past this check `object` is known to be a dictionary or a stream, which the dereferences below
  // depend on.
  if (!dict) return std::unexpected(Error::cos(cos::Error::not_dictionary(page)));

  // The loaded object is shared and const, so the edit is made on a copy that then replaces it.
  cos::Object updated = *object;
  cos::Dictionary& target = updated.as_stream() ? updated.as_stream()->dict : *updated.as_dictionary();
  if (annots.empty()) {
    target.remove("Annots");
  } else {
    target.set("Annots", cos::Object::array(std::move(annots)));
  }
  if (auto stored = document.replace_object(page.number, page.generation, std::move(updated)); !stored) {
    return std::unexpected(Error::cos(std::move(stored.error())));
  }
  return {};
}

// For a stream the result lacks the data, so storing it back under the same id would turn the
// stream into a plain dictionary.
cos::Dictionary load_dict(const cos::Document& document, cos::ObjectId id) {
  const cos::ObjectPtr object = document.get_object(id.number, id.generation);
  const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
  return dict ? *dict : cos::Dictionary();
}

// The result points into `object` and is valid only while that object lives.
const cos::Dictionary* dictionary_of(const cos::Object& object) {
  if (const cos::Dictionary* dict = object.as_dictionary()) return dict;
  if (const cos::Stream* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}

const cos::Dictionary* dictionary_of(const cos::Object* object) {
  return object ? dictionary_of(*object) : nullptr;
}

cos::ObjectPtr resolved(const cos::Document& document, const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  return value ? document.resolve(*value) : nullptr;
}

}  // namespace vexa::annot

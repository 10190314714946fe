// The page count and one page as other readers find them, by the /Count of
// the nodes, with the tree's nodes checked but not its pages: a node with as
// many kids as pages holds pages, and of those only the page sought is read.
#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "cos/object_id_set.hpp"
#include "cos/read_recorder.hpp"
#include "pages/page_lookup.hpp"

namespace vexa::pages {

namespace {

using cos::Array;
using cos::Dictionary;
using cos::Object;
using cos::ObjectId;
using cos::ObjectPtr;

// The keys that tell a kid's kind and its count.
constexpr std::array<std::string_view, 3> kKidKeys = {"Type", "Kids", "Count"};

const Dictionary* node_dictionary(const Object& object) {
  if (const Dictionary* dict = object.as_dictionary()) return dict;
  if (const cos::Stream* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}

// A node's /Count as a sound tree has it: an integer from 0 to the walk's
// visit limit (a longer list is one the walk truncates, and says so).
std::optional<std::size_t> node_count(const Dictionary& dict) {
  const std::optional<std::int64_t> count = dict.get_integer("Count");
  if (!count || *count < 0 || static_cast<std::uint64_t>(*count) > kMaxVisited) return std::nullopt;
  return static_cast<std::size_t>(*count);
}

// A node of a sound tree: typed /Pages, an integer /Count, a /Kids array
// written in it.
bool sound_node(const Dictionary& dict) {
  const Object* type = dict.get("Type");
  if (type == nullptr || !type->is_name("Pages") || !node_count(dict)) return false;
  const Object* kids = dict.get("Kids");
  return kids != nullptr && kids->as_array() != nullptr;
}

// What one kid of a node holds: a page, or a sound node of `count` pages;
// none for anything else (a missing object, a node without a count or
// /Type).
struct Kid {
  bool page = false;
  std::size_t count = 0;
};

// A kid as `value`, the object read for (at least) kKidKeys.
std::optional<Kid> kid_of(const Object& value) {
  const Dictionary* dict = node_dictionary(value);
  if (dict == nullptr) return std::nullopt;
  if (!is_intermediate(*dict)) return Kid{true, 1};
  const Object* type = dict->get("Type");
  const std::optional<std::size_t> count = node_count(*dict);
  if (type == nullptr || !type->is_name("Pages") || !count) return std::nullopt;
  return Kid{false, *count};
}

std::optional<Kid> read_kid(const cos::Document& document, ObjectId id, std::vector<std::uint32_t>& read) {
  read.push_back(id.number);
  return kid_of(document.read_object_once(id.number, id.generation, kKidKeys));
}

// Where the every-page check hands the page kids it read: each page, in
// page order, read for `keys` (which hold kKidKeys).
struct PageSink {
  std::span<const std::string_view> keys;
  const CountedPageVisit* visit = nullptr;
};

// The page's own dictionary with the inherited keys it lacks appended, as
// the walk lists it; none when the object is no page after all.
std::optional<PageEntry> page_entry(const cos::Document& document, ObjectId id,
                                    const std::vector<ObjectPtr>& ancestors, std::vector<std::uint32_t>& read) {
  read.push_back(id.number);
  Object value = document.read_object_once(id.number, id.generation);
  Dictionary* own = value.as_dictionary();
  if (own == nullptr) {
    if (cos::Stream* stream = value.as_stream()) own = &stream->dict;
  }
  if (own == nullptr || is_intermediate(*own)) return std::nullopt;
  PageEntry entry{std::move(*own), id};
  for (const std::string_view key : kInheritedKeys) {
    if (entry.dictionary.contains(key)) continue;
    for (auto node = ancestors.rbegin(); node != ancestors.rend(); ++node) {
      if (const Object* inherited = node_dictionary(**node)->get(key)) {
        entry.dictionary.set(std::string(key), *inherited);
        break;
      }
    }
  }
  return entry;
}

// The check of a tree's counts, node by node, with the page sought read
// on the way.
class Lookup {
 public:
  // `root`: the node the check starts from, which no kid may name again.
  // `every_page`: the kids of a node with as many kids as pages are read
  // too, each of which must be a page.
  // `sink`, when given (with `every_page`): where the page kids go.
  Lookup(const cos::Document& document, std::size_t index, ObjectId root, bool every_page = false,
         const PageSink* sink = nullptr)
      : document_(document), index_(index), every_page_(every_page), sink_(sink) {
    seen_.insert(root);
  }

  // Whether the node (its object `value`, of /Count `count`, its first
  // page at `first`) and everything below it is sound.
  bool node(ObjectPtr value, std::size_t count, std::size_t first) {
    if (ancestors_.size() >= kMaxSoundDepth) return false;
    const Dictionary* dict = node_dictionary(*value);
    if (dict == nullptr || !sound_node(*dict) || *node_count(*dict) != count) return false;
    const Array& kids = *dict->get("Kids")->as_array();
    // Each kid holds a page at least, unless it is an empty node: a node
    // with more kids than pages is not sound. Every kid is an object of
    // its own, met once in the whole tree (which also rules out cycles).
    reads_ += kids.size();
    if (kids.size() > count || reads_ > kMaxVisited) return false;
    std::vector<ObjectId> ids;
    ids.reserve(kids.size());
    for (const Object& kid : kids) {
      const std::optional<ObjectId> ref = kid.as_reference();
      if (!ref || !seen_.insert(*ref)) return false;
      // Where every kid is read below, the read finds a missing one (it
      // reads as no kid, which fails the check): it is not looked up twice,
      // and the numbers noted stay in reading order.
      if (!every_page_ && !document_.has_object(ref->number, ref->generation)) return false;
      ids.push_back(*ref);
    }
    ancestors_.push_back(std::move(value));
    const bool sound = kids.size() == count ? pages_only(ids, first) : counted_kids(ids, count, first);
    ancestors_.pop_back();
    return sound;
  }

  std::optional<PageEntry>& page() { return page_; }
  std::vector<std::uint32_t>& read() { return read_; }
  std::vector<ObjectId>& pages() { return pages_; }
  // The /Kids references read, over every node.
  std::size_t kids_read() const { return reads_; }

 private:
  // A kid read for its kind; a page goes to the sink when there is one.
  std::optional<Kid> every_kid(ObjectId id) {
    if (sink_ == nullptr) return read_kid(document_, id, read_);
    read_.push_back(id.number);
    Object value = document_.read_object_once(id.number, id.generation, sink_->keys);
    const std::optional<Kid> kid = kid_of(value);
    if (kid && kid->page) (*sink_->visit)(id, std::move(value));
    return kid;
  }

  // As many kids as pages: in a sound tree every kid is a page, so the page
  // sought is the kid at its place, and no other is read.
  bool pages_only(const std::vector<ObjectId>& ids, std::size_t first) {
    if (every_page_) {
      for (const ObjectId id : ids) {
        const std::optional<Kid> kid = every_kid(id);
        if (!kid || !kid->page) return false;
        pages_.push_back(id);
      }
    }
    if (index_ < first || index_ - first >= ids.size()) return true;
    page_ = page_entry(document_, ids[index_ - first], ancestors_, read_);
    return page_.has_value();
  }

  // Fewer kids than pages: the kids' counts add up to the node's, and each
  // kid that is a node is sound itself.
  bool counted_kids(const std::vector<ObjectId>& ids, std::size_t count, std::size_t first) {
    std::size_t sum = 0;
    for (const ObjectId id : ids) {
      const std::optional<Kid> kid = every_page_ ? every_kid(id) : read_kid(document_, id, read_);
      if (!kid || kid->count > count - sum) return false;
      if (kid->page) pages_.push_back(id);
      if (kid->page && index_ == first + sum) {
        page_ = page_entry(document_, id, ancestors_, read_);
        if (!page_) return false;
      }
      if (!kid->page && !node(document_.get_object(id.number, id.generation), kid->count, first + sum)) {
        return false;
      }
      sum += kid->count;
    }
    return sum == count;
  }

  const cos::Document& document_;
  std::size_t index_;
  bool every_page_ = false;
  const PageSink* sink_ = nullptr;
  std::vector<ObjectPtr> ancestors_;
  cos::ObjectIdSet seen_;
  std::size_t reads_ = 0;
  std::optional<PageEntry> page_;
  std::vector<std::uint32_t> read_;
  // The kids found to be pages.
  std::vector<ObjectId> pages_;
};

}  // namespace

namespace {

std::optional<CountedPage> lookup_page(const cos::Document& document, std::size_t index, bool every_page,
                                       std::vector<ObjectId>* pages = nullptr, const PageSink* sink = nullptr,
                                       std::size_t* kids = nullptr) {
  const auto root = document.trailer.get_reference("Root");
  if (!root) return std::nullopt;
  const ObjectPtr catalog = document.get_object(root->number, root->generation);
  const Dictionary* catalog_dict = node_dictionary(*catalog);
  if (catalog_dict == nullptr || is_intermediate(*catalog_dict)) return std::nullopt;
  const auto named = catalog_dict->get_reference("Pages");
  if (!named) return std::nullopt;
  ObjectPtr top = document.get_object(named->number, named->generation);
  const Dictionary* dict = node_dictionary(*top);
  // A root with a /Parent is one the walk climbs from: it decides.
  if (dict == nullptr || !sound_node(*dict) || dict->contains("Parent")) return std::nullopt;
  const std::size_t count = *node_count(*dict);
  Lookup lookup(document, index, *named, every_page, sink);
  const bool sound = lookup.node(std::move(top), count, 0);
  if (kids != nullptr) *kids = lookup.kids_read();
  if (!sound) return std::nullopt;
  if (index < count && !lookup.page()) return std::nullopt;
  std::vector<std::uint32_t> read{root->number, named->number};
  read.insert(read.end(), lookup.read().begin(), lookup.read().end());
  if (pages != nullptr) *pages = std::move(lookup.pages());
  return CountedPage{count, std::move(lookup.page()), std::move(read)};
}

}  // namespace

std::optional<CountedPage> counted_page(const cos::Document& document, std::size_t index) {
  return lookup_page(document, index, false);
}

namespace {

// The count of a tree whose every kid was read for its kind, kept with the
// document: none for a tree that is not sound so.
struct CountedTree {
  std::optional<std::size_t> count;
  // The kids that are pages, by number.
  std::vector<ObjectId> pages;
  std::vector<std::uint32_t> reads;
};

const std::size_t kCountedKey = cos::Document::new_derived_key();

// Whether the kept count holds although the objects `changed` did: each is
// one of the tree's pages, and a page still.
bool pages_stay_pages(const cos::Document& document, const CountedTree& tree,
                      const std::vector<std::uint32_t>& changed) {
  if (!tree.count) return false;
  std::vector<std::uint32_t> unused;
  for (const std::uint32_t number : changed) {
    const auto page = std::lower_bound(tree.pages.begin(), tree.pages.end(), number,
                                       [](const ObjectId& id, std::uint32_t n) { return id.number < n; });
    if (page == tree.pages.end() || page->number != number) return false;
    const std::optional<Kid> kid = read_kid(document, *page, unused);
    if (!kid || !kid->page) return false;
  }
  return true;
}

// The count of the tree, with every kid read for its kind (and the page
// kids handed to `sink` when given); the caller records what it read.
std::shared_ptr<CountedTree> count_tree(const cos::Document& document, const PageSink* sink = nullptr,
                                        std::size_t* kids = nullptr) {
  auto built = std::make_shared<CountedTree>();
  // No page lies at the last index: only the kids' kinds are read.
  if (auto counted =
          lookup_page(document, std::numeric_limits<std::size_t>::max(), true, &built->pages, sink, kids)) {
    built->count = counted->count;
  }
  // A tree's pages are mostly numbered in page order already.
  const auto by_number = [](const ObjectId& a, const ObjectId& b) { return a.number < b.number; };
  if (!std::is_sorted(built->pages.begin(), built->pages.end(), by_number))
    std::sort(built->pages.begin(), built->pages.end(), by_number);
  return built;
}

}  // namespace

namespace {

// Whether a kept count still holds after the changes `changed`: see
// pages_stay_pages.
auto count_still_holds(const cos::Document& document) {
  return [&document](const CountedTree& kept, const std::vector<std::uint32_t>& changed) {
    return pages_stay_pages(document, kept, changed);
  };
}

}  // namespace

std::optional<std::size_t> counted_pages(const cos::Document& document) {
  const std::shared_ptr<const CountedTree> tree = cos::kept_value<CountedTree>(
      document, kCountedKey, [&] { return count_tree(document); }, count_still_holds(document));
  return tree->count;
}

std::optional<std::size_t> kept_counted_pages(const cos::Document& document) {
  const std::shared_ptr<const CountedTree> kept =
      cos::find_kept<CountedTree>(document, kCountedKey, count_still_holds(document));
  return kept ? kept->count : std::nullopt;
}

std::optional<PageEntry> sound_tree_page(const cos::Document& document, std::size_t index) {
  const std::optional<std::size_t> count = counted_pages(document);
  if (!count || index >= *count) return std::nullopt;
  // The tree was checked whole when its count was kept, and the changes
  // since left its nodes alone: the way down needs no check of its own.
  const auto root = document.trailer.get_reference("Root");
  if (!root) return std::nullopt;
  const ObjectPtr catalog = document.get_object(root->number, root->generation);
  const Dictionary* catalog_dict = node_dictionary(*catalog);
  const auto named = catalog_dict != nullptr ? catalog_dict->get_reference("Pages") : std::nullopt;
  if (!named) return std::nullopt;
  std::vector<ObjectPtr> ancestors;
  std::vector<std::uint32_t> read;
  ObjectPtr node = document.get_object(named->number, named->generation);
  std::size_t first = 0;
  std::size_t pages = *count;
  while (ancestors.size() < kMaxSoundDepth) {
    const Dictionary* dict = node_dictionary(*node);
    const Array* kids = dict != nullptr && sound_node(*dict) ? dict->get("Kids")->as_array() : nullptr;
    if (kids == nullptr) return std::nullopt;
    ancestors.push_back(node);
    if (kids->size() == pages) {
      const std::optional<ObjectId> ref = (*kids)[index - first].as_reference();
      if (!ref) return std::nullopt;
      return page_entry(document, *ref, ancestors, read);
    }
    std::optional<ObjectId> below;
    std::size_t below_pages = 0;
    for (const Object& item : *kids) {
      const std::optional<ObjectId> ref = item.as_reference();
      const std::optional<Kid> kid = ref ? read_kid(document, *ref, read) : std::nullopt;
      if (!kid) return std::nullopt;
      if (index < first + kid->count) {
        if (kid->page) return page_entry(document, *ref, ancestors, read);
        below = ref;
        below_pages = kid->count;
        break;
      }
      first += kid->count;
    }
    if (!below) return std::nullopt;
    node = document.get_object(below->number, below->generation);
    pages = below_pages;
  }
  return std::nullopt;
}

CountedReading counted_pages_reading(const cos::Document& document, std::span<const std::string_view> keys,
                                     const CountedPageVisit& visit) {
  // The keys the check itself looks at are read in any case.
  std::vector<std::string_view> all(keys.begin(), keys.end());
  for (const std::string_view key : kKidKeys) {
    if (std::find(all.begin(), all.end(), key) == all.end()) all.push_back(key);
  }
  const PageSink sink{all, &visit};
  CountedReading reading;
  std::shared_ptr<CountedTree> tree;
  {
    cos::ReadRecorder recorder;
    tree = count_tree(document, &sink, &reading.kids);
    tree->reads = recorder.numbers();
  }
  document.keep_derived(kCountedKey, tree);
  reading.count = tree->count;
  return reading;
}

std::size_t counted_or_walked_pages(const cos::Document& document) {
  if (const std::optional<std::size_t> counted = counted_pages(document)) return *counted;
  return page_count(document);
}

std::optional<std::size_t> counted_pages_after(const cos::Document& after, const cos::Document& before,
                                               std::vector<std::uint32_t> changed, bool* carried) {
  if (carried) *carried = false;
  const auto keeps = [&](const CountedTree& kept, const std::vector<std::uint32_t>& numbers) {
    return pages_stay_pages(before, kept, numbers);
  };
  if (const std::shared_ptr<const CountedTree> kept = cos::find_kept<CountedTree>(before, kCountedKey, keeps)) {
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    if (kept->count && pages_stay_pages(after, *kept, cos::common_numbers(changed, kept->reads))) {
      after.keep_derived(kCountedKey, kept);
      if (carried) *carried = true;
      return kept->count;
    }
  }
  return counted_pages(after);
}

}  // namespace vexa::pages

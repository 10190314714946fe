// The page tree walk: a depth-first, left-to-right walk over /Kids that
// carries, per level, only shared handles to the ancestors holding the
// inheritable keys, and copies an inherited value once per page that lacks it.
#include "pages/page_tree.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cos/object_id_set.hpp"
#include "cos/read_recorder.hpp"
#include "cos/saturating.hpp"

namespace vexa::pages {

namespace {

using cos::Array;
using cos::Dictionary;
using cos::Object;
using cos::ObjectId;
using cos::ObjectPtr;

constexpr std::uint64_t kMaxSize = std::numeric_limits<std::uint64_t>::max();
// The page vector starts this large; most documents are small.
constexpr std::size_t kFirstCapacity = 4;

using cos::saturating_add;

std::uint64_t key_of(ObjectId id) { return (std::uint64_t{id.number} << 16) | id.generation; }

// The dictionary of a node: the object itself, or a stream's dictionary.
const Dictionary* node_dictionary(const Object& object) {
  if (const Dictionary* dict = object.as_dictionary()) return dict;
  if (const cos::Stream* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}
Dictionary* node_dictionary(Object& object) {
  if (Dictionary* dict = object.as_dictionary()) return dict;
  if (cos::Stream* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}

// The kids a level walks: the container when it is an array, else the /Kids
// array of the container's dictionary (a stream's counts, as it does for
// telling pages from nodes); a /Kids reference held there is not followed.
const Array* kids_of(const Object& container) {
  if (const Array* items = container.as_array()) return items;
  if (const Dictionary* dict = node_dictionary(container)) {
    if (const Object* kids = dict->get("Kids")) return kids->as_array();
  }
  return nullptr;
}

// The ancestor that holds one inheritable key, and what copying its value
// costs; a node written directly inside /Kids has no id ({0, 0}).
struct Source {
  ObjectPtr node;
  ObjectId id;
  std::uint64_t cost = 0;
  bool direct = false;
};
using Sources = std::array<std::optional<Source>, kInheritedKeys.size()>;

struct Level {
  Level(ObjectPtr held, Sources sources)
      : container(std::move(held)), kids(kids_of(*container)), inherited(std::move(sources)) {}
  ObjectPtr container;
  // kids_of(*container), looked up once.
  const Array* kids;
  std::size_t next = 0;
  Sources inherited;
  // For a walk that keeps only some keys: the keys read of each kid.
  std::vector<std::string_view> read_keys;
  // Nodes from the root down to this level's node (0: the level that holds
  // the start of the walk).
  std::size_t depth = 0;
  // The pages listed before this level, and the node's /Count, which the
  // pages listed below it are checked against when the level ends.
  std::size_t first_page = 0;
  std::optional<std::int64_t> declared;
  // The page objects that no node reaches, read as the pages of a tree
  // that lists none: at depth 0, but no page the catalog names.
  bool adopted = false;
};

// Whether a /Type value says page or node; without it, /Kids decides.
bool typed(const Object* type) {
  return type != nullptr && (type->is_name("Page") || type->is_name("Pages"));
}

enum class Stop { None, Visited, Budget };

// A walk whose pages keep only some keys: all of them for the pages at
// positions whole_from to whole_to (0-based, the end excluded).
struct Keeping {
  std::span<const std::string_view> keys;
  std::size_t whole_from = 0;
  std::size_t whole_to = 0;
};

// Where a walk starts: the catalog's /Pages (a reference, or a dictionary
// written in the catalog), or the top of the /Parent chain of the node it
// names, and what was found on the way.
struct TreeStart {
  Object value;
  std::optional<ObjectId> root;
  std::optional<ObjectId> named_node;
};

class Walker {
 public:
  // `keeping`: the keys the pages keep; all of them when absent.
  Walker(const cos::Document& document, const WalkLimits& limits, const TreeStart& start,
         std::optional<Keeping> keeping = std::nullopt)
      : document_(document), limits_(limits), keeping_(keeping), budget_(limits.copy_budget) {
    faults_.named_node = start.named_node;
    push(std::make_shared<const Object>(Object::array({start.value})), {});
  }

  // A page as the walk reached it: its own dictionary, and the ancestors
  // holding each inheritable key.
  struct Found {
    ObjectId id;
    Dictionary dict;
    Sources sources;
    // Whether the page keeps all its keys (always, unless keeping some).
    bool whole = true;
    // Written directly inside /Kids (id is then {0, 0}).
    bool direct = false;
  };

  // The next page with its inherited keys appended, or nothing once the
  // walk has ended.
  std::optional<PageEntry> next() {
    auto found = next_found();
    if (!found) return std::nullopt;
    return page(found->id, std::move(found->dict), found->sources, found->whole);
  }

  // The next page as reached, its inherited keys not appended.
  std::optional<Found> next_found() {
    for (;;) {
      if (auto found = next_in_tree()) return found;
      if (!adopt_orphans()) return std::nullopt;
    }
  }

  // The next page the tree itself leads to.
  std::optional<Found> next_in_tree() {
    while (!stack_.empty()) {
      Level& top = stack_.back();
      const Array* kids = top.kids;
      if (kids == nullptr || top.next >= kids->size()) {
        end_level(top);
        stack_.pop_back();
        continue;
      }
      const Object& kid = (*kids)[top.next++];
      const std::optional<ObjectId> ref = kid.as_reference();
      const bool direct = !ref;
      if (direct && node_dictionary(kid) == nullptr) {
        ++faults_.skipped_kids;
        continue;
      }
      if (ref && nodes_.contains(*ref)) {
        if (faults_.repeated_nodes++ == 0) faults_.first_repeated_node = *ref;
        continue;
      }
      if (reads_ >= limits_.max_visited) {
        halt(Stop::Visited, ref.value_or(ObjectId{}), top.inherited, false);
        return std::nullopt;
      }
      ++reads_;
      // A reference met before that is no node names a page (or nothing)
      // once more: it is read, and listed, again.
      const bool again = ref && !visited_.insert(*ref);
      // Each object is read as the walk's own value, outside the object
      // cache, so that a page's dictionary moves into its entry rather than
      // being copied there. A walk that keeps only some keys reads of each
      // kid only the level's read keys; a kid whose /Type does not say what
      // it is is read again whole, as its /Kids decides.
      Object value = direct     ? kid
                     : keeping_ ? document_.read_object_once(ref->number, ref->generation, top.read_keys)
                                : document_.read_object_once(ref->number, ref->generation);
      Dictionary* own = node_dictionary(value);
      if (own == nullptr) {
        ++faults_.skipped_kids;
        continue;
      }
      bool whole = !keeping_ || direct;
      const Object* type = whole ? nullptr : own->get("Type");
      if (!whole && !typed(type)) {
        value = document_.read_object_once(ref->number, ref->generation);
        own = node_dictionary(value);
        if (own == nullptr) continue;
        whole = true;
      }

      // A kid read for some keys has a /Type that says what it is.
      const bool intermediate = whole ? is_intermediate(*own) : type->is_name("Pages");
      if (!intermediate) {
        const std::size_t position = pages_++;
        if (top.depth == 0 && !top.adopted) faults_.root_is_page = true;
        if (again && faults_.repeated_pages++ == 0) faults_.first_repeat = {{*ref, position + 1}};
        if (direct && faults_.direct_pages++ == 0) faults_.first_direct = position + 1;
        const bool keep_all =
            !keeping_ || (position >= keeping_->whole_from && position < keeping_->whole_to);
        if (keep_all && !whole) {
          value = document_.read_object_once(ref->number, ref->generation);
          if (Dictionary* all = node_dictionary(value)) own = all;
        }
        return Found{direct ? ObjectId{} : *ref, std::move(*own), top.inherited, keep_all, direct};
      }

      if (ref) {
        nodes_.insert(*ref);
      } else {
        ++faults_.direct_nodes;
      }
      const ObjectPtr node = keeping_ && ref ? document_.get_object(ref->number, ref->generation)
                                             : std::make_shared<const Object>(std::move(value));
      const Dictionary* dict = node_dictionary(*node);
      if (dict == nullptr) continue;
      // A node that /Type does not call one, other readers take for a page
      // when it has another /Type or, without one, a /MediaBox.
      if (const Object* type = dict->get("Type");
          type != nullptr ? !type->is_name("Pages") : dict->contains("MediaBox")) {
        ++faults_.untyped_nodes;
      }
      const std::optional<std::int64_t> declared = dict->get_integer("Count");
      if (!count_hint_) {
        // The first node is the tree's root: its /Count says how many
        // pages to make room for.
        count_hint_ = static_cast<std::size_t>(std::clamp<std::int64_t>(
            declared.value_or(0), 0,
            static_cast<std::int64_t>(std::min<std::size_t>(limits_.max_visited, kMaxVisited))));
      }
      Sources sources = top.inherited;
      for (std::size_t i = 0; i < kInheritedKeys.size(); ++i) {
        if (const Object* value = dict->get(kInheritedKeys[i])) {
          sources[i] = Source{node, ref.value_or(ObjectId{}), value_size(*value), direct};
        }
      }
      const std::size_t depth = top.depth + 1;
      faults_.depth = std::max(faults_.depth, depth);
      const Object* node_kids = dict->get("Kids");
      ObjectPtr container;
      if (node_kids != nullptr && node_kids->as_array() != nullptr) {
        container = node;
      } else if (auto kids_ref = node_kids != nullptr ? node_kids->as_reference() : std::nullopt) {
        // An object reached as a /Kids value is walked once: nodes sharing
        // one kids array would otherwise walk it again for every node.
        if (walked_kids_.insert(key_of(*kids_ref)).second) {
          container = document_.get_object(kids_ref->number, kids_ref->generation);
        } else if (faults_.repeated_nodes++ == 0) {
          faults_.first_repeated_node = ref;
        }
      }
      if (!container) {
        // A node with nothing to walk lists no page.
        check_count(declared, 0, depth);
        continue;
      }
      push(std::move(container), std::move(sources));
      Level& pushed = stack_.back();
      pushed.depth = depth;
      pushed.first_page = pages_;
      pushed.declared = declared;
    }
    return std::nullopt;
  }

  // A tree that lists no page although it claims some (its root counts
  // pages, or the walk met a cycle or kids that are neither page nor node)
  // lists instead the page objects of the file, in object order, as readers
  // that rebuild a broken tree do: the deepest tree, or one whose only path
  // to its page loops back, keeps the page. Once per walk; false when there
  // is nothing to adopt.
  bool adopt_orphans() {
    if (adopted_ || pages_ != 0 || stop_ != Stop::None) return false;
    adopted_ = true;
    // Only a tree whose path to its pages loops back: a tree whose kids are
    // missing or broken lists no page here, as qpdf and the renderer read it.
    const bool claims = faults_.repeated_nodes != 0;
    if (!claims) return false;
    static constexpr std::string_view kKeys[] = {"Type", "Kids"};
    Array orphans;
    std::size_t read = 0;
    for (const std::uint32_t number : document_.object_numbers()) {
      if (read++ >= limits_.max_visited) break;
      const ObjectId id{number, document_.overlay_generation(number)};
      if (nodes_.contains(id)) continue;
      const Object value = document_.read_object_once(id.number, id.generation, kKeys);
      const Dictionary* dict = node_dictionary(value);
      if (dict == nullptr || is_intermediate(*dict)) continue;
      const Object* type = dict->get("Type");
      if (type != nullptr && type->is_name("Page")) orphans.push_back(Object::reference(id));
    }
    if (orphans.empty()) return false;
    faults_.adopted_pages = orphans.size();
    push(std::make_shared<const Object>(Object::array(std::move(orphans))), {});
    stack_.back().adopted = true;
    return true;
  }

  Stop stop() const { return stop_; }
  std::vector<UnlistedKid>& unlisted() { return unlisted_; }
  TreeFaults& faults() { return faults_; }
  // The root's /Count (at most the visit limit) once the root is read.
  std::size_t count_hint() const { return count_hint_.value_or(0); }

  // A level of kids to walk. When keeping only some keys, its kids are read
  // for those, their /Type, and the keys they may inherit: whether a page
  // has its own value decides what it inherits.
  void push(ObjectPtr container, Sources sources) {
    Level level(std::move(container), std::move(sources));
    if (keeping_) {
      level.read_keys.assign(keeping_->keys.begin(), keeping_->keys.end());
      level.read_keys.push_back("Type");
      for (std::size_t i = 0; i < kInheritedKeys.size(); ++i) {
        if (level.inherited[i]) level.read_keys.push_back(kInheritedKeys[i]);
      }
    }
    stack_.push_back(std::move(level));
  }

  bool keeps(std::string_view key) const {
    return std::find(keeping_->keys.begin(), keeping_->keys.end(), key) != keeping_->keys.end();
  }

  // The entries of a page's own dictionary that the walk keeps.
  Dictionary kept_entries(Dictionary dict) const {
    std::vector<Dictionary::Entry> entries;
    for (std::size_t i = 0; i < dict.size(); ++i) {
      const std::string& key = dict.entries()[i].key;
      if (keeps(key)) entries.push_back({key, std::move(dict.value_at(i))});
    }
    return Dictionary::from_entries(std::move(entries));
  }

  // The page's dictionary with the inherited keys it lacks, all of them or
  // only those it keeps. An inherited value is charged to the budget whether
  // or not the page keeps it.
  std::optional<PageEntry> page(ObjectId id, Dictionary dict, const Sources& sources, bool whole) {
    // Whether the page has its own value matters only where an ancestor
    // has one (and only those keys are read when keeping some).
    std::array<bool, kInheritedKeys.size()> own{};
    for (std::size_t i = 0; i < kInheritedKeys.size(); ++i) {
      own[i] = sources[i] && dict.contains(kInheritedKeys[i]);
    }
    PageEntry entry{whole ? std::move(dict) : kept_entries(std::move(dict)), id};
    for (std::size_t i = 0; i < kInheritedKeys.size(); ++i) {
      const std::string_view key = kInheritedKeys[i];
      if (!sources[i] || own[i]) continue;
      const Source& source = *sources[i];
      const Object* value = node_dictionary(*source.node)->get(key);
      if (value == nullptr) continue;
      if (budget_ < source.cost) {
        halt(Stop::Budget, id, sources, true);
        return std::nullopt;
      }
      budget_ -= source.cost;
      if (whole || keeps(key)) entry.dictionary.set(std::string(key), *value);
    }
    return entry;
  }

 private:
  // A node's /Count against the pages listed below it.
  void check_count(const std::optional<std::int64_t>& declared, std::size_t listed, std::size_t depth) {
    if (declared && *declared >= 0 && static_cast<std::uint64_t>(*declared) == listed) return;
    ++faults_.wrong_counts;
    if (depth == 1) {
      faults_.root_count_wrong = true;
      faults_.root_count = declared;
    }
  }

  void end_level(const Level& level) {
    if (level.depth > 0) check_count(level.declared, pages_ - level.first_page, level.depth);
  }

  // Ends the walk for good, recording the kids it leaves: the one at which it
  // stopped (unless already walked), then what is left of each level from the
  // innermost outwards, which is document order.
  void halt(Stop why, ObjectId at, const Sources& sources, bool include_at) {
    stop_ = why;
    std::unordered_set<std::uint64_t> seen;
    auto add = [&](ObjectId id, const Sources& from) {
      if (!seen.insert(key_of(id)).second) return;
      UnlistedKid kid{id, {}};
      for (std::size_t i = 0; i < from.size(); ++i) {
        if (from[i]) kid.inherited_from[i] = from[i]->id;
      }
      unlisted_.push_back(kid);
    };
    if (at.number != 0 && (include_at || !visited_.contains(at))) add(at, sources);
    for (auto level = stack_.rbegin(); level != stack_.rend(); ++level) {
      const Array* kids = level->kids;
      if (kids == nullptr) continue;
      for (std::size_t i = level->next; i < kids->size(); ++i) {
        const auto ref = (*kids)[i].as_reference();
        if (ref && !visited_.contains(*ref)) add(*ref, level->inherited);
      }
    }
    stack_.clear();
  }

  const cos::Document& document_;
  WalkLimits limits_;
  std::optional<Keeping> keeping_;
  // Pages met so far, and /Kids entries read.
  std::size_t pages_ = 0;
  std::size_t reads_ = 0;
  std::optional<std::size_t> count_hint_;
  bool adopted_ = false;
  std::vector<Level> stack_;
  // Every reference read, and those of them that are nodes.
  cos::ObjectIdSet visited_;
  cos::ObjectIdSet nodes_;
  std::unordered_set<std::uint64_t> walked_kids_;
  std::uint64_t budget_;
  Stop stop_ = Stop::None;
  std::vector<UnlistedKid> unlisted_;
  TreeFaults faults_;
};

// Where the walk of the catalog that the trailer's /Root names starts. A
// node the catalog names that has a /Parent is not the root: the walk
// starts from the top of its /Parent chain, as far as that leads to nodes.
std::optional<TreeStart> tree_start(const cos::Document& document) {
  const auto root = document.trailer.get_reference("Root");
  if (!root) return std::nullopt;
  const ObjectPtr catalog = document.get_object(root->number, root->generation);
  const Dictionary* dict = node_dictionary(*catalog);
  if (dict == nullptr) return std::nullopt;
  const Object* pages = dict->get("Pages");
  if (pages == nullptr) return std::nullopt;
  const auto named = pages->as_reference();
  if (!named) {
    if (node_dictionary(*pages) == nullptr) return std::nullopt;
    return TreeStart{*pages, std::nullopt, std::nullopt};
  }
  ObjectId at = *named;
  ObjectPtr object = document.get_object(at.number, at.generation);
  std::unordered_set<std::uint64_t> seen{key_of(at)};
  for (std::size_t step = 0; step < kMaxParentSteps; ++step) {
    const Dictionary* node = node_dictionary(*object);
    const auto parent = node != nullptr ? node->get_reference("Parent") : std::nullopt;
    if (!parent || !seen.insert(key_of(*parent)).second) break;
    ObjectPtr above = document.get_object(parent->number, parent->generation);
    const Dictionary* above_dict = node_dictionary(*above);
    if (above_dict == nullptr || !is_intermediate(*above_dict)) break;
    at = *parent;
    object = std::move(above);
  }
  TreeStart start{Object::reference(at), std::nullopt, std::nullopt};
  const Dictionary* node = node_dictionary(*object);
  if (node != nullptr && is_intermediate(*node)) start.root = at;
  if (at != *named) start.named_node = *named;
  return start;
}

}  // namespace

bool is_intermediate(const Dictionary& dict) {
  const Object* type = nullptr;
  bool kids = false;
  if (dict.has_index()) {
    type = dict.get("Type");
    kids = dict.contains("Kids");
  } else {
    // A few entries (a page's, mostly), looked over once for both keys
    // rather than once for each.
    for (const Dictionary::Entry& entry : dict.entries()) {
      const std::string_view key = entry.key;
      if (key.size() != 4) continue;  // the length of both keys
      if (key == "Type") type = &entry.value;
      if (key == "Kids") kids = true;
    }
  }
  if (type != nullptr && type->is_name("Pages")) return true;
  if (!kids) return false;
  return type == nullptr || !type->is_name("Page");
}

std::uint64_t value_size(const Object& value, std::size_t depth) {
  if (depth > kMaxValueDepth) return kMaxSize;
  std::uint64_t total = kValueCost;
  auto add_dictionary = [&](const Dictionary& dict) {
    for (const auto& entry : dict.entries()) {
      total = saturating_add(total, entry.key.size());
      total = saturating_add(total, value_size(entry.value, depth + 1));
      if (total == kMaxSize) break;
    }
  };
  switch (value.kind()) {
    case cos::Kind::String:
      return saturating_add(total, value.as_string()->bytes.size());
    case cos::Kind::Name:
      return saturating_add(total, value.as_name()->size());
    case cos::Kind::Array:
      for (const Object& item : *value.as_array()) {
        total = saturating_add(total, value_size(item, depth + 1));
        if (total == kMaxSize) break;
      }
      return total;
    case cos::Kind::Dictionary:
      add_dictionary(*value.as_dictionary());
      return total;
    case cos::Kind::Stream:
      add_dictionary(value.as_stream()->dict);
      return total;
    default:
      return total;
  }
}

namespace {

// The walk's status as the page list reports it.
void finish_list(Stop stop, std::size_t listed, const WalkLimits& limits, bool& truncated,
                 std::vector<std::string>& warnings) {
  switch (stop) {
    case Stop::None:
      return;
    case Stop::Visited:
      warnings.push_back(
          fmt::format("page list truncated after {} pages: the page tree reaches the limit of {} objects",
                      listed, limits.max_visited));
      break;
    case Stop::Budget:
      warnings.push_back(fmt::format(
          "page list truncated after {} pages: inherited page attributes exceed the copy budget of {} units",
          listed, limits.copy_budget));
      break;
  }
  truncated = true;
}

std::string id_text(cos::ObjectId id) { return fmt::format("{} {}", id.number, id.generation); }

}  // namespace

std::vector<std::string> fault_warnings(const TreeFaults& faults, std::size_t pages) {
  std::vector<std::string> out;
  if (faults.named_node) {
    out.push_back(fmt::format(
        "the catalog's /Pages names object {}, which is not the root of the page tree; the tree was read "
        "from the root its /Parent leads to",
        id_text(*faults.named_node)));
  }
  if (faults.root_is_page) {
    out.push_back("the catalog's /Pages names a page, not a page tree node; it was read as the only page");
  }
  if (faults.repeated_pages != 0 && faults.first_repeat) {
    out.push_back(fmt::format(
        "the page tree names {} page object(s) more than once (object {} again as page {}); each place "
        "counts as a page of its own",
        faults.repeated_pages, id_text(faults.first_repeat->first), faults.first_repeat->second));
  }
  if (faults.direct_pages != 0) {
    out.push_back(fmt::format(
        "the page tree holds {} page(s) written directly inside /Kids, not as objects of their own (the "
        "first is page {})",
        faults.direct_pages, faults.first_direct));
  }
  if (faults.direct_nodes != 0) {
    out.push_back(
        fmt::format("the page tree holds {} node(s) written directly inside /Kids", faults.direct_nodes));
  }
  if (faults.repeated_nodes != 0) {
    out.push_back(fmt::format(
        "the page tree leads back to {} of its nodes{}; each node's pages were listed once",
        faults.repeated_nodes,
        faults.first_repeated_node ? fmt::format(" (first: object {})", id_text(*faults.first_repeated_node))
                                   : std::string()));
  }
  if (faults.adopted_pages != 0) {
    out.push_back(fmt::format(
        "the page tree leads to none of its pages; the {} page object(s) that no node holds were read as its "
        "pages, in object order",
        faults.adopted_pages));
  }
  if (faults.root_count_wrong && faults.adopted_pages == 0) {
    if (faults.root_count) {
      out.push_back(fmt::format("the page tree's /Count says {} pages but the tree lists {}",
                                *faults.root_count, pages));
    } else {
      out.push_back(fmt::format("the page tree's root has no valid /Count; the tree lists {} pages", pages));
    }
  }
  const std::size_t inner_counts = faults.wrong_counts - (faults.root_count_wrong ? 1 : 0);
  if (inner_counts != 0) {
    out.push_back(fmt::format("{} page tree node(s) have a /Count that is not the number of pages below them",
                              inner_counts));
  }
  if (faults.skipped_kids != 0) {
    out.push_back(fmt::format(
        "the page tree holds {} /Kids entries that are neither a page nor a node; they were skipped",
        faults.skipped_kids));
  }
  if (faults.untyped_nodes != 0) {
    out.push_back(
        fmt::format("{} page tree node(s) lack /Type /Pages, so other readers may take them for pages",
                    faults.untyped_nodes));
  }
  if (faults.depth > kMaxSoundDepth) {
    out.push_back(fmt::format(
        "the page tree is {} levels deep; readers that stop at {} levels do not show its deepest pages",
        faults.depth, kMaxSoundDepth));
  }
  return out;
}

namespace {

// Every page with its inherited keys copied, straight from the tree; with
// `keeping`, only the keys it names.
PageList walk_tree(const cos::Document& document, const WalkLimits& limits,
                   std::optional<Keeping> keeping = std::nullopt) {
  PageList result;
  const auto pages = tree_start(document);
  if (!pages) return result;
  result.pages.reserve(kFirstCapacity);
  Walker walker(document, limits, *pages, keeping);
  while (auto page = walker.next()) {
    // Room for the pages the root counts, made once it has been read: a
    // long list is not moved again and again while it grows. Room is
    // address space until it is written, so a /Count that overstates costs
    // no memory.
    if (result.pages.size() == kFirstCapacity) {
      result.pages.reserve(std::max(kFirstCapacity, walker.count_hint()));
    }
    result.pages.push_back(std::move(*page));
  }
  finish_list(walker.stop(), result.pages.size(), limits, result.truncated, result.warnings);
  if (result.truncated) result.unlisted = std::move(walker.unlisted());
  result.faults = std::move(walker.faults());
  return result;
}

std::shared_ptr<PageIndex> build_index(const cos::Document& document) {
  auto index = std::make_shared<PageIndex>();
  const auto pages = tree_start(document);
  if (!pages) return index;
  index->root = pages->root;
  if (const auto root = document.trailer.get_reference("Root")) {
    const ObjectPtr catalog = document.get_object(root->number, root->generation);
    const Dictionary* dict = node_dictionary(*catalog);
    if (dict != nullptr && !is_intermediate(*dict)) {
      index->catalog = root;
      index->named_pages = dict->get_reference("Pages");
    }
  }
  const WalkLimits limits;
  Walker walker(document, limits, *pages);
  while (auto found = walker.next_found()) {
    IndexedPage page{found->id, {}, nullptr};
    bool held = found->direct;
    for (std::size_t i = 0; i < kInheritedKeys.size(); ++i) {
      if (!found->sources[i]) continue;
      if (found->sources[i]->direct) {
        held = true;
      } else {
        page.inherited_from[i] = found->sources[i]->id;
      }
    }
    if (held) {
      // No id names where this entry's values are held: it is kept whole.
      auto entry = walker.page(found->id, std::move(found->dict), found->sources, true);
      if (!entry) break;
      page.held = std::make_shared<const PageEntry>(std::move(*entry));
      index->held_entries = true;
    }
    index->pages.push_back(std::move(page));
  }
  // Only the visit limit stops the index: a held entry copies values, but
  // far fewer than the budget allows.
  finish_list(walker.stop(), index->pages.size(), limits, index->truncated, index->warnings);
  if (index->truncated) index->unlisted = std::move(walker.unlisted());
  index->faults = std::move(walker.faults());
  for (const IndexedPage& page : index->pages) {
    if (!page.held || page.id.number != 0) index->sorted_ids.push_back(page.id);
  }
  std::sort(index->sorted_ids.begin(), index->sorted_ids.end());
  for (const cos::ObjectId& id : index->sorted_ids) index->page_numbers.push_back(id.number);
  return index;
}

// Whether every changed object that the index read is one of its pages and
// is still a page under the number and generation the tree names: then the
// tree, and so the index, is unchanged.
bool pages_still_pages(const cos::Document& document, const PageIndex& index,
                       const std::vector<std::uint32_t>& changed) {
  // An entry held whole is not read afresh, so it holds only while
  // nothing changes.
  if (index.held_entries && !changed.empty()) return false;
  // Only the changed pages are looked at, each under every id the tree
  // names it by.
  for (const std::uint32_t number : changed) {
    const auto first = std::lower_bound(index.page_numbers.begin(), index.page_numbers.end(), number);
    const bool page = first != index.page_numbers.end() && *first == number;
    if (index.catalog && number == index.catalog->number) {
      // The catalog (given a form, say) keeps the tree while it names the
      // same /Pages and does not become a node itself.
      const ObjectPtr object = document.get_object(number, index.catalog->generation);
      const Dictionary* dict = node_dictionary(*object);
      if (dict == nullptr || is_intermediate(*dict) || !index.named_pages ||
          dict->get_reference("Pages") != index.named_pages) {
        return false;
      }
      if (!page) continue;
    }
    if (!page) return false;
    for (auto at = first; at != index.page_numbers.end() && *at == number; ++at) {
      const cos::ObjectId id = index.sorted_ids[static_cast<std::size_t>(at - index.page_numbers.begin())];
      if (!document.has_object(id.number, id.generation)) return false;
      const ObjectPtr object = document.get_object(id.number, id.generation);
      const Dictionary* dict = node_dictionary(*object);
      if (dict == nullptr || is_intermediate(*dict)) return false;
    }
  }
  return true;
}

const std::size_t kIndexKey = cos::Document::new_derived_key();

// The entry of one indexed page, charging what the direct walk charges for
// the inherited values it copies; none once `budget` cannot pay for them.
std::optional<PageEntry> indexed_entry(
    const cos::Document& document, const IndexedPage& page, std::uint64_t* budget,
    std::unordered_map<std::uint32_t, std::array<std::uint64_t, 4>>* costs) {
  if (page.held) return *page.held;
  Object value = document.read_object_once(page.id.number, page.id.generation);
  PageEntry entry{{}, page.id};
  if (Dictionary* own = node_dictionary(value)) entry.dictionary = std::move(*own);
  for (std::size_t i = 0; i < kInheritedKeys.size(); ++i) {
    const std::string_view key = kInheritedKeys[i];
    const auto& from = page.inherited_from[i];
    if (!from || entry.dictionary.contains(key)) continue;
    const ObjectPtr node = document.get_object(from->number, from->generation);
    const Dictionary* dict = node_dictionary(*node);
    const Object* inherited = dict != nullptr ? dict->get(key) : nullptr;
    if (inherited == nullptr) continue;
    if (budget != nullptr) {
      auto [at, added] = costs->try_emplace(from->number);
      if (added) at->second.fill(kMaxSize);
      if (at->second[i] == kMaxSize) at->second[i] = value_size(*inherited);
      if (*budget < at->second[i]) return std::nullopt;
      *budget -= at->second[i];
    }
    entry.dictionary.set(std::string(key), *inherited);
  }
  return entry;
}

}  // namespace

std::shared_ptr<const PageIndex> page_index(const cos::Document& document) {
  return cos::kept_value<PageIndex>(
      document, kIndexKey, [&] { return build_index(document); },
      [&](const PageIndex& index, const std::vector<std::uint32_t>& changed) {
        return pages_still_pages(document, index, changed);
      });
}

std::shared_ptr<const PageIndex> kept_page_index(const cos::Document& document) {
  return cos::find_kept<PageIndex>(document, kIndexKey,
                                   [&](const PageIndex& index, const std::vector<std::uint32_t>& changed) {
                                     return pages_still_pages(document, index, changed);
                                   });
}

PageEntry index_entry(const cos::Document& document, const PageIndex& index, std::size_t position) {
  return *indexed_entry(document, index.pages.at(position), nullptr, nullptr);
}

std::size_t page_count(const cos::Document& document) { return page_index(document)->pages.size(); }

PageList walk(const cos::Document& document, const WalkLimits& limits) {
  const WalkLimits defaults;
  if (limits.max_visited != defaults.max_visited || limits.copy_budget != defaults.copy_budget) {
    return walk_tree(document, limits);
  }
  const std::shared_ptr<const PageIndex> index = page_index(document);
  PageList result;
  result.pages.reserve(index->pages.size());
  std::uint64_t budget = limits.copy_budget;
  std::unordered_map<std::uint32_t, std::array<std::uint64_t, 4>> costs;
  for (const IndexedPage& page : index->pages) {
    auto entry = indexed_entry(document, page, &budget, &costs);
    // Past the copy budget the direct walk tells where the list stops.
    if (!entry) return walk_tree(document, limits);
    result.pages.push_back(std::move(*entry));
  }
  result.truncated = index->truncated;
  result.warnings = index->warnings;
  result.unlisted = index->unlisted;
  result.faults = index->faults;
  return result;
}

PageList walk_keeping(const cos::Document& document, std::span<const std::string_view> keys,
                      std::size_t whole, const WalkLimits& limits) {
  return walk_tree(document, limits, Keeping{keys, 0, whole});
}

std::vector<PageEntry> list(const cos::Document& document) { return walk(document).pages; }

std::optional<PageEntry> entry_at(const cos::Document& document, std::size_t index) {
  // A kept index answers at once; without one, the tree is walked only up
  // to the page, as a one-page command needs no more.
  const auto kept = cos::find_kept<PageIndex>(
      document, kIndexKey, [&](const PageIndex& held, const std::vector<std::uint32_t>& changed) {
        return pages_still_pages(document, held, changed);
      });
  if (kept) {
    if (index >= kept->pages.size()) return std::nullopt;
    return index_entry(document, *kept, index);
  }
  const auto pages = tree_start(document);
  if (!pages) return std::nullopt;
  // The pages before it are only counted: none of their values is kept.
  Walker walker(document, WalkLimits{}, *pages, Keeping{{}, index, index + 1});
  for (std::size_t i = 0;; ++i) {
    auto page = walker.next();
    if (!page) return std::nullopt;
    if (i == index) return page;
  }
}

}  // namespace vexa::pages

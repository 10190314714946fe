#include "forms/fields/read.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "cos/read_recorder.hpp"
#include "cos/utf8.hpp"
#include "forms/appearance/readers.hpp"
#include "forms/appearance/values.hpp"
#include "forms/fields/form_pages.hpp"
#include "forms/fields/name_text.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/fields/read_scripts.hpp"
#include "forms/fill/tab_order.hpp"

namespace vexa::forms {

namespace detail {

std::optional<std::string> string_text(const cos::Object* value) {
  if (!value) return std::nullopt;
  if (const cos::StringValue* s = value->as_string()) return cos::decode_text_string(s->bytes);
  return std::nullopt;
}

std::optional<std::string> text_of(const cos::Object* value) {
  if (!value) return std::nullopt;
  if (const cos::StringValue* s = value->as_string()) return cos::decode_text_string(s->bytes);
  if (auto name = value->as_name()) return encode_name(*name);
  return std::nullopt;
}

}  // namespace detail

namespace {

using detail::dict_of;
using detail::follow;
using detail::follow_key;
using detail::object_at;

// Annotation flags.
constexpr std::int64_t kAnnotHidden = 2;
constexpr std::int64_t kAnnotNoView = 32;
constexpr std::int64_t kAnnotLocked = 128;

std::optional<ObjRef> ref_of(const cos::Object& value) {
  if (auto id = value.as_reference()) return ObjRef::of(*id);
  return std::nullopt;
}

// The entries of a field node or widget that a read looks at, found in one
// pass over the dictionary: a lookup per key would scan its entries once
// for each. A dictionary holds each key once, so each slot is the value
// the lookup of its key gives (null when the key is absent).
struct NodeEntries {
  const cos::Object* t = nullptr;
  const cos::Object* ft = nullptr;
  const cos::Object* ff = nullptr;
  const cos::Object* v = nullptr;
  const cos::Object* dv = nullptr;
  const cos::Object* da = nullptr;
  const cos::Object* q = nullptr;
  const cos::Object* max_len = nullptr;
  const cos::Object* kids = nullptr;
  const cos::Object* rect = nullptr;
  const cos::Object* aa = nullptr;
  const cos::Object* opt = nullptr;
  const cos::Object* tu = nullptr;
  const cos::Object* f = nullptr;
  const cos::Object* as = nullptr;
  const cos::Object* ap = nullptr;
  const cos::Object* mk = nullptr;
  const cos::Object* round = nullptr;

  explicit NodeEntries(const cos::Dictionary& dict) {
    for (const cos::Dictionary::Entry& entry : dict.entries()) take(entry.key, entry.value);
  }

  std::optional<std::string_view> field_type() const { return ft ? ft->as_name() : std::nullopt; }

 private:
  static void keep(const cos::Object*& slot, const cos::Object& value) {
    if (!slot) slot = &value;
  }
  // Inlined: it runs once per entry of every node of the form.
  [[gnu::always_inline]] void take(std::string_view key, const cos::Object& value) {
    switch (key.size()) {
      case 1:
        if (key[0] == 'T') keep(t, value);
        else if (key[0] == 'V') keep(v, value);
        else if (key[0] == 'Q') keep(q, value);
        else if (key[0] == 'F') keep(f, value);
        return;
      case 2:
        if (key == "FT") keep(ft, value);
        else if (key == "Ff") keep(ff, value);
        else if (key == "DV") keep(dv, value);
        else if (key == "DA") keep(da, value);
        else if (key == "AA") keep(aa, value);
        else if (key == "TU") keep(tu, value);
        else if (key == "AS") keep(as, value);
        else if (key == "AP") keep(ap, value);
        else if (key == "MK") keep(mk, value);
        return;
      case 3:
        if (key == "Opt") keep(opt, value);
        return;
      case 4:
        if (key == "Kids") keep(kids, value);
        else if (key == "Rect") keep(rect, value);
        return;
      case 6:
        if (key == "MaxLen") keep(max_len, value);
        return;
      case 10:
        if (key == "SVXfaRound") keep(round, value);
        return;
      default:
        return;
    }
  }
};

// af::field_scripts with the node's AA value as found (null when absent);
// none when neither the node nor its one widget has triggers, so that a
// field without scripts takes nothing.
std::optional<af::ReadScripts> scripts_of(const cos::Document& document, const cos::Object* node_aa,
                                          std::span<const ObjRef> widgets, cos::StreamBudget& allowance);

// The attributes a field node hands down to its kids. Values are kept as
// found and shared between the nodes that inherit them.
struct Inherited {
  std::string name;
  std::optional<std::string> field_type;
  std::optional<std::uint32_t> flags;
  std::shared_ptr<const cos::Object> value;
  std::shared_ptr<const cos::Object> default_value;
  std::optional<std::string> da;
  std::optional<std::int64_t> quadding;
  std::optional<std::uint64_t> max_length;
};

// A DA or Q value: DA a text string or a name, Q an integral number.
std::optional<std::string> da_value(const cos::Document& document, const cos::Dictionary& dict) {
  cos::ObjectPtr holder;
  return detail::text_of(follow_key(document, dict, "DA", holder));
}
std::optional<std::int64_t> q_value(const cos::Document& document, const cos::Dictionary& dict) {
  cos::ObjectPtr holder;
  return detail::integral(follow_key(document, dict, "Q", holder));
}

// The node's own keys (`node`'s entries) over the attributes it inherited.
// `owner` holds the node: the values kept point into it rather than copy it.
void apply_node(const cos::Document& document, const cos::ObjectPtr& owner, const NodeEntries& node,
                Inherited& attrs) {
  cos::ObjectPtr holder;
  if (auto partial = detail::text_of(follow(document, node.t, holder))) {
    attrs.name = attrs.name.empty() ? std::move(*partial) : attrs.name + "." + *partial;
  }
  if (auto ft = node.field_type()) attrs.field_type = std::string(*ft);
  if (auto ff = detail::flags_value(follow(document, node.ff, holder))) attrs.flags = *ff;
  if (node.v) attrs.value = std::shared_ptr<const cos::Object>(owner, node.v);
  if (node.dv) attrs.default_value = std::shared_ptr<const cos::Object>(owner, node.dv);
  if (auto da = detail::text_of(follow(document, node.da, holder))) attrs.da = std::move(*da);
  if (auto q = detail::integral(follow(document, node.q, holder))) attrs.quadding = *q;
  if (auto max = detail::integral(follow(document, node.max_len, holder))) {
    if (*max > 0) {
      attrs.max_length = static_cast<std::uint64_t>(*max);
    } else {
      attrs.max_length.reset();
    }
  }
}

// Of the node's own keys only those that decide whether it is a field and
// of which kind: a walk that counts the fields reads no more.
void apply_kind(const cos::Document& document, const NodeEntries& node, Inherited& attrs) {
  cos::ObjectPtr holder;
  if (auto ft = node.field_type()) attrs.field_type = std::string(*ft);
  if (auto ff = detail::flags_value(follow(document, node.ff, holder))) attrs.flags = *ff;
}

// The references among the items of a node's resolved Kids, in order.
std::vector<ObjRef> kid_refs(const cos::Document& document, const NodeEntries& node) {
  std::vector<ObjRef> kids;
  cos::ObjectPtr holder;
  const cos::Object* value = follow(document, node.kids, holder);
  const cos::Array* items = value ? value->as_array() : nullptr;
  if (!items) return kids;
  kids.reserve(items->size());
  for (const cos::Object& item : *items) {
    if (auto ref = ref_of(item)) kids.push_back(*ref);
  }
  return kids;
}

bool has_partial_name(const cos::Document& document, ObjRef ref) {
  const cos::Dictionary* dict = dict_of(object_at(document, ref));
  return dict && dict->contains("T");
}

// A parent that lost its /Kids and has no /FT takes the field type (and
// the flags that go with it) of the first widget naming it that has one.
void adopt_field_type(const cos::Document& document, std::span<const ObjRef> kids, Inherited& attrs) {
  for (ObjRef kid : kids) {
    const cos::ObjectPtr object = object_at(document, kid);
    const cos::Dictionary* dict = dict_of(object);
    const std::optional<std::string_view> ft = dict ? dict->get_name("FT") : std::nullopt;
    if (!ft) continue;
    attrs.field_type = std::string(*ft);
    cos::ObjectPtr holder;
    if (auto ff = detail::flags_value(follow_key(document, *dict, "Ff", holder))) attrs.flags = *ff;
    return;
  }
}

std::vector<FieldOption> read_options(const cos::Document& document, const NodeEntries& node) {
  std::vector<FieldOption> options;
  if (!node.opt) return options;
  cos::ObjectPtr holder;
  const cos::Object* value = follow(document, node.opt, holder);
  const cos::Array* items = value ? value->as_array() : nullptr;
  if (!items) return options;
  for (const cos::Object& raw : *items) {
    cos::ObjectPtr item_holder;
    const cos::Object* item = follow(document, &raw, item_holder);
    if (auto text = detail::text_of(item)) {
      options.push_back({*text, std::move(*text)});
      continue;
    }
    const cos::Array* pair = item->as_array();
    if (!pair || pair->size() < 2) continue;
    cos::ObjectPtr first_holder;
    cos::ObjectPtr second_holder;
    auto value_text = detail::text_of(follow(document, &(*pair)[0], first_holder));
    auto label_text = detail::text_of(follow(document, &(*pair)[1], second_holder));
    if (value_text && label_text) options.push_back({std::move(*value_text), std::move(*label_text)});
  }
  return options;
}

// A set of references in one open-addressed table: a read of a large form
// enters every field node and claims every widget, which a node-based set
// would allocate (and free) one by one.
class RefTable {
 public:
  void reserve(std::size_t count) {
    std::size_t slots = kMinSlots;
    while (slots < count * 2) slots *= 2;
    if (slots > slots_.size()) rehash(slots);
  }
  bool contains(ObjRef ref) const {
    if (slots_.empty()) return false;
    const std::uint64_t key = key_of(ref);
    for (std::size_t i = slot_of(key);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == key) return true;
      if (slots_[i] == kEmpty) return false;
    }
  }
  // Whether `ref` was not in the set before.
  bool insert(ObjRef ref) {
    if ((size_ + 1) * 2 > slots_.size()) rehash(std::max(kMinSlots, slots_.size() * 2));
    const std::uint64_t key = key_of(ref);
    std::size_t i = slot_of(key);
    for (; slots_[i] != kEmpty; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == key) return false;
    }
    slots_[i] = key;
    ++size_;
    return true;
  }

 private:
  static constexpr std::uint64_t kEmpty = 0;
  static constexpr std::size_t kMinSlots = 16;
  // Never kEmpty: a number has 32 bits and a generation 16.
  static std::uint64_t key_of(ObjRef ref) { return ((std::uint64_t{ref.num} << 16) | ref.generation) + 1; }
  std::size_t slot_of(std::uint64_t key) const {
    const std::uint64_t mixed = key * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(mixed ^ (mixed >> 29)) & (slots_.size() - 1);
  }
  void rehash(std::size_t slots) {
    std::vector<std::uint64_t> old = std::exchange(slots_, std::vector<std::uint64_t>(slots, kEmpty));
    for (const std::uint64_t key : old) {
      if (key == kEmpty) continue;
      std::size_t i = slot_of(key);
      while (slots_[i] != kEmpty) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = key;
    }
  }

  std::vector<std::uint64_t> slots_;
  std::size_t size_ = 0;
};

// The topmost node above a widget by its direct /Parent references (see
// field_root), for any set of visited nodes.
template <class Visited>
std::optional<ObjRef> climb_to_root(const cos::Document& document, ObjRef widget, const Visited& visited) {
  RefSet seen{widget};
  ObjRef current = widget;
  while (true) {
    const cos::Dictionary* dict = dict_of(object_at(document, current));
    const std::optional<cos::ObjectId> parent = dict ? dict->get_reference("Parent") : std::nullopt;
    if (!parent) break;
    const ObjRef next = ObjRef::of(*parent);
    if (!seen.insert(next).second || seen.size() >= kMaxParentChain) return std::nullopt;
    if (visited.contains(next)) return std::nullopt;
    current = next;
  }
  if (visited.contains(current)) return std::nullopt;
  return current;
}

// One node waiting in the walk's stack.
struct WalkFrame {
  ObjRef ref;
  std::shared_ptr<const Inherited> parent;
  int depth = 0;
  bool needs_partial_name = false;  // a kid of a non-terminal node is read only when it has T
};

// What one read works with.
struct Reader {
  const cos::Document& document;
  // The pages and the references their /Annots list, kept with the
  // document (none while a single field is read again).
  const FormPages* layout = nullptr;
  // Page reference -> its index in the page list, made for the first push
  // button that needs it (none without a layout).
  std::optional<RefIndex> page_numbers;
  // The position of each widget read in the /Annots of the first page
  // listing it (kNoTabIndex when none does), in the order of the fields
  // and of their widgets.
  std::vector<std::uint64_t> positions;
  // For a read of the whole form: every reference the pages list, with the
  // page and position of its first listing, ordered by reference. One
  // search of it finds a widget's page, where the layout's first_listing
  // searches three lists.
  struct Listing {
    ObjRef ref;
    std::uint32_t page = 0;
    std::uint64_t position = 0;
  };
  std::optional<std::vector<Listing>> listings;
  // Where the search of `listings` looks first: past the listing found
  // last, as the widgets of a form made in page order come one after the
  // other.
  std::size_t next_listing = 0;
  RefTable visited;
  RefTable claimed;
  cos::StreamBudget script_allowance{kReadAllowance};
  cos::StreamBudget value_allowance{kReadAllowance};
  std::shared_ptr<const Inherited> root;
  std::vector<Field> fields;
  // Parent reference -> the field widgets of the pages that name it as
  // their /Parent, in page and /Annots order; made for the first node that
  // has no kids of its own. A single field read again takes the page
  // listing for it then.
  std::optional<std::unordered_map<ObjRef, std::vector<ObjRef>, ObjRefHash>> page_kids;
  std::shared_ptr<const FormPages> own_layout;
  // Where the read notes who read what (none: nothing is noted): the
  // shape's reads, each field's own, and the kids a branch looked at for
  // a partial name, which are the shape's unless they are fields.
  FormReads* record = nullptr;
  std::vector<std::uint32_t> kid_checks;
  // A walk that only counts the terminal fields: of each node only what
  // shapes the trees is read (its partial name's presence, type, flags,
  // kids and parent), no Field is built, and each terminal field claims its
  // widgets and adds one to `counted`.
  bool count_only = false;
  std::size_t counted = 0;
  // Field objects read before in this state, taken instead of reading them
  // again; and where the walk keeps those it reads for a later read.
  const KnownObjects* known = nullptr;
  std::size_t known_next = 0;
  KnownObjects* entered = nullptr;
  std::vector<WalkFrame> walk_stack;

  explicit Reader(const cos::Document& doc) : document(doc) {}

  // A node's kids: the references of its /Kids; for a node with none and
  // without a /Rect of its own, the page widgets that name it as their
  // parent (a group whose /Kids was lost still has its widgets).
  std::vector<ObjRef> kids_of(ObjRef ref, const NodeEntries& node, bool& adopted);

  // A field object: the one known when there is one (noted as a read of
  // it), else read from the document and kept for later when asked to.
  cos::ObjectPtr node_at(ObjRef ref);

  // Lists every reference the layout's pages list (see `listings`).
  void list_page_annots() {
    listings.emplace();
    if (!layout) return;
    std::size_t count = 0;
    for (const auto& [index, entry] : layout->annotated) count += entry->items.size();
    listings->reserve(count);
    for (const auto& [index, entry] : layout->annotated) {
      for (const PageAnnot& annot : entry->items) listings->push_back({annot.ref, index, annot.position});
    }
    // Stable: the first listing of a reference, by page and then by
    // position, stays first. A form made in page order lists its widgets
    // in order already.
    if (!std::ranges::is_sorted(*listings, {}, &Listing::ref)) std::ranges::stable_sort(*listings, {}, &Listing::ref);
  }

  // The first page listing `ref` and the position there (see
  // FormPages::first_listing).
  std::optional<std::pair<std::uint32_t, std::uint64_t>> first_listing(ObjRef ref) {
    if (!layout) return std::nullopt;
    if (!listings) return layout->first_listing(ref);
    const std::vector<Listing>& all = *listings;
    std::size_t at = next_listing;
    // The guess holds when it is the first listing of `ref`.
    if (at >= all.size() || all[at].ref != ref || (at > 0 && all[at - 1].ref == ref)) {
      at = static_cast<std::size_t>(std::ranges::lower_bound(all, ref, {}, &Listing::ref) - all.begin());
      if (at == all.size() || all[at].ref != ref) return std::nullopt;
    }
    next_listing = at + 1;
    return std::pair{all[at].page, all[at].position};
  }

  const RefIndex& page_positions() {
    if (!page_numbers) {
      page_numbers.emplace();
      if (layout) {
        page_numbers->reserve(layout->pages().size());
        for (std::uint64_t i = 0; i < layout->pages().size(); ++i)
          page_numbers->try_emplace(layout->pages()[i], i);
      }
    }
    return *page_numbers;
  }

  void walk(ObjRef start);
  // One node of the walk: a branch pushes its kids, a terminal field is read.
  void enter(const WalkFrame& frame, std::vector<WalkFrame>& stack);
  void repair();
  // Notes what a frame of the walk read: the reads of the field it added,
  // else of the shape.
  void note_frame(std::vector<std::uint32_t> numbers, std::size_t fields_before, std::size_t kids_before);
  // Ends the record: the kids looked at that are no field join the shape.
  void finish_record();
  // The terminal field `ref`, whose node is `node` with the entries
  // `entries`; the field takes the texts of `attrs`.
  void read_terminal(ObjRef ref, const cos::Dictionary& node, const NodeEntries& entries, Inherited&& attrs,
                     FieldKind kind, const std::vector<ObjRef>& kids);
  // The facts of `widget` (its object set), a widget of `field`, whose
  // node is `node` with the entries `entries`; false when the widget is no
  // dictionary.
  bool widget_facts(Widget& widget, const Field& field, const cos::Dictionary& node, const NodeEntries& entries);
  // The facts of a widget whose dictionary is `dict` with the entries `own`.
  void widget_entries(Widget& widget, const Field& field, const cos::Dictionary& node, const cos::Dictionary& dict,
                      const NodeEntries& own);
};

std::vector<ObjRef> Reader::kids_of(ObjRef ref, const NodeEntries& node, bool& adopted) {
  adopted = false;
  std::vector<ObjRef> kids = kid_refs(document, node);
  if (!kids.empty() || node.rect) return kids;
  if (!page_kids) {
    page_kids.emplace();
    const FormPages* pages = layout;
    if (!pages) {
      own_layout = form_pages(document);
      pages = own_layout.get();
    }
    for (const auto& [index, entry] : pages->annotated) {
      for (const PageAnnot& annot : entry->items) {
        if (annot.parent && *annot.parent != annot.ref) (*page_kids)[*annot.parent].push_back(annot.ref);
      }
    }
  }
  const auto found = page_kids->find(ref);
  if (found == page_kids->end()) return kids;
  // A widget that two pages list is one kid.
  RefSet seen;
  for (ObjRef kid : found->second) {
    if (seen.insert(kid).second) kids.push_back(kid);
  }
  adopted = true;
  return kids;
}

cos::ObjectPtr Reader::node_at(ObjRef ref) {
  cos::ObjectPtr object;
  if (const cos::ObjectPtr* found = known ? known->find(ref, known_next) : nullptr) {
    cos::ReadRecorder::note(ref.num);
    object = *found;
  } else {
    object = object_at(document, ref);
  }
  if (entered && entered->size() < kMaxKnownObjects) entered->add(ref, object);
  return object;
}

// Walks the tree below one node depth-first, kids in order, with a stack
// in place of recursion. A node is entered at most once per read.
void Reader::walk(ObjRef start) {
  // Kept between walks, so that the walk of each of many roots allocates
  // no stack of its own.
  std::vector<WalkFrame>& stack = walk_stack;
  stack.clear();
  stack.push_back({start, root, 0, false});
  while (!stack.empty()) {
    WalkFrame frame = std::move(stack.back());
    stack.pop_back();
    if (frame.depth > kMaxFieldDepth || visited.contains(frame.ref)) continue;
    if (!record) {
      enter(frame, stack);
      continue;
    }
    const std::size_t fields_before = fields.size();
    const std::size_t kids_before = kid_checks.size();
    std::vector<std::uint32_t> numbers;
    {
      cos::ReadRecorder recorder;
      enter(frame, stack);
      numbers = recorder.numbers();
    }
    note_frame(std::move(numbers), fields_before, kids_before);
  }
}

void Reader::enter(const WalkFrame& frame, std::vector<WalkFrame>& stack) {
  const cos::ObjectPtr object = node_at(frame.ref);
  const cos::Dictionary* node = dict_of(object);
  if (!node) {
    if (!frame.needs_partial_name) visited.insert(frame.ref);
    return;
  }
  const NodeEntries entries(*node);
  if (frame.needs_partial_name && !entries.t) return;
  visited.insert(frame.ref);

  // Shared with the kids only where the node is a branch.
  Inherited attrs = *frame.parent;
  if (count_only) {
    apply_kind(document, entries, attrs);
  } else {
    apply_node(document, object, entries, attrs);
  }
  bool adopted = false;
  const std::vector<ObjRef> kids = kids_of(frame.ref, entries, adopted);

  const bool branch = std::ranges::any_of(kids, [&](ObjRef kid) {
    const cos::Dictionary* dict = dict_of(node_at(kid));
    return dict && dict->contains("T");
  });
  if (branch) {
    const auto shared = std::make_shared<const Inherited>(std::move(attrs));
    for (auto kid = kids.rbegin(); kid != kids.rend(); ++kid) {
      stack.push_back({*kid, shared, frame.depth + 1, true});
      if (record) kid_checks.push_back(kid->num);
    }
    return;
  }
  if (adopted && !attrs.field_type) adopt_field_type(document, kids, attrs);
  const std::optional<FieldKind> kind =
      attrs.field_type ? kind_of(*attrs.field_type, attrs.flags.value_or(0)) : std::nullopt;
  if (!kind) return;
  read_terminal(frame.ref, *node, entries, std::move(attrs), *kind, kids);
}

void Reader::note_frame(std::vector<std::uint32_t> numbers, std::size_t fields_before, std::size_t kids_before) {
  if (fields.size() > fields_before) {
    const auto position = static_cast<std::uint32_t>(fields_before);
    for (const std::uint32_t number : numbers) record->fields.emplace_back(number, position);
    return;
  }
  // A branch read its kids only to see whether they have a partial name:
  // each kid's own frame reads it again, and a kid that is a field answers
  // for its name when it is read again after a change.
  if (kid_checks.size() > kids_before) {
    std::vector<std::uint32_t> kids(kid_checks.begin() + static_cast<std::ptrdiff_t>(kids_before),
                                    kid_checks.end());
    std::ranges::sort(kids);
    std::erase_if(numbers, [&](std::uint32_t number) { return std::ranges::binary_search(kids, number); });
  }
  record->shape.insert(record->shape.end(), numbers.begin(), numbers.end());
}

void Reader::finish_record() {
  std::vector<std::uint32_t> objects;
  objects.reserve(fields.size());
  for (const Field& field : fields) objects.push_back(field.object.num);
  // Fields are mostly met in the order of their numbers.
  if (!std::ranges::is_sorted(objects)) std::ranges::sort(objects);
  for (const std::uint32_t kid : kid_checks) {
    if (!std::ranges::binary_search(objects, kid)) record->shape.push_back(kid);
  }
  // The walk mostly notes both in order already (fields met in the order
  // of their numbers).
  if (!std::ranges::is_sorted(record->shape)) std::ranges::sort(record->shape);
  record->shape.erase(std::unique(record->shape.begin(), record->shape.end()), record->shape.end());
  if (!std::ranges::is_sorted(record->fields)) std::ranges::sort(record->fields);
  record->fields.erase(std::unique(record->fields.begin(), record->fields.end()), record->fields.end());
}

void Reader::read_terminal(ObjRef ref, const cos::Dictionary& node, const NodeEntries& entries, Inherited&& attrs,
                           FieldKind kind, const std::vector<ObjRef>& kids) {
  // The widgets the field claims: itself when it has a /Rect (most fields
  // of a large form), else its kids that no field claimed before.
  std::vector<ObjRef> claimed_kids;
  std::span<const ObjRef> widget_refs;
  if (entries.rect) {
    if (claimed.insert(ref)) widget_refs = std::span<const ObjRef>(&ref, 1);
  } else {
    if (!count_only) claimed_kids.reserve(kids.size());
    for (ObjRef kid : kids) {
      if (claimed.insert(kid) && !count_only) claimed_kids.push_back(kid);
    }
    widget_refs = claimed_kids;
  }

  if (count_only) {
    ++counted;
    return;
  }
  // Built where it is kept: a Field is large, and a form of many fields
  // would otherwise copy each once more.
  Field& field = fields.emplace_back();
  field.name = std::move(attrs.name);
  field.kind = kind;
  field.flags = attrs.flags.value_or(0);
  field.object = ref;
  if (attrs.da) field.default_appearance = std::move(*attrs.da);
  field.alignment = attrs.quadding.value_or(0);
  field.max_length = attrs.max_length;

  // A field that is its own single widget has one AA, which the look at
  // the node finds: the widget is not looked at again.
  const bool own_widget = widget_refs.size() == 1 && widget_refs.front() == ref;
  const std::span<const ObjRef> script_widgets = own_widget ? std::span<const ObjRef>() : widget_refs;
  if (std::optional<af::ReadScripts> scripts = scripts_of(document, entries.aa, script_widgets, script_allowance)) {
    field.format = std::move(scripts->format);
    field.validate = scripts->validate;
    field.calculate = std::move(scripts->calculate);
    field.unsupported_scripts = std::move(scripts->unsupported_scripts);
    field.scripts = std::move(scripts->scripts);
  }

  if (kind == FieldKind::PushButton) {
    field.button_action =
        detail::recognise_button(document, node, widget_refs, page_positions(), script_allowance);
  }

  field.widgets.reserve(widget_refs.size());
  for (ObjRef widget_ref : widget_refs) {
    // Built where it is kept, and let go again when it is no dictionary.
    Widget& widget = field.widgets.emplace_back();
    widget.object = widget_ref;
    if (!widget_facts(widget, field, node, entries)) field.widgets.pop_back();
  }
  field.options = read_options(document, entries);
  field.values = read_value_texts(document, attrs.value.get(), value_allowance);
  field.default_values = read_value_texts(document, attrs.default_value.get(), value_allowance);
  cos::ObjectPtr holder;
  field.tooltip = detail::text_of(follow(document, entries.tu, holder));
}

bool Reader::widget_facts(Widget& widget, const Field& field, const cos::Dictionary& node,
                          const NodeEntries& entries) {
  // A field that is its own widget was read as the node.
  if (widget.object == field.object) {
    widget_entries(widget, field, node, node, entries);
    return true;
  }
  const cos::ObjectPtr object = node_at(widget.object);
  const cos::Dictionary* dict = dict_of(object);
  if (!dict) return false;
  widget_entries(widget, field, node, *dict, NodeEntries(*dict));
  return true;
}

void Reader::widget_entries(Widget& widget, const Field& field, const cos::Dictionary& node,
                            const cos::Dictionary& dict, const NodeEntries& own) {
  const ObjRef ref = widget.object;
  cos::ObjectPtr holder;
  if (const cos::Object* rect = follow(document, own.rect, holder); rect && rect->as_array()) {
    const cos::Array& items = *rect->as_array();
    std::array<double, 4> n{};
    bool usable = items.size() == 4;
    for (std::size_t i = 0; usable && i < 4; ++i) {
      cos::ObjectPtr item_holder;
      const cos::Object* item = follow(document, &items[i], item_holder);
      const std::optional<double> number = item ? item->as_number() : std::nullopt;
      if (!number)
        usable = false;
      else
        n[i] = *number;
    }
    if (usable) {
      widget.rect = {std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
    }
  }

  const std::int64_t annot_flags = detail::integral(follow(document, own.f, holder)).value_or(0);
  widget.locked = (annot_flags & kAnnotLocked) != 0;
  widget.hidden = (annot_flags & (kAnnotHidden | kAnnotNoView)) != 0;

  std::uint32_t flags = field.flags;
  if (ref != field.object)
    flags |= detail::flags_value(follow(document, own.ff, holder)).value_or(0);
  widget.read_only = (flags & flag::ReadOnly) != 0;

  if (field.kind == FieldKind::CheckBox || field.kind == FieldKind::Radio) {
    cos::ObjectPtr ap_holder;
    cos::ObjectPtr normal_holder;
    if (const cos::Dictionary* ap = dict_of(follow(document, own.ap, ap_holder))) {
      if (const cos::Dictionary* normal = dict_of(follow_key(document, *ap, "N", normal_holder))) {
        for (const cos::Dictionary::Entry& entry : normal->entries()) {
          std::string state = encode_name(entry.key);
          if (state != "Off") {
            widget.on_state = std::move(state);
            break;
          }
        }
      }
    }
  }
  if (auto state = own.as ? own.as->as_name() : std::nullopt) widget.state = encode_name(*state);
  // A widget drawn without appearances still names its own state in /AS
  // (the state it shows when it is on).
  if ((field.kind == FieldKind::CheckBox || field.kind == FieldKind::Radio) && !widget.on_state &&
      widget.state && *widget.state != "Off" && !widget.state->empty()) {
    widget.on_state = widget.state;
  }
  std::uint64_t position = kNoTabIndex;
  if (const auto listing = first_listing(ref)) {
    widget.page = listing->first;
    position = listing->second;
  }
  positions.push_back(position);
  widget.rotation = appearance::mk_rotation_of(document, own.mk);

  switch (field.kind) {
    case FieldKind::PushButton: {
      cos::ObjectPtr mk_holder;
      if (const cos::Dictionary* mk = dict_of(follow(document, own.mk, mk_holder))) {
        cos::ObjectPtr ca_holder;
        widget.caption = detail::string_text(follow_key(document, *mk, "CA", ca_holder));
      }
      break;
    }
    case FieldKind::List:
      widget.list_box = appearance::da_font(document, field.default_appearance, &node, dict);
      break;
    case FieldKind::CheckBox: {
      const cos::Object* round = follow(document, own.round, holder);
      widget.round = round && round->as_bool().value_or(false);
      break;
    }
    case FieldKind::Radio:
      widget.round = true;
      break;
    default:
      break;
  }
}

// The fields the form dictionary's /Fields lists, in order (none without
// a form dictionary).
std::vector<ObjRef> listed_roots(const cos::Document& document, const cos::Dictionary* form) {
  std::vector<ObjRef> roots;
  if (!form) return roots;
  cos::ObjectPtr holder;
  const cos::Object* value = follow_key(document, *form, "Fields", holder);
  if (const cos::Array* items = value ? value->as_array() : nullptr) {
    roots.reserve(items->size());
    for (const cos::Object& item : *items) {
      if (auto ref = ref_of(item)) roots.push_back(*ref);
    }
  }
  return roots;
}

// The field widgets the pages list.
std::size_t field_widget_count(const FormPages& layout) {
  std::size_t widgets = 0;
  for (const auto& [index, entry] : layout.annotated) {
    widgets += static_cast<std::size_t>(std::ranges::count_if(entry->items, &PageAnnot::field_widget));
  }
  return widgets;
}

// Reads the fields whose widgets the pages list but /Fields does not lead to.
void Reader::repair() {
  for (const auto& [index, entry] : layout->annotated) {
    for (const PageAnnot& annot : entry->items) {
      if (!annot.field_widget || visited.contains(annot.ref) || claimed.contains(annot.ref)) continue;
      std::optional<ObjRef> top;
      if (record) {
        cos::ReadRecorder recorder;
        top = climb_to_root(document, annot.ref, visited);
        const std::vector<std::uint32_t> numbers = recorder.numbers();
        record->shape.insert(record->shape.end(), numbers.begin(), numbers.end());
      } else {
        top = climb_to_root(document, annot.ref, visited);
      }
      if (top) walk(*top);
    }
  }
}

}  // namespace

void KnownObjects::add(ObjRef ref, cos::ObjectPtr object) {
  if (!items_.empty() && ref <= items_.back().first) {
    if (ref == items_.back().first) return;
    ordered_ = false;
  }
  items_.emplace_back(ref, std::move(object));
}

void KnownObjects::finish() {
  if (ordered_) return;
  // Stable: of a reference kept twice, the first object stays first.
  std::ranges::stable_sort(items_, {}, &std::pair<ObjRef, cos::ObjectPtr>::first);
  const auto repeats = std::ranges::unique(items_, {}, &std::pair<ObjRef, cos::ObjectPtr>::first);
  items_.erase(repeats.begin(), repeats.end());
  ordered_ = true;
}

const cos::ObjectPtr* KnownObjects::find(ObjRef ref, std::size_t& hint) const {
  std::size_t at = hint;
  if (at >= items_.size() || items_[at].first != ref) {
    const auto found = std::ranges::lower_bound(items_, ref, {}, &std::pair<ObjRef, cos::ObjectPtr>::first);
    if (found == items_.end() || found->first != ref) return nullptr;
    at = static_cast<std::size_t>(found - items_.begin());
  }
  hint = at + 1;
  return &items_[at].second;
}

void KnownObjects::forget(const std::vector<std::uint32_t>& numbers) {
  if (numbers.empty()) return;
  std::erase_if(items_, [&](const auto& item) { return std::ranges::binary_search(numbers, item.first.num); });
}

Form read_form(const cos::Document& document) {
  const std::shared_ptr<const FormPages> layout = form_pages(document);
  return read_form(document, *layout);
}

namespace {

// The read of the whole form, noting who read what in `record` when given.
Form read_whole_form(const cos::Document& document, const FormPages& layout, FormReads* record,
                     const KnownObjects* known) {
  Reader reader(document);
  reader.record = record;
  reader.known = known;
  if (record) *record = FormReads{};
  // What the read looks at beside the field trees (the form dictionary, its
  // /Fields, the catalog that sets the tab direction) shapes the form.
  std::optional<cos::ReadRecorder> top;
  if (record) top.emplace();
  // The form dictionary where it is: a copy would copy /Fields too.
  const appearance::detail::FormDictionary form_dict = appearance::detail::acroform_dict(document);
  const cos::Dictionary* form = form_dict.dict;
  reader.layout = &layout;
  reader.list_page_annots();
  // Most forms have about as many field nodes as field widgets.
  const std::size_t widgets = field_widget_count(layout);
  reader.visited.reserve(widgets);
  reader.claimed.reserve(widgets);
  reader.fields.reserve(widgets);
  reader.positions.reserve(widgets);

  auto root = std::make_shared<Inherited>();
  if (form) {
    root->da = da_value(document, *form);
    root->quadding = q_value(document, *form);
  }
  const std::vector<ObjRef> roots = listed_roots(document, form);
  reader.root = std::move(root);
  std::vector<std::uint32_t> first_numbers;
  if (top) {
    first_numbers = top->numbers();
    record->shape.insert(record->shape.end(), first_numbers.begin(), first_numbers.end());
    top.reset();
  }

  for (const ObjRef ref : roots) reader.walk(ref);
  const std::size_t listed = reader.fields.size();
  reader.repair();

  if (record) {
    // The tab order reads mostly what the start read (the catalog): those
    // numbers were passed on already, and noting them again after the
    // field trees' would leave the caller's recorder a long list to sort.
    std::vector<std::uint32_t> numbers;
    {
      cos::ReadRecorder numbering(cos::ReadRecorder::Nesting::kKeep);
      tab_order::number_widgets(document, reader.fields, *reader.layout, reader.positions);
      numbers = numbering.numbers();
    }
    for (const std::uint32_t number : numbers) {
      if (!std::ranges::binary_search(first_numbers, number)) cos::ReadRecorder::note(number);
    }
    record->shape.insert(record->shape.end(), numbers.begin(), numbers.end());
    reader.finish_record();
  } else {
    tab_order::number_widgets(document, reader.fields, *reader.layout, reader.positions);
  }

  Form result;
  result.omitted = reader.fields.size() - listed;
  result.fields = std::move(reader.fields);
  return result;
}

}  // namespace

Form read_form(const cos::Document& document, const FormPages& layout) {
  return read_whole_form(document, layout, nullptr, nullptr);
}

std::uint64_t omitted_fields(const cos::Document& document, const FormPages& layout, KnownObjects* entered,
                             const KnownObjects* known) {
  Reader reader(document);
  reader.layout = &layout;
  reader.count_only = true;
  reader.entered = entered;
  reader.known = known;
  reader.root = std::make_shared<Inherited>();
  const std::size_t widgets = field_widget_count(layout);
  reader.visited.reserve(widgets);
  reader.claimed.reserve(widgets);
  if (entered) entered->reserve(std::min(widgets, kMaxKnownObjects));
  const appearance::detail::FormDictionary form_dict = appearance::detail::acroform_dict(document);
  for (const ObjRef ref : listed_roots(document, form_dict.dict)) reader.walk(ref);
  const std::size_t listed = reader.counted;
  reader.repair();
  if (entered) entered->finish();
  return reader.counted - listed;
}

bool fields_list_every_widget(const cos::Document& document, const FormPages& layout) {
  const appearance::detail::FormDictionary form_dict = appearance::detail::acroform_dict(document);
  std::vector<ObjRef> roots = listed_roots(document, form_dict.dict);
  // A form made in page order lists its fields in the order of its widgets.
  if (!std::ranges::is_sorted(roots)) std::ranges::sort(roots);
  std::size_t next = 0;
  for (const auto& [index, entry] : layout.annotated) {
    for (const PageAnnot& annot : entry->items) {
      if (!annot.field_widget) continue;
      if (next < roots.size() && roots[next] == annot.ref) {
        ++next;
        continue;
      }
      const auto found = std::ranges::lower_bound(roots, annot.ref);
      if (found == roots.end() || *found != annot.ref) return false;
      next = static_cast<std::size_t>(found - roots.begin()) + 1;
    }
  }
  return true;
}

Form read_form(const cos::Document& document, const FormPages& layout, FormReads& reads,
               const KnownObjects* known) {
  return read_whole_form(document, layout, &reads, known);
}

namespace {

// refreshed_field with the page listing the read takes page numbers from
// (push buttons that go to a page), when there is one.
std::optional<Field> read_field_again(const cos::Document& document, const Field& before, const FormPages* layout) {
  Reader reader(document);
  reader.layout = layout;
  // The ancestors, nearest first, climbed through /Parent as far as a read
  // would climb.
  std::vector<ObjRef> chain{before.object};
  RefSet seen{before.object};
  while (chain.size() < kMaxParentChain) {
    const cos::Dictionary* dict = dict_of(object_at(document, chain.back()));
    const std::optional<cos::ObjectId> parent = dict ? dict->get_reference("Parent") : std::nullopt;
    if (!parent || !seen.insert(ObjRef::of(*parent)).second) break;
    chain.push_back(ObjRef::of(*parent));
  }

  auto attrs = std::make_shared<Inherited>();
  if (const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root")) {
    const cos::ObjectPtr catalog_holder = document.get_object(root->number, root->generation);
    cos::ObjectPtr form_holder;
    if (const cos::Dictionary* catalog = dict_of(catalog_holder)) {
      if (const cos::Dictionary* form = dict_of(follow_key(document, *catalog, "AcroForm", form_holder))) {
        attrs->da = da_value(document, *form);
        attrs->quadding = q_value(document, *form);
      }
    }
  }
  cos::ObjectPtr node_holder;
  for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
    node_holder = object_at(document, *node);
    const cos::Dictionary* dict = dict_of(node_holder);
    if (!dict) return std::nullopt;
    apply_node(document, node_holder, NodeEntries(*dict), *attrs);
  }
  const cos::Dictionary* node = dict_of(node_holder);
  if (!node) return std::nullopt;
  const NodeEntries entries(*node);
  bool adopted = false;
  const std::vector<ObjRef> kids = reader.kids_of(before.object, entries, adopted);
  if (std::ranges::any_of(kids, [&](ObjRef kid) { return has_partial_name(document, kid); })) {
    return std::nullopt;
  }
  if (adopted && !attrs->field_type) adopt_field_type(document, kids, *attrs);
  const std::optional<FieldKind> kind =
      attrs->field_type ? kind_of(*attrs->field_type, attrs->flags.value_or(0)) : std::nullopt;
  if (!kind) return std::nullopt;
  reader.read_terminal(before.object, *node, entries, std::move(*attrs), *kind, kids);
  if (reader.fields.empty()) return std::nullopt;
  Field field = std::move(reader.fields.front());
  for (Widget& widget : field.widgets) {
    const auto old = std::ranges::find(before.widgets, widget.object, &Widget::object);
    if (old == before.widgets.end()) continue;
    widget.page = old->page;
    widget.tab_index = old->tab_index;
  }
  return field;
}

// Whether a field read again stands where it stood: the same name, and the
// same widgets in the same order with the same boxes, which is all the tab
// order and the pages of the widgets were taken from.
bool stands_as_before(const Field& before, const Field& now) {
  if (now.name != before.name || now.widgets.size() != before.widgets.size()) return false;
  for (std::size_t i = 0; i < now.widgets.size(); ++i) {
    if (now.widgets[i].object != before.widgets[i].object || now.widgets[i].rect != before.widgets[i].rect)
      return false;
  }
  return true;
}

}  // namespace

std::optional<Field> refreshed_field(const cos::Document& document, const Field& before) {
  return read_field_again(document, before, nullptr);
}

bool refresh_form(const cos::Document& document, const FormPages& layout, Form& form, FormReads& reads,
                  std::span<const std::uint32_t> changed, std::vector<std::size_t>* refreshed) {
  using Entry = std::pair<std::uint32_t, std::uint32_t>;
  std::vector<std::uint32_t> positions;
  for (const std::uint32_t number : changed) {
    if (std::ranges::binary_search(reads.shape, number)) return false;
    auto at = std::ranges::lower_bound(reads.fields, Entry{number, 0});
    if (at == reads.fields.end() || at->first != number) return false;
    for (; at != reads.fields.end() && at->first == number; ++at) positions.push_back(at->second);
  }
  std::ranges::sort(positions);
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  std::vector<Entry> fresh;
  for (const std::uint32_t position : positions) {
    if (position >= form.fields.size()) return false;
    std::optional<Field> now;
    std::vector<std::uint32_t> numbers;
    {
      cos::ReadRecorder recorder;
      now = read_field_again(document, form.fields[position], &layout);
      numbers = recorder.numbers();
    }
    if (!now || !stands_as_before(form.fields[position], *now)) return false;
    form.fields[position] = std::move(*now);
    for (const std::uint32_t number : numbers) fresh.emplace_back(number, position);
  }
  // The fields read again answer for what they read now.
  std::erase_if(reads.fields, [&](const Entry& entry) { return std::ranges::binary_search(positions, entry.second); });
  const auto middle = static_cast<std::ptrdiff_t>(reads.fields.size());
  std::ranges::sort(fresh);
  reads.fields.insert(reads.fields.end(), fresh.begin(), fresh.end());
  std::inplace_merge(reads.fields.begin(), reads.fields.begin() + middle, reads.fields.end());
  if (refreshed) refreshed->assign(positions.begin(), positions.end());
  return true;
}

bool has_acroform(const cos::Document& document) {
  return appearance::detail::acroform_dict(document).dict != nullptr;
}

std::optional<cos::Dictionary> acroform(const cos::Document& document) {
  const appearance::detail::FormDictionary form = appearance::detail::acroform_dict(document);
  if (!form.dict) return std::nullopt;
  return *form.dict;
}

std::vector<ObjRef> page_refs(const cos::Document& document) { return form_pages(document)->pages(); }

std::optional<ObjRef> field_root(const cos::Document& document, ObjRef widget, const RefSet& visited) {
  return climb_to_root(document, widget, visited);
}

std::optional<std::string> action_script_text(const cos::Document& document, const cos::Object& action,
                                              cos::StreamBudget& allowance) {
  cos::ObjectPtr holder;
  const cos::Dictionary* dict = dict_of(follow(document, &action, holder));
  if (!dict) return std::nullopt;
  cos::ObjectPtr js_holder;
  const cos::Object* js = follow_key(document, *dict, "JS", js_holder);
  if (!js) return std::nullopt;
  if (const cos::StringValue* s = js->as_string()) return cos::decode_text_string(s->bytes);
  if (const cos::Stream* stream = js->as_stream()) {
    auto bytes = cos::stream_bytes(allowance, *stream, cos::kNoCap, &cos::Stream::decode_budgeted);
    if (!bytes) return std::nullopt;
    // A script stream is text as a string is: UTF-16BE after FE FF, UTF-8
    // after its mark or when valid, else PDFDocEncoding.
    return cos::decode_text_string(cos::as_chars(*bytes));
  }
  return std::nullopt;
}

std::vector<std::string> read_value_texts(const cos::Document& document, const cos::Object* value,
                                          cos::StreamBudget& allowance) {
  std::vector<std::string> texts;
  cos::ObjectPtr holder;
  const cos::Object* resolved = follow(document, value, holder);
  if (!resolved) return texts;
  if (const cos::Array* items = resolved->as_array()) {
    for (const cos::Object& raw : *items) {
      cos::ObjectPtr item_holder;
      if (auto text = detail::text_of(follow(document, &raw, item_holder))) texts.push_back(std::move(*text));
    }
    return texts;
  }
  if (auto text = detail::text_of(resolved)) {
    if (!text->empty() && *text != "Off") texts.push_back(std::move(*text));
    return texts;
  }
  if (const cos::Stream* stream = resolved->as_stream()) {
    auto bytes = cos::stream_bytes(allowance, *stream, cos::kNoCap, &cos::Stream::decode_budgeted);
    if (bytes) texts.push_back(cos::decode_text_string(std::string(cos::as_chars(*bytes))));
  }
  return texts;
}

std::optional<FieldTrigger> trigger_from_name(std::string_view name) {
  constexpr std::pair<std::string_view, FieldTrigger> kNames[] = {
      {"mouse_up", FieldTrigger::MouseUp},       {"mouse_down", FieldTrigger::MouseDown},
      {"mouse_enter", FieldTrigger::MouseEnter}, {"mouse_exit", FieldTrigger::MouseExit},
      {"on_focus", FieldTrigger::OnFocus},       {"on_blur", FieldTrigger::OnBlur},
  };
  for (const auto& [text, trigger] : kNames) {
    if (text == name) return trigger;
  }
  return std::nullopt;
}

std::string_view trigger_aa_key(FieldTrigger trigger) {
  switch (trigger) {
    case FieldTrigger::MouseUp:
      return "U";
    case FieldTrigger::MouseDown:
      return "D";
    case FieldTrigger::MouseEnter:
      return "E";
    case FieldTrigger::MouseExit:
      return "X";
    case FieldTrigger::OnFocus:
      return "Fo";
    case FieldTrigger::OnBlur:
      return "Bl";
  }
  return "U";
}

namespace af {

ReadScripts field_scripts(const cos::Document& document, const cos::Dictionary& node,
                          std::span<const ObjRef> widgets, cos::StreamBudget& allowance) {
  return scripts_of(document, node.get("AA"), widgets, allowance).value_or(ReadScripts{});
}

}  // namespace af

namespace {

std::optional<af::ReadScripts> scripts_of(const cos::Document& document, const cos::Object* node_aa,
                                          std::span<const ObjRef> widgets, cos::StreamBudget& allowance) {
  cos::ObjectPtr aa_holder;
  const cos::Dictionary* triggers = dict_of(follow(document, node_aa, aa_holder));
  cos::ObjectPtr widget_holder;
  if (!triggers && widgets.size() == 1) {
    widget_holder = object_at(document, widgets.front());
    if (const cos::Dictionary* widget = dict_of(widget_holder)) {
      triggers = dict_of(follow_key(document, *widget, "AA", aa_holder));
    }
  }
  if (!triggers) return std::nullopt;
  const auto text = [&](std::string_view key) -> std::optional<std::string> {
    const cos::Object* entry = triggers->get(key);
    if (!entry) return std::nullopt;
    return action_script_text(document, *entry, allowance);
  };
  detail::TriggerTexts texts;
  texts.format = text("F");
  texts.keystroke = text("K");
  texts.validate = text("V");
  texts.calculate = text("C");
  return detail::recognise_scripts(texts);
}

}  // namespace
}  // namespace vexa::forms

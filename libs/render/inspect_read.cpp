// Reading helpers shared by the readers of the structure report.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "cos/utf8.hpp"
#include "pages/geometry.hpp"
#include "render/inspect_internal.hpp"

namespace vexa::render::inspect::detail {

namespace {

std::string tree_depth_warning(std::string_view what) {
  return fmt::format("the {} tree is nested deeper than {} levels; deeper entries are not read", what,
                     kMaxNameTreeDepth);
}
std::string tree_size_warning(std::string_view what) {
  return fmt::format("the {} tree has more than {} entries; the rest are not read", what,
                     kMaxNameTreeEntries);
}
std::string text_cut_warning() {
  return fmt::format("long texts were cut short to keep the report within {} bytes per text and {} in all",
                     kMaxTextBytes, kMaxReportTextBytes);
}

}  // namespace

// A stream counts as a dictionary through its own dict. The pointer leads into the held value and
// is good only while that value lives.
const cos::Dictionary* Held::dict() const {
  if (value == nullptr) return nullptr;
  if (const auto* d = value->as_dictionary()) return d;
  if (const auto* s = value->as_stream()) return &s->dict;
  return nullptr;
}

// A reference is resolved and kept alive by owner, and its id is recorded even if nothing is
// found. A direct value is only borrowed: owner stays empty, and the caller must keep the
// containing object alive.
Held hold(const cos::Document& document, const cos::Object* value) {
  Held held;
  if (value == nullptr) return held;
  if (auto id = value->as_reference()) {
    held.owner = document.resolve(*value);
    held.value = held.owner.get();
    held.id = id;
  } else {
    held.value = value;
  }
  return held;
}

// For a reference, the object is read into the caller's storage with the wanted keys passed along.
// The result then points at storage and has no owner, so storage must outlive it. A direct value
// goes through hold() and leaves storage untouched.
Held hold_entries(const cos::Document& document, const cos::Object* value,
                  std::span<const std::string_view> keys, cos::Object& storage) {
  const std::optional<cos::ObjectId> id = value != nullptr ? value->as_reference() : std::nullopt;
  if (!id) return hold(document, value);
  storage = document.read_object_once(id->number, id->generation, keys);
  // An object that is itself a reference is followed as hold() follows it.
  if (storage.as_reference()) return hold(document, value);
  Held held;
  held.value = &storage;
  held.id = id;
  return held;
}

Held hold_entries(const cos::Document& document, const cos::Object* value,
                  std::span<const std::string_view> keys) {
  cos::Object storage;
  Held held = hold_entries(document, value, keys, storage);
  // The local storage ends with this call, so an object read into it moves to shared ownership and
  // value is pointed at its new place. Results that came from hold() already point elsewhere and
  // pass unchanged.
  if (held.value == &storage) {
    held.owner = std::make_shared<const cos::Object>(std::move(storage));
    held.value = held.owner.get();
  }
  return held;
}

Held hold(const cos::Document& document, const cos::Dictionary* dict, std::string_view key) {
  return dict != nullptr ? hold(document, dict->get(key)) : Held{};
}

// A direct value lies inside the parent's object, so it takes over the parent's owner and stays
// valid after the parent Held is gone. Use this instead of hold() when the result outlives the
// parent.
Held child(const cos::Document& document, const Held& parent, std::string_view key) {
  Held held = hold(document, parent.dict(), key);
  if (!held.id && held.value != nullptr) held.owner = parent.owner;
  return held;
}

// The generation fills the low 16 bits and the number the bits above, so object 5 of generation 1
// gives 5 * 65536 + 1 = 327681. Keys stay distinct as long as the generation fits in 16 bits.
std::uint64_t id_key(cos::ObjectId id) { return (std::uint64_t{id.number} << 16) | id.generation; }

void Warnings::add(std::string text) {
  // The text is copied into seen_ before it is moved out, so a repeated warning is dropped and the
  // list keeps the order of first occurrence.
  if (seen_.insert(text).second) out_.push_back(std::move(text));
}

// Returns how many leading bytes may be kept and takes them off the budget. With 10 bytes
// remaining and a per-text limit above that, a text of 25 bytes is cut to at most 10. The cut goes
// through utf8_cut so that it does not split a character.
std::size_t TextBudget::charge(std::string_view text) {
  const std::size_t limit = std::min(kMaxTextBytes, remaining_);
  std::size_t kept = text.size();
  if (kept > limit) {
    kept = cos::utf8_cut(text, limit);
    warnings_.add(text_cut_warning());
  }
  remaining_ -= kept;
  return kept;
}

std::string TextBudget::take(std::string text) {
  // The charge is worked out from the full text before resize() shortens it; it never exceeds the
  // text's size, so nothing is padded.
  text.resize(charge(text));
  return text;
}

std::string name_text(std::string_view bytes) {
  return cos::is_valid_utf8(bytes) ? std::string(bytes) : cos::utf8_lossy(bytes);
}

std::optional<std::string> text_value(const cos::Object* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* s = value->as_string()) return cos::decode_text_string(s->bytes);
  if (auto n = value->as_name()) return name_text(*n);
  return std::nullopt;
}

std::optional<float> finite_float(const cos::Object* value) {
  if (value == nullptr) return std::nullopt;
  auto number = value->as_number();
  if (!number) return std::nullopt;
  const auto narrowed = static_cast<float>(*number);
  // Tested after narrowing, because a finite double such as 1e300 becomes infinite as a float.
  if (!std::isfinite(narrowed)) return std::nullopt;
  return narrowed;
}

std::array<float, 4> rect_of(const cos::Document& document, const cos::Object* value) {
  auto rect = pages::read_rect(document, value);
  // A missing or unreadable rectangle becomes four zeros, not an error.
  if (!rect) return {};
  std::array<float, 4> out = {static_cast<float>(rect->x0), static_cast<float>(rect->y0),
                              static_cast<float>(rect->x1), static_cast<float>(rect->y1)};
  // Narrowing may overflow a huge coordinate to infinity: keep the box usable.
  for (float& v : out) {
    if (!std::isfinite(v))
      v = v > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
  }
  return out;
}

std::string number_text(double value) {
  // Whole numbers are written without a fraction or exponent: 3.0 gives "3", while 2.5 stays
  // "2.5". The 1e15 bound keeps the cast well within 64 bits.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    return fmt::format("{}", static_cast<std::int64_t>(value));
  }
  return fmt::format("{}", value);
}

// Walks the tree depth first with an explicit stack, so deep nesting does not use up the call
// stack. The returned pairs are plain pointers into the objects kept in leaves.held, so they may
// be used only while those owners live.
TreeLeaves read_tree(const cos::Document& document, const cos::Object* root, std::string_view leaf_key,
                     std::string_view what, Warnings& warnings) {
  TreeLeaves leaves;
  struct Pending {
    const cos::Object* node;
    std::size_t depth;
  };
  std::vector<Pending> stack;
  std::unordered_set<std::uint64_t> visited;
  auto push = [&](const cos::Object* value, std::size_t depth) {
    Held node = hold(document, value);
    if (!node.dict()) return;
    // The first visit marks the node, so a loop in /Kids or a node with two parents is read once.
    // Nodes without an id are bounded by the depth limit instead.
    if (node.id && !visited.insert(id_key(*node.id)).second) return;
    if (depth > kMaxNameTreeDepth) {
      warnings.add(tree_depth_warning(what));
      return;
    }
    if (node.owner) leaves.held.push_back(node.owner);
    stack.push_back({node.value, depth});
  };
  push(root, 0);
  while (!stack.empty()) {
    const Pending current = stack.back();
    stack.pop_back();
    // push() lets in only values that have a dictionary, so whatever is not a dictionary here is a
    // stream and as_stream() is not null.
    const cos::Dictionary* dict = current.node->as_dictionary();
    if (dict == nullptr) dict = &current.node->as_stream()->dict;
    Held leaf = hold(document, dict, leaf_key);
    if (leaf.owner) leaves.held.push_back(leaf.owner);
    if (const cos::Array* pairs = leaf ? leaf->as_array() : nullptr) {
      // Keys and values alternate. A last key without a value is ignored: five elements give the
      // pairs (0, 1) and (2, 3).
      for (std::size_t i = 0; i + 1 < pairs->size(); i += 2) {
        // The limit counts pairs over the whole tree and ends the walk, keeping what was read so
        // far.
        if (leaves.pairs.size() >= kMaxNameTreeEntries) {
          warnings.add(tree_size_warning(what));
          return leaves;
        }
        leaves.pairs.emplace_back(&(*pairs)[i], &(*pairs)[i + 1]);
      }
    }
    Held kids = hold(document, dict, "Kids");
    // A /Kids array that several nodes share is read once, so that a small
    // file cannot make the walk read one long array for every node.
    if (kids.id && !visited.insert(id_key(*kids.id)).second) continue;
    if (kids.owner) leaves.held.push_back(kids.owner);
    if (const cos::Array* list = kids ? kids->as_array() : nullptr) {
      // Pushed in reverse so that the kids are read in their order.
      for (auto it = list->rbegin(); it != list->rend(); ++it) push(&*it, current.depth + 1);
    }
  }
  return leaves;
}

Context::Context(const cos::Document& document, std::span<const pages::PageEntry> page_list,
                 std::vector<std::string>& warning_list, std::size_t text_bytes)
    : doc(document), pages(page_list), warnings(warning_list), texts(warnings, text_bytes) {
  catalog = hold(doc, doc.trailer.get("Root"));
}

std::optional<std::uint64_t> Context::page_of(cos::ObjectId id) const {
  // The index is built on the first lookup, so a report without page references does not pay for
  // it. emplace keeps the first position if a page object is listed twice.
  if (!page_index_built_) {
    page_index_built_ = true;
    page_index_.reserve(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) page_index_.emplace(id_key(pages[i].id), i);
  }
  auto it = page_index_.find(id_key(id));
  if (it == page_index_.end()) return std::nullopt;
  return it->second;
}

// A reference must belong to a listed page, while a non-negative integer is taken as a zero-based
// page index as it stands. Other values give no page.
std::optional<std::uint64_t> Context::destination_page(const cos::Object& first) const {
  if (auto id = first.as_reference()) return page_of(*id);
  if (auto n = first.as_integer(); n && *n >= 0) return static_cast<std::uint64_t>(*n);
  return std::nullopt;
}

std::optional<std::string> Context::text(const cos::Dictionary* dict, std::string_view key) {
  Held value = hold(doc, dict, key);
  return text(value.value);
}

// Counts a text against the budget without handing it back, for callers that need only its kept
// length. A value that is neither a string nor a name charges nothing.
std::optional<std::size_t> Context::charge(const cos::Object* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* s = value->as_string()) {
    // Bytes that decode as themselves (the common plain ASCII) are charged
    // as they are, without a decoded copy.
    const bool as_is = std::all_of(s->bytes.begin(), s->bytes.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      // Bytes 0x20 to 0x7E mean the same in the PDF text encoding and in UTF-8. UTF-16 text opens
      // with a byte-order mark outside this range, so it goes through the decoder.
      return u >= 0x20 && u < 0x7F;
    });
    return as_is ? texts.charge(s->bytes) : texts.charge(cos::decode_text_string(s->bytes));
  }
  if (auto n = value->as_name())
    return cos::is_valid_utf8(*n) ? texts.charge(*n) : texts.charge(name_text(*n));
  return std::nullopt;
}

std::optional<std::size_t> Context::charge(const cos::Dictionary* dict, std::string_view key) {
  Held value = hold(doc, dict, key);
  return charge(value.value);
}

std::optional<std::uint64_t> AnnotationPages::find(cos::ObjectId id) const {
  if (!indexed_) {
    indexed_ = true;
    index_.reserve(pages_.size());
    // An object is listed once, so no key comes twice.
    index_.insert(pages_.begin(), pages_.end());
  }
  auto it = index_.find(id_key(id));
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

void Context::read_named_destinations() {
  // Set before reading, so that a document without named destinations is searched once and not
  // again for each lookup.
  named_read_ = true;
  dests_dict_ = hold(doc, catalog.dict(), "Dests");
  Held names = hold(doc, catalog.dict(), "Names");
  Held tree = hold(doc, names.dict(), "Dests");
  if (tree.owner) named_tree_.held.push_back(tree.owner);
  // /Dests may be written directly inside /Names, and then the tree has no owner of its own;
  // keeping the owner of /Names covers that case.
  if (names.owner) named_tree_.held.push_back(names.owner);
  TreeLeaves leaves = read_tree(doc, tree.value, "Names", "named destinations", warnings);
  // named_ stores bare pointers into these objects, so their owners must move into the context
  // before leaves goes away.
  for (auto& owner : leaves.held) named_tree_.held.push_back(std::move(owner));
  for (const auto& [key, value] : leaves.pairs) {
    // Keys that are not strings are skipped, and emplace keeps the first value when a name occurs
    // twice.
    if (const auto* s = key->as_string()) named_.emplace(s->bytes, value);
  }
}

DestinationView view_of(const cos::Document& document, const cos::Array& destination) {
  if (destination.size() < 2) return {};
  Held fit = hold(document, &destination[1]);
  auto name = fit ? fit->as_name() : std::nullopt;
  if (!name) return {};
  std::array<std::optional<double>, 4> numbers;
  // The numbers start at element 2, after the page and the fit name. For [page /XYZ 72 null 2] the
  // slots become 72, empty, 2, empty, so an omitted number keeps its place.
  for (std::size_t i = 0; i < numbers.size() && i + 2 < destination.size(); ++i) {
    Held number = hold(document, &destination[i + 2]);
    if (number) numbers[i] = number->as_number();
  }
  return destination_view(*name, numbers);
}

std::optional<LinkPage> Context::resolve_destination(const cos::Object* destination) {
  const Held given = hold(doc, destination);
  if (!given) return std::nullopt;
  // `entry` is the named destination's value (an array, or a dictionary
  // whose /D is one); `array` may point into it, so both live to the end.
  Held entry;
  Held array_value = given;
  if (!given->as_array()) {
    const bool by_name = given->as_name().has_value();
    const cos::StringValue* string = given->as_string();
    if (!by_name && string == nullptr) return std::nullopt;
    const std::string_view key = by_name ? *given->as_name() : std::string_view(string->bytes);
    // Read on demand: destinations given as arrays never need the name tree.
    if (!named_read_) read_named_destinations();
    auto in_tree = [&]() -> const cos::Object* {
      auto it = named_.find(key);
      return it != named_.end() ? it->second : nullptr;
    };
    auto in_dict = [&]() -> const cos::Object* {
      const cos::Dictionary* d = dests_dict_.dict();
      return d != nullptr ? d->get(key) : nullptr;
    };
    // A name is looked up in /Dests first, a string in the name tree first.
    const cos::Object* found = by_name ? in_dict() : in_tree();
    // The other place is tried when the first has no entry, so a name is found wherever the
    // document stores it.
    if (found == nullptr) found = by_name ? in_tree() : in_dict();
    entry = hold(doc, found);
    array_value = entry.dict() != nullptr ? hold(doc, entry.dict(), "D") : entry;
  }
  const cos::Array* array = array_value ? array_value->as_array() : nullptr;
  if (array == nullptr || array->empty()) return std::nullopt;
  // Without a page the whole destination is dropped, even if its view could be read.
  auto page = destination_page((*array)[0]);
  if (!page) return std::nullopt;
  return LinkPage{*page, view_of(doc, *array)};
}

}  // namespace vexa::render::inspect::detail

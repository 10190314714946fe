// Pruning the XObject dictionaries of a document made from some pages of
// another: names that no content of the new document invokes are removed,
// so that it no longer refers to images and forms that none of its pages
// draws.
//
// The walk is conservative. Whatever it cannot account for (content that
// cannot be decoded, Type 3 fonts, forms nested too deep, a reachability
// walk that grows too large) keeps the XObject dictionaries it may use
// whole, or stops all pruning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "organize/error.hpp"

namespace vexa::organize {

// Where a dictionary lives: level 0, the object `id` is the dictionary;
// level 1, the direct value of an entry of that object's dictionary;
// level 2, two entries down.
struct DictLocation {
  std::uint8_t level = 0;
  cos::ObjectId id;
  friend bool operator==(const DictLocation&, const DictLocation&) = default;
};

struct DictLocationHash {
  std::size_t operator()(const DictLocation& location) const noexcept {
    return cos::ObjectIdHash{}(location.id) * 3 + location.level;
  }
};

// A form (by id) walked with the resources at a location.
struct FormVisit {
  cos::ObjectId form;
  DictLocation resources;
  friend bool operator==(const FormVisit&, const FormVisit&) = default;
};

struct FormVisitHash {
  std::size_t operator()(const FormVisit& visit) const noexcept {
    return cos::ObjectIdHash{}(visit.form) * 31 + DictLocationHash{}(visit.resources);
  }
};

// Steps one extraction's reachability walks may take together.
inline constexpr std::uint64_t kReachabilityBudget = 10'000;
// Most fonts a resources dictionary may hold for its Type 3 fonts to be
// accounted for.
inline constexpr std::size_t kMaxFontEntries = 10'000;
// Content at this nesting depth (the page is 0) or deeper is not parsed.
inline constexpr std::size_t kMaxFormDepth = 9;
// Largest decoded form, pattern or appearance stream.
inline constexpr std::uint64_t kMaxFormBytes = std::uint64_t{1} << 30;

using LocationSet = std::unordered_set<DictLocation, DictLocationHash>;

// The state of one pruning walk over a new document.
struct XObjectUsage {
  explicit XObjectUsage(const cos::Document& document) : document(document) {}

  const cos::Document& document;
  // XObject dictionary location -> the names content invoked from it.
  std::unordered_map<DictLocation, std::set<std::string>, DictLocationHash> used;
  // XObject dictionaries never pruned.
  LocationSet keep_whole;
  // Set when a walk gave up: nothing at all is pruned.
  bool exhausted = false;
  // Values the reachability walks may still visit.
  std::uint64_t budget = kReachabilityBudget;
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> visited_objects;
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> visited_type3_fonts;
  std::unordered_set<FormVisit, FormVisitHash> visited_forms;
};

// Removes from the document's XObject dictionaries every name that no page
// content, form, annotation appearance, tiling pattern or soft mask invokes.
std::expected<void, Error> prune_xobject_dictionaries(cos::Document& document);

// Records the names the content invokes with Do from the resources at
// `location`, and walks the forms, patterns and soft masks it may draw.
void walk_content_xobjects(XObjectUsage& state, cos::BytesView bytes, const cos::Dictionary& resources,
                           DictLocation location, std::size_t depth);

// Keeps whole everything the resources' Type 3 fonts may use.
void mark_type3_resources(XObjectUsage& state, const cos::Dictionary& resources, DictLocation location);

// Keeps the resources' XObject dictionary, when they have one, whole.
void keep_xobjects_whole(XObjectUsage& state, const cos::Dictionary& resources, DictLocation location);

// A copy of the resources' XObject dictionary and its location; none when
// the entry is absent or is not (or does not lead to) a dictionary.
std::optional<std::pair<cos::Dictionary, DictLocation>> xobject_dictionary(const cos::Document& document,
                                                                           const cos::Dictionary& resources,
                                                                           DictLocation location);

// Keeps whole every XObject dictionary in, or up to two entries below, any
// object reachable from the value, within the state's budget; sets
// exhausted when the budget runs out.
void mark_reachable(XObjectUsage& state, const cos::Object& value);

// Visits one value and the direct values inside it; references not yet
// visited go on `pending`.
void mark_reachable_step(XObjectUsage& state, const cos::Object& value, std::vector<cos::ObjectId>& pending);

}  // namespace vexa::organize

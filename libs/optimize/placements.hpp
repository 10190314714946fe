// Where the pages draw their images: per image XObject the lowest effective
// resolution over its placements, the XObjects whose uses or colours are
// uncertain, every reference the walk followed to reach an XObject, and the
// page-tree nodes it visited.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::optimize {

// [a b c d e f] as in PDF.
using Matrix = std::array<double, 6>;

enum class ReferenceKind : std::uint8_t {
  XObjectEntry,    // /XObject of a resources dictionary: target the XObject dictionary, holder the resources'
                   // holder
  ResourcesEntry,  // /Resources of a page-tree node or form: target the resources, holder that node or form
  Named,           // an entry of an XObject dictionary (`name` its key)
};

struct XObjectReference {
  std::uint32_t target = 0;
  std::uint32_t holder = 0;
  ReferenceKind kind = ReferenceKind::XObjectEntry;
  std::string name;  // the key bytes for Named, empty otherwise
  friend bool operator==(const XObjectReference&, const XObjectReference&) = default;
};

struct XObjectReferenceHash {
  std::size_t operator()(const XObjectReference& r) const noexcept;
};

struct ImagePlacements {
  // Image XObject → the lowest effective resolution over its placements;
  // +infinity when it is drawn but its resolution is unknown.
  std::unordered_map<cos::ObjectId, double, cos::ObjectIdHash> effective_ppi;
  // XObjects named where a default grey or RGB colour space is in effect,
  // images drawn under one, and every image of effective_ppi when the walk
  // was incomplete.
  std::unordered_set<std::uint32_t> uncertain;
  std::unordered_set<XObjectReference, XObjectReferenceHash> references;
  // Page-tree nodes (pages and their ancestors) the walk up the tree reached.
  std::unordered_set<std::uint32_t> visited_nodes;
};

// The images the pages draw, pages taken in list order. Never fails; pages
// that cannot be read contribute nothing.
ImagePlacements page_resources(const cos::Document& document, std::span<const cos::ObjectId> pages);

// A page's decoded content (its /Contents streams joined), drawing on
// `allowance`; none when any stream cannot be decoded.
std::optional<cos::Bytes> page_content_bytes(const cos::Document& document, const cos::Object& contents,
                                             cos::StreamBudget& allowance);

// The resources a page uses, its own or inherited from the nearest ancestor
// that has them, with the id of the object holding them; none when no node
// of the chain has resources.
struct HeldResources {
  cos::Dictionary resources;
  cos::ObjectId holder{};
};
std::optional<HeldResources> inherited_resources(const cos::Document& document, cos::ObjectId page);

}  // namespace vexa::optimize

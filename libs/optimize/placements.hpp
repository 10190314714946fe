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
#include <vector>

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

// ---- The walk behind page_resources, for its tests ----

// Forms nested deeper than this are not followed (the walk is incomplete).
inline constexpr std::size_t kMaxFormDepth = 12;
// Entries of a form beyond its first, across one call, before the walk
// gives up as incomplete.
inline constexpr std::uint64_t kMaxRepeatEntries = 100'000;
// What one page's content and forms may decode: bytes, and form streams.
inline constexpr std::uint64_t kPageDecodeBytes = 268'435'456;
inline constexpr std::uint64_t kPageFormStreams = 50'000;
// The largest /UserUnit taken as it is.
inline constexpr double kMaxUserUnit = 75'000;

// The working state of one page_resources call.
struct PlacementScan {
  explicit PlacementScan(const cos::Document& document) : document(document) {}

  // A form scanned under one linear transformation and default-colour flag.
  struct ScannedForm {
    std::array<std::uint64_t, 4> linear{};  // bit patterns of a, b, c, d
    cos::ObjectId form{};
    bool default_color = false;
    friend bool operator==(const ScannedForm&, const ScannedForm&) = default;
  };
  struct ScannedFormHash {
    std::size_t operator()(const ScannedForm& f) const noexcept;
  };

  const cos::Document& document;
  std::vector<cos::ObjectId> form_stack;  // innermost last
  std::unordered_set<ScannedForm, ScannedFormHash> scanned_forms;
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> entered_forms;
  cos::StreamBudget allowance;     // per page
  std::uint64_t streams_left = 0;  // form streams the page may still decode
  ImagePlacements result;
  std::uint64_t repeat_entries = 0;
  bool complete = true;

  // A fresh decode allowance for the next page.
  void reset_allowance();
};

// Registers the XObjects `resources` names (held by `holder`) and walks the
// content's q, Q, cm and Do from `matrix`; empty content registers only.
void scan_placements(PlacementScan& scan, cos::BytesView content, const cos::Dictionary& resources,
                     cos::ObjectId holder, const Matrix& matrix, bool default_color_inherited);

// Follows a Do of the form `form` (drawn with `matrix` in effect, from the
// caller's `resources` held by `holder`).
void enter_form(PlacementScan& scan, cos::ObjectId id, const cos::Stream& form,
                const cos::Dictionary& resources, cos::ObjectId holder, const Matrix& matrix,
                bool default_color);

// M applied first, then N: the composition a `cm` of M makes with N in effect.
Matrix multiply(const Matrix& m, const Matrix& n);

}  // namespace vexa::optimize

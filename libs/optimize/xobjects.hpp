// The pieces of the pass that removes XObject resource entries nothing
// draws: the kinds of position a reference is found at in the object graph,
// the walk stack, where a page's own XObject dictionary is held, and the
// names each such dictionary offers for removal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::optimize {

// Decoded stream bytes the pass reads in all before it gives up, removing
// nothing.
inline constexpr std::uint64_t kMaxScannedBytes = 2'147'483'648;
// The progress callback is asked again after this many more decoded bytes.
inline constexpr std::uint64_t kScanProgressStep = 67'108'864;

// The kind of a position in the object graph.
enum class RefKind : std::uint8_t {
  ImageUse = 0,           // /Mask, /SMask, /Thumb or /Image, or an entry of an XObject dictionary
  XObjectDictionary = 1,  // the value of an /XObject key
  OtherUse = 2,           // anything else, and every trailer entry
};

// Values still to visit, last in first out. Each value stays in the object
// it was read from (`owner` keeps that alive), so nothing is copied.
struct WalkStack {
  struct Item {
    std::shared_ptr<const void> owner;
    const cos::Object* value = nullptr;
    RefKind kind = RefKind::OtherUse;
  };
  std::vector<Item> items;

  void push(const std::shared_ptr<const void>& owner, const cos::Object& value, RefKind kind) {
    items.push_back({owner, &value, kind});
  }
};

// Pushes every entry's value of `dict` (which `owner` keeps alive) with its
// kind: all ImageUse below an XObject dictionary; otherwise ImageUse for
// /Mask, /SMask, /Thumb and /Image, XObjectDictionary for /XObject and
// OtherUse for the rest.
void push_entries(const cos::Dictionary& dict, RefKind parent, const std::shared_ptr<const void>& owner,
                  WalkStack& stack);

// Where a page's own XObject dictionary is stored.
struct XObjectHolder {
  enum class Kind : std::uint8_t {
    OwnObject = 0,    // an indirect dictionary of its own; id = that object
    InResources = 1,  // directly in an indirect resources dictionary; id = the resources
    InPage = 2,       // directly in the page's direct /Resources; id = the page
  };
  Kind kind = Kind::OwnObject;
  cos::ObjectId id{};
  friend bool operator==(const XObjectHolder&, const XObjectHolder&) = default;
};

// One page's XObject dictionary and the names of its image and form
// XObjects, in dictionary order.
struct XObjectCandidates {
  XObjectHolder holder;
  std::vector<std::string> names;
};

}  // namespace vexa::optimize

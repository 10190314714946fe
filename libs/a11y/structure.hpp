// Reading a document's tagged structure tree: the heading elements it holds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cos/document.hpp"

namespace vexa::a11y {

// Structure elements (and kid arrays) the walk visits at most.
inline constexpr std::size_t kMaxStructureNodes = 200'000;
// Deepest nesting of kids the walk follows.
inline constexpr std::size_t kMaxStructureDepth = 256;
// Longest chain of role-map entries followed from an element's type.
inline constexpr std::size_t kMaxRoleMapChain = 16;
// Nodes under one heading read to gather its marked-content references.
inline constexpr std::size_t kMaxTitleNodes = 10'000;
// Decoded content bytes read in all to find headings' marked-content text.
inline constexpr std::uint64_t kMaxContentBytes = 256ull << 20;

// One heading element of the structure tree.
struct Heading {
  // UTF-8, white space trimmed and runs of it made one space; never empty.
  std::string title;
  // 0-based index of the page the element's content is on (0 when no page
  // can be found for it).
  std::uint64_t page = 0;
  // The element's object; nothing for an element written directly inside
  // its parent.
  std::optional<cos::ObjectId> element;
  // 1 for H1 ... 6 for H6; a plain H is one deeper than the plain H
  // elements it sits in.
  std::uint8_t level = 1;
  friend bool operator==(const Heading&, const Heading&) = default;
};

// The heading elements of the document's structure tree in document order,
// possibly none (also when the document is not tagged). Types are mapped
// through the role map. The title is the element's /ActualText, else /Alt,
// else /T, else the text drawn in its marked content; headings whose title
// is empty are left out.
std::vector<Heading> structure_headings(const cos::Document& document);

}  // namespace vexa::a11y

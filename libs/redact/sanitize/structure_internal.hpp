// Internals of the marked-content comparison and the structure tree
// clean-up, shared with their tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "redact/error.hpp"
#include "redact/content/objects.hpp"
#include "redact/sanitize/structure.hpp"

namespace vexa::redact::structure {

// The marked content of one content stream: the written operations that
// stand inside at least one sequence carrying an MCID, and per MCID the
// byte ranges of its closed sequences and whether any of them paints.
struct McidSpans {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  bool paints = false;
};
struct MarkedContentMap {
  cos::Bytes bytes;
  std::unordered_map<std::int64_t, McidSpans> spans;
};

// One open marked-content sequence.
struct OpenSequence {
  std::optional<std::int64_t> mcid;
  std::size_t start = 0;
  std::uint64_t paint_count = 0;
};

// The most bytes of marked content one comparison compares.
inline constexpr std::uint64_t kCompareBudget = 268'435'456;

MarkedContentMap marked_content_map(const cos::Document& document, const cos::Dictionary& resources,
                                    cos::BytesView content);
void close_marked_content(MarkedContentMap& map, const OpenSequence& sequence, std::uint64_t paint_count);

// One way in which a structure element was reached: the nearest enclosing
// indirect element, and whether an element written in place that carries
// a description lies on the way.
struct ParentLink {
  std::optional<cos::ObjectId> parent;
  bool alt_in_place = false;
};
using ParentLinks = std::unordered_map<cos::ObjectId, std::vector<ParentLink>, cos::ObjectIdHash>;
// Records a link for `id` unless it has neither a parent nor the flag.
void push_link(ParentLinks& links, cos::ObjectId id, const ParentLink& link);

// The most distinct objects a walk of the structure tree may meet, and the
// longest /P chain followed to find an element's page.
inline constexpr std::size_t kMaxTreeObjects = 2'000'000;
inline constexpr std::size_t kMaxParentChain = 256;

using PageCache = std::unordered_map<cos::ObjectId, std::optional<cos::ObjectId>, cos::ObjectIdHash>;
// The page of an element without /Pg or an inherited page, from its /P
// chain.
Result<std::optional<cos::ObjectId>> find_page(const cos::Document& document, const cos::Dictionary& element,
                                               PageCache& cache);
// Removes the descriptions of the ancestors of the given elements; answers
// how many were changed.
Result<std::uint64_t> strip_ancestor_text(cos::Document& document, std::span<const cos::ObjectId> start,
                                          const ParentLinks& links);

}  // namespace vexa::redact::structure

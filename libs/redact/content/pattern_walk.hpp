// Pattern safety: walking the resources of pages and objects for tiling
// patterns that carry text or images, or that cannot be read completely.
// The apply runs the inspection on every marked page; `whole_tree` adds
// the resources inherited through the page tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <unordered_set>
#include <utility>

#include "cos/document.hpp"
#include "redact/error.hpp"
#include "redact/content/objects.hpp"

namespace vexa::redact {

inline constexpr std::uint64_t kWalkVisits = 16'384;
inline constexpr std::uint64_t kWalkDecodedBytes = 8'388'608;

struct IdModeHash {
  std::size_t operator()(const std::pair<cos::ObjectId, bool>& key) const {
    return cos::ObjectIdHash{}(key.first) * 2 + (key.second ? 1 : 0);
  }
};

// Which patterns a page walk inspects: every pattern the resources reach,
// or, after marks were applied, only those the rewrite could not follow to
// their paintings: the patterns of Type 3 glyphs with resources of their
// own, of soft masks and of annotation appearances. The patterns of page
// and form content are inspected where their paintings met a mark (see
// inspect_marked_patterns).
enum class PatternScope : std::uint8_t { All, Unfollowed };

// (object id, strict) pairs walked and being walked, visits and decoded
// bytes used; the scope, and whether the walk is inside content whose
// paintings the rewrite does not follow.
struct WalkState {
  std::unordered_set<std::pair<cos::ObjectId, bool>, IdModeHash> done;
  std::unordered_set<std::pair<cos::ObjectId, bool>, IdModeHash> active;
  std::uint64_t visits = 0;
  std::uint64_t decoded = 0;
  PatternScope scope = PatternScope::All;
  bool unfollowed = false;
};

PatternVerdict walk_resources(WalkState& state, const cos::Document& document, const cos::Object& resources,
                              bool strict, std::size_t depth);
PatternVerdict walk_value(WalkState& state, const cos::Document& document, const cos::Object& value,
                          bool strict, std::size_t depth);
// `owner`: the dictionary owns resources.
PatternVerdict walk_dictionary(WalkState& state, const cos::Document& document,
                               const cos::Dictionary& dictionary, bool strict, bool owner, std::size_t depth);
PatternVerdict check_stream_content(WalkState& state, const cos::Document& document,
                                    const cos::Stream& stream);
std::expected<cos::Object, PatternProblem> check_decode_parms(const cos::Document& document,
                                                              const cos::Object& parms);

// `pages` are 0-based; UnsafePattern names the first page refused.
Result<void> inspect_page_patterns(const cos::Document& document, std::span<const std::size_t> pages,
                                   bool whole_tree, PatternScope scope = PatternScope::All);
// `page1` is the 1-based page the refusal names.
Result<void> inspect_object_patterns(const cos::Document& document, std::span<const cos::ObjectId> objects,
                                     std::uint64_t page1);
// The patterns (resource values) in force where a painting of page `page1`
// met a mark, each walked strictly while the document still holds it.
Result<void> inspect_marked_patterns(const cos::Document& document, std::span<const cos::Object> patterns,
                                     std::uint64_t page1);

}  // namespace vexa::redact

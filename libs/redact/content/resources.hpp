// The resources of redacted pages and forms: decoding a page's content,
// removing the property lists and XObjects the new content no longer
// draws, and pruning resources shared through the page tree and forms.
// Decoding for these decisions is strict and charged to one budget: what
// cannot be decoded keeps every candidate it might use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "content/content.hpp"
#include "cos/document.hpp"
#include "redact/budgets.hpp"
#include "redact/content/objects.hpp"
#include "redact/error.hpp"

namespace vexa::redact {

// Bounds of the inspection.
inline constexpr std::uint64_t kInspectOperations = 2'000'000;
inline constexpr std::size_t kDrawNesting = 50;

// The /Contents of a page: its elements and their decoded bytes.
struct PageContents {
  std::vector<cos::Object> objects;
  std::vector<cos::Bytes> bytes;
};
Result<PageContents> page_contents(const cos::Document& document, const cos::Dictionary& page,
                                   std::size_t page_index, ContentBudget& budget);

// The operations of the content and of the forms it draws that take their
// resources from it. Content that cannot be read in full is refused, with
// `where` naming it ("the content of page 3"; a general phrase when empty).
std::expected<std::vector<content::Operation>, cos::Error> inspect_resources(
    const cos::Document& document, const cos::Dictionary& resources, std::span<const cos::Bytes> streams,
    PruneBudget& budget, std::string_view where = {});
// Removes the property lists no marked content names; answers them.
std::expected<std::vector<cos::Object>, cos::Error> inspect_properties(const cos::Document& document,
                                                                       cos::Dictionary& resources,
                                                                       std::span<const cos::Bytes> streams,
                                                                       PruneBudget& budget,
                                                                       std::string_view where = {});
// Removes the XObjects no `Do` names.
std::expected<void, cos::Error> inspect_xobjects(const cos::Document& document, cos::Dictionary& resources,
                                                 std::span<const cos::Bytes> streams, PruneBudget& budget,
                                                 std::string_view where = {});
// Removes each of `names` that no `Do` of the content draws.
void prune_undrawn_xobjects(cos::Dictionary& xobjects, std::span<const std::string> names,
                            std::span<const cos::Bytes> streams);

enum class Draws : std::uint8_t { No, Yes, Undecided };
Draws content_draws(const cos::Document& document, std::span<const cos::Bytes> streams,
                    const cos::Dictionary& xobjects, std::string_view name, std::size_t nesting,
                    IdSet& visited, PruneBudget& budget);

// The nearest page-tree node (the page itself included) holding the page's
// /Resources: none, found, or a failure past kHolderAncestors.
inline constexpr std::size_t kHolderAncestors = 4096;
enum class HolderState : std::uint8_t { None, Found, Failed };
struct Holder {
  HolderState state = HolderState::None;
  cos::ObjectId id{};
};
Holder resources_holder(const cos::Document& document, cos::ObjectId page);
// Removes the candidate property lists the contents do not name; answers
// whether anything changed.
std::expected<bool, cos::Error> prune_properties(const cos::Document& document, cos::Dictionary& resources,
                                                 std::span<const std::string> names,
                                                 std::span<const std::vector<cos::Bytes>> contents,
                                                 PruneBudget& budget);
// The keys whose values are references to one of `ids`, in order.
std::vector<std::string> names_referring(const cos::Dictionary& dictionary, const IdSet& ids);
// A resolved copy of the /Resources of each listed object that has one,
// with the object's id.
std::vector<std::pair<cos::ObjectId, cos::Dictionary>> node_resources(const cos::Document& document,
                                                                      std::span<const cos::ObjectId> objects);

// The pattern names the content paints with: the fill and stroke pattern
// in force at each operation that may paint with the current colour (a
// form drawn paints with it too), and every name that forms drawn with
// these resources select. None when the content cannot be read in full:
// then every pattern stays.
std::optional<std::unordered_set<std::string>> painted_patterns(const cos::Document& document,
                                                                const cos::Dictionary& resources,
                                                                std::span<const cos::Bytes> streams,
                                                                PruneBudget& budget);
// Blanks the scn and SCN operations selecting one of `names` in the streams
// of one content; answers which of them changed.
std::vector<bool> blank_pattern_selections(std::span<cos::Bytes> streams,
                                           const std::unordered_set<std::string>& names);
// What the rewrite of one content says of the patterns of its removed
// paintings: their names, the pattern objects taken out of the resources of
// the forms it draws (rewritten forms carry resources of their own), the
// names Type 3 glyphs without resources paint with, and whether such glyphs
// were shown at all (then every pattern may be theirs).
struct RemovedPaintings {
  std::span<const std::string> names;
  std::span<const cos::ObjectId> form_patterns;
  std::span<const std::string> type3_names;
  bool type3_resources_used = false;
};
// Removes from the resources' /Pattern the patterns of removed paintings
// (by name, or by the object a form's removed painting used) that nothing
// left in `streams` paints with, appending the pattern objects
// they referred to to `removed_ids`; answers the names removed, whose
// selections the caller takes out of the content.
std::unordered_set<std::string> prune_removed_patterns(
    const cos::Document& document, cos::Dictionary& resources, const RemovedPaintings& removed_paintings,
    std::span<const cos::Bytes> streams, PruneBudget& budget, std::vector<cos::ObjectId>& removed_ids);

// Gives each of `pages` (0-based) its own /Resources dictionary.
std::expected<void, cos::Error> own_page_resources(cos::Document& document,
                                                   std::span<const std::size_t> pages);
// Prunes resources that page-tree nodes and forms share, of the removed
// objects and values.
Result<void> prune_shared_resources(cos::Document& document, std::span<const cos::ObjectId> removed,
                                    std::span<const cos::Object> removed_values, PruneBudget& budget);
Result<void> prune_tree_patterns(cos::Document& document, std::span<const cos::ObjectId> removed_patterns);

}  // namespace vexa::redact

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
#include <utility>
#include <vector>

#include "content/content.hpp"
#include "cos/document.hpp"
#include "redact/budgets.hpp"
#include "redact/error.hpp"
#include "redact/content/objects.hpp"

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

std::expected<std::vector<content::Operation>, cos::Error> inspect_resources(
    const cos::Document& document, const cos::Dictionary& resources, std::span<const cos::Bytes> streams,
    PruneBudget& budget);
// Removes the property lists no marked content names; answers them.
std::expected<std::vector<cos::Object>, cos::Error> inspect_properties(const cos::Document& document,
                                                                       cos::Dictionary& resources,
                                                                       std::span<const cos::Bytes> streams,
                                                                       PruneBudget& budget);
// Removes the XObjects no `Do` names.
std::expected<void, cos::Error> inspect_xobjects(const cos::Document& document, cos::Dictionary& resources,
                                                 std::span<const cos::Bytes> streams, PruneBudget& budget);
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

// Gives each of `pages` (0-based) its own /Resources dictionary.
std::expected<void, cos::Error> own_page_resources(cos::Document& document,
                                                   std::span<const std::size_t> pages);
// Prunes resources that page-tree nodes and forms share, of the removed
// objects and values.
Result<void> prune_shared_resources(cos::Document& document, std::span<const cos::ObjectId> removed,
                                    std::span<const cos::Object> removed_values, PruneBudget& budget);
Result<void> prune_tree_patterns(cos::Document& document, std::span<const cos::ObjectId> removed_patterns);

}  // namespace vexa::redact

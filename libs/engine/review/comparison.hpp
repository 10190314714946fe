// Comparing two documents open in one session, the older and the newer: the
// word changes, the regions where page pairs look different, the report as
// a new PDF, and the changes marked as comments in the newer document (one
// undoable edit). Everything but the marking only reads the documents.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "compare/compare.hpp"
#include "engine/session.hpp"

namespace vexa::engine::review {

// A region of a newer page that looks different, in that page's user space.
struct VisualChange {
  std::uint64_t page = 0;  // 0-based
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The resolution range of the visual check, dots per inch.
inline constexpr float kMinCompareDpi = 18;
inline constexpr float kMaxCompareDpi = 150;
// A colour channel must differ by more than this to count.
inline constexpr std::uint8_t kVisualThreshold = 24;

// The 0-based pages whose text could not be read, so that a comparison
// says which pages it could not look at instead of passing them over.
struct UnreadablePages {
  std::vector<std::uint64_t> older;
  std::vector<std::uint64_t> newer;
};

// Content bytes one page's streams may decode to when checking that they
// decode; a page past them counts as one that cannot be read.
inline constexpr std::uint64_t kMaxComparedContentBytes = 256ULL << 20;

// The words of every page in page order, each page's words in the order its
// word grouping gives; a page whose text can't be read gives none and is
// added to `unreadable` when given, as is a page whose content streams do
// not all decode. Such a page is read from a copy in which each damaged
// stream holds the operations that can be read of what it decodes to, so
// that the words drawn before, in and after the damaged stream are all read.
std::vector<vexa::compare::Word> document_words(const OpenDocument& document,
                                          std::vector<std::uint64_t>* unreadable = nullptr);

std::expected<vexa::compare::Comparison, Error> compare_texts(const Session& session, std::uint64_t older,
                                                        std::uint64_t newer, UnreadablePages* unreadable = nullptr);
// Keeps the changes whose newer side spans one of the listed pages (0-based,
// of the newer document); an empty list keeps every change.
std::expected<vexa::compare::Comparison, Error> compare_texts_on_pages(const Session& session, std::uint64_t older,
                                                                 std::uint64_t newer,
                                                                 std::span<const std::uint64_t> pages,
                                                                 UnreadablePages* unreadable = nullptr);

// Page n of the newer document against page n of the older, up to the
// shorter document's length. `pages_unreadable` receives the 0-based pages
// of the newer document whose pair could not be drawn.
std::expected<std::vector<VisualChange>, Error> compare_documents(const Session& session, std::uint64_t older,
                                                                  std::uint64_t newer, float dpi,
                                                                  std::vector<std::uint64_t>* pages_unreadable =
                                                                      nullptr);

// The comparison report as the bytes of a new, checked PDF.
std::expected<SharedFile, Error> compare_report(const Session& session, std::uint64_t older, std::uint64_t newer,
                                                std::span<const std::uint64_t> pages);

// Adds one comment per change to the newer document as one edit labelled
// "Mark differences"; answers how many. No change adds no undo step.
std::expected<std::uint64_t, Error> mark_differences(Session& session, std::uint64_t older, std::uint64_t newer,
                                                     std::span<const std::uint64_t> pages);

// The user-space point of the displayed page's fractions (a across, b down
// from the top-left corner).
std::array<float, 2> display_fraction_to_user(const render::PageInfo& page, float a, float b);

}  // namespace vexa::engine::review

// Review services over a document's text: counting the words and characters
// of a text, and finding, through the document's structure tree, the marked
// content of tables, code and figures that a count may leave out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session.hpp"
#include "render/session.hpp"
#include "render/text/capture.hpp"

namespace vexa::engine {

// The displayed size of a page in points.
struct PageSize {
  float width = 0;
  float height = 0;
  friend bool operator==(const PageSize&, const PageSize&) = default;
};

// What a job running away from the session needs of a document: its view
// options, its current bytes, its page sizes and its page count. Detached:
// holding it keeps the bytes alive after the document is closed or changed.
struct JobSnapshot {
  render::RenderSource source;
  SharedFile bytes;
  std::size_t page_count = 0;
  std::vector<PageSize> page_sizes;
};

// The snapshot of the document as it is now. Hidden images and hidden text
// are view settings of the screen only: jobs see both; the other view
// options (hidden comments, reading colours, layers) are kept.
JobSnapshot job_snapshot(const OpenDocument& document);

namespace review {

// The counts of a text.
struct WordCount {
  // Word-boundary segments (Unicode text segmentation) holding a letter or
  // a digit.
  std::uint64_t words = 0;
  // Unicode scalar values (a byte that is not valid UTF-8 counts as one).
  std::uint64_t characters = 0;
  // Scalar values that are not white space.
  std::uint64_t characters_without_spaces = 0;
  friend bool operator==(const WordCount&, const WordCount&) = default;
};

// The text is segmented in pieces of about this many bytes, each ending
// after a white-space character where one is found, so that the segmenter's
// 32-bit positions never overflow.
inline constexpr std::size_t kWordCountChunkBytes = 16u << 20;

WordCount word_count(std::string_view text);

// The bounds of a walk of the structure tree: how deep elements may nest,
// how many objects it visits, and how many role-map steps a type may take.
inline constexpr std::size_t kMaxStructureDepth = 256;
inline constexpr std::size_t kMaxStructureVisits = 1'000'000;
inline constexpr std::size_t kMaxRoleMapSteps = 32;

// Per 0-based page, the marked content to leave out of the page's text (the
// switches set as asked), and whether some structure could not be
// classified: an element whose type, through the role map, is no standard
// structure type, or a part of the tree the walk's bounds left unread.
struct StructureExclusions {
  std::map<std::uint64_t, render::text::TextExclusions> pages;
  bool unclassified = false;
};

// Walks the structure tree of the snapshot's document. Fails with the
// reading error when the bytes do not open as a PDF.
std::expected<StructureExclusions, std::string> structure_exclusions(const JobSnapshot& snapshot,
                                                                     bool exclude_tables, bool exclude_code,
                                                                     bool exclude_images);

}  // namespace review
}  // namespace vexa::engine

// Review services over a document's text: counting the words and characters
// of a text, and finding, through the document's structure tree, the marked
// content of tables, code and figures that a count may leave out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cos/object.hpp"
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
struct WordCounts {
  // Word-boundary segments (Unicode text segmentation) holding a letter or
  // a digit.
  std::uint64_t words = 0;
  // Unicode scalar values (a byte that is not valid UTF-8 counts as one).
  std::uint64_t characters = 0;
  // Scalar values that are not white space.
  std::uint64_t characters_without_spaces = 0;
  friend bool operator==(const WordCounts&, const WordCounts&) = default;
};

// The text is segmented in pieces of about this many bytes, each ending
// after a white-space character where one is found, so that the segmenter's
// 32-bit positions never overflow.
inline constexpr std::size_t kWordCountChunkBytes = 16u << 20;

WordCounts word_count(std::string_view text);

// Which tagged content a count leaves out.
struct ExclusionKinds {
  // Table, TR, TH, TD, THead, TBody, TFoot.
  bool exclude_tables = false;
  // Code.
  bool exclude_code = false;
  // Figure.
  bool exclude_images = false;
};

// The bounds of a walk of the structure tree: entries examined, entries
// waiting on the stack, how deep entries may lie below the root's /K, and
// how many role-map steps a type may take.
inline constexpr std::size_t kMaxStructureEntries = 100'000;
inline constexpr std::size_t kMaxStructurePending = 100'000;
inline constexpr std::size_t kMaxStructureDepth = 128;
inline constexpr std::size_t kMaxRoleMapSteps = 32;

// Per 0-based page, the marked-content ids to leave out of the page's text,
// and whether some structure could not be classified (so that text of an
// excluded kind may remain in the count): content in another stream, a
// reference met twice, an id without a known page, a part of the tree the
// walk's bounds left unread, a page that draws form XObjects (counted
// whole), or no structure tree at all when tables or code are left out.
struct ContentExclusions {
  std::map<std::uint64_t, std::unordered_set<std::int32_t>> pages;
  bool unclassified = false;
};

// The page index of each page object.
using PageIndexMap = std::unordered_map<cos::ObjectId, std::uint64_t, cos::ObjectIdHash>;

// Records one marked-content id met by the walk: nothing unless the entry
// is excluded; an id without a page, on a page the map does not know, or
// outside 0..2^31-1 makes the result unclassified instead.
void note_excluded_mcid(ContentExclusions& result, const PageIndexMap& pages, std::optional<cos::ObjectId> page,
                        bool excluded, std::int64_t mcid);

// Walks the structure tree of the document in `bytes`, read into a model of
// its own. Fails with the reading error when the bytes do not open as a PDF.
std::expected<ContentExclusions, std::string> excluded_marked_content(const SharedFile& bytes,
                                                                      ExclusionKinds kinds);

}  // namespace review
}  // namespace vexa::engine

// A document loaded for display: its page list and structure report, read
// with the project's own object layer.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "render/inspect.hpp"
#include "render/session.hpp"

namespace vexa::render {

// One page of a loaded document.
struct PageInfo {
  std::string label;
  // The visible page box (the crop box cut to the media box), user space,
  // x0 <= x1 and y0 <= y1.
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  // The displayed size in points: the box's size times UserUnit, exchanged
  // for rotations of 90 and 270; at least 1 each.
  float width = 0;
  float height = 0;
  // Degrees clockwise: 0, 90, 180 or 270.
  std::uint16_t rotation = 0;
  friend bool operator==(const PageInfo&, const PageInfo&) = default;
};

// Why bytes could not be loaded for display.
struct OpenError {
  enum class Kind : std::uint8_t { Encrypted, NotReadable };
  Kind kind = Kind::NotReadable;
  std::string message;

  // The message alone for an encrypted document, else "the file is not a
  // readable PDF: {}".
  std::string text() const;
  friend bool operator==(const OpenError&, const OpenError&) = default;
};

inline constexpr const char* kEncryptedMessage = "encrypted documents are not supported";
inline constexpr const char* kNoPageTreeMessage = "no readable page tree or cross-reference data was found";

struct LoadedDocument {
  std::vector<PageInfo> pages;
  inspect::StructureReport report;
  // What loading reported, in order: the object layer's repairs, the page
  // walk and the structure report.
  std::vector<std::string> warnings;
  // The bytes for the renderer to read these pages from (display_bytes).
  RenderBytes display;
};

// The bytes the renderer reads a document's pages from: the file itself, or,
// where the page walk found faults that make other readers list other pages
// (pages::TreeFaults), the file with an update appended that repairs the
// tree as pages::repair_tree does, so that the renderer shows the pages the
// walk lists; a document that only a full save can store (whose
// cross-reference chain other readers cannot follow) as that save writes
// it. The file itself when those bytes cannot be written.
RenderBytes display_bytes(const cos::Document& document);

// For a command that read the bytes with the renderer alone: the bytes
// opened with the object layer and shown as display_bytes gives them, when
// those differ from the bytes (the page walk found the tree faulty, a root
// /Count that misstates its pages among the faults); none when they are the
// same or the object layer cannot open the bytes.
std::optional<RenderBytes> repaired_display_bytes(const SharedFile& bytes);

// Opens the bytes (decode limit 1 GiB) and reads the page list and the
// structure report. A document whose page tree lists no pages loads with an
// empty page list.
std::expected<LoadedDocument, OpenError> load_document(const SharedFile& bytes);

// The two steps of load_document, for a caller that reads more from the
// same parse: the bytes opened with the object layer (decode limit 1 GiB),
// then the page list and the report of the parts asked for.
std::expected<cos::Document, OpenError> open_for_display(const SharedFile& bytes);
std::expected<LoadedDocument, OpenError> load_document(const cos::Document& document, std::uint64_t file_size,
                                                       const inspect::ReportParts& parts = {});

// What a one-shot summary of a document shows, each value as load_document
// gives it: the page count, the first page's record, the labels of the
// first pages, the report and the warnings.
struct DocumentSummary {
  std::uint64_t page_count = 0;
  std::optional<PageInfo> first_page;
  // The labels of the first pages, as many as asked for (fewer when the
  // document has fewer pages).
  std::vector<std::string> labels;
  inspect::StructureReport report;
  std::vector<std::string> warnings;
};

// The summary of an opened document, read without the work of a page
// record that it does not show: the page list keeps of each page only the
// entries the report reads, only the first page gets a record, and only
// `labels` labels are made.
std::expected<DocumentSummary, OpenError> summarize_document(const cos::Document& document,
                                                             std::uint64_t file_size, std::size_t labels,
                                                             const inspect::ReportParts& parts = {});
// The same summary of a loaded document.
DocumentSummary summarize_document(const LoadedDocument& loaded, std::size_t labels);

// The number of pages the renderer reads in the bytes.
std::expected<std::size_t, OpenError> renderer_page_count(const RenderBytes& bytes);

// Checks with the renderer that the bytes open and hold `expected` pages:
// "the edit changed the page count from {} to {}" when they hold another
// number.
std::expected<void, OpenError> check_page_count(const RenderBytes& bytes, std::size_t expected);

// Whether the document's catalog names a page tree dictionary (load_document
// refuses one that does not).
bool has_page_tree(const cos::Document& document);

// The page record of one page of the walk.
PageInfo page_info(const cos::Document& document, const pages::PageEntry& page, std::string label);

}  // namespace vexa::render

// JBIG2Decode: decoding of the embedded-stream organisation that PDF uses,
// and the lossless writers (generic region, symbol dictionaries and text
// regions) that produce such streams.
//
// Decoded and encoded images are packed 1-bit rows of ceil(width / 8) bytes in
// PDF's polarity (a 0 bit is black); inside the JBIG2 data a 1 pixel is black.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "filters/error.hpp"

namespace vexa::filters::jbig2 {

// The filter name in Corrupt errors.
inline constexpr std::string_view kFilterName = "JBIG2Decode";

// The largest page (in pixels) that is decoded or encoded.
inline constexpr std::uint64_t kMaxPagePixels = std::uint64_t{1} << 28;

// Decodes the JBIG2Decode data of an image of width x height pixels, with the
// bytes of its /JBIG2Globals stream when it has one. `limit` is the caller's
// byte limit for the decoded image; `budget` is the operation's work counter,
// charged for the input and the page before anything is decoded and set to 0
// whenever the result is ImageBudget. The page size is read from the stream
// and checked against the image and the limits before any page memory is
// taken.
std::expected<std::vector<std::uint8_t>, Error> decode(std::span<const std::uint8_t> data,
                                                       std::optional<std::span<const std::uint8_t>> globals,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::uint64_t limit, std::uint64_t& budget);

// The complete JBIG2Decode stream data (no /JBIG2Globals) for a packed 1-bit
// image: the generic-region form, or a symbol form when that is shorter.
std::expected<std::vector<std::uint8_t>, Error> encode(std::span<const std::uint8_t> data,
                                                       std::uint32_t width, std::uint32_t height);

// The generic-region form alone: page information and one immediate lossless
// generic region coded with template 0 and typical prediction.
std::expected<std::vector<std::uint8_t>, Error> encode_generic(std::span<const std::uint8_t> data,
                                                               std::uint32_t width, std::uint32_t height);

// ---- Segment writers shared by the generic and symbol forms ----

// One referred-to segment of a segment header.
struct ReferredSegment {
  std::uint8_t number = 0;
  bool retain = false;
};

inline constexpr std::uint8_t kSegmentSymbolDictionary = 0;
inline constexpr std::uint8_t kSegmentImmediateTextRegion = 7;
inline constexpr std::uint8_t kSegmentImmediateLosslessGenericRegion = 39;
inline constexpr std::uint8_t kSegmentPageInformation = 48;

// Appends one segment (header and data). At most four referred-to segments
// are written; further ones are dropped.
void write_segment(std::vector<std::uint8_t>& out, std::uint8_t page_association, std::uint32_t number,
                   std::uint8_t type, std::span<const ReferredSegment> referred, bool retain,
                   std::span<const std::uint8_t> data);

// The 19 bytes of a page information segment for a lossless page.
std::vector<std::uint8_t> page_information_data(std::uint32_t width, std::uint32_t height);

// Appends the 17-byte region segment information field (combination OR).
void write_region_info(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height,
                       std::uint32_t x, std::uint32_t y);

// Appends the nominal adaptive-template pixels of template 0 (8 bytes).
void write_at_pixels(std::vector<std::uint8_t>& out);

// Generic region segment data: region information, flags (template 0,
// typical prediction on), AT pixels and the coded bytes.
std::vector<std::uint8_t> generic_region_data(std::uint32_t width, std::uint32_t height, std::uint32_t x,
                                              std::uint32_t y, std::span<const std::uint8_t> coded);

// MQ-codes a bitmap of one byte per pixel (1 = black, rows top to bottom) as a
// template-0 generic region with typical prediction.
std::vector<std::uint8_t> code_generic_bitmap(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                              std::uint32_t height);

// ---- Symbol coding ----

struct PageInput {
  std::span<const std::uint8_t> data;  // packed rows, PDF polarity
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A maximal horizontal stretch of black pixels; end is exclusive.
struct Run {
  std::uint32_t row = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// An 8-connected set of runs: runs [first, end) of the component run list and
// its bounding box (x1 and y1 exclusive).
struct Component {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  std::uint32_t x0 = 0;
  std::uint32_t x1 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t y1 = 0;
};

struct Symbol {
  std::vector<std::uint8_t> bitmap;  // width x height bytes, 1 = black
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t uses = 0;  // saturating
};

struct Instance {
  std::uint32_t symbol = 0;
  std::uint32_t component = 0;
};

struct PageAnalysis {
  std::vector<Run> runs;                      // row-major order
  std::vector<Component> components;          // in order of their first run
  std::vector<std::uint32_t> component_runs;  // run indices grouped by component
  std::vector<Symbol> symbols;                // in order of first occurrence
  std::vector<Instance> instances;            // in component order
  std::vector<std::uint32_t> large;           // components wider or taller than 256
};

// One symbol placed by a text region: S is its left column, T its bottom row.
struct Placement {
  std::uint32_t id = 0;
  std::uint32_t s = 0;
  std::uint32_t t = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Global symbols of a page: for each page symbol (has ID, global ID), and the
// number of symbols in the global dictionary.
struct PageGlobals {
  std::vector<std::pair<bool, std::uint32_t>> ids;
  std::uint32_t count = 0;
};

struct SharedSymbols {
  std::vector<std::uint8_t> globals;                            // the JBIG2Globals stream
  std::vector<std::optional<std::vector<std::uint8_t>>> pages;  // one per input page
};

// Cuts a page (exactly height x ceil(width / 8) bytes) into connected black
// components and collects the distinct small ones as symbols. Nothing when
// the page is too complex for the bounds of the symbol coder.
std::optional<PageAnalysis> analyse_page(std::span<const std::uint8_t> data, std::uint32_t width);

// A complete page stream that places symbols through text regions. With
// globals, the stream refers to the global dictionary as segment 0.
std::optional<std::vector<std::uint8_t>> encode_page_symbols(const PageAnalysis& analysis,
                                                             std::uint32_t width, std::uint32_t height,
                                                             std::uint32_t min_uses,
                                                             const PageGlobals* globals);

// Symbol dictionary segment data for symbols already sorted by height, then
// width.
std::optional<std::vector<std::uint8_t>> symbol_dictionary_data(std::span<const Symbol* const> symbols);

// Text region segment data for placements whose T lies in [top, top + height).
std::optional<std::vector<std::uint8_t>> text_region_data(std::span<const Placement> placements,
                                                          std::uint32_t symbol_count, std::uint32_t width,
                                                          std::uint32_t top, std::uint32_t height,
                                                          unsigned log_strips);

// Streams for a set of pages that share a global dictionary of the shapes
// found on two or more pages. Nothing when fewer than two shapes are shared;
// an error for the first invalid page.
std::expected<std::optional<SharedSymbols>, Error> encode_symbols(std::span<const PageInput> pages);

// The page streams of encode_symbols for a chosen global table; `mapping`
// gives each table entry's global ID when it has one.
std::vector<std::optional<std::vector<std::uint8_t>>> encode_pages_with_globals(
    std::span<const PageInput> pages, std::span<const Symbol> table,
    std::span<const std::pair<bool, std::uint32_t>> mapping, std::uint32_t global_count);

// Checks the pages in order, as encode_generic checks its input; the first
// invalid page's error.
std::expected<void, Error> validated_pages(std::span<const PageInput> pages);

// Hash of a symbol's size and pixels, for lookups by exact match.
std::uint64_t symbol_hash(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels);

}  // namespace vexa::filters::jbig2

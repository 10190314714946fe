// Groups of black-and-white images just written as stand-alone JBIG2 that
// are coded once more together, so that the shapes they share live in one
// JBIG2Globals symbol dictionary. A group's new encodings replace the
// stand-alone ones only where they are smaller, and only when the total
// saving pays for the shared stream.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "optimize/optimize.hpp"

namespace vexa::optimize {

// The sizes a pushed image's replacement declares (/Width, /Height).
struct Jbig2SizeFacts {
  bool width_known = false;
  std::uint64_t width = 0;
  bool height_known = false;
  std::uint64_t height = 0;
};

struct Jbig2Entry {
  cos::Bytes bitmap;  // rows of ceil(width / 8) bytes, most significant bit first
  cos::ObjectId id{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class Jbig2Group {
 public:
  // A full group is coded at once.
  static constexpr std::size_t kMaxEntries = 16;
  // The most bitmap bytes a group holds before it is coded.
  static constexpr std::uint64_t kMaxBitmapBytes = 67'108'864;
  // What a shared stream costs beyond its stored size (its object header,
  // its cross-reference entry and the references to it), in bytes.
  static constexpr std::uint64_t kGlobalsOverhead = 96;

  // Adds an image whose object `id` now holds a stand-alone JBIG2 stream of
  // `bitmap`; codes the group first when the bitmap would take it past the
  // byte limit, and after the push when it is full. A bitmap without sizes
  // below 2^32, or shorter than its rows, is dropped.
  void push(cos::Document& document, cos::ObjectId id, const Jbig2SizeFacts& sizes,
            std::optional<cos::Bytes> bitmap, Report& report);

  // Empties the group and codes what it held with one shared symbol
  // dictionary, storing the images that get smaller.
  void flush(cos::Document& document, Report& report);

  const std::vector<Jbig2Entry>& entries() const { return entries_; }

 private:
  std::vector<Jbig2Entry> entries_;
  std::uint64_t bytes_ = 0;  // saturating sum of the bitmaps' lengths
};

// A copy of the image's dictionary whose /DecodeParms is a new
// << /JBIG2Globals number generation R >>, holding `data`.
cos::Stream jbig2_page_stream(const cos::Dictionary& dict, cos::Bytes data, std::uint32_t globals_number,
                              std::uint16_t globals_generation);

}  // namespace vexa::optimize

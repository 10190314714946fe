// Image fragments: pictures stored as a column of image strips, each drawn
// by its own q, cm, Do, Q block, edge to edge. merge_fragments (passes.hpp)
// stitches such runs into one new image XObject per run; these are the
// steps it is built from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/content.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "optimize/placements.hpp"

namespace vexa::optimize {

// Fewer strips than this in a column are left as they are.
inline constexpr std::size_t kMinFragments = 4;
// The scan of one page stops merging after max(floor, per operation × the
// page's operation count) units of work; the rest is copied unchanged.
inline constexpr std::uint64_t kFragmentWorkFloor = 65'536;
inline constexpr std::uint64_t kFragmentWorkPerOperation = 16;
// A merged image has at most this many pixels.
inline constexpr std::uint64_t kMaxMergedPixels = 80'000'000;
// Decoded content bytes one page may read (limit and remaining).
inline constexpr std::uint64_t kPageContentAllowance = 268'435'456;
// The most rotation or skew (|b| and |c|) a strip's matrix may carry.
inline constexpr double kMaxStripSkew = 1e-9;
// Edges meet when they are this close, as a fraction of a strip's size.
inline constexpr double kEdgeTolerance = 0.01;
inline constexpr double kSideTolerance = 0.001;

// One q, cm..., Do, Q block: the product of its cm matrices, the index of
// the operation after its Q, and the drawn XObject's name.
struct Placement {
  Matrix matrix{1, 0, 0, 1, 0, 0};
  std::size_t next = 0;
  std::string name;
};

// What a strip's image must be for merging: an 8-bit grey or RGB image that
// can be decoded here.
struct FragmentImage {
  cos::Object colour_space;  // as stored, not resolved
  cos::ObjectId id;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t components = 0;
};

// One accepted strip: its box in the page's user space and its image.
struct Fragment {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  cos::ObjectId id;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The block that starts at operation `start`: "q", one or more "cm" with
// six numbers, "Do" with a name first, "Q", nothing between them.
std::optional<Placement> match_placement(std::span<const content::Operation> operations, std::size_t start);

// The facts of the image `name` refers to in the XObject dictionary, when
// it can be a strip.
std::optional<FragmentImage> fragment_image(const cos::Document& document, const cos::Dictionary& xobjects,
                                            std::string_view name);

// Whether the boxes (at least kMinFragments) form one column of equal sides
// whose edges meet; sorts them top first.
bool is_vertical_strip(std::vector<Fragment>& fragments);

// Makes the resources' /XObject a direct dictionary (the present one when it
// is a direct dictionary or a stream's, else a new one) holding
// name -> Reference(id).
void set_xobject_entry(std::string_view name, cos::ObjectId id, cos::Dictionary& resources);

}  // namespace vexa::optimize

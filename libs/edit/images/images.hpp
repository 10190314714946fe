// The images and Form XObjects a page draws (one placement per `Do` of a
// named XObject, in content order), and the walk state that follows the
// current matrix, paths, clips and marked content through page content.
//
// Every walker over page content calls track_graphics_state first for each
// operation, then push_marked_content / pop_marked_content for BDC, BMC and
// EMC. The walk bounds its state (pending path elements, saved graphics
// states, clips in force) and refuses coordinates that are not finite or
// too large, so that hostile content ends with an error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content/content.hpp"
#include "content/matrix.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit {

// [a b c d e f]: (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
using Matrix = content::Matrix;
// (x0, y0, x1, y1): the minimum corner, then the maximum corner.
using Rect = content::Rect;

inline constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};

namespace images {

// Limits of one walk.
inline constexpr std::size_t kMaxPathElements = 16'384;
inline constexpr std::size_t kMaxSavedStates = 4'096;
inline constexpr std::size_t kMaxClips = 256;
// Path and matrix operands beyond this magnitude are refused.
inline constexpr double kMaxCoordinate = 1e12;
// Limits of one listing.
inline constexpr std::size_t kMaxPlacements = 100'000;
// Clips and layer names copied into the placements of one page, in all, so
// that a page cannot make its listing grow with the product of its images
// and its clip or marked-content depth.
inline constexpr std::size_t kMaxListedClipsAndLayers = 4'194'304;

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// One element of a path in page space.
struct PathElement {
  enum class Kind : std::uint8_t { MoveTo, LineTo, CurveTo, Close };
  Kind kind = Kind::MoveTo;
  // MoveTo, LineTo: points[0]; CurveTo: the two control points and the end.
  std::array<Point, 3> points{};
  friend bool operator==(const PathElement&, const PathElement&) = default;
};

using Path = std::vector<PathElement>;

// One clipping path in force.
struct Clip {
  // In page space; shared by the walk state, saved states and placements,
  // never changed once made.
  std::shared_ptr<const Path> path;
  // W* (even-odd) rather than W (nonzero).
  bool even_odd = false;
  // Made by the program's own image crop: a crop-tag MP point stood
  // between the previous path end and this clip.
  bool is_crop = false;
};

enum class ClipRule : std::uint8_t { None, NonZero, EvenOdd };

// What q saves and Q restores.
struct GraphicsState {
  // The clips in force, outermost first; shared between saved states and
  // replaced, never changed, when a clip is added.
  std::shared_ptr<const std::vector<Clip>> clips;
  Matrix ctm = kIdentity;
  // The bounding box of the clipping; starts as the page box.
  Rect clip_box{0, 0, 0, 0};
};

// The state of one walk through content.
struct WalkState {
  // Identity matrix, no clips, clip box = the page box.
  explicit WalkState(const Rect& page_box);

  GraphicsState graphics;
  std::vector<GraphicsState> saved;
  // The current path in page space.
  Path path;
  // The start of the current subpath; none before the first move-to.
  std::optional<Point> subpath_start;
  ClipRule pending_clip = ClipRule::None;
  // A crop-tag MP was met since the last path end.
  bool crop_tag = false;

  // The enclosing marked-content sequences, outermost first, each with its
  // optional-content name or none. Changed only through push_marked_content
  // and pop_marked_content, which keep the two fields below in step.
  std::vector<std::optional<std::string>> marked_content;
  // The distinct names of marked_content, outermost first, and how often
  // each occurs, so that a placement costs no walk over the stack.
  std::vector<std::string> distinct;
  std::unordered_map<std::string, std::size_t> name_counts;

  // The clips in force, outermost first.
  const std::vector<Clip>& clips() const;
};

}  // namespace images

// One drawn image or Form XObject: one `Do` of a named XObject.
struct ImagePlacement {
  // The XObject's resource name without the slash (lossy UTF-8).
  std::string name;
  // The XObject's id when the /XObject entry is a reference.
  std::optional<cos::ObjectId> object;
  bool is_form = false;
  // An image's /Width and /Height; 0 for a form or when absent.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The current matrix at the `Do`, for a form preceded by its /Matrix.
  Matrix matrix = kIdentity;
  // The current matrix at the `Do`.
  Matrix ctm = kIdentity;
  // The unit square (image) or /BBox (form) through `matrix`, in page space.
  Rect bounds{0, 0, 0, 0};
  // The bounding box of the clipping in force at the `Do`.
  std::optional<Rect> clip_box;
  // The overlap of bounds and clip_box; none when they do not overlap.
  std::optional<Rect> visible;
  // The clipping paths in force, outermost first.
  std::vector<images::Clip> clips;
  // The distinct optional-content names of the enclosing marked content,
  // outermost first.
  std::vector<std::string> layers;
  // Index of the /Contents entry that holds the `Do`.
  std::size_t stream = 0;
  // Index of the `Do` in the page's operation list.
  std::size_t operation = 0;
};

// The overlap of two rectangles: the larger minima and the smaller maxima
// (a NaN coordinate of `b` yields to `a`); none when a coordinate is not
// finite or the overlap has no positive width and height.
std::optional<Rect> intersect_rects(const Rect& a, const Rect& b);

// The product of two matrices, `first` applied first.
Matrix concat_matrix(const Matrix& first, const Matrix& second);

// The last two, four or six operands as numbers when there are at least
// that many and each is an Integer or a Real.
std::optional<std::array<double, 2>> last_two_numbers(const content::Operation& operation);
std::optional<std::array<double, 4>> last_four_numbers(const content::Operation& operation);
std::optional<std::array<double, 6>> last_six_numbers(const content::Operation& operation);

// The second operand's name text when it is a Name, else "@" and the
// operation's index.
std::string optional_content_name(std::span<const cos::Object> operands, std::size_t operation_index);

namespace images {

// The page's placements in the order of their `Do` operations.
std::expected<std::vector<ImagePlacement>, Error> list_page_images(const cos::Document& document,
                                                                   std::size_t page_index);
// The same for a page already found in the page list, for callers walking
// many pages.
std::expected<std::vector<ImagePlacement>, Error> list_page_images(const cos::Document& document,
                                                                   const pages::PageEntry& page);
// The same over the page's content already read and parsed (the joined
// streams' ends and the operations), so that an edit reads it only once.
std::expected<std::vector<ImagePlacement>, Error> list_page_images(
    const cos::Document& document, const pages::PageEntry& page, std::span<const std::size_t> stream_ends,
    std::span<const content::Operation> operations);

// Follows one operation's effect on matrix, paths, clips and the crop tag.
std::expected<void, Error> track_graphics_state(WalkState& state, const content::Operation& operation);

// A BDC or BMC: pushes its optional-content name (BDC /OC) or none.
void push_marked_content(WalkState& state, const content::Operation& operation, std::size_t operation_index);
// An EMC: pops one entry when there is one.
void pop_marked_content(WalkState& state);

// The optional-content names of the marked-content stack without repeats,
// outermost first.
std::vector<std::string> distinct_names(const WalkState& state);

// The end of the path's last element, or the subpath start after a close;
// none for an empty path.
std::optional<Point> current_point(const WalkState& state);

// A point through the current matrix; none when not finite.
std::optional<Point> to_page_point(const WalkState& state, double x, double y);

// True for the tags of the program's image crops (current and older).
bool is_image_crop_tag(std::string_view tag);

// The bounding box of a path, curves by their true extent; none for a path
// without points.
std::optional<Rect> path_bounds(const Path& path);

}  // namespace images
}  // namespace vexa::edit

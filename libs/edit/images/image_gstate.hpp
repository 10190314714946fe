// The parts of the graphics state that an image's appearance depends on,
// beyond the matrix and the clipping that the walk state follows:
// transparency, blending, soft masks and device parameters set through `gs`
// (with the `gs` operations that set them), and the parameters and colours
// that content sets with their own operators.
//
// Restacking an image walks the page's operations, feeds each one to the
// walk state and to both trackers here, and compares what it captured at
// the image with what is in force where the image goes.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content/content.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "edit/images/images.hpp"

namespace vexa::edit {

// Deep equality of two values: the same kind with equal contents,
// dictionaries key by key and arrays item by item.
bool object_equals(const cos::Object& a, const cos::Object& b);

namespace images {

// Saved states of one walk, for either tracker.
inline constexpr std::size_t kMaxSavedGraphicsParams = 4'096;
// Distinct ExtGState names whose `gs` operations are recorded.
inline constexpr std::size_t kMaxRecordedGs = 128;
// Fill alphas (and stroke alphas) closer than this draw the same.
inline constexpr double kAlphaTolerance = 0.0001;

using SharedObject = std::shared_ptr<const cos::Object>;
using SharedOperation = std::shared_ptr<const content::Operation>;
using OperationList = std::vector<content::Operation>;
using SharedOperationList = std::shared_ptr<const OperationList>;

// What `gs` operations (and `ri`) have set.
struct ExtGStateParams {
  // `ca` and `CA`; none reads as 1.
  std::optional<double> fill_alpha;
  std::optional<double> stroke_alpha;
  // `BM`; none reads as Normal.
  std::optional<std::string> blend_mode;
  // `RI` of an ExtGState, or the `ri` operator.
  std::optional<std::string> rendering_intent;
  // The whole ExtGState object whose `SMask` set the soft mask; null when
  // there is none.
  SharedObject soft_mask;
  // The current matrix at the last `gs` whose ExtGState has an `SMask` key.
  Matrix soft_mask_matrix = kIdentity;
  // TR, TR2, OP, op, OPM, BG, BG2, UCR, UCR2, HT as written.
  std::map<std::string, SharedObject> device_params;
};

// One `gs` operation met by the walk, with the matrix in force at it.
struct RecordedGs {
  std::string name;
  content::Operation operation;
  Matrix ctm = kIdentity;
};

using RecordedGsList = std::shared_ptr<const std::vector<RecordedGs>>;

// ExtGState resource names resolved during one walk.
using ExtGStateCache = std::unordered_map<std::string, SharedObject>;

struct ExtGStateTracker {
  struct Saved {
    ExtGStateParams params;
    RecordedGsList recorded;
  };

  ExtGStateParams params;
  // The `gs` operations in force, in the order of their last use; shared
  // with saved states and snapshots, replaced (never changed) on change.
  RecordedGsList recorded = std::make_shared<const std::vector<RecordedGs>>();
  std::vector<Saved> saved;
  // Kept for the whole walk; `q` does not save it.
  ExtGStateCache cache;
};

// The operations that last set each graphics parameter.
struct GraphicsParams {
  // The single-operation slots, in this order.
  // w, J, j, M, d, ri, i, Tc, Tw, Tz, TL, Tr, Ts, Tf.
  enum Slot : std::uint8_t {
    kLineWidth,
    kLineCap,
    kLineJoin,
    kMiterLimit,
    kDash,
    kIntent,
    kFlatness,
    kCharSpacing,
    kWordSpacing,
    kHorizontalScaling,
    kLeading,
    kRenderMode,
    kRise,
    kFont,
    kSlotCount
  };
  std::array<SharedOperation, kSlotCount> slots{};
  // Fill colour: `cs`, `g`, `k` or `rg` first, then at most one `sc` or
  // `scn`; stroke colour likewise with the upper-case operators. Null
  // until one is met.
  SharedOperationList fill;
  SharedOperationList stroke;
};

// The slot an operator sets, if any.
std::optional<GraphicsParams::Slot> parameter_slot(std::string_view op);

struct GraphicsParamsTracker {
  GraphicsParams params;
  std::vector<GraphicsParams> saved;
};

// Follows `q`, `Q`, `ri` and `gs` through a walk. `ext_gstates` is the
// page's ExtGState resource dictionary; `ctm` the current matrix.
std::expected<void, Error> track_ext_gstate(ExtGStateTracker& tracker, const content::Operation& operation,
                                            const cos::Dictionary& ext_gstates, const cos::Document& document,
                                            const Matrix& ctm);

// Applies a resolved ExtGState object (a Dictionary, or a Stream's
// dictionary) under the current matrix.
void apply_ext_gstate(ExtGStateParams& params, const SharedObject& ext_gstate, const cos::Document& document,
                      const Matrix& ctm);

// The ExtGState of that resource name, from the cache or resolved and
// entered in it; none when it is missing or not a dictionary.
struct FoundExtGState {
  std::string name;
  SharedObject object;
};
std::optional<FoundExtGState> lookup_ext_gstate(ExtGStateCache& cache, const cos::Document& document,
                                                const cos::Dictionary& ext_gstates, std::string_view name);

// True when an image drawn under one state would look different under the
// other (the rendering intent is not compared here).
bool ext_gstate_differs(const ExtGStateParams& a, const ExtGStateParams& b);

// Follows `q`, `Q` and the parameter and colour operators through a walk.
std::expected<void, Error> track_graphics_params(GraphicsParamsTracker& tracker,
                                                 const content::Operation& operation);

// An `sc`, `scn`, `SC` or `SCN` operation: after a colour operation or the
// side's colour-space operator (`cs` or `CS`) it joins that operation;
// otherwise it stands alone.
void set_colour_value(SharedOperationList& slot, const content::Operation& operation,
                      std::string_view colour_space_operator);

// A copy sharing the recorded operations.
inline GraphicsParams clone_graphics_params(const GraphicsParams& params) { return params; }

}  // namespace images
}  // namespace vexa::edit

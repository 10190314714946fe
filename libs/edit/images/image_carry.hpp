// Carrying an image's graphics state to a new place in the page content.
//
// When an image is restacked, its drawing leaves its old place and is
// written again where the graphics state differs. This builds the image
// block, a self-contained q...Q sequence that re-creates from the state at
// the new place everything the image's appearance depends on (matrix,
// clipping, transparency and device parameters set through `gs`, colours
// and other parameters) and then draws the image; and the operations left
// behind at the old place, which keep the state changes that the taken-out
// operations made for the content after them. Where that cannot be done
// exactly it refuses with an "unsupported graphics state" message.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "content/content.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "edit/images/image_gstate.hpp"
#include "edit/images/images.hpp"
#include "edit/text/text_emission.hpp"

namespace vexa::edit::images {

// Numbers are written as new text writes them: an Integer when whole and
// below 1e15 in magnitude, else a Real rounded to four decimals.
using text::kMaxWholeOperand;
using text::number_operand;
// Six matrix numbers by the same rule.
std::vector<cos::Object> matrix_operands(const Matrix& matrix);

// True when operations [first, end) hold the program's image-crop point.
bool has_image_crop_point(std::span<const content::Operation> operations, std::size_t first, std::size_t end);

// Same fill rule, same crop flag and the same path elements with equal
// numbers.
bool clip_equals(const Clip& a, const Clip& b);

// The image's own part of the span that moves with it.
struct ExtractedScope {
  // The clipping paths the span sets at its top level before the `Do`,
  // each with its W or W* and its n.
  OperationList clip_ops;
  // The colour and parameter operations it sets at its top level before the
  // `Do` (G K g k i CS cs SC sc SCN scn RG rg ri gs).
  OperationList state_ops;
  content::Operation image_op;
};

// Reads the span from `start` to the `Do` at `do_index`, with `start_matrix`
// the current matrix at `start`. None when the span's state cannot be
// separated cleanly (a stray Q, text, a clip under a transformed matrix...).
std::expected<std::optional<ExtractedScope>, Error> extract_image_scope(
    std::span<const content::Operation> operations, std::size_t start, std::size_t do_index,
    const Matrix& start_matrix);

// What stays at the old place when the span [first, end) is taken out.
struct LeftBehind {
  OperationList operations;
  // The operations set a clipping path.
  bool sets_clip = false;
};
LeftBehind left_behind_operations(std::span<const content::Operation> operations, std::size_t first,
                                  std::size_t end);

// The operations that re-create one clip under the identity matrix; none
// when a path element cannot be written.
std::optional<OperationList> clip_operations(const Clip& clip);

// The parameter and colour operations that give the block the state the
// image had (`at_image`), starting from the state at the new place
// (`at_insertion`); what the span sets itself (`state_ops`) is left out.
OperationList parameter_operations(const GraphicsParams& at_image, const GraphicsParams& at_insertion,
                                   std::span<const content::Operation> state_ops);

// The image block. `opening` is the marked-content operation that opens the
// image's unit when the unit is a marked-content sequence holding only the
// image; `insertion_ctm` the matrix at the new place; `image_ctm` the
// matrix at the `Do`.
std::expected<OperationList, Error> build_image_block(const content::Operation* opening,
                                                      std::span<const RecordedGs> recorded,
                                                      std::span<const content::Operation> parameter_ops,
                                                      const ExtractedScope& scope,
                                                      const Matrix& insertion_ctm, const Matrix& image_ctm,
                                                      bool close_with_emc);

// Everything the walk over the page found for one restacking.
struct CarryInput {
  std::span<const content::Operation> operations;
  // The span that moves with the image, [first, end), the index from which
  // its own state is read, and the `Do`.
  std::size_t first = 0;
  std::size_t end = 0;
  std::size_t inner_start = 0;
  std::size_t do_index = 0;
  // The image's unit is a marked-content sequence holding only the image:
  // its opening operation (and whether its last operation is EMC).
  const content::Operation* opening = nullptr;
  bool close_with_emc = false;

  // At the `Do` (the placement's matrix and clips).
  Matrix image_ctm = kIdentity;
  std::vector<Clip> image_clips;
  ExtGStateParams image_ext;
  std::vector<RecordedGs> image_recorded;
  GraphicsParams image_params;
  // At inner_start.
  Matrix inner_ctm = kIdentity;
  std::vector<Clip> inner_clips;
  // At the new place.
  Matrix insertion_ctm = kIdentity;
  std::vector<Clip> insertion_clips;
  ExtGStateParams insertion_ext;
  GraphicsParams insertion_params;
  // Before the span's first operation and after its last.
  Matrix before_span = kIdentity;
  Matrix after_span = kIdentity;

  const ExtGStateCache* cache = nullptr;
  const cos::Document* document = nullptr;
};

struct CarriedImage {
  OperationList block;
  OperationList left_behind;
  // The span's own state could not be read, so only the `Do` moves: the
  // text taken out shrinks to the `Do` (unless the unit is a marked-content
  // sequence holding only the image), and nothing needs leaving behind.
  bool image_alone = false;
};

// Builds the block and what is left behind, or refuses.
std::expected<CarriedImage, Error> carry_image_state(const CarryInput& input);

}  // namespace vexa::edit::images

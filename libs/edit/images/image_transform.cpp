/*
 * Moves, turns and resizes drawn images by changing or adding cm operators in the page's content.
 * A page-space change is first turned into a matrix that fits the place where the cm stands, then
 * folded into a cm found there or written in a new q...Q. transform_image does this for one unit
 * at once. move_image collects its result in a MovePlan, whose indexes refer to the operations as
 * parsed, and writes it in one pass. An image leaves the plan's plain list once a more specific
 * step has planned it, so that it does not move twice.
 */
#include "edit/images/image_transform.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "content/matrix.hpp"
#include "edit/images/image_ops.hpp"

namespace vexa::edit::images {
namespace {

bool within_limit(double v) { return std::isfinite(v) && std::abs(v) <= kMaxEditValue; }

bool matrix_within_limit(const Matrix& m) { return std::all_of(m.begin(), m.end(), within_limit); }

// M × T × M⁻¹: the page-space change T expressed in the space of M.
Matrix conjugate(const Matrix& m, const Matrix& m_inverse, const Matrix& t) {
  // A cm N written where M is in effect gives N × M, so this N yields M × T: the old matrix, then
  // the page change. With M scaling by 2 and T moving by (10, 4), N moves by (5, 2), which M
  // doubles again.
  return concat_matrix(concat_matrix(m, t), m_inverse);
}

content::Operation op(std::string_view name) { return content::Operation::create(name, {}); }
content::Operation cm(const Matrix& m) { return number_operation("cm", m); }

Matrix translation(double x, double y) { return {1, 0, 0, 1, x, y}; }

// What a group move writes, keyed by operation index.
struct MovePlan {
  struct Plain {
    // The image's own-space translation, its current matrix and the offset.
    Matrix shift = kIdentity;
    // Lets plan_rectangle_clipped work back to the matrix at the clip's re.
    Matrix ctm = kIdentity;
  };
  // Images moved by a q, cm, Q of their own (or by folding into theirs).
  std::map<std::size_t, Plain> plain;
  // Units wrapped in q, cm N ... Q: first index → N, and the last indexes.
  std::map<std::size_t, Matrix> wraps;
  std::set<std::size_t> wrap_ends;
  // A cm inserted in front of (false) or written in place of (true) the
  // operation.
  std::map<std::size_t, std::pair<Matrix, bool>> clip_matrices;
  // Existing cm operations given a new matrix.
  std::map<std::size_t, Matrix> replacements;
};

// The matrix in a group's unit that a cropped image moves by; nothing
// written yet.
std::expected<void, Error> plan_cropped(MovePlan& plan, std::span<const content::Operation> operations,
                                        std::size_t target, const ImageContext& context,
                                        const Matrix& offset) {
  std::size_t first = target;
  std::size_t last = target;
  Matrix m = context.ctm_at_image;
  if (context.clipped_at_image) {
    // With a clip in force the whole group has to move, its own one first, else the outer one.
    // Without a group the move is refused, as wrapping the Do alone would shift the picture under
    // a crop that stays put.
    const std::optional<ImageGroup>& group = context.own_group ? context.own_group : context.outer_group;
    if (!group) return std::unexpected(Error::message(std::string(msg::kCropNotMovable)));
    first = group->open;
    last = group->close;
    m = group->ctm;
  }
  const std::optional<Matrix> inverse = content::invert_matrix(m);
  if (!inverse) return std::unexpected(Error::message(std::string(msg::kSelectedImageNoArea)));
  const Matrix n = conjugate(m, *inverse, offset);
  if (!matrix_within_limit(n)) return std::unexpected(Error::message(std::string(msg::kMoveTooLarge)));

  // A q, cm S round the unit makes M = S × M0, so N × S in that cm gives N × M. Images sharing a
  // group compute the same value from the unchanged operations, and assigning it again does not
  // add a second move.
  if (auto wrapping = find_wrapping_cm(operations, first, last)) {
    const Matrix folded = concat_matrix(n, wrapping->second);
    if (!matrix_within_limit(folded)) return std::unexpected(Error::message(std::string(msg::kMoveTooLarge)));
    plan.replacements[wrapping->first] = folded;
  } else if (first != last && first + 1 < operations.size() && operations[first + 1].op == "cm" &&
             last_six_numbers(operations[first + 1])) {
    // This cm C stands inside the group, after M, so N goes on its other side: C × N × M equals C
    // × M × T. With N × C, the offset would be scaled or turned by C.
    const Matrix folded = concat_matrix(*last_six_numbers(operations[first + 1]), n);
    if (!matrix_within_limit(folded)) return std::unexpected(Error::message(std::string(msg::kMoveTooLarge)));
    plan.replacements[first + 1] = folded;
  } else {
    plan.wraps[first] = n;
    plan.wrap_ends.insert(last);
  }
  return {};
}

// An image clipped by a rectangle of its own: q, any cm, re, W or W*, n,
// cm C, Do, Q. Returns whether the pattern was found and planned.
std::expected<bool, Error> plan_rectangle_clipped(MovePlan& plan,
                                                  std::span<const content::Operation> operations,
                                                  std::size_t target, const Matrix& ctm,
                                                  const Matrix& offset) {
  // The shortest match is q, re, W, n, cm, Do, Q, with the Do at index 5. The test comes first
  // because the subtractions below are unsigned and would wrap round.
  if (target < 5 || target + 1 >= operations.size()) return false;
  const std::size_t re = target - 4;
  if (operations[re].op != "re" || (operations[re + 1].op != "W" && operations[re + 1].op != "W*") ||
      operations[re + 2].op != "n" || operations[target - 1].op != "cm" || operations[target + 1].op != "Q") {
    return false;
  }
  const std::optional<std::array<double, 6>> c = last_six_numbers(operations[target - 1]);
  if (!c) return false;
  // Steps back over the cm operators to the q that must open them. In q cm cm re, with the re at
  // 3, i stops at 1 and operations[0] is the q.
  std::size_t i = re;
  while (i > 0 && operations[i - 1].op == "cm") --i;
  if (i == 0 || operations[i - 1].op != "q") return false;

  // The image's matrix is C × R, with R in effect at the re, so C⁻¹ × ctm recovers R without
  // another walk.
  const std::optional<Matrix> c_inverse = content::invert_matrix(*c);
  if (!c_inverse) return std::unexpected(Error::message(std::string(msg::kMoveTooLarge)));
  // The matrix in effect at the re.
  const Matrix r = concat_matrix(*c_inverse, ctm);
  const std::optional<Matrix> r_inverse = content::invert_matrix(r);
  if (!r_inverse) return std::unexpected(Error::message(std::string(msg::kMoveTooLarge)));
  // X × R equals R × T, so a change before the re moves the rectangle, and through C × X × R the
  // image as well. The same part of the picture stays in view.
  const Matrix x = conjugate(r, *r_inverse, offset);
  if (!matrix_within_limit(x)) return std::unexpected(Error::message(std::string(msg::kMoveTooLarge)));

  // If the cm directly before the re holds S, then X × S can take its place. A product over the
  // limit is no error here: X is then inserted as a cm of its own.
  if (const std::optional<Matrix> s = cm_before(operations, re - 1)) {
    const Matrix folded = concat_matrix(x, *s);
    if (matrix_within_limit(folded)) {
      plan.clip_matrices[re - 1] = {folded, true};
      return true;
    }
  }
  plan.clip_matrices[re] = {x, false};
  return true;
}

}  // namespace

// Multiplies the x results of the turn by sx and the y results by sy, then picks the last two
// entries so that the centre maps to itself. For the box (0, 0, 4, 2), one turn and no flips, the
// centre is (2, 1) and the matrix {0, -1, 1, 0, 1, 3}: corner (0, 0) goes to (1, 3) and (4, 2) to
// (3, -1), a box 2 wide and 4 high.
Matrix turn_flip_matrix(const Rect& box, std::uint32_t turns, bool flip_horizontally, bool flip_vertically) {
  static constexpr std::array<double, 4> kCos{1, 0, -1, 0};
  static constexpr std::array<double, 4> kSin{0, 1, 0, -1};
  const std::uint32_t q = turns & 3U;
  const double sx = flip_horizontally ? -1 : 1;
  const double sy = flip_vertically ? -1 : 1;
  const double cx = (box[0] + box[2]) * 0.5;
  const double cy = (box[1] + box[3]) * 0.5;
  const double a = sx * kCos[q];
  const double b = -sy * kSin[q];
  const double c = sx * kSin[q];
  const double d = sy * kCos[q];
  return {a, b, c, d, cx - a * cx - c * cy, cy - b * cx - d * cy};
}

std::optional<std::pair<std::size_t, Matrix>> find_wrapping_cm(std::span<const content::Operation> operations,
                                                               std::size_t first, std::size_t last) {
  if (first < 2 || last + 1 >= operations.size()) return std::nullopt;
  const content::Operation& open = operations[first - 2];
  const content::Operation& placing = operations[first - 1];
  if (open.op != "q" || placing.op != "cm" || placing.operands.size() != 6 ||
      operations[last + 1].op != "Q") {
    return std::nullopt;
  }
  const std::optional<Matrix> m = content::operand_matrix(placing.operands);
  // Finiteness is enough here, because the callers test the product they fold into this cm against
  // the edit limit.
  if (!m || !std::all_of(m->begin(), m->end(), [](double v) { return std::isfinite(v); }))
    return std::nullopt;
  return std::pair{first - 1, *m};
}

std::optional<Matrix> cm_before(std::span<const content::Operation> operations, std::size_t index) {
  if (index >= operations.size() || operations[index].op != "cm") return std::nullopt;
  return last_six_numbers(operations[index]);
}

std::expected<void, Error> transform_image(cos::Document& document, cos::ObjectId page,
                                           const PageContent& pieces, const ImagePlacement& placement,
                                           const Matrix& transform) {
  if (!matrix_within_limit(transform))
    return std::unexpected(Error::message(std::string(msg::kTransformInvalid)));
  // placement.operation counts parsed operations, so the pieces must be the content the placement
  // was listed from; otherwise the index lands on another operation.
  const JoinedContent joined = join_pieces(pieces);
  const content::Content parsed = content::parse(joined.bytes, joined.ends);
  const std::vector<content::Operation>& operations = parsed.operations;
  const std::size_t target = placement.operation;
  auto context = image_context(operations, target, "transformed");
  if (!context) return std::unexpected(std::move(context.error()));
  const ImageUnit unit = image_unit(*context, placement, target);

  const std::optional<Matrix> inverse = content::invert_matrix(unit.matrix);
  if (!inverse) return std::unexpected(Error::message(std::string(msg::kImageNoArea)));
  const Matrix y = conjugate(unit.matrix, *inverse, transform);
  if (!matrix_within_limit(y)) return std::unexpected(Error::message(std::string(msg::kTransformTooLarge)));

  std::vector<cos::Bytes> streams;
  if (auto wrapping = find_wrapping_cm(operations, unit.first, unit.last)) {
    const Matrix z = concat_matrix(y, wrapping->second);
    if (!matrix_within_limit(z)) return std::unexpected(Error::message(std::string(msg::kTransformTooLarge)));
    streams = rewrite_operations(joined, operations, [&](std::size_t i) -> RewriteStep {
      // A step lists the operations to write and whether the original follows them: false puts
      // them in its place, true in front of it.
      if (i == wrapping->first) return {{cm(z)}, false};
      return {};
    });
  } else {
    streams = rewrite_operations(joined, operations, [&](std::size_t i) -> RewriteStep {
      // Tested before the two cases below, since a unit of one operation would match the first of
      // them and never get its Q.
      if (unit.first == unit.last && i == unit.first)
        return {{op("q"), cm(y), operations[i], op("Q")}, false};
      if (i == unit.first) return {{op("q"), cm(y)}, true};
      if (i == unit.last) return {{operations[i], op("Q")}, false};
      return {};
    });
  }
  return write_page_content(document, page, pieces, streams);
}

std::expected<void, Error> move_image(cos::Document& document, std::size_t page_index,
                                      std::span<const std::uint64_t> images, double dx, double dy) {
  if (images.empty()) return {};
  // The content is read once, under one budget, for the listing and the move.
  auto read = read_page_for_image_edit(document, page_index);
  if (!read) return std::unexpected(std::move(read.error()));
  const auto& [page, pieces, joined, parsed, placements] = *read;
  const std::vector<content::Operation>& operations = parsed.operations;

  const Matrix offset = translation(dx, dy);
  MovePlan plan;
  // Placement index of each recorded image, by its Do index.
  std::map<std::size_t, std::size_t> listed;
  for (const std::uint64_t number : images) {
    if (number >= placements.size())
      return std::unexpected(Error::message(std::string(msg::kSelectedImageGone)));
    const ImagePlacement& placement = placements[number];
    const auto [a, b, c, d, e, f] = placement.ctm;
    const double det = a * d - b * c;
    // The determinant is compared with the size of its own products, so small images pass and
    // rounding residue does not: a = d = 1e-8 gives 1e-16 against a bound of 1e-28. The quotients
    // are tested because dividing by a tiny determinant can overflow.
    const bool usable = std::isfinite(det) && det != 0 &&
                        std::abs(det) > 1e-12 * (std::abs(a * d) + std::abs(b * c)) &&
                        std::isfinite(d / det) && std::isfinite(-b / det) && std::isfinite(-c / det) &&
                        std::isfinite(a / det);
    if (!usable) return std::unexpected(Error::message(std::string(msg::kSelectedImageNoArea)));
    // Solves a·lx + c·ly = dx and b·lx + d·ly = dy. A ctm of 200 0 0 100 50 60 moved by (20, 10)
    // has det 20000 and gives (0.1, 0.1), a tenth of the image each way.
    const double lx = (d * dx - c * dy) / det;
    const double ly = (a * dy - b * dx) / det;
    if (!within_limit(dx) || !within_limit(dy) || !within_limit(lx) || !within_limit(ly)) {
      return std::unexpected(Error::message(std::string(msg::kMoveTooLarge)));
    }
    plan.plain[placement.operation] = {translation(lx, ly), placement.ctm};
    listed[placement.operation] = number;
  }

  {
    // PDF does not allow q, Q or cm between BT and ET, so a Do there stops the move. This must run
    // while plan.plain still holds each selected image. The map is sorted by index, so one walk
    // meets them in order.
    bool in_text = false;
    auto next = plan.plain.begin();
    for (std::size_t i = 0; i < operations.size() && next != plan.plain.end(); ++i) {
      if (operations[i].op == "BT") in_text = true;
      if (operations[i].op == "ET") in_text = false;
      if (i == next->first) {
        if (in_text) return std::unexpected(Error::message(std::string(msg::kMoveInTextObject)));
        ++next;
      }
    }
  }

  // Cropped images move with their crop's group; their contexts come from
  // one pass over the operations.
  std::vector<std::size_t> cropped;
  for (const auto& [target, number] : listed) {
    const ImagePlacement& placement = placements[number];
    if (std::any_of(placement.clips.begin(), placement.clips.end(),
                    [](const Clip& clip) { return clip.is_crop; })) {
      cropped.push_back(target);
    }
  }
  if (!cropped.empty()) {
    auto contexts = image_contexts(operations, cropped, "moved");
    if (!contexts) return std::unexpected(std::move(contexts.error()));
    for (std::size_t k = 0; k < cropped.size(); ++k) {
      if (auto planned = plan_cropped(plan, operations, cropped[k], (*contexts)[k], offset); !planned) {
        return planned;
      }
      plan.plain.erase(cropped[k]);
    }
  }
  // Images clipped by a rectangle of their own move with it.
  for (auto it = plan.plain.begin(); it != plan.plain.end();) {
    // Left in the plain list, such an image would slide under a clip that stays where it is.
    auto planned = plan_rectangle_clipped(plan, operations, it->first, it->second.ctm, offset);
    if (!planned) return std::unexpected(std::move(planned.error()));
    it = *planned ? plan.plain.erase(it) : std::next(it);
  }
  // Images placed by a cm of their own take the move into it.
  for (auto it = plan.plain.begin(); it != plan.plain.end();) {
    if (auto wrapping = find_wrapping_cm(operations, it->first, it->first)) {
      // The shift is already in the image's own space and needs no conjugation. If the product is
      // over the limit, the image stays in the plain list and gets a q, cm, Do, Q of its own.
      const Matrix z = concat_matrix(it->second.shift, wrapping->second);
      if (matrix_within_limit(z)) {
        plan.replacements[wrapping->first] = z;
        it = plan.plain.erase(it);
        continue;
      }
    }
    ++it;
  }
  for (const auto& [target, plain] : plan.plain) {
    if (target >= operations.size() || operations[target].op != "Do") {
      return std::unexpected(Error::message(std::string(msg::kSelectedOperationMissing)));
    }
  }

  const std::vector<cos::Bytes> streams =
      rewrite_operations(joined, operations, [&](std::size_t i) -> RewriteStep {
        if (i >= operations.size()) return {};
        if (auto wrap = plan.wraps.find(i); wrap != plan.wraps.end()) {
          // A unit of one operation opens and closes its wrapper at once.
          if (plan.wrap_ends.contains(i)) return {{op("q"), cm(wrap->second), operations[i], op("Q")}, false};
          return {{op("q"), cm(wrap->second)}, true};
        }
        if (plan.wrap_ends.contains(i)) return {{operations[i], op("Q")}, false};
        // The plan's flag means "in place of", the step's flag means "keep the original", hence
        // the negation.
        if (auto clip = plan.clip_matrices.find(i); clip != plan.clip_matrices.end()) {
          return {{cm(clip->second.first)}, !clip->second.second};
        }
        if (auto replacement = plan.replacements.find(i); replacement != plan.replacements.end()) {
          return {{cm(replacement->second)}, false};
        }
        if (auto plain = plan.plain.find(i); plain != plan.plain.end()) {
          return {{op("q"), cm(plain->second.shift), operations[i], op("Q")}, false};
        }
        return {};
      });
  return write_page_content(document, page.id, pieces, streams);
}

}  // namespace vexa::edit::images

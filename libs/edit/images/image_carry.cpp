/*
 * Builds the self-contained operations that redraw an image elsewhere on its page, and the ones
 * that must stay where it was. `carry_image_state` first tries to lift the span's own colours and
 * clips with `extract_image_scope`, falling back to the bare `Do`. It then compares clips and
 * extended graphics state at the old and new places and refuses if they cannot be made to agree.
 * `parameter_operations` and `build_image_block` write the block, and `left_behind_operations`
 * collects the settings that later content still depends on. The matrices passed in must come from
 * one walk over the same operations, as they are compared exactly.
 */
#include "edit/images/image_carry.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "content/matrix.hpp"

namespace vexa::edit::images {
namespace {

using content::Operation;

Error refuse(std::string_view text) { return Error::message(std::string(text)); }

bool is_one_of(std::string_view op, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), op) != names.end();
}

bool is_path_construction(std::string_view op) { return is_one_of(op, {"m", "l", "c", "v", "y", "h", "re"}); }

bool is_painting(std::string_view op) {
  return is_one_of(op, {"B", "F", "S", "b", "f", "s", "B*", "b*", "f*"});
}

// The colour and parameter operators a span's own state is made of.
bool is_state_operator(std::string_view op) {
  return is_one_of(op,
                   {"G", "K", "g", "k", "i", "CS", "cs", "SC", "sc", "SCN", "scn", "RG", "rg", "ri", "gs"});
}

// What is kept at the old place besides `cm` and clipping paths.
bool is_left_behind_operator(std::string_view op) {
  return is_one_of(op, {"w",   "J",   "j",  "M",  "d",  "G",  "g",  "K",  "k",  "i",  "CS", "cs", "SC", "sc",
                        "SCN", "scn", "RG", "rg", "ri", "gs", "Tc", "Tf", "TL", "Tr", "Ts", "Tw", "Tz"});
}

// An exact comparison: a matrix that differs from the identity by rounding alone still counts as a
// transform and gets its `cm`.
bool is_identity(const Matrix& m) { return m == kIdentity; }

Operation make(std::string_view op, std::vector<cos::Object> operands = {}) {
  return Operation::create(op, std::move(operands));
}

Operation cm(const Matrix& m) { return make("cm", matrix_operands(m)); }

bool all_finite(const Matrix& m) {
  return std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); });
}

// The matrix that turns the current matrix `current` into `target`.
std::expected<Matrix, Error> relative_to(const Matrix& target, const Matrix& current) {
  const std::optional<Matrix> inverse = content::invert_matrix(current);
  if (!inverse) return std::unexpected(refuse(msg::kStateNonInvertible));
  // A `cm` is applied before the current matrix, so the result times `current` must equal
  // `target`. For a target of [100 0 0 50 20 30] under [2 0 0 2 0 0] it is [50 0 0 25 10 15].
  const Matrix relative = concat_matrix(target, *inverse);
  // A matrix can have an inverse and still be so close to singular that the product overflows;
  // infinities or NaN must not reach the content.
  if (!all_finite(relative)) return std::unexpected(refuse(msg::kStateInvalidTransform));
  return relative;
}

bool contains_operator(std::span<const Operation> ops, std::initializer_list<std::string_view> names) {
  return std::any_of(ops.begin(), ops.end(), [&](const Operation& op) { return is_one_of(op.op, names); });
}

// Tests membership only, so the order of the clips and repeated ones make no difference. Clips
// intersect, and neither changes the resulting area.
bool contains_clip(std::span<const Clip> clips, const Clip& clip) {
  return std::any_of(clips.begin(), clips.end(), [&](const Clip& c) { return clip_equals(c, clip); });
}

// The default operation of a parameter slot, for a block whose image never
// had the parameter set while the new place has; none for `i` and `Tf`.
std::optional<Operation> default_parameter(GraphicsParams::Slot slot) {
  auto integer = [](std::string_view op, std::int64_t value) {
    return make(op, {cos::Object::integer(value)});
  };
  // These are the initial values of the PDF graphics state, which is what an image drawn without
  // setting the parameter was using.
  switch (slot) {
    case GraphicsParams::kLineWidth:
      return integer("w", 1);
    case GraphicsParams::kLineCap:
      return integer("J", 0);
    case GraphicsParams::kLineJoin:
      return integer("j", 0);
    case GraphicsParams::kMiterLimit:
      return integer("M", 10);
    case GraphicsParams::kDash:
      return make("d", {cos::Object::array({}), cos::Object::integer(0)});
    case GraphicsParams::kIntent:
      return make("ri", {cos::Object::name("RelativeColorimetric")});
    case GraphicsParams::kCharSpacing:
      return integer("Tc", 0);
    case GraphicsParams::kWordSpacing:
      return integer("Tw", 0);
    case GraphicsParams::kHorizontalScaling:
      return integer("Tz", 100);
    case GraphicsParams::kLeading:
      return integer("TL", 0);
    case GraphicsParams::kRenderMode:
      return integer("Tr", 0);
    case GraphicsParams::kRise:
      return integer("Ts", 0);
    default:
      return std::nullopt;
  }
}

// The operator name of each single-operation slot.
constexpr std::array<std::string_view, GraphicsParams::kSlotCount> kSlotOperators = {
    "w", "J", "j", "M", "d", "ri", "i", "Tc", "Tw", "Tz", "TL", "Tr", "Ts", "Tf"};

// Fill or stroke colour for the block.
void colour_operations(const SharedOperationList& at_image, const SharedOperationList& at_insertion,
                       std::string_view gray, OperationList& out) {
  // The image's own colour wins. If it had none but the new place has, black is set explicitly, or
  // the block would inherit that colour; if neither has one, nothing is written.
  if (at_image && !at_image->empty()) {
    out.insert(out.end(), at_image->begin(), at_image->end());
  } else if (at_insertion && !at_insertion->empty()) {
    out.push_back(make(gray, {cos::Object::integer(0)}));
  }
}

}  // namespace

std::vector<cos::Object> matrix_operands(const Matrix& matrix) {
  std::vector<cos::Object> out;
  out.reserve(6);
  for (double v : matrix) out.push_back(number_operand(v));
  return out;
}

bool has_image_crop_point(std::span<const Operation> operations, std::size_t first, std::size_t end) {
  end = std::min(end, operations.size());
  for (std::size_t k = first; k < end; ++k) {
    const Operation& op = operations[k];
    if (op.op != "MP" || op.operands.empty()) continue;
    if (const auto tag = op.operands.front().as_name(); tag && is_image_crop_tag(*tag)) return true;
  }
  return false;
}

// A missing path equals an empty one. The crop flag takes part, so a crop and an ordinary clip of
// the same shape are different clips.
bool clip_equals(const Clip& a, const Clip& b) {
  if (a.even_odd != b.even_odd || a.is_crop != b.is_crop) return false;
  static const Path kEmpty;
  const Path& pa = a.path ? *a.path : kEmpty;
  const Path& pb = b.path ? *b.path : kEmpty;
  return pa == pb;
}

// There are three outcomes: an error for groups nested too deeply, an empty optional when the
// state cannot be separated from its surroundings, or the scope. Under an identity matrix, `q 0 0
// 100 50 re W n 200 0 0 100 0 0 cm /Im Do` gives the clip `re W n` and no state operations. The
// `cm` is only tracked, because the block positions the image from its final matrix.
std::expected<std::optional<ExtractedScope>, Error> extract_image_scope(std::span<const Operation> operations,
                                                                        std::size_t start,
                                                                        std::size_t do_index,
                                                                        const Matrix& start_matrix) {
  if (do_index >= operations.size()) return std::optional<ExtractedScope>();
  ExtractedScope scope;
  scope.image_op = operations[do_index];
  // Starting at the `Do` itself always yields a scope holding just that operation, which is what
  // the fallback in `carry_image_state` relies on.
  if (start >= do_index) return std::optional<ExtractedScope>(std::move(scope));

  std::size_t k = start;
  // Stepping over the leading `q` makes the inside of the image's own group depth zero, where
  // settings are collected.
  if (operations[k].op == "q") ++k;
  std::size_t depth = 0;
  OperationList path;
  bool path_pending = false;
  bool clip_pending = false;
  Matrix ctm = start_matrix;
  std::optional<Matrix> first_clip_matrix;
  const std::optional<ExtractedScope> unusable;

  for (; k < do_index; ++k) {
    const Operation& op = operations[k];
    const std::string_view name = op.op;
    if (name == "q") {
      if (depth >= kMaxSavedGraphicsParams) return std::unexpected(refuse(msg::kImageNestedTooDeeply));
      ++depth;
      continue;
    }
    // What a nested group sets is undone by its `Q`, so it has no effect on the image and is
    // skipped whole.
    if (depth > 0) {
      if (name == "Q") --depth;
      continue;
    }
    if (name == "Q" || name == "BT") return unusable;
    if (is_state_operator(name)) {
      scope.state_ops.push_back(op);
    } else if (is_path_construction(name)) {
      path.push_back(op);
      path_pending = true;
    } else if (name == "W" || name == "W*") {
      if (!path_pending) return unusable;
      path.push_back(op);
      clip_pending = true;
    } else if (is_painting(name)) {
      // In `re W f` the path both paints and clips, so copying it would paint it again at the new
      // place. A painted path without a clip leaves nothing in the state and is just forgotten.
      if (clip_pending) return unusable;
      path.clear();
      path_pending = false;
    } else if (name == "n") {
      if (clip_pending) {
        if (!first_clip_matrix) first_clip_matrix = ctm;
        // The clips are later written one after another with no `cm` between them, so they must
        // all have been made under the same matrix.
        if (!(*first_clip_matrix == ctm)) return unusable;
        path.push_back(op);
        scope.clip_ops.insert(scope.clip_ops.end(), path.begin(), path.end());
      }
      path.clear();
      path_pending = false;
      clip_pending = false;
    } else if (name == "cm") {
      if (path_pending) return unusable;
      if (const auto m = last_six_numbers(op)) ctm = concat_matrix(*m, ctm);
    }
  }
  // A depth above zero means the `Do` sits inside a nested group whose settings were skipped, so
  // the collected state would be incomplete.
  if (depth != 0 || path_pending || clip_pending) return unusable;
  // The block writes these paths in page space with their original numbers, which is right only if
  // they were made under the identity matrix.
  if (!scope.clip_ops.empty() && !(first_clip_matrix && is_identity(*first_clip_matrix))) return unusable;
  return std::optional<ExtractedScope>(std::move(scope));
}

// Settings made at the top level of the span also govern what follows it, so they have to survive
// the removal. For `0 g 100 0 0 50 0 0 cm /Im Do` the `g` and the `cm` stay; for a q...Q span
// nothing does, since its `Q` would have undone it all.
LeftBehind left_behind_operations(std::span<const Operation> operations, std::size_t first, std::size_t end) {
  LeftBehind out;
  end = std::min(end, operations.size());
  std::size_t depth = 0;
  OperationList path;
  bool clip_pending = false;
  for (std::size_t k = first; k < end; ++k) {
    const Operation& op = operations[k];
    const std::string_view name = op.op;
    if (name == "q") {
      ++depth;
      continue;
    }
    if (name == "Q") {
      if (depth > 0) --depth;
      continue;
    }
    if (depth > 0) continue;
    if (is_left_behind_operator(name) || name == "cm") {
      out.operations.push_back(op);
    } else if (is_path_construction(name)) {
      path.push_back(op);
    } else if ((name == "W" || name == "W*") && !path.empty()) {
      path.push_back(op);
      clip_pending = true;
    } else if (name == "n") {
      if (clip_pending) {
        path.push_back(op);
        out.operations.insert(out.operations.end(), path.begin(), path.end());
        out.sets_clip = true;
      }
      path.clear();
      clip_pending = false;
    } else if (!clip_pending && name != "BDC" && name != "BMC" && name != "EMC") {
      path.clear();
    }
  }
  return out;
}

std::optional<OperationList> clip_operations(const Clip& clip) {
  OperationList out;
  // The marker goes first so that `has_image_crop_point` finds the crop again when the image is
  // next moved.
  if (clip.is_crop) out.push_back(make("MP", {cos::Object::name("VEXAImageCrop")}));
  auto point = [](const Point& p, std::vector<cos::Object>& operands) {
    operands.push_back(number_operand(p.x));
    operands.push_back(number_operand(p.y));
  };
  bool drawn = false;
  if (clip.path) {
    for (const PathElement& element : *clip.path) {
      std::vector<cos::Object> operands;
      switch (element.kind) {
        case PathElement::Kind::MoveTo:
          point(element.points[0], operands);
          out.push_back(make("m", std::move(operands)));
          break;
        case PathElement::Kind::LineTo:
          point(element.points[0], operands);
          out.push_back(make("l", std::move(operands)));
          break;
        case PathElement::Kind::CurveTo:
          for (const Point& p : element.points) point(p, operands);
          out.push_back(make("c", std::move(operands)));
          break;
        case PathElement::Kind::Close:
          out.push_back(make("h"));
          break;
        default:
          return std::nullopt;
      }
      drawn = true;
    }
  }
  // An empty list is not the same as none: the clip has no shape to write, whereas none means a
  // path element that cannot be expressed. The crop marker is dropped here too.
  if (!drawn) return OperationList{};
  out.push_back(make(clip.even_odd ? "W*" : "W"));
  out.push_back(make("n"));
  return out;
}

OperationList parameter_operations(const GraphicsParams& at_image, const GraphicsParams& at_insertion,
                                   std::span<const Operation> state_ops) {
  OperationList out;
  // Colours the span sets itself are written later in the block, so setting them here as well
  // would be redundant. Fill and stroke are tested separately.
  if (!contains_operator(state_ops, {"rg", "cs", "g", "k"}))
    colour_operations(at_image.fill, at_insertion.fill, "g", out);
  if (!contains_operator(state_ops, {"RG", "CS", "G", "K"}))
    colour_operations(at_image.stroke, at_insertion.stroke, "G", out);

  OperationList text_state;
  // The position in `kSlotOperators` must match the slot's number. If the image never set a line
  // width but the new place has `5 w`, the block gets `1 w`; if neither set one, nothing is
  // written.
  for (std::size_t k = 0; k < GraphicsParams::kSlotCount; ++k) {
    const auto slot = static_cast<GraphicsParams::Slot>(k);
    if (contains_operator(state_ops, {kSlotOperators[k]})) continue;
    std::optional<Operation> op;
    if (at_image.slots[k]) {
      op = *at_image.slots[k];
    } else if (at_insertion.slots[k]) {
      op = default_parameter(slot);
    }
    if (!op) continue;
    (slot >= GraphicsParams::kCharSpacing ? text_state : out).push_back(std::move(*op));
  }
  // The text parameters are gathered inside one `BT`...`ET` pair. The split depends on the text
  // slots being numbered from `kCharSpacing` upwards.
  if (!text_state.empty()) {
    out.push_back(make("BT"));
    out.insert(out.end(), text_state.begin(), text_state.end());
    out.push_back(make("ET"));
  }
  return out;
}

std::expected<OperationList, Error> build_image_block(
    const Operation* opening, std::span<const RecordedGs> recorded, std::span<const Operation> parameter_ops,
    const ExtractedScope& scope, const Matrix& insertion_ctm, const Matrix& image_ctm, bool close_with_emc) {
  OperationList out;
  // `current` follows the matrix in force inside the block, so a `cm` is written only where the
  // next operation needs a different one. It must be updated along with every `cm` emitted in the
  // loop.
  Matrix current = insertion_ctm;
  if (opening) out.push_back(*opening);
  out.push_back(make("q"));

  // Each `gs` under the matrix at which the page issued it, so that a soft
  // mask and other matrix-dependent parameters land where they did.
  for (const RecordedGs& gs : recorded) {
    if (!(gs.ctm == current)) {
      auto relative = relative_to(gs.ctm, current);
      if (!relative) return std::unexpected(relative.error());
      if (!is_identity(*relative)) out.push_back(cm(*relative));
      current = gs.ctm;
    }
    out.push_back(gs.operation);
  }
  out.insert(out.end(), parameter_ops.begin(), parameter_ops.end());
  for (const Operation& op : scope.state_ops) {
    // The `gs` operations were already written from `recorded` under their own matrices; repeating
    // them here would apply them under the wrong one.
    if (op.op != "gs") out.push_back(op);
  }

  if (!scope.clip_ops.empty()) {
    // The clips are written in page space.
    if (!is_identity(current)) {
      // Undoing `current` returns to page space. If it is [2 0 0 2 0 0], a `cm` of [0.5 0 0 0.5 0
      // 0] comes first, then the clips, and then the full image matrix rather than a relative one.
      const std::optional<Matrix> inverse = content::invert_matrix(current);
      if (!inverse) return std::unexpected(refuse(msg::kStateNonInvertible));
      out.push_back(cm(*inverse));
    }
    out.insert(out.end(), scope.clip_ops.begin(), scope.clip_ops.end());
    if (!is_identity(image_ctm)) out.push_back(cm(image_ctm));
  } else if (!(image_ctm == current)) {
    auto relative = relative_to(image_ctm, current);
    if (!relative) return std::unexpected(relative.error());
    if (!is_identity(*relative)) out.push_back(cm(*relative));
  }

  out.push_back(scope.image_op);
  out.push_back(make("Q"));
  if (opening && close_with_emc) out.push_back(make("EMC"));
  return out;
}

std::expected<CarriedImage, Error> carry_image_state(const CarryInput& in) {
  CarriedImage carried;

  // The span's own state, or the `Do` alone when it cannot be separated.
  std::optional<ExtractedScope> scope;
  // A crop marker inside the span rules out extraction, which would lose it. The `Do` is then
  // carried alone and the crop is rebuilt from the image's clip list, marker included.
  if (!has_image_crop_point(in.operations, in.inner_start, in.do_index)) {
    auto extracted = extract_image_scope(in.operations, in.inner_start, in.do_index, in.inner_ctm);
    if (!extracted) return std::unexpected(extracted.error());
    scope = std::move(*extracted);
  }
  if (!scope) {
    if (in.inner_start == in.do_index) return std::unexpected(refuse(msg::kStateScopeNotExtracted));
    auto alone = extract_image_scope(in.operations, in.do_index, in.do_index, in.inner_ctm);
    if (!alone) return std::unexpected(alone.error());
    if (!*alone) return std::unexpected(refuse(msg::kStateScopeNotExtracted));
    scope = std::move(*alone);
    // Tells `arrange_image` to cut only the `Do`, since the settings around it could not be taken
    // apart.
    carried.image_alone = true;
  }

  // Clipping: the image must show the same part of itself at the new place.
  const std::span<const Clip> placed = in.image_clips;
  std::span<const Clip> own = placed;
  // Clips written by the span itself come after those it inherited. With [A, B] on the image and
  // [A] at the inner start, B is the span's own and A must already hold at the new place.
  if (!scope->clip_ops.empty()) {
    const std::span<const Clip> inherited = in.inner_clips;
    bool begins_with = placed.size() >= inherited.size();
    for (std::size_t k = 0; begins_with && k < inherited.size(); ++k)
      begins_with = clip_equals(inherited[k], placed[k]);
    if (!begins_with) return std::unexpected(refuse(msg::kStateClipNotPreserved));
    own = placed.subspan(inherited.size());
  }
  // A clip in force at the new place cannot be lifted from within the block, so each one must also
  // have applied to the image; otherwise less of it would show.
  for (const Clip& clip : in.insertion_clips) {
    if (!contains_clip(placed, clip)) return std::unexpected(refuse(msg::kStateClipWouldChange));
  }
  // The reverse test: a clip the image had must hold at the new place or be brought by the block.
  // Without extracted clip operations `own` is the full list, and the clips are rebuilt just
  // below.
  for (const Clip& clip : placed) {
    if (!contains_clip(in.insertion_clips, clip) && !contains_clip(own, clip))
      return std::unexpected(refuse(msg::kStateClipWouldChange));
  }
  if (scope->clip_ops.empty() && !placed.empty()) {
    for (const Clip& clip : placed) {
      const std::optional<OperationList> ops = clip_operations(clip);
      if (!ops) return std::unexpected(refuse(msg::kStateClipNotPreserved));
      scope->clip_ops.insert(scope->clip_ops.end(), ops->begin(), ops->end());
    }
    // The image was clipped, yet none of its clips has a path that can be written, so the block
    // would draw it unclipped.
    if (scope->clip_ops.empty()) return std::unexpected(refuse(msg::kStateInheritedClip));
  }

  // Transparency: re-issuing the image's `gs` operations at the new place
  // must give what the image had.
  ExtGStateParams replayed = in.insertion_ext;
  for (const RecordedGs& gs : in.image_recorded) {
    if (gs.operation.operands.empty() || !in.cache || !in.document) continue;
    const auto name = gs.operation.operands.front().as_name();
    if (!name) continue;
    const auto found = in.cache->find(std::string(*name));
    if (found == in.cache->end()) continue;
    apply_ext_gstate(replayed, found->second, *in.document, gs.ctm);
  }
  if (ext_gstate_differs(replayed, in.image_ext)) return std::unexpected(refuse(msg::kStateTransparency));

  const OperationList parameters =
      parameter_operations(in.image_params, in.insertion_params, scope->state_ops);
  auto block = build_image_block(in.opening, in.image_recorded, parameters, *scope, in.insertion_ctm,
                                 in.image_ctm, in.close_with_emc);
  if (!block) return std::unexpected(block.error());
  carried.block = std::move(*block);

  // Only the `Do` is taken out: everything else stays where it was.
  if (carried.image_alone && !in.opening) return carried;

  LeftBehind left = left_behind_operations(in.operations, in.first, in.end);
  // A span that leaves the matrix as it found it (a q...Q group) needs no
  // compensation; comparing first keeps rounding from inventing one.
  const std::optional<Matrix> before =
      in.after_span == in.before_span ? std::nullopt : content::invert_matrix(in.before_span);
  if (before) {
    const Matrix change = concat_matrix(in.after_span, *before);
    if (!is_identity(change)) {
      // The clip that stays and the change of matrix would have to be put back in the right order
      // relative to each other, so the combination is refused.
      if (left.sets_clip) return std::unexpected(refuse(msg::kStateClipTransform));
      // A `cm` already among the kept operations carries the change, and adding another would
      // apply it twice. Otherwise one goes to the front to stand in for the whole change.
      if (!contains_operator(left.operations, {"cm"}))
        left.operations.insert(left.operations.begin(), cm(change));
    }
  }
  carried.left_behind = std::move(left.operations);
  return carried;
}

}  // namespace vexa::edit::images

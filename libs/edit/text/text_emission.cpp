/*
 * Builds PDF content-stream operations that redraw a paragraph with new text, and the small
 * helpers that write their operands. Numbers go through number_operand, so rounding is decided in
 * one place. emit_paragraph_text assembles the unit: it lays the cover, moves the CTM, lets
 * sync_graphics_state write what the insertion point's state lacks, opens the text object with
 * apply_text_state, and hands the output list to a LineEmitter. The order matters, because the
 * later steps rely on the CTM and colours set by the earlier ones.
 */
#include "edit/text/text_emission.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "edit/text/covering_text.hpp"

namespace vexa::edit::text {
namespace {

using content::Matrix;
using content::Operation;

// a × b in the row-vector convention: the matrix that maps by a, then by b.
Matrix multiply(const Matrix& a, const Matrix& b) {
  return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
          a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

// The six entries are written in array order and rounded by number_operand, so an identity matrix
// comes out as the integers 1 0 0 1 0 0.
Operation matrix_operation(const Matrix& m, const char* op) {
  std::vector<cos::Object> operands;
  operands.reserve(6);
  for (const double v : m) operands.push_back(number_operand(v));
  return Operation::create(op, std::move(operands));
}

bool same_ext_g_state(const ExtGStateUse& a, const ExtGStateUse& b) {
  if (a.name != b.name || a.matrix.has_value() != b.matrix.has_value()) return false;
  // Exact comparison: a NaN makes the entries differ.
  return !a.matrix || std::equal(a.matrix->begin(), a.matrix->end(), b.matrix->begin());
}

// Same operators and operands; where the operations were read from does
// not matter.
bool same_operations(const std::vector<Operation>& a, const std::vector<Operation>& b) {
  // The four-iterator form also compares lengths, so a list that is a prefix of the other counts
  // as different.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Operation& x, const Operation& y) {
    return x.op == y.op && x.operands == y.operands && x.inline_image == y.inline_image;
  });
}

}  // namespace

cos::Object number_operand(double value) {
  // The finite test comes first so that NaN and infinities never reach the integer cast. The bound
  // is strict and far inside the 64-bit range: 1e15 itself goes on to the Real branch.
  if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < kMaxWholeOperand)
    return cos::Object::integer(static_cast<std::int64_t>(value));
  // A magnitude under 0.00005 is written as zero: 0.00004 scales to 0.4, which rounds to 0.
  return cos::Object::real(std::round(value * 10000) / 10000);
}

std::vector<Operation> quote_lead_in(const Operation& removed) {
  std::vector<Operation> out;
  if (removed.op == "\"") {
    // The quote operator's operands are word spacing, character spacing and string, in that order;
    // a missing one is read as 0.
    const auto operand = [&](std::size_t k) {
      return k < removed.operands.size() ? removed.operands[k] : cos::Object::integer(0);
    };
    out.push_back(Operation::create("Tw", {operand(0)}));
    out.push_back(Operation::create("Tc", {operand(1)}));
    out.push_back(Operation::create("T*", {}));
  } else if (removed.op == "'") {
    out.push_back(Operation::create("T*", {}));
  }
  return out;
}

Operation select_font(std::string_view resource, double size) {
  return Operation::create("Tf", {cos::Object::name(resource), number_operand(size)});
}

cos::Object string_operand(std::string bytes) { return cos::Object::string(std::move(bytes)); }

cos::Object string_operand(const cos::Bytes& bytes) {
  return cos::Object::string(std::string(bytes.begin(), bytes.end()));
}

std::vector<Operation> apply_text_state(const StateSnapshot& snapshot) {
  std::vector<Operation> out;
  out.reserve(6 + snapshot.fill_color.size());
  if (snapshot.font) {
    out.push_back(select_font(*snapshot.font, snapshot.font_size));
  }
  out.push_back(Operation::create("Tc", {number_operand(snapshot.char_spacing)}));
  out.push_back(Operation::create("Tw", {number_operand(snapshot.word_spacing)}));
  // The snapshot holds the scale as a factor while "Tz" takes percent, so 1.0 is written as 100.
  out.push_back(Operation::create("Tz", {number_operand(snapshot.horizontal_scale * 100)}));
  out.push_back(Operation::create("TL", {number_operand(snapshot.leading)}));
  out.push_back(Operation::create("Ts", {number_operand(snapshot.rise)}));
  for (const auto& op : snapshot.fill_color) out.push_back(op);
  return out;
}

std::vector<Operation> sync_graphics_state(const StateSnapshot& source, const StateSnapshot& current,
                                           const Matrix& ctm) {
  std::vector<Operation> out;
  const auto& wanted = source.ext_g_states;
  const auto& have = current.ext_g_states;
  std::size_t shared = 0;
  // Order counts, as a later "gs" can override an earlier one, so the match stops at the first
  // difference. With A, B, C wanted and A, C in force, shared is 1 and both B and C are applied
  // again.
  while (shared < wanted.size() && shared < have.size() && same_ext_g_state(wanted[shared], have[shared])) {
    ++shared;
  }
  const std::optional<Matrix> ctm_inverse = content::invert_matrix(ctm);
  for (std::size_t k = shared; k < wanted.size(); ++k) {
    const ExtGStateUse& entry = wanted[k];
    // A soft mask is placed by the CTM in force at "gs": re-apply such an
    // entry under the CTM it was recorded with, then come back.
    if (entry.matrix && ctm_inverse && !std::equal(ctm.begin(), ctm.end(), entry.matrix->begin())) {
      if (const auto recorded_inverse = content::invert_matrix(*entry.matrix)) {
        // "cm" puts its matrix in front of the CTM, so recorded × inverse(ctm) turns the CTM into
        // the recorded one. With a CTM that scales by 2 and a recorded identity, this matrix
        // scales by 0.5 and the one after "gs" scales by 2 again.
        const Matrix to_recorded = multiply(*entry.matrix, *ctm_inverse);
        // If the translation overflows, or a matrix has no inverse, the entry falls through to a
        // plain "gs" under the present CTM.
        if (std::isfinite(to_recorded[4]) && std::isfinite(to_recorded[5])) {
          out.push_back(matrix_operation(to_recorded, "cm"));
          out.push_back(Operation::create("gs", {cos::Object::name(entry.name)}));
          out.push_back(matrix_operation(multiply(ctm, *recorded_inverse), "cm"));
          continue;
        }
      }
    }
    out.push_back(Operation::create("gs", {cos::Object::name(entry.name)}));
  }
  // Taken before the stroke colour is appended, so that a colour change alone does not force a
  // line width to be written.
  const bool wrote_ext_g_states = !out.empty();
  if (!same_operations(source.stroke_color, current.stroke_color)) {
    if (source.stroke_color.empty()) {
      out.push_back(Operation::create("G", {cos::Object::integer(0)}));
    } else {
      for (const auto& op : source.stroke_color) out.push_back(op);
    }
  }
  // An unset width stands for 1, the PDF default, so unset and an explicit 1 compare as equal.
  const double width = source.line_width.value_or(1.0);
  const double current_width = current.line_width.value_or(1.0);
  // A NaN differs from everything, itself included.
  if (wrote_ext_g_states || !(width == current_width)) {
    out.push_back(Operation::create("w", {number_operand(width)}));
  }
  if (source.render_mode >= 0 && source.render_mode <= 2 && source.render_mode != current.render_mode) {
    out.push_back(Operation::create("Tr", {cos::Object::integer(source.render_mode)}));
  }
  return out;
}

namespace rewrite {
namespace {

// The stroke operator that sets the colour a fill operator sets.
std::string_view stroke_operator(std::string_view fill) {
  if (fill == "cs") return "CS";
  if (fill == "sc") return "SC";
  if (fill == "rg") return "RG";
  if (fill == "k") return "K";
  if (fill == "g") return "G";
  // Reached by "scn" and by whatever else is not listed above, so the fill-colour list should hold
  // nothing but colour operators.
  return "SCN";
}

}  // namespace

std::expected<std::vector<Operation>, Error> emit_paragraph_text(const TextPlacement& placement,
                                                                 const LineLayout& layout,
                                                                 std::span<const LayoutLine> lines,
                                                                 std::string font) {
  std::vector<Operation> out;
  out.push_back(Operation::create("q", {}));

  // The cover is drawn before the move, under the reference run's own CTM, so it lies where the
  // old text stands, and before the new text, which would otherwise be painted over.
  auto cover = cover_paragraph(placement.block, placement.page_runs, placement.request.cover_color,
                               placement.reference_run.ctm);
  if (!cover) return std::unexpected(std::move(cover.error()));
  for (auto& op : *cover) out.push_back(std::move(op));

  Matrix ctm = placement.reference_run.ctm;
  if (placement.shift) {
    const auto [dx, dy] = *placement.shift;
    out.push_back(
        Operation::create("cm", {cos::Object::integer(1), cos::Object::integer(0), cos::Object::integer(0),
                                 cos::Object::integer(1), number_operand(dx), number_operand(dy)}));
    // Follows the "cm" just written, because sync_graphics_state needs the CTM really in force.
    // With a scale of 2, an x translation of 10 and dx = 5, the new x translation is 10 + 5 × 2 =
    // 20.
    ctm[4] += dx * ctm[0] + dy * ctm[2];
    ctm[5] += dx * ctm[1] + dy * ctm[3];
  }
  for (auto& op : sync_graphics_state(placement.source_state, placement.insertion_state, ctm)) {
    out.push_back(std::move(op));
  }

  out.push_back(Operation::create("BT", {}));
  StateSnapshot text_state = placement.source_state.clone();
  text_state.font = font;
  text_state.font_size = placement.font_size;
  text_state.word_spacing = 0;
  if (const auto& color = placement.request.color) {
    text_state.fill_color = {Operation::create(
        "rg", {number_operand((*color)[0]), number_operand((*color)[1]), number_operand((*color)[2])})};
  }
  for (auto& op : apply_text_state(text_state)) out.push_back(std::move(op));
  // "BT" resets the text matrix to identity, so "Tm" has to come inside the text object and before
  // the first line.
  out.push_back(matrix_operation(placement.text_matrix, "Tm"));

  std::vector<LinePlacement> placed;
  placed.reserve(lines.size());
  // The font name is moved away here; the copy in text_state had to be made earlier.
  LineEmitter emitter(lines, layout, std::move(font), out);
  while (auto line = emitter.next()) placed.push_back(*line);
  // next() yields nothing both at the end of the lines and on failure, so the error must be
  // checked once the loop ends. A failure discards the operations gathered so far.
  if (emitter.error()) return std::unexpected(*emitter.error());
  out.push_back(Operation::create("ET", {}));

  if (placement.underline) {
    out.push_back(Operation::create("q", {}));
    // Path operators are not allowed inside a text object, so the underline follows "ET". Applying
    // the text matrix as a CTM lets the line placements be used as path coordinates unchanged; the
    // inner "q" and "Q" confine it.
    out.push_back(matrix_operation(placement.text_matrix, "cm"));
    // Takes the colour from text_state, so a requested colour, held there as "rg", reaches the
    // underline as "RG".
    for (const auto& fill : text_state.fill_color) {
      out.push_back(Operation::create(stroke_operator(fill.op), fill.operands));
    }
    // The thickness is in text-matrix units and scales with the text: size 12 gives 0.72.
    out.push_back(Operation::create("w", {number_operand(0.06 * placement.font_size)}));
    for (const auto& line : placed) {
      out.push_back(Operation::create("m", {number_operand(line.start_x), number_operand(line.underline_y)}));
      out.push_back(Operation::create("l", {number_operand(line.end_x), number_operand(line.underline_y)}));
    }
    out.push_back(Operation::create("S", {}));
    out.push_back(Operation::create("Q", {}));
  }
  out.push_back(Operation::create("Q", {}));
  return out;
}

}  // namespace rewrite
}  // namespace vexa::edit::text

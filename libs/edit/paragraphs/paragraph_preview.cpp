/*
 * Rewrites a page's content so that one paragraph, and the runs that draw its text a second time,
 * stop painting while later text keeps its position. preview_paragraph groups the page's runs,
 * collects the operations to hide, interprets the content for the text state at each show, and
 * swaps the hidden shows for what hidden_show builds. The set of hidden operations joins the two
 * readings of the page, so both must number operations alike. Writing comes last, so an error in
 * any earlier step leaves the content unwritten.
 */
#include "edit/paragraphs/paragraph_preview.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "content/content.hpp"
#include "cos/utf8.hpp"
#include "edit/content_emitters.hpp"
#include "edit/page_content.hpp"
#include "edit/text/text_grouping.hpp"
#include "edit/text/text_interp.hpp"

namespace vexa::edit {
namespace {

// std::max returns its first argument when the second is NaN, so a box with a NaN corner has area
// 0 and can't be matched in duplicates.
double box_area(const content::Rect& r) { return std::max(0.0, (r[3] - r[1]) * (r[2] - r[0])); }

// The run's baseline direction in page space, not normalised.
std::pair<double, double> baseline_direction(const PageTextRun& run) {
  // Only the linear parts of the two matrices are applied, since a translation does not turn a
  // direction.
  const double a = run.text_matrix[0];
  const double b = run.text_matrix[1];
  const content::Matrix& m = run.ctm;
  return {a * m[0] + b * m[2], a * m[1] + b * m[3]};
}

std::pair<double, double> unit_direction(const PageTextRun& run) {
  const auto [x, y] = baseline_direction(run);
  const double length = std::hypot(x, y);
  // A direction that is not finite or has almost no length counts as level, which avoids dividing
  // by zero.
  if (!std::isfinite(length) || !(length > 1e-9)) return {1.0, 0.0};
  return {x / length, y / length};
}

// Whether run r draws the same text as paragraph run s again.
bool duplicates(const PageTextRun& r, const PageTextRun& s) {
  const bool r_invisible = r.state.render_mode == 3;
  const bool s_invisible = s.state.render_mode == 3;
  // Different texts rule a pair out only when both runs are visible or both invisible. An
  // invisible layer over drawn text may read differently and still go on to the geometric tests.
  if (cos::trim_white_space(r.text) != cos::trim_white_space(s.text) && r_invisible == s_invisible)
    return false;

  const double smaller_area = std::min(box_area(r.bbox), box_area(s.bbox));
  if (!(smaller_area > 0)) return false;
  const double overlap_x = std::max(0.0, std::min(r.bbox[2], s.bbox[2]) - std::max(r.bbox[0], s.bbox[0]));
  const double overlap_y = std::max(0.0, std::min(r.bbox[3], s.bbox[3]) - std::max(r.bbox[1], s.bbox[1]));
  // Overlap is measured against the smaller box, so a short run lying on a long one can match: 60
  // shared units of a box of area 100 give 0.6 and pass.
  if (!(overlap_x * overlap_y / smaller_area > 0.5)) return false;

  const auto [rx, ry] = unit_direction(r);
  const auto [sx, sy] = unit_direction(s);
  // Signs count, so runs drawn in opposite directions do not match.
  if (!(std::abs(rx - sx) < 0.001 && std::abs(ry - sy) < 0.001)) return false;

  // fmax and fmin pass over a NaN, so a NaN size on one side takes the
  // other's size for both.
  const double larger = std::fmax(r.size, s.size);
  const double smaller = std::fmin(r.size, s.size);
  // Sizes 12 and 10 pass, since 9.6 is not above 10; sizes 12 and 9 do not.
  if (0.8 * larger > smaller) return false;

  const auto [dx, dy] = baseline_direction(s);
  const double theta = std::atan2(dy, dx);
  double sin_t = 0;
  double cos_t = 1;
  if (std::isfinite(theta)) {
    sin_t = std::sin(theta);
    cos_t = std::cos(theta);
  }
  // The distance between origins at right angles to the baseline of `s`; a shift along the line
  // does not count. For level text it is the difference in y, which at size 10 must stay under 3.
  const double across = std::fma(r.origin.x - s.origin.x, -sin_t, (r.origin.y - s.origin.y) * cos_t);
  return std::isfinite(across) && std::abs(across) < 0.3 * std::max(smaller, 1.0);
}

// A TJ number: an integer when it is whole and well inside the exact range
// of doubles, else a real with four decimals.
cos::Object advance_number(double d) {
  // 250.0 is written as 250, and 12.34567 as 12.3457. The bound also keeps the cast within the
  // range of int64.
  if (d == std::trunc(d) && std::abs(d) < 1e15) return cos::Object::integer(static_cast<std::int64_t>(d));
  return cos::Object::real(std::round(d * 10000) / 10000);
}

// The operations that leave the text state as `shown` left it without
// painting: the quote operators' spacing and line move, then the advance.
std::expected<std::vector<content::Operation>, Error> hidden_show(
    const TextRun& run, std::span<const content::Operation> operations) {
  // Render modes above 3 add glyphs to the clipping path, which a bare advance could not
  // reproduce.
  if (run.state.render_mode > 3) return std::unexpected(Error::message(std::string(msg::kPreviewClipText)));
  const double k = run.state.font_size * run.state.horizontal_scale;
  // A TJ number moves back by thousandths of the font size, hence the sign: an advance of 50 at
  // size 10 and scale 1 becomes -5000. With k at 0 no number can produce a nonzero advance, so
  // that case fails below.
  const double d = k != 0 ? -1000 * run.advance / k : 0;
  if (!std::isfinite(d) || (k == 0 && run.advance != 0)) {
    return std::unexpected(Error::message(std::string(msg::kPreviewAdvance)));
  }
  std::vector<content::Operation> out;
  if (run.operation < operations.size()) {
    const content::Operation& shown = operations[run.operation];
    const auto operand = [&](std::size_t i) {
      return i < shown.operands.size() ? shown.operands[i] : cos::Object::integer(0);
    };
    // The spacing this operator sets stays in force for later shows, so it must outlive the hidden
    // one. Missing operands are written as 0.
    if (shown.op == "\"") {
      out.push_back(content::Operation::create("Tw", {operand(0)}));
      out.push_back(content::Operation::create("Tc", {operand(1)}));
    }
    // The line move has to precede the TJ, whose advance starts from the new line.
    if (shown.op == "'" || shown.op == "\"") out.push_back(content::Operation::create("T*", {}));
  }
  out.push_back(content::Operation::create("TJ", {cos::Object::array(cos::Array{advance_number(d)})}));
  return out;
}

}  // namespace

OperationSet duplicate_text_operations(std::span<const PageTextRun> runs,
                                       std::span<const PageTextRun* const> paragraph) {
  OperationSet out;
  for (const PageTextRun& r : runs) {
    const bool found =
        std::ranges::any_of(paragraph, [&](const PageTextRun* s) { return duplicates(r, *s); });
    if (found) out.insert(r.operations.begin(), r.operations.end());
  }
  return out;
}

std::expected<void, Error> preview_paragraph(cos::Document& document, std::uint64_t page,
                                             std::uint64_t index) {
  auto runs = page_text_runs(document, page);
  if (!runs) return std::unexpected(std::move(runs.error()));
  const auto regions = text_regions::grouping::group_runs(std::span<const PageTextRun>(*runs), true);
  // `index` counts the regions of this fresh grouping, so it must come from the same grouping of
  // the same content.
  if (index >= regions.size()) return std::unexpected(Error::message(std::string(msg::kParagraphGone)));

  std::vector<const PageTextRun*> paragraph;
  for (const std::size_t run : regions[index].runs) {
    if (run < runs->size()) paragraph.push_back(&(*runs)[run]);
  }
  for (const PageTextRun* run : paragraph) {
    // One run with an encoding error stops the preview of the whole paragraph.
    if (run->encoding_error) return std::unexpected(Error::message(*run->encoding_error));
  }
  OperationSet hidden = duplicate_text_operations(*runs, paragraph);
  // The paragraph's own operations are added outright because a run need not pass as its own
  // duplicate: a box of area 0 fails that test.
  for (const PageTextRun* run : paragraph) hidden.insert(run->operations.begin(), run->operations.end());

  auto entry = page_entry(document, page);
  if (!entry) return std::unexpected(std::move(entry.error()));
  cos::Dictionary resources;
  if (const cos::Object* value = entry->dictionary.get("Resources")) {
    cos::ObjectPtr keeper;
    // The dictionary is copied out because `keeper` ends with this block. A page entry without
    // Resources leaves an empty dictionary.
    if (const cos::Dictionary* dict = as_dictionary(document, *value, keeper)) resources = *dict;
  }
  auto pieces = read_page_content_default(document, *entry);
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  auto page_shows = interpret_page_shows(document, *pieces, resources);
  if (!page_shows) return std::unexpected(std::move(page_shows.error()));
  const JoinedContent& joined = page_shows->joined;
  const content::Content& parsed = page_shows->parsed;
  const std::vector<TextRun>& shown = page_shows->shows;

  OperationReplacements replacements;
  for (const TextRun& run : shown) {
    // Hidden operations that are not among the interpreted shows get no replacement.
    if (!hidden.contains(run.operation)) continue;
    auto replacement = hidden_show(run, parsed.operations);
    if (!replacement) return std::unexpected(std::move(replacement.error()));
    // Replacements are keyed by operation, so if two shows share one, the later replacement
    // stands.
    replacements.insert_or_assign(run.operation, std::move(*replacement));
  }

  const std::vector<cos::Bytes> streams =
      emit_content_by_operation(joined, parsed.operations, std::move(replacements));
  return write_page_content(document, entry->id, *pieces, streams);
}

}  // namespace vexa::edit

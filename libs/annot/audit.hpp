// The covered-text audit: finds faux redactions, that is text a reader no
// longer sees but that stays in the file and can still be extracted. Four
// situations are reported page by page:
//
// - text painted first and then hidden by something painted opaquely over
//   it in the page content (form XObjects included), whatever the colours:
//   a filled quadrilateral (a box, turned or skewed as drawn), a thick
//   stroke, an image or a shading, over more than half of a glyph. Words
//   drawn again over the paint after it, in a colour that shows on it (a
//   title set again in white over the black bar that covers it), are
//   layout, not a redaction;
// - text drawn on a background of its own colour: the topmost thing painted
//   under a glyph before it is a solid rectangle of the text's colour (a
//   black bar under black text); a background of another colour, a picture
//   or anything the audit cannot judge leaves the text readable;
// - text under an opaque Square comment whose interior colour is close to
//   the text's;
// - text under a Redact annotation that was marked but never applied.
//
// The audit only reads. A page whose content cannot be read completely (a
// stream that does not decode, a form nested too deep, a limit reached) is
// reported as an error of that page, and the other pages are still audited,
// so that a caller can refuse to call a document clean without losing what
// was found elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/error.hpp"

namespace vexa::annot::audit {

// [x0, y0, x1, y1] in the page's default user space, x0 <= x1, y0 <= y1.
using Rect = std::array<double, 4>;
// Red, green, blue in [0, 1].
using Rgb = std::array<double, 3>;

enum class FindingKind : std::uint8_t { CoveredText, UnappliedMark };

// "covered-text" or "unapplied-mark".
std::string_view kind_name(FindingKind kind);

struct AuditFinding {
  // The text found under the cover, trimmed of white space; never empty.
  std::string covered_text;
  // 0-based page index in document order.
  std::size_t page = 0;
  // The cover's or annotation's rectangle.
  Rect rect{};
  FindingKind kind = FindingKind::CoveredText;
};

class AuditError {
 public:
  enum class Kind : std::uint8_t {
    OperatorBound,
    FormDepth,
    FormCount,
    MalformedAnnots,
    ComparisonBudget,
    ReportBudget,
    Cos,
  };

  static AuditError of(Kind kind) { return AuditError(kind); }
  static AuditError cos(cos::Error error) {
    AuditError e(Kind::Cos);
    e.cos_ = std::move(error);
    return e;
  }

  Kind kind() const { return kind_; }
  std::string fmt() const;

 private:
  explicit AuditError(Kind kind) : kind_(kind) {}
  Kind kind_;
  cos::Error cos_;
};

// A page the audit could not check completely. What was found on the page
// before (or besides) the failure is still among the findings.
struct PageProblem {
  // 0-based page index.
  std::size_t page = 0;
  AuditError error;

  // "page {}: {}" with the page 1-based.
  std::string fmt() const;
};

struct AuditReport {
  // Page by page; within a page the content covers in painting order, then
  // the annotations in /Annots order.
  std::vector<AuditFinding> findings;
  // In page order; at most one per distinct error text of a page.
  std::vector<PageProblem> problems;
};

// The limits of one audit (tests use smaller ones).
struct AuditLimits {
  // Content operations read on one page, its forms included.
  std::uint64_t operations = 2'000'000;
  // Form XObjects entered on one page.
  std::uint64_t forms = 50'000;
  // Deepest chain of forms followed.
  std::uint32_t form_depth = 32;
  // Decoded bytes of one page's content and forms.
  std::uint64_t decoded_bytes = 268'435'456;
  // Cover-against-text comparisons on one page.
  std::uint64_t comparisons = 50'000'000;
  // Bytes of covered text over the whole audit, 72 more per finding.
  std::uint64_t report_bytes = 67'108'864;
};

// Audits every page. Fails only when the findings outgrow the report budget
// (ReportBudget); every other failure is a problem of its page.
std::expected<AuditReport, AuditError> find_faux_redactions(const cos::Document& document,
                                                            const AuditLimits& limits = {});

// One text-showing operation as the audit reads it.
struct TextRun {
  std::string text;
  // One box per glyph, user space.
  std::vector<Rect> glyph_boxes;
  // The union of the glyph boxes.
  Rect bounds{};
  // The colour the text is drawn in; none when it is not a plain colour
  // read exactly (a pattern, an ink, Lab or an unknown colour space).
  std::optional<Rgb> colour;
  // Glyphs both filled and stroked show an outline in the stroke's colour
  // (none when it is no plain colour).
  bool outlined = false;
  std::optional<Rgb> outline;
  // The same as near as the audit reads them, to judge paint drawn over the
  // text: an ink or Lab colour as a grey; none for a pattern or an unknown
  // colour space.
  std::optional<Rgb> shade;
  std::optional<Rgb> outline_shade;
  // Painting position on the page (forms included), from 0.
  std::uint64_t order = 0;
  // Words of the run: text, one past the last glyph box, and whether a gap
  // separates the piece from the one before.
  struct Piece {
    std::string text;
    std::size_t end = 0;
    bool gap = false;
  };
  std::vector<Piece> pieces;
};

// Whether the rectangle hides the run: more than half of one glyph's area
// under it (a glyph that only meets its edge is not hidden); for a run
// whose glyphs have no area, more than half of the run's box.
bool run_is_covered(const Rect& rect, const TextRun& run);

// The part of the run's text under the rectangle: the words with a glyph
// it hides, or the whole text when it hides none.
std::string covered_text(const Rect& rect, const TextRun& run);
// The same for the glyphs marked hidden, one flag per glyph box.
std::string covered_text(const std::vector<bool>& hidden, const TextRun& run);

// WCAG contrast ratio of two colours (1 to 21).
double contrast(const Rgb& a, const Rgb& b);

// A Square comment over text hides it when their contrast is below this: a
// comment of the text's own colour, or one close to it. Opaque paint in
// the content hides the text under it whatever the colours.
inline constexpr double kHidingContrast = 3.0;

// Text on a background whose contrast with it is below this is in the
// background's own colour: less than the step from black to a 10% grey...
inline constexpr double kSameColourContrast = 1.2;
// ...when, too, no component of the two colours differs by more than this:
// green on red, as light as each other, still reads.
inline constexpr double kSameColourStep = 0.25;

// Whether text of one colour cannot be told from a ground of the other.
bool same_colour(const Rgb& a, const Rgb& b);

// The interior colour (/IC) of an annotation dictionary: one grey, three RGB
// or four CMYK components, each a finite number; none otherwise.
std::optional<Rgb> annotation_fill(const cos::Document& document, const cos::Dictionary& annotation);

}  // namespace vexa::annot::audit

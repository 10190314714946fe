// The pieces of the content rewrite shared between its source files: the
// interpretation state of one content stream, the operators that read or
// change it, text showing, shadings, paths and XObject drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content.hpp"
#include "cos/document.hpp"
#include "fonts/pdf_font.hpp"
#include "redact/interp/rewrite.hpp"

namespace vexa::redact::interp {

// Forms nested deeper than this below the page are not looked into.
inline constexpr std::uint64_t kMaxFormDepth = 49;
// Tolerance of "inside a mark" and the size below which a glyph box is a point.
inline constexpr double kInsideTolerance = 0.01;
inline constexpr double kTinyBox = 0.01;
// A glyph matches a mark when it overlaps it by more than this share of its
// size on each axis, capped at kMatchCap.
inline constexpr double kMatchShare = 0.2;
inline constexpr double kMatchCap = 1.0;
// The outer square of the clip that keeps a shading out of the marks (and
// the farthest a path's clip reaches), and the range a mark rectangle is
// clamped to before it is tested for emptiness.
inline constexpr double kClipOuter = 1000010;
inline constexpr double kClipClamp = 1e6;
// Integral values below this magnitude are written as Integers.
inline constexpr double kIntegerLimit = 1e15;

// Operations written for one content stream, and whether it changed.
struct Output {
  std::vector<content::Operation> ops;
  bool changed = false;
};

struct SavedState {
  GraphicsState graphics;
  Matrix text_matrix;
  Matrix line_matrix;
};

// The state of one content stream's interpretation; `outcome` gathers the
// lists and flags its walk reports.
struct InterpState {
  std::vector<SavedState> saved;
  cos::Dictionary fonts;
  cos::Dictionary graphics_states;
  std::vector<std::string> pattern_names;
  GraphicsState graphics;
  std::shared_ptr<const fonts::PdfFont> fallback;
  Matrix text_matrix{1, 0, 0, 1, 0, 0};
  Matrix line_matrix{1, 0, 0, 1, 0, 0};
  RewriteOutcome outcome;
};

// One character code of a shown string.
struct ShownCode {
  std::vector<std::size_t> rects;
  std::size_t start = 0;
  std::size_t end = 0;
  double advance = 0;
  bool remove = false;
};

// Applying a then b.
Matrix multiply(const Matrix& a, const Matrix& b);
// A point through a matrix.
std::pair<double, double> apply(const Matrix& m, double x, double y);
// Positive-area overlap of two rectangles.
bool overlaps(const Rect& a, const Rect& b);
bool overlaps_any(std::span<const Rect> marks, const Rect& box);

// A number for new content: an Integer when integral and small enough, else
// a Real of four decimals; values that are not finite give 0.
cos::Object number_object(double value);

// BT, Tc, Tw, Tz, TL, Ts, Tr, Td, TD, Tm and T*; answers whether the
// operator is one of them.
bool apply_text_state_op(InterpState& state, const content::Operation& operation);
// q, Q, cm, w, M, j, Tf and gs; other operators are ignored.
void apply_state_op(InterpState& state, const cos::Document& document, RewriteContext& context,
                    const content::Operation& operation);
bool font_is_vertical(const cos::Document& document, const cos::Dictionary& font);
bool font_inherits_resources(const cos::Document& document, const cos::Dictionary& font);
// A Type 3 glyph reaches from kType3Descent to kType3Ascent of the font
// size, and as far as its font's FontBBox reaches when that box can be
// read, has an area, and mapped by the FontMatrix is no lower than
// kMinBoxToAdvance and no higher than kMaxBoxToAdvance times the font's
// largest advance. Other boxes (an all-zero box, [0 0 1 -1], a box of
// several ems for narrow glyphs) say nothing about the glyphs.
inline constexpr double kMinBoxToAdvance = 0.25;
inline constexpr double kMaxBoxToAdvance = 4;
inline constexpr double kType3Ascent = 0.9;
inline constexpr double kType3Descent = -0.25;
// The most bytes of one glyph procedure decoded for its d0 or d1.
inline constexpr std::uint64_t kGlyphProcedureBytes = 65'536;
// None for fonts other than Type 3.
std::shared_ptr<const Type3Metrics> type3_metrics(const cos::Document& document, const cos::Dictionary& font);

// Tj, TJ, ' and ": the operation when it stays, else none with the
// replacement appended to `output`.
std::optional<content::Operation> show_text(InterpState& state, RewriteContext& context,
                                            const content::Operation& operation, Output& output);
void push_adjustment(cos::Array& array, double number);

// sh: the operation when it stays, else none with it written inside clips
// that exclude every mark.
std::optional<content::Operation> clip_shading(const GraphicsState& graphics, std::span<const Rect> marks,
                                               const content::Operation& operation, Output& output);

// Where construction written at the end of an earlier stream begins: that
// stream's output and the index of the first operation written there.
struct CarriedOps {
  Output* output = nullptr;
  std::size_t first = 0;
};

// The path being built, not yet written.
struct PendingPath {
  std::vector<content::Operation> ops;
  std::optional<Rect> bbox;
  bool clip = false;
  // The construction already written with earlier streams, in order; a
  // painting that changes takes it back.
  std::vector<CarriedOps> carried;
};
// Path construction: records the operation and its points.
void add_path_op(PendingPath& path, const Matrix& ctm, content::Operation operation);
// A painting operator under the path rule: a painting that reaches a mark
// keeps only what it paints outside the marks; a subpath that paints only
// inside a mark goes, and a painting left with none goes whole.
void paint_path(InterpState& state, RewriteContext& context, PendingPath& path, content::Operation operation,
                Output& output);
void flush_path(PendingPath& path, Output& output);
// At the end of a stream: the construction is written, its box and clip
// flag stay in force for a painting in the next stream, which may take the
// construction back.
void carry_path(PendingPath& path, Output& output);
// BI under the inline image rule.
void inline_image(InterpState& state, RewriteContext& context, content::Operation operation, Output& output);
// Records the pattern names in force at a painting that is removed.
void note_removed_painting(InterpState& state);

// The next free "SVRedacted{n}" name against `xobjects` and the names the
// context has already made.
std::string next_redacted_name(RewriteContext& context, const cos::Dictionary& xobjects);
// Whether `bbox` mapped by matrix × CTM overlaps a mark.
bool bbox_touches_marks(const RewriteContext& context, const Matrix& matrix, const GraphicsState& graphics,
                        const Rect& bbox);

// Everything the walk of one content knows that a Do needs.
struct DoScope {
  cos::Document& document;
  const cos::Dictionary& resources;
  cos::Dictionary& xobjects;
};
// Do: keeps, drops or replaces the drawing.
void draw_xobject(InterpState& state, RewriteContext& context, DoScope scope, content::Operation operation,
                  Output& output);

// The strict decoding budget of the pruning after a form rewrite.
PruneBudget& prune_budget(RewriteContext& context);

}  // namespace vexa::redact::interp

// Rewriting content under redaction marks: the interpretation state, the
// context of one page's rewrite and what it answers. The rewrite removes
// the glyphs, paths, inline images, image and form XObjects and shadings
// under the marks (in inspection mode it only counts them), and records
// the pattern names of what it removed: `removed_pattern_names` holds the
// fill and stroke pattern names in force at each dropped painting (a
// path, a removed glyph run, an inline image); the names still used by
// `scn`/`SCN` in the new content, with `type3_pattern_names`, are kept,
// and `type3_resources_used` keeps them all.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "fonts/glyph_ink.hpp"
#include "fonts/pdf_font.hpp"
#include "redact/budgets.hpp"
#include "redact/content/objects.hpp"
#include "redact/quads.hpp"
#include "redact/sanitize/structure.hpp"

namespace vexa::redact::interp {

struct RedactionStats {
  std::uint64_t glyphs_removed = 0;
  std::uint64_t images_removed = 0;
  std::uint64_t images_redacted = 0;
  std::uint64_t paths_removed = 0;
  // Paintings kept outside the marks only, under a clip that leaves the
  // marks out.
  std::uint64_t paths_clipped = 0;
  std::uint64_t forms_replaced = 0;
  std::uint64_t xobjects_removed = 0;
  std::uint64_t property_lists_cleaned = 0;
};

// A Type 3 font's glyph boxes, per unit font size in text space: the
// vertical extent of its FontBBox (bottom, top) when that box is sane, and
// for the codes its Widths give no advance, the advance its glyph
// procedure's d0 or d1 declares (0 where there is none).
struct Type3Metrics {
  std::optional<std::pair<double, double>> extent;
  std::array<double, 256> declared_advances{};
};

struct GraphicsState {
  std::optional<std::string> fill_pattern;
  std::optional<std::string> stroke_pattern;
  std::shared_ptr<const fonts::PdfFont> font;
  Matrix ctm{1, 0, 0, 1, 0, 0};
  double font_size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  std::int64_t render_mode = 0;
  double horizontal_scaling = 1;
  double leading = 0;
  double rise = 0;
  // The stroke parameters that bound how far a stroke reaches from its path.
  double line_width = 1;
  double miter_limit = 10;
  std::int64_t line_join = 0;
  bool vertical_font = false;
  bool type3_without_resources = false;
  // Set for a Type 3 font.
  std::shared_ptr<const Type3Metrics> type3;
  // The outlines of the font's embedded program, when it has one that
  // can be read: glyphs are judged by their ink.
  std::shared_ptr<const fonts::GlyphInk> ink;
};

// A run of matched text; filled only when a caller asks for the list.
struct MatchedRun {
  cos::Bytes bytes;
  std::string text;
  std::uint64_t rect = 0;
  std::uint64_t codes = 0;
  std::uint64_t serial = 0;
  std::uint64_t element = 0;
  std::uint64_t offset = 0;
};

// Fonts by resource name, or by 0x00 and the graphics-state name for a
// font set by `gs`.
using FontCache = std::unordered_map<std::string, std::shared_ptr<const fonts::PdfFont>>;
// The Type 3 metrics of the same fonts, by the same keys.
using Type3Cache = std::unordered_map<std::string, std::shared_ptr<const Type3Metrics>>;
// The glyph outlines of the same fonts, by the same keys.
using InkCache = std::unordered_map<std::string, std::shared_ptr<const fonts::GlyphInk>>;

struct OptionalContentCaches {
  // Groups off in the default configuration, and groups kept visible.
  IdSet off;
  IdSet kept;
  std::unordered_map<cos::ObjectId, bool, cos::ObjectIdHash> answers;
};

struct RewriteContext {
  // The page's visible area, when text outside it is removed.
  std::optional<Rect> visible_area;
  std::vector<std::string> created_names;
  std::optional<std::vector<MatchedRun>> matched_runs;
  // The marks' bounding boxes, by which images, paths, shadings and forms
  // are judged, and beside them (same index) their quadrilaterals, by which
  // text is judged; a rect without a quadrilateral is its own.
  std::vector<Rect> mark_rects;
  std::vector<Quad> mark_quads;
  RedactionStats* stats = nullptr;
  cos::DecodeBudget* image_budget = nullptr;
  OptionalContentCaches optional_content;
  std::unordered_map<cos::ObjectId, bool, cos::ObjectIdHash> xobject_oc_cache;
  FontCache fonts;
  Type3Cache type3_fonts;
  InkCache inks;
  // The outlines shared by every page of one application, when given.
  InkFonts* shared_inks = nullptr;
  ContentBudget form_budget;
  PruneBudget* prune = nullptr;
  std::uint64_t hidden_found = 0;
  std::uint64_t text_serial = 0;
  std::uint64_t depth = 0;
  // The forms being drawn, outermost first: drawing one of them again is
  // the repeat where readers stop. The forms known to lead back to none of
  // them, for the forms they were searched with.
  std::vector<cos::ObjectId> drawing;
  std::vector<cos::ObjectId> no_way_back_for;
  IdSet no_way_back;
  bool inspect_only = false;
  bool remove_hidden_layers = false;
};

struct ReplacedForm {
  structure::McidChanges changes;
  cos::ObjectId old_form;
  cos::ObjectId new_form;
};

struct RewriteOutcome {
  // Per input stream: the new bytes, or none when it is unchanged.
  std::vector<std::optional<cos::Bytes>> new_contents;
  std::vector<std::pair<std::string, cos::ObjectId>> added_xobjects;
  std::vector<std::string> dropped_names;
  std::vector<cos::ObjectId> dropped_ids;
  std::vector<std::string> scn_patterns;
  std::vector<std::string> type3_pattern_names;
  bool type3_resources_used = false;
  std::vector<cos::Object> property_records;
  std::vector<ReplacedForm> replaced_forms;
  std::optional<cos::Error> error;
  // Inspection mode: the items still found under the marks.
  std::uint64_t found = 0;
  bool vertical_text = false;
  // Codes were shown whose advance readers disagree on (unmeasured_code).
  bool unmeasured_text = false;
  bool unreadable = false;
  // The pattern names in force at each dropped painting.
  std::vector<std::string> removed_pattern_names;
  // The patterns those names stood for, as resource values, gathered from
  // this content and every form it draws: the patterns that painted where a
  // mark met a painting.
  std::vector<cos::Object> marked_patterns;
  // The pattern objects taken out of the resources of rewritten forms.
  std::vector<cos::ObjectId> removed_pattern_ids;
};

RewriteOutcome rewrite_page(cos::Document& document, RewriteContext& context,
                            std::span<const cos::Bytes> streams, const cos::Dictionary& resources);
RewriteOutcome rewrite_content(cos::Document& document, RewriteContext& context,
                               std::span<const cos::Bytes> streams, const cos::Dictionary& resources,
                               GraphicsState state);
GraphicsState initial_state();

}  // namespace vexa::redact::interp

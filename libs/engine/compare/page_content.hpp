// The page content model of the office export, built page by page from an
// open document: the page's text as positioned runs, its pictures and
// stamps, its note comments, its background colour and whether it keeps
// fixed positions. The writers lay that out and never look at the PDF.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "engine/compare/pictures.hpp"
#include "engine/export/office_options.hpp"
#include "export/layout/content.hpp"
#include "pages/page_tree.hpp"
#include "render/document.hpp"
#include "render/inspect.hpp"
#include "render/text/page_text.hpp"

namespace vexa::engine {
struct OpenDocument;
}

namespace vexa::render {
class RenderSession;
}

namespace vexa::engine::compare {

// The author of a note that names none.
inline constexpr std::string_view kDefaultCommentAuthor = "VEXA";

// What one export lends to every page it builds.
struct ExportState {
  const OpenDocument* document = nullptr;
  const export_::OfficeExportOptions* options = nullptr;
  // The pages to export; absent exports every page.
  std::optional<std::unordered_set<std::uint64_t>> selection;
  // The selection's pages, ascending, each once (empty without one).
  std::vector<std::uint64_t> selected_pages;
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> hidden_layers;
  // The page dictionaries, inherited resources filled in; listed only when
  // layers are hidden.
  std::vector<pages::PageEntry> page_dictionaries;
  bool include_pictures = true;
  PictureBudgets pictures;
  // The document with its form fields drawn from their values and painted
  // into the pages that show them, so that the runs hold the values a
  // reader sees; made on the first page with a widget. Null when that
  // failed (the pages' own content is read then).
  std::optional<std::shared_ptr<const cos::Document>> painted_fields;
  // Pages whose text or pictures were cut short, in the order met.
  std::vector<std::uint64_t> truncated_pages;
  // Pages that draw shapes (kDrawnSegments or more), in the order met: the
  // page content model holds no vector graphics.
  std::vector<std::uint64_t> drawn_pages;
  // Pages that draw rules and boxes (kRuledSegments or more), in the order
  // met: the export keeps none of them.
  std::vector<std::uint64_t> ruled_pages;
  // The renderer that reads the pages' text as the text command does, made
  // on the first page that asks for it; null when it cannot be made.
  std::optional<std::shared_ptr<render::RenderSession>> text_reader;
  // The renderer that reads only what the pages' text box comments show,
  // made on the first page that holds one; null when it cannot be made.
  std::optional<std::shared_ptr<render::RenderSession>> text_box_reader;
  // Pages that show glyphs of which neither reading makes a word, in the
  // order met: their text is missing from the export.
  std::vector<std::uint64_t> textless_pages;
};

// The words of a text as the export counts them: pieces between white
// space that hold a letter or digit, so that a font's codes read as
// symbols, U+FFFD or private-use characters make no word.
std::uint64_t word_count(std::string_view text);

// The text command's reading of the page (the renderer's glyphs in reading
// order), made by the export's text reader; null when the page cannot be
// read.
std::shared_ptr<const render::text::PageText> page_reading(ExportState& state, std::uint64_t page_index);

// One run per stretch of a line of a page's reading, placed on the
// displayed page.
std::vector<exporting::layout::TextRun> reading_runs(const render::text::PageText& text,
                                                     const render::PageInfo& page);

// The text that the page's text box comments (FreeText) show, read from
// their appearances as the text command reads them, one run per stretch of
// a line, placed on the displayed page. Comments that are hidden or not
// shown on screen give nothing, nor does a page without text box comments.
std::vector<exporting::layout::TextRun> text_box_runs(ExportState& state, std::uint64_t page_index,
                                                      const render::PageInfo& page);

// Segments of curves and slanting lines from which a page's drawing counts
// as a figure, a chart or text set as outlines, not as a few marks.
inline constexpr std::uint64_t kDrawnSegments = 32;
// A page that paints this many rectangles and level or upright lines draws
// rules and boxes (a form's frames, a table's borders), more than a rule
// under a heading or two.
inline constexpr std::uint64_t kRuledSegments = 8;

// The content of one page, or none when the export leaves the page out.
// Never fails: a step that cannot be done contributes nothing.
std::optional<exporting::layout::PageContent> page_content(ExportState& state, std::uint64_t page_index,
                                                           const render::PageInfo& page);

// The pages (0-based, ascending, each once) on which the annotation
// report lists a widget.
std::vector<std::size_t> pages_with_widgets(std::span<const render::inspect::AnnotationEntry> annotations);

// A copy of the document in which every widget on the given pages is
// painted into its page: the fields' appearances are first drawn from
// their values where they are missing or where the form asks viewers to
// draw them, as a viewer does. None when painting fails.
std::optional<cos::Document> painted_form(const cos::Document& document, std::span<const std::size_t> pages);

// The property names of the page's /Resources /Properties that refer
// directly to one of the hidden optional content groups.
std::vector<std::string> hidden_layer_names(const cos::Dictionary& page, const cos::Document& document,
                                            const std::unordered_set<cos::ObjectId, cos::ObjectIdHash>& hidden);

// The page's sticky notes that are not replies and say something.
std::vector<exporting::layout::Comment> page_comments(std::span<const render::inspect::AnnotationEntry> annotations,
                                                      std::uint64_t page_index);

// The page's links to web and mail addresses (a URI action whose address
// layout::link_target_allowed accepts), their boxes on the displayed page.
std::vector<exporting::layout::Link> page_links(std::span<const render::inspect::AnnotationEntry> annotations,
                                                const cos::Document& document, std::uint64_t page_index,
                                                const render::PageInfo& page);

// The page's links to other pages of the document that the export keeps,
// each leading to its page's place among the exported pages (counted from
// 1, as layout::page_link_target writes it), their boxes on the displayed
// page. `selected` holds the exported pages, ascending and each once;
// without it every page is exported.
std::vector<exporting::layout::Link> page_internal_links(std::span<const render::LinkRecord> records,
                                                         std::uint64_t page_index, const render::PageInfo& page,
                                                         std::uint64_t page_count,
                                                         std::optional<std::span<const std::uint64_t>> selected);

// Bold and italic as the font name says them.
struct FontStyle {
  bool bold = false;
  bool italic = false;
};
FontStyle style_of_font_name(std::string_view font);

}  // namespace vexa::engine::compare

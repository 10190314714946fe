#include "engine/compare/page_content.hpp"

#include "engine/compare/reading_text.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <utility>

#include "annot/flatten.hpp"
#include "edit/images/image_export.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "engine/session.hpp"
#include "export/layout/anchors.hpp"
#include "export/layout/block_parts.hpp"
#include "export/layout/layout.hpp"
#include "fonts/strings.hpp"
#include "forms/appearance/missing.hpp"
#include "render/session.hpp"
#include "render/text/queries.hpp"

namespace vexa::engine::compare {
namespace {

namespace layout = exporting::layout;

// The dictionary a value resolves to, or that of the stream it resolves to.
const cos::Dictionary* content_dictionary_of(const cos::ObjectPtr& object) {
  if (!object) return nullptr;
  if (const cos::Dictionary* dict = object->as_dictionary()) return dict;
  if (const cos::Stream* stream = object->as_stream()) return &stream->dict;
  return nullptr;
}

bool in_hidden_layer(const std::vector<std::string>& layers, const std::vector<std::string>& hidden) {
  return std::any_of(layers.begin(), layers.end(), [&](const std::string& name) {
    return std::find(hidden.begin(), hidden.end(), name) != hidden.end();
  });
}

// A run of `text` drawn in `rect` at `size` in `color` with `font`, at
// the block's angle, placed on the displayed page.
layout::TextRun styled_run(std::string_view text, const content::Rect& rect, double size,
                           const std::array<double, 3>& color, const std::string& font, double angle,
                           const render::PageInfo& page, double scale) {
  layout::TextRun run;
  run.text = layout::spell_out_ligatures(text);
  layout::Box box = layout::displayed_box(page_frame(page), static_cast<float>(rect[0]), static_cast<float>(rect[1]),
                                          static_cast<float>(rect[2]), static_cast<float>(rect[3]));
  run.x0 = box.x0;
  run.y0 = box.y0;
  run.x1 = box.x1;
  run.y1 = box.y1;
  run.size = size * scale;
  run.color = {color[0], color[1], color[2]};
  run.angle = angle - static_cast<double>(page.rotation);
  FontStyle style = style_of_font_name(font);
  run.bold = style.bold;
  run.italic = style.italic;
  return run;
}

layout::TextRun run_of_block(edit::TextBlock& block, const render::PageInfo& page, double scale) {
  layout::TextRun run =
      styled_run(block.text, block.rect, block.size, block.color, block.font, block.angle, page, scale);
  run.space_before = layout::starts_with_white_space(block.editor_text);
  run.space_after = layout::ends_with_white_space(block.editor_text);
  run.invisible = block.invisible;
  return run;
}

// The document whose text the page's runs come from: for a page with
// widgets the painted copy of the form (made once per export), otherwise,
// or when painting failed, the document itself.
const cos::Document& text_source(ExportState& state, const cos::Document& model, std::uint64_t page_index) {
  const std::span<const render::inspect::AnnotationEntry> annotations = state.document->report().annotations;
  const bool has_widget = std::any_of(annotations.begin(), annotations.end(), [&](const auto& entry) {
    return entry.page == page_index && entry.subtype == "Widget";
  });
  if (!has_widget) return model;
  if (!state.painted_fields) {
    state.painted_fields.emplace(nullptr);
    try {
      if (std::optional<cos::Document> painted = painted_form(model, pages_with_widgets(annotations)))
        *state.painted_fields = std::make_shared<const cos::Document>(std::move(*painted));
    } catch (...) {
      // A form that cannot be painted keeps the pages' own text.
    }
  }
  return *state.painted_fields ? **state.painted_fields : model;
}

// The shape segments that a page's own content draws.
std::uint64_t drawn_segments_of(const cos::Document& model, std::uint64_t page_index) {
  auto blocks = edit::page_text_blocks(model, page_index);
  return blocks ? blocks->drawn_segments : 0;
}

// Takes /NeedAppearances off the form of a document whose appearances were
// just drawn from the values, so that they count as current.
void mark_appearances_current(cos::Document& document) {
  const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root");
  if (!root) return;
  const cos::ObjectPtr catalog = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog_dict = content_dictionary_of(catalog);
  const cos::Object* form = catalog_dict ? catalog_dict->get("AcroForm") : nullptr;
  if (!form) return;
  if (const std::optional<cos::ObjectId> id = form->as_reference()) {
    cos::Object updated = *document.get_object(id->number, id->generation);
    if (cos::Dictionary* dict = updated.as_dictionary()) {
      dict->remove("NeedAppearances");
      (void)document.replace_object(id->number, id->generation, std::move(updated));
    }
  } else if (form->as_dictionary()) {
    cos::Object updated = *catalog;
    cos::Dictionary* dict = updated.as_dictionary();
    cos::Object* direct = dict ? dict->get("AcroForm") : nullptr;
    if (direct && direct->as_dictionary()) {
      direct->as_dictionary()->remove("NeedAppearances");
      (void)document.replace_object(root->number, root->generation, std::move(updated));
    }
  }
}

// The run of one drawn piece of a block, styled by its own font.
layout::TextRun run_of_part(const edit::BlockPart& part, const edit::TextBlock& block, const render::PageInfo& page,
                            double scale) {
  layout::TextRun run = styled_run(part.text, part.rect, part.size, part.color, part.font, block.angle, page, scale);
  run.space_before = part.space_before;
  run.space_after = layout::ends_with_white_space(part.text);
  run.invisible = block.invisible;
  return run;
}

// What the page's own reading tallied of its glyphs (edit::ExportBlocks):
// the visible glyphs whose codes read as no letter or digit.
struct GlyphTally {
  std::uint64_t unread_glyphs = 0;
};

std::uint64_t words_of_runs(const std::vector<layout::TextRun>& runs) {
  std::uint64_t words = 0;
  for (const layout::TextRun& run : runs) words += word_count(run.text);
  return words;
}

// The page's characters are those of the text command's reading. Where the
// page's own paragraphs hold under half the words of that reading (fonts
// whose codes map to no Unicode text but through the renderer's fallbacks:
// Type 3 glyph names read as their codes, TrueType programs read through
// their own character maps), the page's runs are that reading's lines.
// Otherwise each run keeps its box, style and place and takes its
// characters from the reading's glyphs in its box, so that legacy
// encodings and right-to-left lines read as the text command reads them.
// Not with layers hidden, which that reading does not hide: then the runs
// only take the characters of the glyphs in their boxes. A page that shows
// glyphs of which neither reading makes a word, or whose codes the page's
// own reading reads as none, is noted. Gives, per run, the place of its first glyph in the reading (empty when
// the runs are that reading's lines or were not matched).
std::vector<std::size_t> take_rendered_text(ExportState& state, std::uint64_t page_index,
                                            const render::PageInfo& page, bool layers_shown,
                                            const std::optional<GlyphTally>& tally,
                                            std::vector<layout::TextRun>& runs) {
  std::vector<std::size_t> places;
  std::uint64_t own = words_of_runs(runs);
  std::size_t glyphs = 0;
  const std::shared_ptr<const render::text::PageText> reading = page_reading(state, page_index);
  if (reading) {
    glyphs = std::min(reading->glyphs.size(), reading->line_ids.size());
    std::vector<layout::TextRun> rendered = reading_runs(*reading, page);
    const std::uint64_t read = words_of_runs(rendered);
    if (layers_shown && read > 2 * own) {
      runs = std::move(rendered);
    } else {
      places = take_reading_characters(*reading, page, layers_shown, runs).places;
    }
    own = words_of_runs(runs);
  }
  const bool unread = tally && tally->unread_glyphs > 0;
  if (own == 0 && (glyphs > 0 || !runs.empty() || unread)) state.textless_pages.push_back(page_index);
  return places;
}

// On a page written at fixed positions the runs are read in their order:
// the last `boxed` runs, the lines of its text box comments, move to stand
// before the first of the page's own runs that begins below them, in
// their own order.
void place_text_box_runs(std::vector<layout::TextRun>& runs, std::size_t boxed) {
  if (boxed == 0 || boxed >= runs.size()) return;
  const auto first = runs.end() - static_cast<std::ptrdiff_t>(boxed);
  std::vector<layout::TextRun> lines(std::make_move_iterator(first), std::make_move_iterator(runs.end()));
  runs.erase(first, runs.end());
  std::size_t at = 0;
  for (layout::TextRun& line : lines) {
    while (at < runs.size() && !(runs[at].y1 < line.y1)) ++at;
    runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    ++at;
  }
}

// Whether the run's centre lies in the box of one of the marks.
bool under_a_mark(const layout::TextRun& run, std::span<const StampMark> marks) {
  const double x = 0.5 * (run.x0 + run.x1);
  const double y = 0.5 * (run.y0 + run.y1);
  return std::any_of(marks.begin(), marks.end(), [&](const StampMark& mark) {
    return x >= mark.box.x0 && x <= mark.box.x1 && y >= mark.box.y0 && y <= mark.box.y1;
  });
}

// The text command's reading of the page by `reader` (made on first use:
// of the page's own content, or with `text_boxes` of what its text box
// comments show alone); null when the page cannot be read.
std::shared_ptr<const render::text::PageText> reading_of(
    ExportState& state, std::optional<std::shared_ptr<render::RenderSession>>& reader, bool text_boxes,
    std::uint64_t page_index) {
  if (!reader) {
    reader.emplace(nullptr);
    render::RenderSource source = state.document->render_source;
    source.hide_comments = !text_boxes;
    source.text_box_comments_only = text_boxes;
    if (auto bytes = state.document->render_pieces())
      *reader = std::make_shared<render::RenderSession>(*bytes, std::move(source));
  }
  if (!*reader) return nullptr;
  render::PageRequest request;
  request.page = page_index;
  request.text_only = true;
  const render::PageResult result = (*reader)->render(request);
  if (result.failed()) return nullptr;
  return result.text;
}

}  // namespace

std::uint64_t word_count(std::string_view text) { return fonts::word_count(text); }

std::shared_ptr<const render::text::PageText> page_reading(ExportState& state, std::uint64_t page_index) {
  // The page's own content: comments (text boxes among them) are no page
  // text of the export; text_box_runs reads those.
  return reading_of(state, state.text_reader, false, page_index);
}

std::vector<layout::TextRun> text_box_runs(ExportState& state, std::uint64_t page_index,
                                           const render::PageInfo& page) {
  const std::span<const render::inspect::AnnotationEntry> annotations = state.document->report().annotations;
  const bool boxed = std::any_of(annotations.begin(), annotations.end(), [&](const auto& entry) {
    return entry.page == page_index && entry.subtype == "FreeText";
  });
  if (!boxed) return {};
  const std::shared_ptr<const render::text::PageText> reading =
      reading_of(state, state.text_box_reader, true, page_index);
  if (!reading) return {};
  std::vector<layout::TextRun> runs = reading_runs(*reading, page);
  for (std::size_t k = 0; k < runs.size(); ++k) runs[k].reading_place = k;
  return runs;
}

std::vector<layout::TextRun> reading_runs(const render::text::PageText& text, const render::PageInfo& page) {
  const std::size_t glyphs = std::min(text.glyphs.size(), text.line_ids.size());
  std::vector<layout::TextRun> runs;
  for (std::size_t start = 0; start < glyphs;) {
    std::size_t end = start + 1;
    while (end < glyphs && text.line_ids[end] == text.line_ids[start]) ++end;
    if (auto run = reading_line_run(text, start, end, page)) runs.push_back(std::move(*run));
    start = end;
  }
  return runs;
}

std::vector<std::size_t> pages_with_widgets(std::span<const render::inspect::AnnotationEntry> annotations) {
  std::vector<std::size_t> pages;
  for (const render::inspect::AnnotationEntry& entry : annotations)
    if (entry.subtype == "Widget") pages.push_back(static_cast<std::size_t>(entry.page));
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return pages;
}

std::optional<cos::Document> painted_form(const cos::Document& document, std::span<const std::size_t> pages) {
  std::optional<cos::Document> painted = vexa::forms::appearance::draw_missing_if_needed(document);
  if (painted) {
    mark_appearances_current(*painted);
  } else {
    painted = document;
  }
  if (!edit::flatten::flatten_annotations(*painted, pages, edit::flatten::CommentSelection::None, true))
    return std::nullopt;
  return painted;
}

FontStyle style_of_font_name(std::string_view font) {
  const fonts::NameStyle style = fonts::name_style(font);
  return {style.bold, style.italic};
}

std::vector<std::string> hidden_layer_names(const cos::Dictionary& page, const cos::Document& document,
                                            const std::unordered_set<cos::ObjectId, cos::ObjectIdHash>& hidden) {
  std::vector<std::string> names;
  const cos::Object* resources_entry = page.get("Resources");
  if (!resources_entry) return names;
  const cos::ObjectPtr resources = document.resolve(*resources_entry);
  const cos::Dictionary* resources_dict = content_dictionary_of(resources);
  if (!resources_dict) return names;
  const cos::Object* properties_entry = resources_dict->get("Properties");
  if (!properties_entry) return names;
  const cos::ObjectPtr properties = document.resolve(*properties_entry);
  const cos::Dictionary* properties_dict = content_dictionary_of(properties);
  if (!properties_dict) return names;
  for (const cos::Dictionary::Entry& entry : properties_dict->entries()) {
    std::optional<cos::ObjectId> id = entry.value.as_reference();
    if (!id || !hidden.contains(*id)) continue;
    const cos::ObjectPtr group = document.resolve(entry.value);
    const cos::Dictionary* group_dict = content_dictionary_of(group);
    if (group_dict && group_dict->get_name("Type") == "OCG") names.push_back(entry.key);
  }
  return names;
}

std::vector<layout::Comment> page_comments(std::span<const render::inspect::AnnotationEntry> annotations,
                                           std::uint64_t page_index) {
  std::vector<layout::Comment> comments;
  for (const render::inspect::AnnotationEntry& entry : annotations) {
    if (entry.page != page_index || entry.subtype != "Text") continue;
    if (entry.in_reply_to_id || entry.in_reply_to) continue;
    const std::string_view text = entry.contents ? layout::trim_white_space(*entry.contents) : std::string_view();
    if (text.empty()) continue;
    layout::Comment comment;
    const bool named = entry.author && !layout::trim_white_space(*entry.author).empty();
    comment.author = named ? *entry.author : std::string(kDefaultCommentAuthor);
    comment.text = std::string(text);
    comment.date = entry.modified;
    comments.push_back(std::move(comment));
  }
  return comments;
}

std::vector<layout::Link> page_links(std::span<const render::inspect::AnnotationEntry> annotations,
                                     const cos::Document& document, std::uint64_t page_index,
                                     const render::PageInfo& page) {
  std::vector<layout::Link> links;
  for (const render::inspect::AnnotationEntry& entry : annotations) {
    if (entry.page != page_index || entry.subtype != "Link" || !entry.id) continue;
    const cos::ObjectPtr annotation = document.get_object(entry.id->number, entry.id->generation);
    const cos::Dictionary* dict = content_dictionary_of(annotation);
    const cos::Object* action_entry = dict ? dict->get("A") : nullptr;
    if (!action_entry) continue;
    const cos::ObjectPtr action = document.resolve(*action_entry);
    const cos::Dictionary* action_dict = content_dictionary_of(action);
    if (!action_dict || action_dict->get_name("S") != "URI") continue;
    const cos::Object* uri_entry = action_dict->get("URI");
    const cos::ObjectPtr uri = uri_entry ? document.resolve(*uri_entry) : nullptr;
    const cos::StringValue* uri_string = uri ? uri->as_string() : nullptr;
    if (!uri_string) continue;
    // Addresses are ASCII; white space around one is not part of it.
    std::string_view target = uri_string->bytes;
    while (!target.empty() && std::isspace(static_cast<unsigned char>(target.front()))) target.remove_prefix(1);
    while (!target.empty() && std::isspace(static_cast<unsigned char>(target.back()))) target.remove_suffix(1);
    if (!layout::link_target_allowed(target)) continue;
    const auto& r = entry.rect;
    layout::Box box = layout::displayed_box(page_frame(page), r[0], r[1], r[2], r[3]);
    links.push_back(layout::Link{box.x0, box.y0, box.x1, box.y1, std::string(target)});
  }
  return links;
}

std::vector<layout::Link> page_internal_links(std::span<const render::LinkRecord> records, std::uint64_t page_index,
                                              const render::PageInfo& page, std::uint64_t page_count,
                                              std::optional<std::span<const std::uint64_t>> selected) {
  std::vector<layout::Link> links;
  for (const render::LinkRecord& record : records) {
    if (record.page != page_index) continue;
    const auto* target = std::get_if<render::LinkPage>(&record.target);
    if (target == nullptr || target->page >= page_count) continue;
    // The link leads to the target's place among the exported pages; a
    // page left out of the export has no anchor to lead to.
    std::uint64_t number = target->page + 1;
    if (selected) {
      auto at = std::lower_bound(selected->begin(), selected->end(), target->page);
      if (at == selected->end() || *at != target->page) continue;
      number = 1 + static_cast<std::uint64_t>(at - selected->begin());
    }
    const auto& r = record.rect;
    layout::Box box = layout::displayed_box(page_frame(page), r[0], r[1], r[2], r[3]);
    links.push_back(layout::Link{box.x0, box.y0, box.x1, box.y1, layout::page_link_target(number)});
  }
  return links;
}

std::optional<layout::PageContent> page_content(ExportState& state, std::uint64_t page_index,
                                                const render::PageInfo& page) {
  if (state.selection && !state.selection->contains(page_index)) return std::nullopt;
  const OpenDocument& document = *state.document;
  const export_::OfficeExportOptions& options = *state.options;
  if (!document.object_model) return std::nullopt;
  const cos::Document& model = *document.object_model;

  std::vector<std::string> hidden;
  if (!state.hidden_layers.empty() && page_index < state.page_dictionaries.size())
    hidden = hidden_layer_names(state.page_dictionaries[page_index].dictionary, model, state.hidden_layers);
  const double scale = display_scale(page);

  std::vector<layout::TextRun> runs;
  bool text_cut_short = false;
  // Form fields show their values through their widgets; the text a
  // reader sees holds them.
  const cos::Document& text_model = options.text ? text_source(state, model, page_index) : model;
  std::optional<GlyphTally> tally;
  if (auto blocks = edit::page_text_blocks(text_model, page_index)) {
    text_cut_short = blocks->limit_reached;
    if (!text_cut_short) tally = GlyphTally{blocks->unread_glyphs};
    // Fields painted in for their values draw their own boxes and buttons:
    // the page's drawings are those of its own content.
    if (blocks->drawn_segments >= kDrawnSegments &&
        (&text_model == &model || drawn_segments_of(model, page_index) >= kDrawnSegments))
      state.drawn_pages.push_back(page_index);
    std::vector<layout::BlockRuns> kept;
    for (std::size_t b = 0; b < blocks->blocks.size(); ++b) {
      edit::TextBlock& block = blocks->blocks[b];
      if (layout::trim_white_space(block.text).empty()) continue;
      if (!hidden.empty() && in_hidden_layer(block.optional_content, hidden)) continue;
      layout::BlockRuns entry{run_of_block(block, page, scale), {}};
      // Text wholly outside the crop box is on no page a reader shows.
      if (off_the_page(entry.whole.x0, entry.whole.y0, entry.whole.x1, entry.whole.y1, page)) continue;
      if (b < blocks->parts.size())
        for (const edit::BlockPart& part : blocks->parts[b])
          entry.parts.push_back(run_of_part(part, block, page, scale));
      kept.push_back(std::move(entry));
    }
    // Table cells grouped into one block are handed over as their pieces.
    runs = layout::runs_for_layout(kept);
  }
  std::vector<std::size_t> reading_places;
  if (options.text) reading_places = take_rendered_text(state, page_index, page, hidden.empty(), tally, runs);

  std::vector<StampMark> marks;
  std::vector<layout::Picture> stamps;
  if (options.annotations) {
    marks = page_stamps(document.report().annotations, page_index, page);
    stamps = stamp_pictures(marks, document, page_index, state.pictures);
  }
  // What the text box comments show is text of the page, after the page's
  // own; typed fill-and-sign marks come as their pictures where those are
  // made.
  std::vector<StampMark> typed;
  for (const render::inspect::AnnotationEntry& entry : document.report().annotations)
    if (entry.page == page_index && entry.subtype == "FreeText" && entry.fill_sign)
      for (const StampMark& mark : marks)
        if (mark.index == entry.index) typed.push_back(mark);
  std::size_t boxed = 0;
  for (layout::TextRun& run : text_box_runs(state, page_index, page)) {
    if (under_a_mark(run, typed)) continue;
    runs.push_back(std::move(run));
    ++boxed;
    if (!reading_places.empty()) reading_places.push_back(SIZE_MAX);
  }

  std::vector<edit::ImagePlacement> placements;
  if (auto listed = edit::images::list_xobject_placements(model, page_index)) {
    for (edit::ImagePlacement& placement : *listed) {
      if (placement.is_form) continue;
      if (!hidden.empty() && in_hidden_layer(placement.layers, hidden)) continue;
      placements.push_back(std::move(placement));
    }
  }

  layout::PageContent content;
  content.width = page.width;
  content.height = page.height;
  if (!(options.text && options.images)) {
    // The page keeps the layout its whole content calls for, even when the
    // export leaves its text or its pictures out.
    layout::PageContent provisional;
    provisional.runs = runs;
    provisional.pictures = provisional_pictures(placements, page, scale);
    provisional.pictures.insert(provisional.pictures.end(), stamps.begin(), stamps.end());
    provisional.width = content.width;
    provisional.height = content.height;
    content.fixed = layout::needs_fixed_layout(provisional);
  }
  if (options.text) content.runs = std::move(runs);
  // A page whose text it does not paint (a scan's recognised words, drawn
  // unpainted over the picture) flows: set with fixed positions, its words
  // could only be hidden text boxes over the picture, which readers
  // neither show nor read out. Flowing, the picture is a block of its own
  // and the words are paragraphs beside it, visible and in reading order.
  if (std::any_of(content.runs.begin(), content.runs.end(), [](const layout::TextRun& run) { return run.invisible; }))
    content.fixed = false;

  bool pictures_left_out = false;
  if (state.include_pictures) {
    if (std::optional<layout::Picture> joined = joined_scan_picture(placements, document, page_index, page, scale,
                                                                    state.pictures)) {
      content.pictures.push_back(std::move(*joined));
    } else {
      content.pictures = placed_pictures(placements, model, state.pictures, page, scale, pictures_left_out);
    }
  }
  content.pictures.insert(content.pictures.end(), stamps.begin(), stamps.end());

  if ((text_cut_short && options.text) || pictures_left_out) state.truncated_pages.push_back(page_index);
  // A page written at fixed positions is read in the order of its runs:
  // that of the text command's reading.
  if (content.fixed ? *content.fixed : layout::needs_fixed_layout(content)) {
    if (!reading_places.empty()) order_by_reading(content.runs, reading_places);
    place_text_box_runs(content.runs, options.text ? boxed : 0);
  }

  if (auto colour = edit::images::page_background_colour(model, page_index); colour && *colour)
    content.background = layout::Rgb{(**colour)[0], (**colour)[1], (**colour)[2]};
  if (options.comments) content.comments = page_comments(document.report().annotations, page_index);
  if (options.text) {
    content.links = page_links(document.report().annotations, model, page_index, page);
    std::optional<std::span<const std::uint64_t>> selected;
    if (state.selection) selected = state.selected_pages;
    std::vector<layout::Link> internal =
        page_internal_links(document.report().links, page_index, page, document.page_count(), selected);
    content.links.insert(content.links.end(), std::make_move_iterator(internal.begin()),
                         std::make_move_iterator(internal.end()));
  }
  return content;
}

}  // namespace vexa::engine::compare

/*
 * Reads and checks the arguments of the text editing tools, turns them into edit operations and
 * adds to the answer what the page holds afterwards. An edit goes through
 * documents::apply_edit_tool; the document is then resolved again and the page listed anew,
 * because lists read before the edit describe the old page. Paragraph numbers are looked up in the
 * listing the session remembers, so a paragraph edit also refreshes that listing. The layout tool
 * takes the same first steps but ends in a measurement, and the script tool sends its changed text
 * back through the dispatcher as a paragraph edit.
 */
#include "automation/pages/text_edit_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/coordinates.hpp"
#include "automation/json_values.hpp"
#include "automation/dispatcher.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "automation/pages/page_args.hpp"
#include "automation/pages/text_listings.hpp"
#include "automation/pages/text_style.hpp"
#include "cos/utf8.hpp"
#include "edit/paragraphs/paragraph_edit.hpp"
#include "edit/text/line_tail.hpp"
#include "engine/page_lists.hpp"
#include "engine/edits/paragraph_draft.hpp"
#include "engine/scripts/text_script.hpp"

namespace vexa::automation {

using Json = nlohmann::json;

namespace text {

// The row's `resource` is the name a later edit passes as font_resource; `face` is the label to
// show. Starting from Json::array() makes a page without fonts answer [] and not null.
Json font_faces_json(std::span<const edit::PageFont> fonts) {
  Json rows = Json::array();
  for (const edit::PageFont& font : fonts)
    rows.push_back(Json{{"face", font.label}, {"resource", font.resource_name}});
  return rows;
}

}  // namespace text

namespace text_edit_tools {

namespace {

// Whether `offset` falls between two characters of the UTF-8 `text`.
bool char_boundary(std::string_view text, std::size_t offset) {
  // Bytes of the form 10xxxxxx continue a character, so a cut before one would split it. In "é"
  // (C3 A9) the offsets 0 and 2 pass and 1 fails, as A9 & C0 is 80. The end of the text is tested
  // first because there is no byte to read there; an offset past the end gives false.
  return offset == text.size() ||
         (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

// The largest font file text_font_import reads.
constexpr std::uint64_t MAX_FONT_INPUT = 16 * 1024 * 1024;

std::array<double, 3> components(const Color& colour) { return {colour.red, colour.green, colour.blue}; }

// The paragraph's current index among the page's blocks, as text_paragraphs
// numbered it when the page was listed.
args::Read<std::size_t> listed_paragraph(engine::Session& session, const engine::OpenDocument& document,
                                         std::uint64_t page, std::int64_t number,
                                         std::span<const edit::TextBlock> blocks) {
  // `blocks` must be the page's current list: the callers use the resulting index in that same
  // list.
  return documents::resolve_paragraph(session, document.id, page, number,
                                      documents::listed_paragraphs(blocks));
}

// The formatting arguments only a paragraph edit takes: a line edit
// rewrites the line's text in its own text state, so it refuses them
// rather than leave them unapplied.
constexpr std::array<std::string_view, 16> PARAGRAPH_ONLY = {
    "align",         "aligns", "bold",         "char_spacing", "color", "dx",   "dy",        "font",
    "font_resource", "italic", "line_spacing", "ranges",       "scale", "size", "underline", "width"};

// Line mode: checks the line against a fresh list of the page's runs, applies the edit, then reads
// the line back from the changed document. `page` counts from 0, so messages add 1.
JsonAnswer edit_line(engine::Session& session, const Json& arguments, std::uint64_t page) {
  // This comes before the check for line, so a call that has formatting but no line hears about
  // the formatting first. The names are in alphabetical order: with size and bold both given, the
  // message names bold.
  for (const std::string_view name : PARAGRAPH_ONLY) {
    if (args::member(arguments, name)) {
      return std::unexpected(ToolError::invalid(fmt::format(
          "{} applies to a paragraph edit only (paragraph, from text_paragraphs): a line edit keeps the "
          "line's own font, size and colour",
          name)));
    }
  }
  // Without paragraph, the edit is of a line; one of the two is needed.
  if (!args::member(arguments, "line")) {
    return std::unexpected(ToolError::invalid(
        "text_edit needs line (a line of text_lines) or paragraph (a paragraph of text_paragraphs)"));
  }
  auto line = args::require_int(arguments, "line");
  if (!line) return std::unexpected(line.error());
  auto text = args::require_str(arguments, "text");
  if (!text) return std::unexpected(text.error());
  auto document = documents::resolve_doc(session, arguments);
  if (!document) return std::unexpected(document.error());
  const auto listed = engine::list_page_text_runs(**document, page);
  if (!listed) return std::unexpected(ToolError::failed(listed.error()));
  const std::size_t count = listed->size();
  // The first test is needed for 0, which the second would let through and the subtraction below
  // would wrap to a huge index. With 12 lines, 1 to 12 pass and become 0 to 11; a page without
  // text refuses every number.
  if (*line < 1 || static_cast<std::uint64_t>(*line) > count) {
    return std::unexpected(ToolError::invalid(
        fmt::format("line {} is out of range: page {} has {} lines", *line, page + 1, count)));
  }
  // text_lines numbers a run as its index + 1 and leaves gaps for runs it does not list, so
  // subtracting 1 gives the run's index without a lookup.
  const std::uint64_t index = static_cast<std::uint64_t>(*line) - 1;
  auto answer = documents::apply_edit_tool(session, arguments,
                                           engine::EditOp::EditLine{page, index, std::string(*text)});
  if (!answer) return answer;
  // The edit is done by now. The document is resolved again so that what follows reads its state
  // after the change.
  auto after = documents::resolve_doc(session, arguments);
  if (!after) return std::unexpected(after.error());
  // A page that cannot be listed again gives an empty list, not an error, since the edit has
  // already been made. The bounds check below then leaves `line` out of the answer, as it does
  // when the page now has fewer runs.
  const std::vector<edit::PageTextRun> runs =
      engine::list_page_text_runs(**after, page).value_or(std::vector<edit::PageTextRun>{});
  if (index < runs.size())
    (*answer)["line"] = Json{{"font", runs[index].base_font}, {"text", edit::listed_line_text(runs, index)}};
  return answer;
}

// The font choice of a paragraph edit: helvetica, times or courier.
args::Read<std::optional<edit::FontFamily>> font_family(const Json& arguments) {
  // An absent font gives nullopt, which the caller must keep apart from an error. The comparison
  // is exact: "Times" with a capital is refused.
  auto word = args::opt_str(arguments, "font");
  if (!word) return std::unexpected(word.error());
  if (!*word) return std::nullopt;
  if (**word == "helvetica") return edit::FontFamily::Helvetica;
  if (**word == "times") return edit::FontFamily::Times;
  if (**word == "courier") return edit::FontFamily::Courier;
  return std::unexpected(ToolError::invalid(
      fmt::format("unknown font {} (helvetica, times, courier)", cut_for_message(**word))));
}

// The replacement text and formatting arguments of a paragraph edit, in the
// order the tool reads them.
struct ParagraphArguments {
  // Empty when the call gives no text, which differs from an empty string: an empty string is a
  // new text, while no text makes edit_paragraph look for the paragraph by its old one.
  std::optional<std::string> text;
  edit::TextEditRequest request;
};

// Stops at the first argument that cannot be read, so of several mistakes the one read first here
// is reported. Nothing of the document is touched, so a failure leaves it unchanged.
args::Read<ParagraphArguments> paragraph_arguments(const Json& arguments) {
  ParagraphArguments out;
  edit::TextEditRequest& request = out.request;
  // The opt_ readers return an optional inside an expected: !text is a failed read, !*text an
  // argument that was not given, and **text the value.
  auto text = args::opt_str(arguments, "text");
  if (!text) return std::unexpected(text.error());
  if (*text) out.text = std::string(**text);
  auto ranges = args::style_ranges(args::member(arguments, "ranges"));
  if (!ranges) return std::unexpected(ranges.error());
  request.ranges = std::move(*ranges);
  auto width = args::opt_finite_number(arguments, "width");
  if (!width) return std::unexpected(width.error());
  request.width = *width;
  auto resource = args::opt_str(arguments, "font_resource");
  if (!resource) return std::unexpected(resource.error());
  if (*resource) request.font_resource = std::string(**resource);
  auto family = font_family(arguments);
  if (!family) return std::unexpected(family.error());
  // Bold and italic are read even without a font, so an unreadable value is refused in either
  // case. Font times with bold true sets both request.font (bold, Times, not italic) and
  // request.bold; bold alone leaves request.font unset.
  auto bold = args::opt_bool(arguments, "bold");
  if (!bold) return std::unexpected(bold.error());
  auto italic = args::opt_bool(arguments, "italic");
  if (!italic) return std::unexpected(italic.error());
  // Bold applies with or without a family (without one the paragraph keeps
  // its own); italic only comes with a family.
  if (*family) request.font = edit::FontStyle{bold->value_or(false), **family, italic->value_or(false)};
  request.bold = *bold;
  auto underline = args::opt_bool(arguments, "underline");
  if (!underline) return std::unexpected(underline.error());
  request.underline = *underline;
  auto size = args::opt_finite_number(arguments, "size");
  if (!size) return std::unexpected(size.error());
  request.size = *size;
  auto colour = args::opt_color(arguments, "color");
  if (!colour) return std::unexpected(colour.error());
  if (*colour) request.color = components(**colour);
  auto align = args::opt_str(arguments, "align");
  if (!align) return std::unexpected(align.error());
  // The cast below checks nothing, so the codes args::align returns must match the values of
  // edit::TextAlign.
  if (*align) {
    auto code = args::align(**align);
    if (!code) return std::unexpected(code.error());
    request.align = static_cast<edit::TextAlign>(*code);
  }
  auto aligns = args::aligns_or_null(arguments);
  if (!aligns) return std::unexpected(aligns.error());
  if (*aligns) request.aligns = std::move(**aligns);
  // The three share one read and one error path; the comparisons put the value into the field of
  // the same name. An argument that is not given assigns an empty optional.
  for (const std::string_view name : {"line_spacing", "char_spacing", "scale"}) {
    auto number = args::opt_finite_number(arguments, name);
    if (!number) return std::unexpected(number.error());
    if (name == "line_spacing") request.line_spacing = *number;
    if (name == "char_spacing") request.char_spacing = *number;
    if (name == "scale") request.scale = *number;
  }
  auto dx = args::opt_finite_number(arguments, "dx");
  if (!dx) return std::unexpected(dx.error());
  auto dy = args::opt_finite_number(arguments, "dy");
  if (!dy) return std::unexpected(dy.error());
  // One of the two is enough, and the other counts as 0: dx 12 alone gives {12, 0}. With neither,
  // the offset stays unset instead of becoming {0, 0}.
  if (*dx || *dy) request.offset = std::array<double, 2>{dx->value_or(0), dy->value_or(0)};
  // The reads above check the arguments one by one; this checks the numbers of the finished
  // request, so it has to come after all of them are set. text_edit_layout uses the same check for
  // its draft.
  if (auto numbers = edit::check_request_numbers(request); !numbers)
    return std::unexpected(ToolError::invalid(numbers.error().fmt()));
  return out;
}

// Paragraph mode. `number` is the caller's number from text_paragraphs and `index` the paragraph's
// present place among the blocks: the engine gets the index, the session's listing gets the
// number.
JsonAnswer edit_paragraph(engine::Session& session, const Json& arguments, std::uint64_t page,
                          std::int64_t number) {
  auto document = documents::resolve_doc(session, arguments);
  if (!document) return std::unexpected(document.error());
  VEXA_TRY(blocks, listed_or_failed(engine::list_page_text_blocks(**document, page)));
  auto index = listed_paragraph(session, **document, page, number, blocks);
  if (!index) return std::unexpected(index.error());
  // Read only once the paragraph is found, so a wrong paragraph number is reported before a wrong
  // formatting argument.
  auto read = paragraph_arguments(arguments);
  if (!read) return std::unexpected(read.error());
  // The block is copied and the runs are listed before the edit, because rewritten_block needs the
  // old state beside the new one to find the paragraph again.
  const edit::TextBlock block = blocks[*index];
  VEXA_TRY(runs, listed_or_failed(engine::list_page_text_runs(**document, page)));
  // Has to be copied before read->text is moved into the operation below. An edit of formatting
  // alone keeps the text, so the paragraph's own editor_text is what to look for afterwards.
  const std::string written = read->text ? *read->text : block.editor_text;

  engine::EditOp::EditParagraph op;
  op.page = page;
  op.paragraph = *index;
  op.text = std::move(read->text);
  op.request = std::move(read->request);
  auto answer = documents::apply_edit_tool(session, arguments, std::move(op));
  // A failed edit returns here, before the listing is refreshed, so the paragraph numbers given
  // out earlier are not touched by this function.
  if (!answer) return answer;

  auto after = documents::resolve_doc(session, arguments);
  if (!after) return std::unexpected(after.error());
  // As in line mode, a page that cannot be listed again gives an empty list, since the edit has
  // already been made.
  const std::vector<edit::TextBlock> now =
      engine::list_page_text_blocks(**after, page).value_or(std::vector<edit::TextBlock>{});
  // Stays empty when the rewritten paragraph is not found. The answer then has no `paragraph`, but
  // the listing is refreshed all the same.
  std::optional<engine::ListedParagraph> edited;
  // The rewrite may change the paragraphs' order: the answer is the one
  // that now holds the rewritten text, wherever it is listed.
  if (const std::optional<std::size_t> found =
          edit::rewritten_block(block, runs,
                                engine::list_page_text_runs(**after, page).value_or(std::vector<edit::PageTextRun>{}),
                                now, written)) {
    // The span holds the one block found, so front() is its row. With start 0 that row is numbered
    // 1 wherever the block lies on the page, so only font, lines and text are taken from it.
    Json row =
        automation::json::paragraphs_json(std::span(now).subspan(*found, 1), (*after)->pages()[page], 0)
            .front();
    (*answer)["paragraph"] = Json{{"font", row["font"]}, {"lines", row["lines"]}, {"text", row["text"]}};
    edited = documents::listed_paragraphs(std::span(now).subspan(*found, 1)).front();
  }
  // `number` is what the caller knows the paragraph by, and `edited` is what it now stands for;
  // passing the two together lets the number outlive a change of order. The call also gets the
  // page's full new list, and the numbers it returns go into the answer as stale_paragraphs.
  const std::vector<std::uint64_t> stale =
      documents::refresh_paragraph_listing(session, (*after)->id, page, static_cast<std::uint64_t>(number),
                                           edited, documents::listed_paragraphs(now));
  if (!stale.empty()) (*answer)["stale_paragraphs"] = stale;
  return answer;
}

}  // namespace

// The presence of `paragraph` decides the mode and wins over `line`: with both given, line is not
// read. With neither, edit_line refuses the call.
JsonAnswer text_edit(engine::Session& session, const Json& arguments) {
  auto page = pages::page_arg(session, arguments);
  if (!page) return std::unexpected(page.error());
  const Json* paragraph = args::member(arguments, "paragraph");
  if (!paragraph) return edit_line(session, arguments, *page);
  auto number = args::require_int(arguments, "paragraph");
  if (!number) return std::unexpected(number.error());
  return edit_paragraph(session, arguments, *page, *number);
}

// Finds the paragraph as a paragraph edit does, but hands the draft to measure_paragraph_draft and
// builds no edit operation. Formatting outside the draft's arguments, such as bold or align, is
// not read and has no effect on the result.
JsonAnswer text_edit_layout(engine::Session& session, const Json& arguments) {
  auto page = pages::page_arg(session, arguments);
  if (!page) return std::unexpected(page.error());
  auto number = args::require_int(arguments, "paragraph");
  if (!number) return std::unexpected(number.error());
  auto document = documents::resolve_doc(session, arguments);
  if (!document) return std::unexpected(document.error());
  VEXA_TRY(blocks, listed_or_failed(engine::list_page_text_blocks(**document, *page)));
  auto index = listed_paragraph(session, **document, *page, *number, blocks);
  if (!index) return std::unexpected(index.error());
  // Guards the reads of blocks[*index] below.
  if (*index >= blocks.size()) return std::unexpected(ToolError::invalid("paragraph is out of range"));

  auto text = args::opt_str(arguments, "text");
  if (!text) return std::unexpected(text.error());
  edit::TextEditRequest draft;
  auto size = args::opt_finite_number(arguments, "size");
  if (!size) return std::unexpected(size.error());
  draft.size = *size;
  auto width = args::opt_finite_number(arguments, "width");
  if (!width) return std::unexpected(width.error());
  draft.width = *width;
  auto resource = args::opt_str(arguments, "font_resource");
  if (!resource) return std::unexpected(resource.error());
  if (*resource) draft.font_resource = std::string(**resource);
  auto ranges = args::style_ranges(args::member(arguments, "ranges"));
  if (!ranges) return std::unexpected(ranges.error());
  draft.ranges = std::move(*ranges);
  if (auto numbers = edit::check_request_numbers(draft); !numbers)
    return std::unexpected(ToolError::invalid(numbers.error().fmt()));

  // Without a text the paragraph's present text is measured, so a call with only a width shows how
  // that text would lie at the new width. An empty string counts as a given text.
  const std::string draft_text = *text ? std::string(**text) : blocks[*index].editor_text;
  auto layout = engine::measure_paragraph_draft(**document, *page, *index, draft_text, draft);
  if (!layout) return std::unexpected(ToolError::failed_owned(std::move(layout.error())));
  const render::PageInfo& info = (*document)->pages()[*page];
  // Rounds last, after the change to display coordinates, so that the conversion works on the
  // exact values.
  const auto display = [&](const content::Rect& rect) {
    return automation::json::rect_f64(coords::hundredths(coords::rect_to_display_unrounded(info, rect)));
  };
  // draft_rect is null when the draft was not measured, so a caller can tell that from a real
  // rectangle; source_rect is given either way. `paragraph` repeats the caller's number, not the
  // index.
  return Json{
      {"draft_rect", layout->measured ? display(layout->draft_rect) : Json(nullptr)},
      {"embedded_fonts", text::font_faces_json(layout->fonts)},
      {"overflow", layout->overflow},
      {"page", *page + 1},
      {"paragraph", *number},
      {"source_rect", display(layout->source_rect)},
  };
}

// Loads the font and finds out its resource name by comparing the page's fonts before and after.
// The file is read completely before the document is resolved, so a bad path or an oversized file
// is reported before any edit.
JsonAnswer text_font_import(engine::Session& session, const Json& arguments) {
  auto page = pages::page_arg(session, arguments);
  if (!page) return std::unexpected(page.error());
  auto path = args::require_str(arguments, "path");
  if (!path) return std::unexpected(path.error());
  auto opened = access::open_input(PathPolicy::of(session), *path);
  if (!opened) return std::unexpected(opened.error());
  // Reads from the descriptor opened above and does not open the path again, so the bytes come
  // from the very file that was opened. The limit is 16 * 1024 * 1024 = 16777216 bytes.
  auto bytes = outputs::read_limited_fd(opened->fd.get(), MAX_FONT_INPUT);
  if (!bytes) {
    // Too large a file is an invalid argument; other read errors count as failures and name the
    // path.
    if (bytes.error().kind == outputs::ReadError::Kind::TooLarge) {
      return std::unexpected(ToolError::invalid("font input exceeds 16 MiB"));
    }
    return std::unexpected(ToolError::failed(fmt::format("{}: {}", *path, bytes.error().fmt())));
  }
  auto document = documents::resolve_doc(session, arguments);
  if (!document) return std::unexpected(document.error());
  VEXA_TRY(fonts_before, listed_or_failed(engine::list_page_fonts(**document, *page)));
  // Names are copied here because the edit below changes the page's fonts.
  std::vector<std::string> before;
  for (const edit::PageFont& font : fonts_before) before.push_back(font.resource_name);

  engine::EditOp::LoadDocumentFont op;
  op.page = *page;
  // The buffer takes over the bytes, so `bytes` must not be used after this.
  op.font = cos::ByteBuffer::adopt(std::move(*bytes));
  auto answer = documents::apply_edit_tool(session, arguments, std::move(op));
  if (!answer) return answer;
  auto after = documents::resolve_doc(session, arguments);
  if (!after) return std::unexpected(after.error());
  // With F1 and F2 before and F1, F2 and F3 after, the answer names F3. When no name is new, or
  // the page cannot be listed, the answer has neither font nor resource; the import itself still
  // counts as done.
  for (const edit::PageFont& font :
       engine::list_page_fonts(**after, *page).value_or(std::vector<edit::PageFont>{})) {
    // Approved replacements are listed for previews only; they are no
    // resource of the page that a later text_edit could name.
    if (font.resource_name.starts_with(edit::kApprovedFontPrefix)) continue;
    if (std::find(before.begin(), before.end(), font.resource_name) != before.end()) continue;
    (*answer)["font"] = font.label;
    (*answer)["resource"] = font.resource_name;
    break;
  }
  return answer;
}

// Works out the changed text and leaves the edit to text_edit, so the paragraph listing is
// refreshed there as for any other paragraph edit.
JsonAnswer text_script(engine::Session& session, const Json& arguments) {
  auto script = args::require_str(arguments, "script");
  if (!script) return std::unexpected(script.error());
  if (*script != "superscript" && *script != "subscript") {
    return std::unexpected(ToolError::invalid(
        fmt::format("unknown script {} (superscript, subscript)", cut_for_message(*script))));
  }
  auto page = pages::page_arg(session, arguments);
  if (!page) return std::unexpected(page.error());
  auto document = documents::resolve_doc(session, arguments);
  if (!document) return std::unexpected(document.error());
  auto number = args::require_int(arguments, "paragraph");
  if (!number) return std::unexpected(number.error());
  VEXA_TRY(blocks, listed_or_failed(engine::list_page_text_blocks(**document, *page)));
  auto index = listed_paragraph(session, **document, *page, *number, blocks);
  if (!index) return std::unexpected(index.error());
  if (*index >= blocks.size()) {
    return std::unexpected(ToolError::invalid(fmt::format("paragraph {} is out of range", *number)));
  }
  // The text as text_paragraphs answered it, which the range counts in.
  const std::string text = cos::readable_text(blocks[*index].editor_text);

  // Stays empty when no range is given, and goes to engine::text_script like that.
  std::optional<std::pair<std::size_t, std::size_t>> range;
  if (const Json* given = args::member(arguments, "range")) {
    const auto bad_range = [&] {
      return ToolError::invalid(
          fmt::format("range must be [start, end]: UTF-8 byte offsets of the paragraph's editor_text (from "
                      "text_paragraphs) with start < end <= {}, on character boundaries",
                      text.size()));
    };
    if (!given->is_array() || given->size() != 2) return std::unexpected(bad_range());
    const std::optional<std::int64_t> start = args::as_integer((*given)[0]);
    const std::optional<std::int64_t> end = args::as_integer((*given)[1]);
    // The order matters: missing integers are ruled out before they are read, and the sign and
    // upper bound before the casts. The start needs no bound of its own, as it lies below the end.
    // In "aé", 3 bytes long, [1, 3] passes, [1, 2] would cut the é, [0, 4] runs past the end and
    // [1, 1] is empty.
    if (!start || !end || *start < 0 || *start >= *end || static_cast<std::uint64_t>(*end) > text.size() ||
        !char_boundary(text, static_cast<std::size_t>(*start)) ||
        !char_boundary(text, static_cast<std::size_t>(*end))) {
      return std::unexpected(bad_range());
    }
    range = std::pair{static_cast<std::size_t>(*start), static_cast<std::size_t>(*end)};
  }
  const bool subscript = *script == "subscript";
  const std::optional<engine::ScriptedText> changed = engine::text_script(text, range, subscript);
  // Answered as an error before any edit, so the document stays as it is when nothing would
  // change.
  if (!changed) {
    return std::unexpected(ToolError::invalid(
        fmt::format("nothing to change: no character of the text has a {} form", *script)));
  }

  // Passes on the caller's number and not the index found above, because text_edit looks the
  // number up itself.
  Json nested{{"paragraph", *number}, {"text", changed->text}};
  // `arguments` is const, and [] on a const Json must not be used with a missing key, so contains
  // is asked first. A missing doc or page is passed on as null.
  nested["doc"] = arguments.contains("doc") ? arguments["doc"] : Json(nullptr);
  nested["page"] = arguments.contains("page") ? arguments["page"] : Json(nullptr);
  auto output = dispatch::call_tool(session, "text_edit", std::move(nested));
  if (!output) return std::unexpected(output.error());
  Json answer = Json::object();
  // The dispatcher answers with a list of output items; the JSON answer of text_edit is looked for
  // in the first.
  if (!output->items.empty()) {
    if (const Json* value = std::get_if<Json>(&output->items.front())) answer = *value;
  }
  // Setting a member by name below throws on a JSON array, string or number, so whatever is not an
  // object is replaced by an empty one.
  if (!answer.is_object()) answer = Json::object();
  answer["script"] = std::string(*script);
  return answer;
}

}  // namespace text_edit_tools

}  // namespace vexa::automation

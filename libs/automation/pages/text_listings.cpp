/*
 * Builds the JSON rows for text lines, paragraphs, page fonts and font files, and answers the
 * listing tools with them. The line and paragraph tools turn the engine's whole list into rows
 * first and only then drop those off the page, so a row keeps the number of its place in the full
 * list and the numbers can have gaps. The editing tools count on these numbers. Listing paragraphs
 * also stores the full list in the session, where later paragraph numbers are looked up.
 */
#include "automation/pages/text_listings.hpp"

#include <cmath>
#include <filesystem>
#include <string_view>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/file_access.hpp"
#include "automation/pages/page_args.hpp"
#include "automation/pages/page_listings.hpp"
#include "cos/utf8.hpp"
#include "edit/text/line_tail.hpp"
#include "engine/page_lists.hpp"

namespace vexa::automation {

namespace json {

namespace {

// A size rounded to hundredths in double precision; null when not finite.
nlohmann::json hundredths(double value) {
  // 11.996 becomes 1199.6, then 1200, then 12. The result is tested and not the input, which also
  // catches a finite value so large that the multiplication overflows. JSON has no form for NaN or
  // infinity, hence the null.
  const double rounded = std::round(value * 100.0) / 100.0;
  return std::isfinite(rounded) ? nlohmann::json(rounded) : nlohmann::json(nullptr);
}

// Turns run indexes, which count from 0, into the line numbers text_lines shows: runs 0 and 3
// become [1, 4].
nlohmann::json run_numbers(std::span<const std::uint64_t> runs) {
  nlohmann::json out = nlohmann::json::array();
  for (const std::uint64_t run : runs) out.push_back(run + 1);
  return out;
}

}  // namespace

bool shown_on_page(const render::PageInfo& page, const edit::Rect& box) {
  // A box with a NaN edge can't be placed; it stays listed.
  if (std::isnan(box[0]) || std::isnan(box[1]) || std::isnan(box[2]) || std::isnan(box[3])) return true;
  // Edges count as inside: on a page from 0 to 600, a box from 600 to 650 stays and one from 601
  // to 650 goes. The box is left, bottom, right, top in page coordinates. A comparison with NaN is
  // false, so without the test above such a box would be dropped.
  return box[0] <= page.x1 && box[2] >= page.x0 && box[1] <= page.y1 && box[3] >= page.y0;
}

// Returns exactly one item per run, in the same order, so that items[i] belongs to runs[i];
// text_lines relies on this when it looks up a row's box.
std::vector<nlohmann::json> text_lines_json(std::span<const edit::PageTextRun> runs,
                                            const render::PageInfo& page, std::size_t start) {
  std::vector<nlohmann::json> items;
  items.reserve(runs.size());
  // A mark drawn onto a line's end (a footnote mark, the full stop after
  // it) is listed as the end of that line, not as a line of its own.
  const std::vector<std::vector<std::uint64_t>> tails = edit::line_tails(runs);
  // The flags are set for all tails before the first row is made, so a tail run is recognised
  // whether it comes before or after its line in the list.
  std::vector<bool> in_tail(runs.size(), false);
  for (const auto& tail : tails)
    for (const std::uint64_t j : tail) in_tail[j] = true;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (in_tail[i]) {
      items.push_back(nullptr);
      continue;
    }
    const edit::PageTextRun& run = runs[i];
    items.push_back(nlohmann::json{
        {"font", run.base_font},
        {"line", start + i + 1},
        {"rect", listing_rect(page, edit::listed_line_box(runs, i, tails[i]))},
        {"size", hundredths(run.size)},
        {"text", edit::listed_line_text(runs, i, tails[i])},
    });
  }
  return items;
}

// Leaves no block out, so items[i] belongs to blocks[i]. `start` is the number of paragraphs
// before the first block: with 0 the rows are numbered 1, 2, 3, as number is raised before it is
// used.
std::vector<nlohmann::json> paragraphs_json(std::span<const edit::TextBlock> blocks,
                                            const render::PageInfo& page, std::size_t start) {
  std::vector<nlohmann::json> items;
  items.reserve(blocks.size());
  std::size_t number = start;
  for (const edit::TextBlock& block : blocks) {
    nlohmann::json rows = nlohmann::json::array();
    for (const std::vector<std::uint64_t>& row : block.rows) rows.push_back(run_numbers(row));
    // editor_text goes through the same cos::readable_text that text_script applies before it
    // counts a range; if the two differed, a caller's byte offsets would point elsewhere.
    items.push_back(nlohmann::json{
        {"editor_text", cos::readable_text(block.editor_text)},
        {"font", block.font},
        {"lines", run_numbers(block.lines)},
        {"paragraph", ++number},
        {"rect", listing_rect(page, block.rect)},
        {"rows", std::move(rows)},
        {"size", hundredths(block.size)},
        {"text", cos::readable_text(block.text)},
    });
  }
  return items;
}

}  // namespace json

namespace text {

namespace {

// The private prefixes of the system's own font resources.
constexpr std::string_view FULL_FACE_PREFIX = "SVFull";
constexpr std::string_view PREVIEW_ONLY_PREFIX = "SVApproved";

}  // namespace

// Both flags come from the start of the resource name alone: "SVFull2" is a full face and not
// preview only, and a name with neither prefix gets false twice. No name can have both.
nlohmann::json fonts_json(std::span<const edit::PageFont> fonts) {
  nlohmann::json rows = nlohmann::json::array();
  for (const edit::PageFont& font : fonts) {
    const std::string_view name = font.resource_name;
    rows.push_back(nlohmann::json{
        {"font", font.label},
        {"full_face", name.starts_with(FULL_FACE_PREFIX)},
        {"preview_only", name.starts_with(PREVIEW_ONLY_PREFIX)},
        {"resource", font.resource_name},
    });
  }
  return rows;
}

nlohmann::json font_files_json(std::span<const engine::review::FontFile> files) {
  nlohmann::json rows = nlohmann::json::array();
  for (const engine::review::FontFile& file : files) {
    rows.push_back(nlohmann::json{{"family", file.family}, {"font", file.font}, {"path", file.path}});
  }
  return rows;
}

}  // namespace text

namespace listings {

namespace {

// The most folders text_font_files walks.
constexpr std::size_t MAX_FONT_DIRECTORIES = 16;

}  // namespace

JsonAnswer text_lines(engine::Session& session, const nlohmann::json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const auto runs = engine::list_page_text_runs(**document, *page);
  if (!runs) return std::unexpected(ToolError::failed(runs.error()));
  const render::PageInfo& info = (*document)->pages()[*page];
  std::vector<nlohmann::json> every = json::text_lines_json(*runs, info, 0);
  std::vector<nlohmann::json> items;
  for (std::size_t i = 0; i < every.size(); ++i) {
    // Drops the null places of tail runs and the lines off the page. The box tested is the run's
    // own, in page coordinates, not the rect of the row.
    if (!every[i].is_null() && json::shown_on_page(info, (*runs)[i].bbox))
      items.push_back(std::move(every[i]));
  }
  // A braced list is evaluated from left to right, so count is read before items is moved from;
  // the order of the two must stay. count can be lower than the highest line number shown.
  return nlohmann::json{{"count", items.size()}, {"lines", std::move(items)}, {"page", *page + 1}};
}

JsonAnswer text_paragraphs(engine::Session& session, const nlohmann::json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const auto blocks = engine::list_page_text_blocks(**document, *page);
  if (!blocks) return std::unexpected(ToolError::failed(blocks.error()));
  const render::PageInfo& info = (*document)->pages()[*page];
  std::vector<nlohmann::json> every = json::paragraphs_json(*blocks, info, 0);
  std::vector<nlohmann::json> items;
  for (std::size_t i = 0; i < every.size(); ++i) {
    if (json::shown_on_page(info, (*blocks)[i].rect)) items.push_back(std::move(every[i]));
  }
  nlohmann::json answer{{"count", items.size()}, {"page", *page + 1}, {"paragraphs", std::move(items)}};
  // Stores the full list, including paragraphs left out of the answer, so that it matches the
  // numbering of the rows. It comes after the error returns, so a failed listing does not replace
  // the remembered one.
  documents::remember_paragraphs(session, (*document)->id, *page, documents::listed_paragraphs(*blocks));
  return answer;
}

JsonAnswer text_fonts(engine::Session& session, const nlohmann::json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const auto fonts = engine::list_page_fonts(**document, *page);
  if (!fonts) return std::unexpected(ToolError::failed(fonts.error()));
  return nlohmann::json{{"fonts", text::fonts_json(*fonts)}};
}

// Takes the folders from the first source that applies: the directories argument, the read root of
// the session's file access, the session's root, then the system's font folders.
JsonAnswer text_font_files(engine::Session& session, const nlohmann::json& args) {
  const PathPolicy policy = PathPolicy::of(session);
  std::vector<std::filesystem::path> folders;
  if (const nlohmann::json* given = args::member(args, "directories")) {
    // 16 paths pass and 17 are refused. An empty array passes this test and does not fall back to
    // the default folders.
    if (!given->is_array() || given->size() > MAX_FONT_DIRECTORIES) {
      return std::unexpected(ToolError::invalid("directories must be at most 16 paths"));
    }
    auto read = args::collect_list(
        *given, [&](const nlohmann::json& element) { return args::directory(policy, element); });
    if (!read) return std::unexpected(read.error());
    folders = std::move(*read);
  } else if (session.file_access) {
    // File access without a read root ends in an error and must not fall through to the session's
    // root or the system's folders.
    if (!session.file_access->read_root) {
      return std::unexpected(ToolError::failed(
          "automation filesystem access is not granted: read authority is absent: installed fonts"));
    }
    folders.push_back(session.file_access->read_root->path);
  } else if (session.root) {
    folders.push_back(*session.root);
  } else {
    // Reached only when the session has neither file access nor a root.
    folders = engine::review::system_font_dirs();
  }
  return nlohmann::json{{"fonts", text::font_files_json(engine::review::list_font_files(folders))}};
}

}  // namespace listings

}  // namespace vexa::automation

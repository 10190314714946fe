/*
 * Turns laid-out blocks into one HTML string by appending to a single output buffer in block
 * order. write_html lays the pages out and hands the result to html_from_layout, which writes the
 * head, walks the blocks and passes each to the helper for its kind. Lists have no block of their
 * own: an HtmlList carried across the walk remembers which list element is open, so it must be
 * closed before anything that is not an item of that list is written, and once more at the end.
 */
#include "export/html.hpp"

#include "export/layout/anchors.hpp"
#include "export/markup.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vexa::exporting {
namespace {

constexpr std::string_view kHtmlStyleSheet =
    "<style>body{max-width:46em;margin:2em auto;font-family:sans-serif;line-height:1.45}img{max-width:100%}"
    "hr{border:0;border-top:1px solid #ccc;margin:2em 0}table{border-collapse:collapse;margin:1em 0}"
    "td,th{border:1px solid #999;padding:2px 6px;vertical-align:top}</style>";
constexpr std::string_view kHtmlTail = "</body>\n</html>\n";
// HTML has six heading elements.
constexpr unsigned kHtmlMaxHeading = 6;

// " style="color:#RRGGBB"" for a colour other than black, in rich mode.
std::string html_color_attribute(const layout::Rgb& color, bool simple) {
  if (simple) return {};
  const auto hex = color_hex(color);
  return hex ? fmt::format(" style=\"color:#{}\"", *hex) : std::string();
}

// An open list while consecutive list items are written.
struct HtmlList {
  layout::ListKind kind = layout::ListKind::None;
  std::uint32_t next = 0;  // the number a numbered item is expected to have
};

// Resetting the kind makes a second call write nothing, so callers need not check whether a list
// is open. `next` may stay stale, since opening a list sets it again before it is compared.
void html_close_list(std::string& out, HtmlList& list) {
  if (list.kind == layout::ListKind::Bullet) out += "</ul>\n";
  if (list.kind == layout::ListKind::Numbered) out += "</ol>\n";
  list.kind = layout::ListKind::None;
}

void html_paragraph(std::string& out, const layout::Paragraph& paragraph, bool simple, HtmlList& list) {
  const std::vector<layout::LinePiece> pieces = layout::item_pieces(paragraph);
  // Runs before the empty check, so an empty paragraph of another kind still ends the open list,
  // while an empty item of the same kind leaves it open.
  if (paragraph.list != list.kind) html_close_list(out, list);
  if (pieces.empty()) return;
  // The first piece's colour goes on the whole element, and only pieces that differ from it get a
  // span. In a red paragraph a black word is therefore written with an explicit #000000, or it
  // would inherit the red.
  const layout::Rgb reference = pieces.front().run != nullptr ? pieces.front().run->color : layout::Rgb{};
  const auto reference_bytes = color_bytes(reference);
  std::string content;
  for (const auto& piece : pieces) {
    // Escaping comes first; done after the wrapping below, it would escape the tags too.
    std::string t = xml_escape(piece.text);
    const layout::TextRun* run = piece.run;
    if (run != nullptr && run->italic) t = "<em>" + t + "</em>";
    if (run != nullptr && run->bold && paragraph.level == 0) t = "<strong>" + t + "</strong>";
    if (!simple && run != nullptr) {
      const auto bytes = color_bytes(run->color);
      if (bytes != reference_bytes) {
        t = fmt::format("<span style=\"color:#{:02X}{:02X}{:02X}\">{}</span>", bytes[0], bytes[1], bytes[2], t);
      }
    }
    // A link whose target is not allowed keeps its text and loses only the anchor.
    if (piece.link != nullptr && layout::link_target_allowed(piece.link->target))
      t = fmt::format("<a href=\"{}\">{}</a>", xml_escape(piece.link->target), t);
    content += t;
  }
  const std::string attribute = html_color_attribute(reference, simple);
  if (paragraph.list != layout::ListKind::None) {
    const bool numbered = paragraph.list == layout::ListKind::Numbered;
    std::string value;
    if (list.kind == layout::ListKind::None) {
      list.kind = paragraph.list;
      if (!numbered) {
        out += "<ul>\n";
      } else {
        out += paragraph.number == 1 ? std::string("<ol>\n") : fmt::format("<ol start=\"{}\">\n", paragraph.number);
      }
    } else if (numbered && paragraph.number != list.next) {
      // Written only where the numbering jumps. Items 3, 4, 7 give <ol start="3">, a plain item,
      // then value="7", because 5 was expected.
      value = fmt::format(" value=\"{}\"", paragraph.number);
    }
    list.next = paragraph.number + 1;
    out += fmt::format("<li{}{}>{}</li>\n", value, attribute, content);
  } else if (paragraph.level >= 1) {
    // Deeper levels share the last heading element: level 8 becomes h6.
    const unsigned level = std::min<unsigned>(paragraph.level, kHtmlMaxHeading);
    out += fmt::format("<h{}{}>{}</h{}>\n", level, attribute, content, level);
  } else {
    out += fmt::format("<p{}>{}</p>\n", attribute, content);
  }
}

void html_table(std::string& out, const layout::Table& table, bool simple) {
  out += "<table>\n";
  for (const auto& row : table.rows) {
    out += "<tr>";
    for (const auto& cell : row) {
      std::string t = xml_escape(cell.text);
      if (cell.italic) t = "<em>" + t + "</em>";
      if (cell.bold) t = "<strong>" + t + "</strong>";
      const std::string span = cell.span > 1 ? fmt::format(" colspan=\"{}\"", cell.span) : std::string();
      out += fmt::format("<td{}{}>{}</td>", span, html_color_attribute(cell.color, simple), t);
    }
    out += "</tr>\n";
  }
  out += "</table>\n";
}

void html_picture(std::string& out, const layout::Picture& picture) {
  // Any format other than "jpg" is labelled PNG.
  const std::string_view media = picture.format == "jpg" ? "image/jpeg" : "image/png";
  const std::string data = picture.data ? base64(*picture.data) : std::string();
  out += fmt::format("<p><img alt=\"\" src=\"data:{};base64,{}\"></p>\n", media, data);
}

}  // namespace

std::string html_from_layout(const layout::PageLayout& layout, std::string_view title, bool simple) {
  std::string out = fmt::format("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>{}</title>\n{}\n</head>\n<body>\n",
                                xml_escape(title), simple ? std::string_view() : kHtmlStyleSheet);
  HtmlList list;
  // A page that a link leads to begins with its anchor.
  const std::vector<bool> linked = layout::linked_pages(layout);
  std::size_t page = 0;
  auto anchor = [&] {
    // `page` counts from 0 and ids from 1, so the second page gets "page-2". The size check covers
    // a `linked` shorter than the page count.
    if (page < linked.size() && linked[page]) out += fmt::format("<div id=\"page-{}\"></div>\n", page + 1);
  };
  anchor();
  for (const auto& block : layout.blocks) {
    if (const auto* paragraph = std::get_if<layout::Paragraph>(&block)) {
      html_paragraph(out, *paragraph, simple, list);
      continue;
    }
    // Paragraphs decide this for themselves above. Here a numbered list that runs over a page
    // break is closed and reopened after it, so an item 5 there starts <ol start="5">.
    html_close_list(out, list);
    if (const auto* table = std::get_if<layout::Table>(&block)) {
      html_table(out, *table, simple);
    } else if (const auto* picture = std::get_if<layout::PictureBlock>(&block)) {
      if (picture->picture != nullptr) html_picture(out, *picture->picture);
    } else {
      out += "<hr>\n";
      // The count goes up before the anchor is written, so the id belongs to the page after the
      // rule.
      ++page;
      anchor();
    }
  }
  html_close_list(out, list);
  out += kHtmlTail;
  return out;
}

std::string write_html(std::span<const layout::PageContent> pages, std::string_view title, bool simple) {
  return html_from_layout(layout::layout_document(pages), title, simple);
}

}  // namespace vexa::exporting

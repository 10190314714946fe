#include "export/html.hpp"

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

void html_paragraph(std::string& out, const layout::Paragraph& paragraph, bool simple) {
  const auto& pieces = paragraph.line.pieces;
  if (pieces.empty()) return;
  const layout::Rgb reference = pieces.front().run != nullptr ? pieces.front().run->color : layout::Rgb{};
  const auto reference_bytes = color_bytes(reference);
  std::string content;
  for (const auto& piece : pieces) {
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
    content += t;
  }
  const std::string attribute = html_color_attribute(reference, simple);
  if (paragraph.level >= 1) {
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
  const std::string_view media = picture.format == "jpg" ? "image/jpeg" : "image/png";
  const std::string data = picture.data ? base64(*picture.data) : std::string();
  out += fmt::format("<p><img alt=\"\" src=\"data:{};base64,{}\"></p>\n", media, data);
}

}  // namespace

std::string html_from_layout(const layout::PageLayout& layout, std::string_view title, bool simple) {
  std::string out = fmt::format("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>{}</title>\n{}\n</head>\n<body>\n",
                                xml_escape(title), simple ? std::string_view() : kHtmlStyleSheet);
  for (const auto& block : layout.blocks) {
    if (const auto* paragraph = std::get_if<layout::Paragraph>(&block)) {
      html_paragraph(out, *paragraph, simple);
    } else if (const auto* table = std::get_if<layout::Table>(&block)) {
      html_table(out, *table, simple);
    } else if (const auto* picture = std::get_if<layout::PictureBlock>(&block)) {
      if (picture->picture != nullptr) html_picture(out, *picture->picture);
    } else {
      out += "<hr>\n";
    }
  }
  out += kHtmlTail;
  return out;
}

std::string write_html(std::span<const layout::PageContent> pages, std::string_view title, bool simple) {
  return html_from_layout(layout::layout_document(pages), title, simple);
}

}  // namespace vexa::exporting

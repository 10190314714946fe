/*
 * Turns laid-out blocks into one RTF string in two passes. The first collects the colours of line
 * pieces and table cells into an RtfColorTable, since the header lists them before any text and
 * the control words refer to them by number. The second appends paragraphs, tables, pictures and
 * page breaks to the same string in block order. Text goes through rtf_escape on its way out, so
 * none of its characters can open a group or start a control word.
 */
#include "export/rtf.hpp"

#include "cos/utf8.hpp"
#include "export/markup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vexa::exporting {
namespace {

// Pictures are shrunk, never enlarged, to fit 6.25 by 8 inches.
constexpr double kRtfPictureMaxWidth = 450.0;
constexpr double kRtfPictureMaxHeight = 576.0;
// A picture's sides are first clamped to this range, in points.
constexpr double kRtfPictureMinSide = 1.0;
constexpr double kRtfPictureMaxSide = 4000.0;
constexpr double kRtfTwipsPerPoint = 20.0;
// Table columns are at least 20 pt wide, room for the gap a row leaves on
// either side of a cell's text (\trgaph108, 5.4 pt each) and a short number
// (a page number in a contents table), and a table at most 22 inches wide.
constexpr double kRtfTableMinColumn = 20.0;
constexpr double kRtfTableMaxWidth = 1584.0;

// Packs a colour as 0xRRGGBB, so equal byte triples share one key: {255, 128, 0} becomes 0xFF8000.
std::uint32_t rtf_color_key(const std::array<std::uint8_t, 3>& b) {
  return (std::uint32_t{b[0]} << 16) | (std::uint32_t{b[1]} << 8) | b[2];
}

bool rtf_is_black(const std::array<std::uint8_t, 3>& b) { return b[0] == 0 && b[1] == 0 && b[2] == 0; }

// Needs no \b0, \i0 or \cf0, because rtf_table puts each cell in a group of its own and nothing
// carries over from the cell before. Sizes are in half-points: 10.5 pt gives \fs21.
std::string rtf_cell_format(const layout::Cell& cell, const RtfColorTable& table) {
  std::string out = fmt::format("\\intbl\\fs{}", round_to_integer(2.0 * cell.size));
  if (cell.bold) out += "\\b";
  if (cell.italic) out += "\\i";
  if (const std::size_t n = table.number(cell.color); n != 0) out += fmt::format("\\cf{}", n);
  return out;
}

// The first piece leaves its group open until the closing \par}, and later pieces sit in groups
// nested inside it. They inherit its bold, italic and colour, which is why they ask for the
// continuation format. A bold "A" and a plain "B" at 12 pt give {\pard\fs24\b A{\fs24\b0\i0\cf0
// B}\par}.
void rtf_paragraph(std::string& out, const layout::Paragraph& paragraph, const RtfColorTable& table) {
  const auto& pieces = paragraph.line.pieces;
  bool first = true;
  for (const auto& piece : pieces) {
    // A piece without a run takes the format of a default TextRun.
    const layout::TextRun empty_run;
    const layout::TextRun& run = piece.run != nullptr ? *piece.run : empty_run;
    if (first) {
      out += fmt::format("{{\\pard{} {}", rtf_run_format(run, table, false), rtf_escape(piece.text));
      first = false;
    } else {
      out += fmt::format("{{{} {}}}", rtf_run_format(run, table, true), rtf_escape(piece.text));
    }
  }
  if (first) out += "{\\pard";  // a line without pieces is an empty paragraph
  out += "\\par}\n";
}

void rtf_table(std::string& out, const layout::Table& table, const RtfColorTable& colors) {
  // The columns keep the page's widths. A cell's right boundary counts from
  // the left margin, where the table starts, not from the page's edge.
  const std::vector<double> widths = layout::column_widths(table, kRtfTableMinColumn);
  std::vector<std::int64_t> ends;  // column k ends at ends[k], in twips from the margin
  double at = 0.0;
  for (const double w : widths) {
    // Once the sum reaches the limit, the remaining columns end there too, at 31680 twips. The
    // running sum is rounded, not each width, so rounding errors do not add up: widths of 100 and
    // 50 pt end at 2000 and 3000.
    at = std::min(at + w, kRtfTableMaxWidth);
    ends.push_back(round_to_integer(kRtfTwipsPerPoint * at));
  }
  const std::size_t columns = ends.size();
  for (const auto& row : table.rows) {
    out += "\\trowd\\trgaph108";
    std::size_t s = 0;
    // RTF wants a row's cell boundaries before its contents, hence two loops over the same cells,
    // which write as many \cellx as \cell.
    for (const auto& cell : row) {
      // A cell ends where its last spanned column ends; a span of 0 counts as 1, and a sum past
      // the last column stops there. With three columns, spans 2 and 1 end at ends[1] and ends[2].
      s += std::max(cell.span, 1u);
      const std::size_t last = std::min(s, columns);
      out += fmt::format("\\cellx{}", columns == 0 ? 0 : ends[last == 0 ? 0 : last - 1]);
    }
    for (const auto& cell : row) {
      out += fmt::format("{{{} {}}}\\cell", rtf_cell_format(cell, colors), rtf_escape(cell.text));
    }
    out += "\\row\n";
  }
}

void rtf_picture(std::string& out, const layout::Picture& picture) {
  if (!picture.data || picture.data->empty()) return;
  const std::string_view blip = picture.format == "jpg" || picture.format == "jpeg" ? "jpegblip" : "pngblip";
  // A reversed or empty box gives 1 point, and so does a NaN or infinite length, so the divisions
  // below never meet zero.
  auto side = [](double length) {
    return std::isfinite(length) ? std::clamp(length, kRtfPictureMinSide, kRtfPictureMaxSide) : kRtfPictureMinSide;
  };
  const double w = side(picture.x1 - picture.x0);
  const double h = side(picture.y1 - picture.y0);
  // One factor for both sides keeps the proportions: 900 by 288 pt gives min(0.5, 2, 1) = 0.5, so
  // 9000 by 2880 twips.
  const double scale = std::min({kRtfPictureMaxWidth / w, kRtfPictureMaxHeight / h, 1.0});
  const auto goal = [&](double length, double max_points) {
    return std::clamp<std::int64_t>(round_to_integer(length * scale * kRtfTwipsPerPoint), 1,
                                    static_cast<std::int64_t>(max_points * kRtfTwipsPerPoint));
  };
  out += fmt::format("{{\\pict\\{}\\picwgoal{}\\pichgoal{} ", blip, goal(w, kRtfPictureMaxWidth),
                     goal(h, kRtfPictureMaxHeight));
  static constexpr char kDigits[] = "0123456789abcdef";
  out.reserve(out.size() + 2 * picture.data->size() + 2);
  for (const std::uint8_t b : *picture.data) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  out += "}\n";
}

}  // namespace

void RtfColorTable::add(const layout::Rgb& color) {
  const auto bytes = color_bytes(color);
  // Tested on the bytes, so a colour that is only nearly black but converts to 0, 0, 0 is left out
  // too.
  if (rtf_is_black(bytes)) return;
  // try_emplace stores the position the colour is about to get and tells whether the key was new;
  // only then is the colour appended, so index and colors stay in step.
  if (index.try_emplace(rtf_color_key(bytes), colors.size()).second) colors.push_back(bytes);
}

std::size_t RtfColorTable::number(const layout::Rgb& color) const {
  if (colors.empty()) return 0;
  const auto found = index.find(rtf_color_key(color_bytes(color)));
  return found == index.end() ? 0 : found->second + 1;
}

std::string rtf_run_format(const layout::TextRun& run, const RtfColorTable& table, bool continuation) {
  std::string out = fmt::format("\\fs{}", round_to_integer(2.0 * run.size));
  if (run.bold) {
    out += "\\b";
  } else if (continuation) {
    out += "\\b0";
  }
  if (run.italic) {
    out += "\\i";
  } else if (continuation) {
    out += "\\i0";
  }
  if (const std::size_t n = table.number(run.color); n != 0) {
    out += fmt::format("\\cf{}", n);
  } else if (continuation) {
    out += "\\cf0";
  }
  return out;
}

std::string rtf_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto unit = [&out](std::uint32_t u) {
    out += fmt::format("\\u{}?", static_cast<int>(u >= 0x8000 ? static_cast<int>(u) - 65536 : static_cast<int>(u)));
  };
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    bool valid = true;
    i += cos::decode_utf8(text, i, c, valid);
    // Must come before the control character test, which would drop these three.
    if (c == '\t' || c == '\n' || c == '\r') {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F || (valid && cos::is_noncharacter(c))) {
      // left out: no reader can show them
    } else if (c == '\\' || c == '{' || c == '}') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x10000) {
      unit(c);  // an invalid sequence arrives here as U+FFFD
    } else {
      const std::uint32_t v = c - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    }
  }
  return out;
}

std::string rtf_from_layout(const layout::PageLayout& layout) {
  RtfColorTable table;
  for (const auto& block : layout.blocks) {
    if (const auto* paragraph = std::get_if<layout::Paragraph>(&block)) {
      for (const auto& piece : paragraph->line.pieces) {
        if (piece.run != nullptr) table.add(piece.run->color);
      }
    } else if (const auto* t = std::get_if<layout::Table>(&block)) {
      for (const auto& row : t->rows) {
        for (const auto& cell : row) table.add(cell.color);
      }
    }
  }
  std::string out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}\n";
  if (!table.colors.empty()) {
    // The lone semicolon is entry 0, the default colour, so the first listed colour is \cf1, just
    // as number() counts.
    out += "{\\colortbl;";
    for (const auto& c : table.colors) out += fmt::format("\\red{}\\green{}\\blue{};", c[0], c[1], c[2]);
    out += "}\n";
  }
  for (const auto& block : layout.blocks) {
    if (const auto* paragraph = std::get_if<layout::Paragraph>(&block)) {
      rtf_paragraph(out, *paragraph, table);
    } else if (const auto* t = std::get_if<layout::Table>(&block)) {
      rtf_table(out, *t, table);
    } else if (const auto* picture = std::get_if<layout::PictureBlock>(&block)) {
      if (picture->picture != nullptr) rtf_picture(out, *picture->picture);
    } else {
      out += "\\page\n";
    }
  }
  out += "}";
  return out;
}

std::string write_rtf(std::span<const layout::PageContent> pages) { return rtf_from_layout(layout::layout_document(pages)); }

}  // namespace vexa::exporting

/*
 * Builds the operators that draw one added image or text box and collects the resource entries
 * those operators name. write_added_content opens the item's space with q and cm, lets the image
 * or text writer append its body, and closes with Q. Text goes one of three ways: with an embedded
 * font program, shaped into clusters, or plainly in a standard font. Each writer fills the same
 * resource dictionary that is returned beside the content, so the caller has to merge it into the
 * page for the names to resolve. Line breaking is left to layout_added_text throughout, which
 * keeps the drawn lines and the exported line functions in step.
 */
#include "edit/added/added_content.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "content/matrix.hpp"
#include "edit/text/complex_text.hpp"
#include "edit/marks/marks.hpp"
#include "fonts/embed.hpp"
#include "fonts/program.hpp"
#include "fonts/strings.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::edit {
namespace {

using Matrix = content::Matrix;

// A × B: A applied first.
Matrix multiply(const Matrix& a, const Matrix& b) {
  // Matrices are the six numbers of a cm operator, so the shift of `a` passes through `b` before
  // the shift of `b` is added. Moving by 5 and then doubling gives a shift of 10.
  return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
          a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

// `y` is the bottom edge, as y grows upwards; text lines are counted down from top().
struct Box {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double top() const { return y + height; }
};

// Takes two opposite corners in either order: {100, 50, 20, 10} becomes x 20, y 10, width 80,
// height 40. Width and height therefore don't come out negative for finite input.
Box box_of(const std::array<double, 4>& rect) {
  const double x = std::min(rect[0], rect[2]);
  const double y = std::min(rect[1], rect[3]);
  return {x, y, std::max(rect[0], rect[2]) - x, std::max(rect[1], rect[3]) - y};
}

std::string n(double value) { return format_number(value); }

// NaN is tested first because std::clamp would return it unchanged and it would end up in the
// stream.
double clamp01(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

// Opens a text object that the caller must close with ET. `font` is the resource name without its
// slash.
std::string fill_line(const AddedText& text, std::string_view font) {
  return fmt::format("BT /{} {} Tf {} {} {} rg\n", font, n(text.size), n(clamp01(text.color[0])),
                     n(clamp01(text.color[1])), n(clamp01(text.color[2])));
}

// Any value but 1 and 2 starts at the left edge, which is also where a justified line that isn't
// stretched belongs. A line wider than the box overhangs it: 120 centred in a box of 100 starts 10
// to the left.
double line_x(const Box& box, std::uint8_t align, double width) {
  switch (align) {
    case 1:
      return box.x + (box.width - width) / 2;
    case 2:
      return box.x + box.width - width;
    default:
      return box.x;
  }
}

double baseline(const Box& box, std::size_t line, double size) {
  return box.top() - (1.2 * static_cast<double>(line) + 0.95) * size;
}

// Adds to a copy of the category and stores it back, so entries set earlier stay. A category that
// is absent or not a direct dictionary starts empty, and an entry of the same name is replaced.
void set_entry(cos::Dictionary& resources, std::string_view category, std::string name, cos::Object value) {
  cos::Dictionary entries;
  if (const auto* existing = resources.get(category); existing != nullptr && existing->as_dictionary()) {
    entries = *existing->as_dictionary();
  }
  entries.set(std::move(name), std::move(value));
  resources.set(std::string(category), cos::Object::dictionary(std::move(entries)));
}

// Works on the unit square in which PDF draws an image: crop, flips and turns each map that square
// onto itself, and only the last matrix brings in the rectangle. The order matters, because each
// step is applied to the result of the one before.
std::expected<std::string, Error> image_body(const cos::Document& document, const AddedImage& image,
                                             cos::Dictionary& resources) {
  const auto object = document.get_object(image.image.number, image.image.generation);
  const auto* stream = object->as_stream();
  if (stream == nullptr || !stream->dict.get_name("Subtype").has_value() ||
      *stream->dict.get_name("Subtype") != "Image") {
    return std::unexpected(Error::message(std::string(msg::kNotAnImage)));
  }
  // The name follows from the object number, so image 12 is "SVImg12" each time and a second item
  // with the same image on a page reuses the entry.
  const auto name = fmt::format("SVImg{}", image.image.number);
  set_entry(resources, "XObject", name, cos::Object::reference(image.image));

  auto crop = image.crop;
  // Entries are the shares cut off at the left, bottom, right and top. NaN, infinite and negative
  // shares count as no crop.
  for (auto& v : crop) {
    if (!std::isfinite(v) || v < 0) v = 0;
  }
  // Opposite shares that together exceed 0.95 are scaled down to that total in the same
  // proportion: 0.9 and 0.6 become 0.57 and 0.38. At least about 0.05 of the image stays visible,
  // which keeps the divisions by `w` and `h` away from zero.
  for (const auto& [a, b] : {std::pair{0, 2}, std::pair{1, 3}}) {
    const double sum = crop[a] + crop[b];
    if (sum / 2 > 0.47500000049999996) {
      crop[a] = 0.95 * crop[a] / sum;
      crop[b] = 0.95 * crop[b] / sum;
    }
  }
  const double w = 1 - crop[0] - crop[2];
  const double h = 1 - crop[1] - crop[3];
  // Stretches the visible part over the whole unit square. With 0.2 cut at the left and 0.3 at the
  // right, `w` is 0.5, and x = 0.2 maps to 0 and x = 0.7 to 1. The cropped parts land outside the
  // square, where the clip hides them.
  Matrix m{1 / w, 0, 0, 1 / h, -crop[0] / w, -crop[1] / h};
  // Mirrors with x → 1 - x, so the image stays in the unit square. Flips come before the turns and
  // thus act on the image's own axes.
  if (image.flip_h) m = multiply(m, {-1, 0, 0, 1, 1, 0});
  if (image.flip_v) m = multiply(m, {1, 0, 0, -1, 0, 1});
  // Each turn maps (x, y) to (1 - y, x), a quarter counterclockwise. Masking with 3 drops full
  // turns, so 5 acts as 1.
  for (int turn = 0; turn < (image.quarter_turns & 3); ++turn) m = multiply(m, {0, 1, -1, 0, 1, 0});
  const auto box = box_of(image.rect);
  // The square is scaled to the rectangle's own width and height, without regard to the image's
  // proportions.
  m = multiply(m, {box.width, 0, 0, box.height, box.x, box.y});
  // The clip is written before cm, so its rectangle is in the item's space and not in the image's.
  // It stays in force until the Q that write_added_content appends.
  return fmt::format("{} {} {} {} re W n {} {} {} {} {} {} cm /{} Do\n", n(box.x), n(box.y), n(box.width),
                     n(box.height), n(m[0]), n(m[1]), n(m[2]), n(m[3]), n(m[4]), n(m[5]), name);
}

// Draws each line at an absolute position set by Tm, so an error in one line's width can't shift
// the lines after it.
std::string plain_body(const AddedText& text, std::string_view font) {
  const auto box = box_of(text.rect);
  std::string body = fill_line(text, font);
  if (text.char_spacing != 0) body += fmt::format("{} Tc\n", n(text.char_spacing));
  const auto lines = layout_added_text(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    const double width = plain_text_width(text, line.text);
    const std::uint8_t align = added_line_align(text, line.paragraph);
    const auto spaces = static_cast<double>(std::ranges::count(line.text, ' '));
    // The last line of a paragraph isn't stretched, nor is a line without spaces, which would
    // divide by zero below.
    const bool justified =
        align == 3 && i + 1 < lines.size() && lines[i + 1].paragraph == line.paragraph && spaces > 0;
    double word_spacing = 0;
    double x = box.x;
    if (justified) {
      // Shares the free width among the spaces: a box of 200, a line of 180 and 4 spaces give 5
      // each. A line wider than the box gets 0, not a negative spacing.
      word_spacing = std::max(0.0, box.width - width) / spaces;
    } else {
      x = line_x(box, align, width);
    }
    // Tw is written even when it is 0, because it persists in the text state and a justified line
    // would otherwise pass its spacing on to the next.
    body += fmt::format("1 0 0 1 {} {} Tm {} Tw {} Tj\n", n(x), n(baseline(box, i, text.size)),
                        n(word_spacing), fonts::pdf_literal_string(fonts::encode_win_ansi(line.text)));
  }
  body += "ET\n";
  return body;
}

// Embeds the font for the characters of the text first, because the codes to write are known only
// from its result. This adds objects to the document.
std::expected<std::string, Error> program_body(cos::Document& document, const AddedText& text,
                                               const cos::Dictionary& page_fonts,
                                               cos::Dictionary& resources) {
  auto font = fonts::embed_for_added_text(document, page_fonts, *text.font_file, text.text);
  if (!font) return std::unexpected(Error::message(font.error()));
  resources.set("Font", cos::Object::dictionary(font->fonts));
  // Maps each character to its code and advance; for a repeated character the first entry stays.
  std::map<char32_t, fonts::AddedChar> by_char;
  for (const auto& c : font->chars) by_char.emplace(c.ch, c);

  const auto box = box_of(text.rect);
  std::string body = fill_line(text, font->resource_name);
  const auto lines = added_text_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    double width = 0;
    std::string codes;
    for (char32_t c : fonts::detail::decode_utf8(lines[i])) {
      const auto found = by_char.find(c);
      // A character the embedded font has no entry for is left out and takes no width.
      if (found == by_char.end()) continue;
      width += found->second.advance * text.size;
      // Codes take two bytes, written as four hex digits: 0x01A4 becomes "01A4".
      codes += fmt::format("{:02X}{:02X}", found->second.code >> 8, found->second.code & 0xFF);
    }
    // A width that isn't finite would make the x position unusable for centred and right-aligned
    // lines; 0 keeps it inside the box.
    if (!std::isfinite(width)) width = 0;
    body += fmt::format("1 0 0 1 {} {} Tm <{}> Tj\n", n(line_x(box, text.align, width)),
                        n(baseline(box, i, text.size)), codes);
  }
  body += "ET\n";
  return body;
}

// The encoding is left out only for a family other than Helvetica and Times with pure ASCII text.
// One byte of 0x80 or more, as in the UTF-8 form of "é", brings it back.
cos::Dictionary standard_font_dictionary(const AddedText& text, std::string_view name) {
  cos::Dictionary font;
  font.set("Type", cos::Object::name("Font"));
  font.set("Subtype", cos::Object::name("Type1"));
  font.set("BaseFont", cos::Object::name(name));
  const bool courier = text.family != FontFamily::Helvetica && text.family != FontFamily::Times;
  const bool ascii =
      std::ranges::all_of(text.text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!(courier && ascii)) font.set("Encoding", cos::Object::name("WinAnsiEncoding"));
  return font;
}

std::expected<std::string, Error> text_body(cos::Document& document, const AddedText& text,
                                            const cos::Dictionary& page_fonts, cos::Dictionary& resources) {
  // A font program takes precedence over the family and over shaping.
  if (text.font_file) return program_body(document, text, page_fonts, resources);
  const auto font_name = added_font_name(text.family, text.bold, text.italic);
  const auto resource = standard_font_resource_name(font_name);
  auto font = cos::Object::dictionary(standard_font_dictionary(text, font_name));

  // Replacing an item shapes its text as adding does: drawing Arabic or
  // Hebrew plainly would show "?" for every letter of text the item keeps.
  const bool shaped = has_script(text.text, ScriptClass::Thai) ||
                      has_script(text.text, ScriptClass::Arabic) ||
                      has_script(text.text, ScriptClass::Hebrew);
  if (!shaped) {
    set_entry(resources, "Font", resource, std::move(font));
    return plain_body(text, resource);
  }
  auto lines = shape_added_lines(layout_added_text(text), text);
  if (!lines) return std::unexpected(lines.error());
  // The standard font goes in before the builder runs, and the set reaches `resources` only when
  // the builder succeeds.
  cos::Dictionary fonts;
  fonts.set(resource, std::move(font));
  std::string body;
  if (auto built = build_shaped_text_font(document, text, *lines, page_fonts, fonts, body); !built) {
    return std::unexpected(built.error());
  }
  resources.set("Font", cos::Object::dictionary(std::move(fonts)));
  return body;
}

}  // namespace

// program_body draws these lines and item_parameters counts them, so the recorded height matches
// the number of lines drawn.
std::vector<std::string> added_text_lines(const AddedText& text) {
  std::vector<std::string> texts;
  for (auto& line : layout_added_text(text)) texts.push_back(std::move(line.text));
  return texts;
}

// Advances of 0.5, 0 and 0.6 em for glyphs with the texts "a", "" and "b" make two clusters. The
// second glyph joins the first cluster at 0.5 plus its own offset, and "b" starts a new one at 0.
std::vector<ShapedCluster> shaped_clusters(const ShapedGlyphs& glyphs) {
  std::vector<ShapedCluster> clusters;
  double pen = 0;  // em from the current cluster's origin
  for (const auto& glyph : glyphs.row.glyphs) {
    // The first glyph opens a cluster even without text, so back() below has something to return.
    if (clusters.empty() || !glyph.text.empty()) {
      clusters.push_back(ShapedCluster{{}, glyph.text, 0, glyphs.face});
      pen = 0;
    }
    auto& cluster = clusters.back();
    cluster.glyphs.push_back(ClusterGlyph{glyph.glyph, pen + glyph.x_offset, glyph.y_offset});
    cluster.advance += glyph.advance;
    // Moves on only after the glyph is placed, because a glyph's offset counts from the pen before
    // its own advance.
    pen += glyph.advance;
  }
  return clusters;
}

std::expected<std::vector<ShapedLine>, Error> shape_added_lines(const std::vector<AddedTextLine>& lines,
                                                                const AddedText& style) {
  // Results are collected here and returned only when the last line has been shaped, so a failure
  // yields no partial list.
  std::vector<ShapedLine> shaped;
  shaped.reserve(lines.size());
  for (const auto& line : lines) {
    auto row = shape_bidi_text(style, line.text, line.rtl);
    if (!row) return std::unexpected(row.error());
    // The width starts at 0 and grows by each piece, in points.
    ShapedLine out{line.text, {}, line.paragraph, line.rtl, 0};
    for (const auto& piece : row->pieces) {
      if (const auto* plain = std::get_if<PlainPiece>(&piece)) {
        out.width += plain_text_width(style, plain->text);
        out.runs.push_back(LineRun::plain(plain->text));
        continue;
      }
      // Advances are in em, hence the multiplication by the size below; `clusters` is measured
      // before it is moved into the run.
      auto clusters = shaped_clusters(std::get<ShapedGlyphs>(piece));
      // The width the line is drawn in: each cluster's advance and the
      // character spacing after it.
      for (const auto& cluster : clusters) out.width += cluster.advance * style.size + style.char_spacing;
      out.runs.push_back(LineRun::of_clusters(std::move(clusters)));
    }
    shaped.push_back(std::move(out));
  }
  return shaped;
}

std::expected<AddedContent, Error> write_added_content(cos::Document& document, const AddedItem& item,
                                                       const pages::Matrix& display,
                                                       const cos::Dictionary& page_fonts, bool replacing) {
  (void)replacing;
  AddedContent result;
  std::string content =
      fmt::format("q {} {} {} {} {} {} cm\n", real_text(display[0]), real_text(display[1]),
                  real_text(display[2]), real_text(display[3]), real_text(display[4]), real_text(display[5]));
  std::expected<std::string, Error> body =
      item.is_image() ? image_body(document, std::get<AddedImage>(item.body), result.resources)
                      : text_body(document, std::get<AddedText>(item.body), page_fonts, result.resources);
  if (!body) return std::unexpected(body.error());
  content += *body;
  // Q ends the item's matrix, clip and text settings, so none of them reaches what the page draws
  // next.
  content += "Q\n";
  result.content.assign(content.begin(), content.end());
  return result;
}

}  // namespace vexa::edit

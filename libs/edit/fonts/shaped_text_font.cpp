/*
 * Draws text with Type 3 fonts whose glyph procedures hold the outlines of the built-in Arabic,
 * Hebrew and Thai faces. For an added text box, build_shaped_text_font numbers the distinct
 * clusters, reads their outlines, writes one font per kClustersPerFont clusters and then appends
 * the text object that shows the lines. A cluster's number fixes both its font and its code, so
 * numbering, font writing and drawing must go through the clusters in the same order. For edits of
 * page text, glyphs are first collected through ShapedFaceFonts::position_of, and
 * write_shaped_face_fonts then gives each glyph a code of its own. Both paths use one-byte codes
 * from 1 up and map them back to text through a ToUnicode CMap.
 */
#include "edit/fonts/shaped_text_font.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "edit/added/added_layout.hpp"
#include "edit/fonts/fallback_faces.hpp"
#include "edit/fonts/glyph_procedure.hpp"
#include "edit/marks/marks.hpp"
#include "edit/text/text_request.hpp"
#include "fonts/program.hpp"
#include "fonts/strings.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::edit {
namespace {

using fonts::ComplexFace;

std::string n(double value) { return format_number(value); }

// The FontMatrix of a Type 3 font whose glyphs are drawn in thousandths of
// an em.
cos::Object thousandth_em_matrix() {
  return cos::Object::array({cos::Object::real(1 / kGlyphUnitsPerEm), cos::Object::integer(0),
                             cos::Object::integer(0), cos::Object::real(1 / kGlyphUnitsPerEm),
                             cos::Object::integer(0), cos::Object::integer(0)});
}

std::string_view face_name(ComplexFace face) {
  switch (face) {
    case ComplexFace::Arabic:
      return "Arabic";
    case ComplexFace::Hebrew:
      return "Hebrew";
    case ComplexFace::Thai:
      return "Thai";
  }
  // Reached only by a value that is none of the three enumerators; without it the function could
  // end without returning a view.
  return "Thai";
}

// The text as UTF-16 code units, four upper-case hexadecimal digits each.
std::string utf16_digits(std::string_view text) {
  std::string out;
  for (char32_t c : fonts::detail::decode_utf8(text)) out += utf16_hex(c);
  return out;
}

fonts::RowFailure row_failure(fonts::BuiltinOutlineFailure failure) {
  switch (failure) {
    case fonts::BuiltinOutlineFailure::FaceMissing:
      return fonts::RowFailure::FaceMissing;
    case fonts::BuiltinOutlineFailure::GlyphMissing:
      return fonts::RowFailure::MissingGlyph;
    case fonts::BuiltinOutlineFailure::TooComplex:
      return fonts::RowFailure::OverBudget;
  }
  return fonts::RowFailure::MissingGlyph;
}

// The ToUnicode CMap of one-byte codes from its "<code> <text>" lines, at
// most 100 lines a section.
std::string to_unicode_cmap(const std::vector<std::string>& entries) {
  // The code space starts at 01 because both font writers give their first glyph code 1 and leave
  // code 0 unused.
  std::string text =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapType 2 def\n"
      "1 begincodespacerange\n<01> <FF>\nendcodespacerange\n";
  // With 250 entries this writes sections of 100, 100 and 50 lines; with no entries it writes no
  // section at all. The count before beginbfchar must match the lines that follow it.
  for (std::size_t first = 0; first < entries.size(); first += 100) {
    const std::size_t count = std::min<std::size_t>(100, entries.size() - first);
    text += fmt::format("{} beginbfchar\n", count);
    for (std::size_t k = first; k < first + count; ++k) text += entries[k];
    text += "endbfchar\n";
  }
  text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return text;
}

cos::ObjectId add_flate_stream(cos::Document& document, std::string_view data) {
  return document.add_object(cos::Object::stream(cos::Stream::flate({}, cos::as_bytes(data))));
}

// ---- Added text boxes ----

// Hashes a cluster by every field that makes it the same cluster. Adding
// 0.0 folds -0 into +0, which compare equal.
struct ClusterHash {
  static void mix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  }
  // Works on the bit pattern, so two values must have the same bits to hash alike; the addition
  // sees to that for the two zeros.
  static std::size_t bits(double value) { return std::bit_cast<std::uint64_t>(value + 0.0); }
  // Takes a pointer but hashes what it points to, glyph order included. Clusters that ClusterEqual
  // calls equal must hash alike, or the map would keep them as two.
  std::size_t operator()(const ShapedCluster* cluster) const {
    std::size_t seed = std::hash<std::string>{}(cluster->text);
    mix(seed, static_cast<std::size_t>(cluster->face));
    mix(seed, bits(cluster->advance));
    for (const auto& glyph : cluster->glyphs) {
      mix(seed, glyph.glyph_id);
      mix(seed, bits(glyph.dx));
      mix(seed, bits(glyph.dy));
    }
    return seed;
  }
};
// Compares the clusters themselves. The map's default would compare addresses, and every
// occurrence of a cluster would then count as a new one.
struct ClusterEqual {
  bool operator()(const ShapedCluster* a, const ShapedCluster* b) const { return *a == *b; }
};

// The distinct clusters of the lines in order of first appearance, and the
// number of every cluster shown, in the order the text object shows them.
struct ClusterNumbers {
  std::vector<const ShapedCluster*> distinct;
  std::vector<std::size_t> shown;
};

// Clusters A B A C give distinct = A B C and shown = 0 1 0 2. Plain runs get no entry in `shown`,
// so whoever reads it must skip them too. The pointers lead into `lines`, which must outlive the
// result.
ClusterNumbers number_clusters(std::span<const ShapedLine> lines) {
  ClusterNumbers numbers;
  std::unordered_map<const ShapedCluster*, std::size_t, ClusterHash, ClusterEqual> index;
  for (const auto& line : lines) {
    for (const auto& run : line.runs) {
      if (!run.shaped) continue;
      for (const auto& cluster : run.clusters) {
        // The number offered is the position the cluster would take in `distinct`. When an equal
        // cluster is already in the map, emplace changes nothing and `found` leads to the number
        // it got first.
        const auto [found, added] = index.emplace(&cluster, numbers.distinct.size());
        if (added) numbers.distinct.push_back(&cluster);
        numbers.shown.push_back(found->second);
      }
    }
  }
  return numbers;
}

using OutlineCache = std::map<std::pair<ShapingFace, std::uint32_t>, fonts::GlyphOutline>;

// Outlines every (face, glyph) pair of the distinct clusters once; the
// first failure names the cluster it was met in.
std::expected<OutlineCache, Error> fetch_outlines(const std::vector<const ShapedCluster*>& clusters) {
  OutlineCache outlines;
  for (const auto* cluster : clusters) {
    for (const auto& glyph : cluster->glyphs) {
      // The face is part of the key because a glyph number means something only within its own
      // face.
      const std::pair key{cluster->face, glyph.glyph_id};
      if (outlines.contains(key)) continue;
      auto outline = fonts::builtin_glyph_outline(cluster->face, glyph.glyph_id);
      if (!outline) {
        return std::unexpected(shaping_error(cluster->face, row_failure(outline.error()), cluster->text));
      }
      outlines.emplace(key, std::move(*outline));
    }
  }
  return outlines;
}

// Tells glyphs with something to draw from blank ones, whose outline may hold no contour or only
// empty ones.
bool has_contour(const fonts::GlyphOutline& outline) {
  return std::ranges::any_of(outline.contours, [](const fonts::Contour& c) { return !c.empty(); });
}

// A box in glyph space units, whole numbers.
struct GlyphBox {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
};

// The union of the boxes of the cluster's glyphs that have contours, each
// moved by its offset; all zero when none has one.
GlyphBox cluster_box(const ShapedCluster& cluster, const OutlineCache& outlines) {
  // Starts without a box rather than with a zero one, which would pull the origin into the union:
  // a lone glyph from 0.2 to 0.5 em must give x0 = 200, not 0.
  std::optional<fonts::Box> united;
  for (const auto& glyph : cluster.glyphs) {
    const auto& outline = outlines.at({cluster.face, glyph.glyph_id});
    // A blank glyph has nothing to draw, so its box must not widen the union.
    if (!has_contour(outline)) continue;
    const fonts::Box moved{outline.bbox.x0 + glyph.dx, outline.bbox.y0 + glyph.dy, outline.bbox.x1 + glyph.dx,
                           outline.bbox.y1 + glyph.dy};
    if (!united) {
      united = moved;
      continue;
    }
    united->x0 = std::min(united->x0, moved.x0);
    united->y0 = std::min(united->y0, moved.y0);
    united->x1 = std::max(united->x1, moved.x1);
    united->y1 = std::max(united->y1, moved.y1);
  }
  if (!united) return {};
  // Rounds outwards so that the box still encloses the outlines: edges at 123.4 and 567.2 units
  // become 123 and 568. A viewer may clip or cache a glyph by its d1 box, so rounding inwards
  // could cut its edges.
  return {std::floor(united->x0 * kGlyphUnitsPerEm), std::floor(united->y0 * kGlyphUnitsPerEm),
          std::ceil(united->x1 * kGlyphUnitsPerEm), std::ceil(united->y1 * kGlyphUnitsPerEm)};
}

// The glyph procedure: the advance and box (d1), then the outlines of the
// cluster's glyphs at their offsets, filled.
std::string cluster_procedure(const ShapedCluster& cluster, const GlyphBox& box,
                              const OutlineCache& outlines) {
  // A procedure that starts with d1 sets no colour itself; the glyph takes the fill colour in
  // force where the text is shown, here the one set by rg in the text object.
  std::string proc = fmt::format("{} 0 {} {} {} {} d1\n", n(cluster.advance * kGlyphUnitsPerEm), n(box.x0),
                                 n(box.y0), n(box.x1), n(box.y1));
  bool drawn = false;
  for (const auto& glyph : cluster.glyphs) {
    // The operator |= evaluates its right side for each glyph. A short-circuiting || would stop
    // appending outlines after the first glyph that drew something, and marks placed on a base
    // letter would be lost.
    drawn |= append_glyph_polygons(proc, outlines.at({cluster.face, glyph.glyph_id}).contours, glyph.dx,
                                   glyph.dy, format_number);
  }
  // All outlines of the cluster are filled as one path; a cluster with no path, such as a blank,
  // gets no fill operator.
  if (drawn) proc += "f\n";
  return proc;
}

// "Arabic", "Hebrew" or "Thai" when every cluster comes from that face.
std::string font_face_name(std::span<const ShapedCluster* const> clusters) {
  // Needs at least one cluster, since front() of an empty span is undefined. The chunks cut in
  // build_shaped_text_font hold one or more.
  const auto face = clusters.front()->face;
  const bool one_face =
      std::ranges::all_of(clusters, [&](const ShapedCluster* cluster) { return cluster->face == face; });
  return one_face ? std::string(face_name(face)) : std::string("VEXA Shaped Text");
}

// Numbers the name by the font's object number and adds a suffix while it is taken: SVAr12, then
// SVAr12_1, then SVAr12_2. Both dictionaries are searched, so a new font replaces neither one of
// the page's nor one bound earlier in `fonts`.
std::string free_cluster_font_name(std::uint32_t number, const cos::Dictionary& page_fonts,
                                   const cos::Dictionary& fonts) {
  const auto taken = [&](const std::string& name) {
    return page_fonts.contains(name) || fonts.contains(name);
  };
  auto name = fmt::format("SVAr{}", number);
  for (std::size_t k = 1; taken(name); ++k) name = fmt::format("SVAr{}_{}", number, k);
  return name;
}

// Writes one font of the clusters (codes 1, 2, ...) and binds it in
// `fonts`; returns its resource name.
std::string write_cluster_font(cos::Document& document, std::span<const ShapedCluster* const> clusters,
                               const OutlineCache& outlines, const cos::Dictionary& page_fonts,
                               cos::Dictionary& fonts) {
  cos::Dictionary procs;
  // The leading integer sets the code of the first name, and each further name takes the next
  // code, so the names must be pushed in cluster order.
  cos::Array differences{cos::Object::integer(1)};
  cos::Array widths;
  std::vector<std::string> entries;
  // Starts at zero, so the font's box takes in the origin even when no glyph touches it.
  GlyphBox font_box;
  for (std::size_t k = 0; k < clusters.size(); ++k) {
    const auto& cluster = *clusters[k];
    // Must match the code the text object computes from the cluster's number. It has to fit one
    // byte, which bounds kClustersPerFont to 255.
    const std::size_t code = k + 1;
    const auto box = cluster_box(cluster, outlines);
    const auto name = fmt::format("g{:02X}", code);
    procs.set(name,
              cos::Object::reference(add_flate_stream(document, cluster_procedure(cluster, box, outlines))));
    differences.push_back(cos::Object::name(name));
    // Rounded to a whole thousandth: an advance of 0.5236 em is listed as 524. The rounding does
    // not add up along a line, because build_shaped_text_font places each cluster by its own Tm
    // from the unrounded advance.
    widths.push_back(cos::Object::real(std::round(cluster.advance * kGlyphUnitsPerEm)));
    font_box = {std::min(font_box.x0, box.x0), std::min(font_box.y0, box.y0), std::max(font_box.x1, box.x1),
                std::max(font_box.y1, box.y1)};
    // A cluster without text (a glyph the shaper added) reads back as nothing.
    if (!cluster.text.empty()) {
      // A cluster with code 1 and the text U+05D0 gives the line "<01> <05D0>"; a cluster of
      // several characters puts all their digits into the second string.
      entries.push_back(fmt::format("<{:02X}> <{}>\n", code, utf16_digits(cluster.text)));
    }
  }
  const auto to_unicode = add_flate_stream(document, to_unicode_cmap(entries));

  const auto family = font_face_name(clusters);
  std::string font_name = family;
  // FontName is a PDF name and is written without blanks, while FontFamily is a string and keeps
  // them.
  std::erase(font_name, ' ');
  cos::Dictionary descriptor;
  descriptor.set("Type", cos::Object::name("FontDescriptor"));
  descriptor.set("FontName", cos::Object::name(font_name));
  descriptor.set("FontFamily", cos::Object::string(family));
  descriptor.set("Flags", cos::Object::integer(4));
  descriptor.set("ItalicAngle", cos::Object::integer(0));
  const auto descriptor_id = document.add_dictionary(std::move(descriptor));

  cos::Dictionary encoding = differences_encoding(std::move(differences));
  cos::Dictionary font;
  font.set("Type", cos::Object::name("Font"));
  font.set("Subtype", cos::Object::name("Type3"));
  font.set("FontDescriptor", cos::Object::reference(descriptor_id));
  font.set("FontBBox", cos::Object::array({cos::Object::real(font_box.x0), cos::Object::real(font_box.y0),
                                           cos::Object::real(font_box.x1), cos::Object::real(font_box.y1)}));
  font.set("FontMatrix", thousandth_em_matrix());
  font.set("FirstChar", cos::Object::integer(1));
  font.set("LastChar", cos::Object::integer(static_cast<std::int64_t>(clusters.size())));
  font.set("Widths", cos::Object::array(std::move(widths)));
  font.set("Encoding", cos::Object::dictionary(std::move(encoding)));
  font.set("CharProcs", cos::Object::dictionary(std::move(procs)));
  font.set("ToUnicode", cos::Object::reference(to_unicode));
  const auto font_id = document.add_dictionary(std::move(font));

  // The name needs the font's object number, so the font is added to the document before it is
  // bound.
  auto resource = free_cluster_font_name(font_id.number, page_fonts, fonts);
  fonts.set(resource, cos::Object::reference(font_id));
  return resource;
}

// The test for NaN comes first because std::clamp compares, each comparison with NaN is false, and
// the value would come through unchanged into the content stream.
double clamp01(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

}  // namespace

// "Helvetica-Bold" becomes "SVFHelveticaBold". Plain runs of an added text box select their font
// by this name, so the standard font must be bound under the same one.
std::string standard_font_resource_name(std::string_view font_name) {
  std::string name = "SVF";
  for (char c : font_name) {
    if (c != '-') name += c;
  }
  return name;
}

// Adds the fonts to `document`, binds them in `fonts` and appends one text object to `content`.
// Plain runs are shown in a standard font that is only named here, not bound. `content` is touched
// last, once the whole text object is ready.
std::expected<void, Error> build_shaped_text_font(cos::Document& document, const AddedTextBox& box,
                                                  std::span<const ShapedLine> lines,
                                                  const cos::Dictionary& page_fonts, cos::Dictionary& fonts,
                                                  std::string& content) {
  const auto numbers = number_clusters(lines);
  // Every outline is read before anything is written, so that a glyph the
  // faces can't draw leaves everything as it was.
  auto outlines = fetch_outlines(numbers.distinct);
  if (!outlines) return std::unexpected(outlines.error());

  std::vector<std::string> font_names;
  const std::span<const ShapedCluster* const> distinct(numbers.distinct);
  // The fonts follow the order of the distinct clusters, so cluster number k lies in font k /
  // kClustersPerFont. The last chunk may be shorter; without shaped clusters the loop writes no
  // font.
  for (std::size_t first = 0; first < distinct.size(); first += kClustersPerFont) {
    const auto chunk = distinct.subspan(first, std::min(kClustersPerFont, distinct.size() - first));
    font_names.push_back(write_cluster_font(document, chunk, *outlines, page_fonts, fonts));
  }

  const auto standard_font = standard_font_resource_name(added_font_name(box.family, box.bold, box.italic));
  // fmin and fmax: a coordinate that is not a number gives way to the other.
  const double left = std::fmin(box.rect[0], box.rect[2]);
  // The rectangle may give its corners in either order; the smaller x is the left edge and the
  // larger one the right.
  const double right = std::fmax(box.rect[0], box.rect[2]);
  const double top = std::fmax(box.rect[1], box.rect[3]);
  const double box_width = right - left;
  const double size = box.size;
  const double spacing = box.char_spacing;

  std::string text = fmt::format("BT {} {} {} rg\n", n(clamp01(box.color[0])), n(clamp01(box.color[1])),
                                 n(clamp01(box.color[2])));
  if (spacing != 0) text += fmt::format("{} Tc\n", n(spacing));
  // Runs on across all lines and steps once per shaped cluster, in step with numbers.shown;
  // restarting it for a line would show the wrong clusters.
  std::size_t shown = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    // FEFF marks the string as big-endian UTF-16. The whole line is one span, so a reader that
    // honours ActualText takes the line's text from here and not from the glyphs' order of
    // drawing.
    text += fmt::format("/Span <</ActualText <FEFF{}>>> BDC\n", utf16_digits(line.text));
    const auto align = static_cast<TextAlign>(added_line_align(box, line.paragraph));
    const double width = line.width;
    const auto spaces = static_cast<double>(std::ranges::count(line.text, ' '));
    double word_spacing = 0;
    if (align == TextAlign::Justify && i + 1 < lines.size() && lines[i + 1].paragraph == line.paragraph &&
        spaces > 0) {
      word_spacing = std::max(0.0, box_width - width) / spaces;
    }
    double x = left;
    switch (align) {
      case TextAlign::Center:
        // A line wider than the box gives a negative offset and sticks out equally on both sides.
        x = left + (box_width - width) * 0.5;
        break;
      case TextAlign::Right:
        x = right - width;
        break;
      case TextAlign::Justify:
        // The last line of a right-to-left paragraph keeps to the right.
        if (line.rtl) x = right - width - spaces * word_spacing;
        break;
      default:
        break;
    }
    // The first baseline lies 0.95 of the size below the top edge and each further one 1.2 sizes
    // lower: with the top at 700 and size 10, the baselines are 690.5, 678.5 and so on.
    const double y = top - (static_cast<double>(i) * 1.2 + 0.95) * size;

    // A view of a string in font_names or of standard_font; neither changes while the lines are
    // written, so it stays valid.
    std::string_view current;  // every line names its first font
    for (const auto& run : line.runs) {
      if (!run.shaped) {
        // The run is shown by one Tj, so its blanks are widened by the viewer: Tw applies to the
        // one-byte code 32.
        text +=
            fmt::format("/{} {} Tf {} Tw 1 0 0 1 {} {} Tm {} Tj\n", standard_font, n(size), n(word_spacing),
                        n(x), n(y), fonts::pdf_literal_string(fonts::encode_win_ansi(run.text)));
        current = standard_font;
        // Repeats the advance the viewer makes for the run, extra blank width included, so that
        // the next run starts where this one ends.
        x += plain_text_width(box, run.text) +
             static_cast<double>(std::ranges::count(run.text, ' ')) * word_spacing;
        continue;
      }
      for (const auto& cluster : run.clusters) {
        const std::size_t number = numbers.shown[shown++];
        const auto& font = font_names[number / kClustersPerFont];
        // Names the font only when it changes. A plain run sets `current` to the standard font, so
        // the cluster after it names its own font again.
        if (font != current) {
          text += fmt::format("/{} {} Tf ", font, n(size));
          current = font;
        }
        // Cluster number kClustersPerFont is the first of the second font and gets code 1 there,
        // matching the code write_cluster_font gave it.
        const char code = static_cast<char>(number % kClustersPerFont + 1);
        // The matrix is set anew for each cluster, so the viewer's own advance after the glyph
        // before, with its rounded width and any spacing still in force, has no effect on the
        // position.
        text += fmt::format("1 0 0 1 {} {} Tm {} Tj\n", n(x), n(y),
                            fonts::pdf_literal_string(std::string_view(&code, 1)));
        // Tracks the position itself: the advance in em times the size, the character spacing, and
        // the extra width only for a cluster whose text is exactly one blank.
        x += cluster.advance * size + spacing + (cluster.text == " " ? word_spacing : 0.0);
      }
    }
    text += "EMC\n";
  }
  text += "ET\n";
  content += text;
  return {};
}

// ---- Text edits of page text ----

namespace {

// Reports a missing face as a missing glyph, where row_failure keeps the two apart.
Error glyph_error(ComplexFace face, fonts::BuiltinOutlineFailure failure, std::string_view text) {
  return shaping_error(face,
                       failure == fonts::BuiltinOutlineFailure::TooComplex ? fonts::RowFailure::OverBudget
                                                                           : fonts::RowFailure::MissingGlyph,
                       text);
}

// The glyph procedure: its advance and box (d1), then its outline filled.
std::string glyph_procedure(const fonts::GlyphOutline& outline) {
  // The box is the outline's own, scaled but not rounded, as a single glyph has no offset and no
  // union to form.
  std::string proc =
      fmt::format("{} 0 {} {} {} {} d1\n", n(outline.advance * kGlyphUnitsPerEm),
                  n(outline.bbox.x0 * kGlyphUnitsPerEm), n(outline.bbox.y0 * kGlyphUnitsPerEm),
                  n(outline.bbox.x1 * kGlyphUnitsPerEm), n(outline.bbox.y1 * kGlyphUnitsPerEm));
  if (append_glyph_polygons(proc, outline.contours, 0, 0, n)) proc += "f\n";
  return proc;
}

// Counts up from `next` and leaves it one past the name it returns, so the next font's search does
// not try this name again. If SVArArabic0 is taken, it returns SVArArabic1 and leaves `next` at 2.
std::string free_face_font_name(ComplexFace face, const cos::Dictionary& page_fonts,
                                const cos::Dictionary& fonts, std::size_t& next) {
  for (;; ++next) {
    auto name = fmt::format("SVAr{}{}", face_name(face), next);
    if (!page_fonts.contains(name) && !fonts.contains(name)) {
      ++next;
      return name;
    }
  }
}

}  // namespace

// A glyph keeps the position of its first use; glyphs 7, 9, 7 give 0, 1, 0. Position p is later
// code p % kShapedGlyphsPerFont + 1 of font p / kShapedGlyphsPerFont, so `glyphs` must not be
// reordered, and glyphs have to be collected before the fonts are written.
std::size_t ShapedFaceFonts::position_of(std::uint32_t glyph) {
  const auto [found, added] = index.emplace(glyph, glyphs.size());
  if (added) glyphs.push_back(glyph);
  return found->second;
}

// Cuts faces.glyphs into fonts of kShapedGlyphsPerFont glyphs and appends their resource names to
// faces.names in the same order, so a glyph's position leads to the name of its font. Without
// glyphs it writes nothing and succeeds.
std::expected<void, Error> write_shaped_face_fonts(cos::Document& document, ComplexFace face,
                                                   ShapedFaceFonts& faces,
                                                   const std::map<std::uint32_t, std::string>& glyph_texts,
                                                   const cos::Dictionary& page_fonts,
                                                   cos::Dictionary& fonts) {
  std::size_t next = 0;
  for (std::size_t first = 0; first < faces.glyphs.size(); first += kShapedGlyphsPerFont) {
    const std::size_t count = std::min(kShapedGlyphsPerFont, faces.glyphs.size() - first);
    cos::Dictionary procs;
    cos::Array differences{cos::Object::integer(1)};
    cos::Array widths;
    std::vector<std::string> entries;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const auto glyph = faces.glyphs[first + k];
      auto outline = fonts::builtin_glyph_outline(face, glyph);
      if (!outline) {
        // A glyph without a text is reported with an empty one.
        const auto text = glyph_texts.contains(glyph) ? glyph_texts.at(glyph) : std::string();
        return std::unexpected(glyph_error(face, outline.error(), text));
      }
      // A glyph without a text of its own (a further glyph of a cluster)
      // reads back as nothing.
      if (const auto text = glyph_texts.find(glyph); text != glyph_texts.end()) {
        entries.push_back(fmt::format("<{:02X}> <{}>\n", k + 1, utf16_digits(text->second)));
      }
      // Position_of lists a glyph once, so its number makes a name that is unique within the font.
      const auto name = fmt::format("g{}", glyph);
      procs.set(name, cos::Object::reference(add_flate_stream(document, glyph_procedure(*outline))));
      differences.push_back(cos::Object::name(name));
      // Left unrounded, so it agrees with the advance the glyph's procedure gives in d1.
      widths.push_back(cos::Object::real(outline->advance * kGlyphUnitsPerEm));
      x0 = std::min(x0, outline->bbox.x0 * kGlyphUnitsPerEm);
      y0 = std::min(y0, outline->bbox.y0 * kGlyphUnitsPerEm);
      x1 = std::max(x1, outline->bbox.x1 * kGlyphUnitsPerEm);
      y1 = std::max(y1, outline->bbox.y1 * kGlyphUnitsPerEm);
    }
    cos::Dictionary encoding = differences_encoding(std::move(differences));
    cos::Dictionary font;
    font.set("Type", cos::Object::name("Font"));
    font.set("Subtype", cos::Object::name("Type3"));
    font.set("FontBBox", cos::Object::array({cos::Object::real(x0), cos::Object::real(y0),
                                             cos::Object::real(x1), cos::Object::real(y1)}));
    font.set("FontMatrix", thousandth_em_matrix());
    font.set("CharProcs", cos::Object::dictionary(std::move(procs)));
    font.set("Encoding", cos::Object::dictionary(std::move(encoding)));
    font.set("FirstChar", cos::Object::integer(1));
    font.set("LastChar", cos::Object::integer(static_cast<std::int64_t>(count)));
    font.set("Widths", cos::Object::array(std::move(widths)));
    // The procedures hold only path and fill operators and name no resource, so the dictionary is
    // empty.
    font.set("Resources", cos::Object::dictionary({}));
    if (!entries.empty()) {
      // Text extraction reads each glyph as the cluster it draws.
      font.set("ToUnicode", cos::Object::reference(add_flate_stream(document, to_unicode_cmap(entries))));
    }
    auto name = free_face_font_name(face, page_fonts, fonts, next);
    fonts.set(name, cos::Object::reference(document.add_dictionary(std::move(font))));
    faces.names.push_back(std::move(name));
  }
  return {};
}

}  // namespace vexa::edit

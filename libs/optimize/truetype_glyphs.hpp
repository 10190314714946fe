// TrueType programs cut down to the glyphs a document draws, every glyph
// keeping its id: the glyphs left out become empty outlines in a rebuilt
// glyf and loca, and every other table stays byte for byte (the character
// maps, metrics, names and hinting programs a viewer reads), so that each
// code selects the same glyph in the cut program as in the whole one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vexa::optimize {

// Directories listing more tables than this are not read.
inline constexpr std::uint32_t kMaxTrueTypeTables = 512;
// Composite glyphs nested deeper than this make the program unreadable here.
inline constexpr int kMaxCompositeDepth = 16;

// One entry of a TrueType or OpenType program's table directory.
struct SfntTable {
  std::uint32_t tag = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// The tables of a TrueType or OpenType program in tag order; none when the
// data are not one, list no table or more than kMaxTrueTypeTables, a table
// reaches past the data, or a tag repeats.
std::optional<std::vector<SfntTable>> sfnt_tables(std::span<const std::uint8_t> font);

// What keep_truetype_glyphs made.
struct KeptGlyphs {
  std::vector<std::uint8_t> program;
  // Glyphs with outline data in the new program, after the components of
  // composite glyphs and glyph 0 were added.
  std::uint32_t kept = 0;
  std::uint32_t glyph_count = 0;
};

// What else a cut leaves out, for a program whose every use is known to be
// drawn from a content stream (never shaped again, as a form field's font
// may be): the positioning and justification tables (GPOS, GDEF, JSTF,
// BASE, kern), and unless the text runs vertically the substitution table
// GSUB, which some viewers read for vertical forms; the horizontal metrics
// of the glyphs left out become zero; and the name table keeps only the
// records that name the font (copyright, family, style, full, version,
// PostScript, trademark, typographic and WWS names), not its descriptions,
// addresses and licence texts; and a version 2 post table names the glyphs
// left out .notdef and keeps only the kept glyphs' names.
struct CutOptions {
  bool drop_layout = false;
  bool keep_substitutions = false;
};

// The program with only the outlines of `glyphs` (ids at or past the glyph
// count are ignored), of glyph 0 and of every component the kept composite
// glyphs name, at any depth. The tables no PDF viewer reads when it draws
// (DSIG, hdmx, VDMX, LTSH) are left out; head takes the loca format the new
// offsets need and a new checksum adjustment. None when the data are not a
// single TrueType program with glyf, loca, head and maxp tables that read
// consistently (a glyph or component outside its table, a component out of
// range, nesting past kMaxCompositeDepth).
std::optional<KeptGlyphs> keep_truetype_glyphs(std::span<const std::uint8_t> program,
                                               std::span<const std::uint32_t> glyphs, CutOptions options = {});

// The program without the tables no PDF viewer reads when it draws (DSIG,
// hdmx, VDMX, LTSH), every glyph and every other table as it was; none when
// it has none of them or is not a single TrueType program that reads
// consistently.
std::optional<std::vector<std::uint8_t>> drop_unread_tables(std::span<const std::uint8_t> program);

}  // namespace vexa::optimize

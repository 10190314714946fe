# Writes OUTPUT, a C++ source with the 14 width tables of the standard fonts,
# read from the Adobe font metrics listed in AFM_FILES (paths separated by
# "|", in the order of vexa::fonts::Standard14). The first twelve tables are
# indexed by WinAnsiEncoding byte: each byte names its glyph below and takes
# that glyph's advance. Symbol and ZapfDingbats are indexed by the code each
# glyph has in the font's own encoding (the metrics' C field). A code without a
# glyph has width 0. Beside each width table, a table of the glyphs' bounding
# boxes (the metrics' B field: llx lly urx ury, thousandths of an em; zeros
# for a code without a glyph) by the same codes. The file is rewritten only
# when its content changes.

# The glyph of each WinAnsiEncoding byte from 0x20 to 0xFF; "-" marks a byte
# without a glyph. 0xA0 is the no-break space and 0xAD the soft hyphen, which
# the encoding draws with the glyphs space and hyphen.
set(win_ansi_glyphs
  # 0x20
  space exclam quotedbl numbersign dollar percent ampersand quotesingle
  parenleft parenright asterisk plus comma hyphen period slash
  # 0x30
  zero one two three four five six seven eight nine colon semicolon less equal
  greater question
  # 0x40
  at A B C D E F G H I J K L M N O
  # 0x50
  P Q R S T U V W X Y Z bracketleft backslash bracketright asciicircum underscore
  # 0x60
  grave a b c d e f g h i j k l m n o
  # 0x70
  p q r s t u v w x y z braceleft bar braceright asciitilde -
  # 0x80
  Euro - quotesinglbase florin quotedblbase ellipsis dagger daggerdbl
  circumflex perthousand Scaron guilsinglleft OE - Zcaron -
  # 0x90
  - quoteleft quoteright quotedblleft quotedblright bullet endash emdash
  tilde trademark scaron guilsinglright oe - zcaron Ydieresis
  # 0xA0
  space exclamdown cent sterling currency yen brokenbar section
  dieresis copyright ordfeminine guillemotleft logicalnot hyphen registered macron
  # 0xB0
  degree plusminus twosuperior threesuperior acute mu paragraph periodcentered
  cedilla onesuperior ordmasculine guillemotright onequarter onehalf threequarters
  questiondown
  # 0xC0
  Agrave Aacute Acircumflex Atilde Adieresis Aring AE Ccedilla
  Egrave Eacute Ecircumflex Edieresis Igrave Iacute Icircumflex Idieresis
  # 0xD0
  Eth Ntilde Ograve Oacute Ocircumflex Otilde Odieresis multiply
  Oslash Ugrave Uacute Ucircumflex Udieresis Yacute Thorn germandbls
  # 0xE0
  agrave aacute acircumflex atilde adieresis aring ae ccedilla
  egrave eacute ecircumflex edieresis igrave iacute icircumflex idieresis
  # 0xF0
  eth ntilde ograve oacute ocircumflex otilde odieresis divide
  oslash ugrave uacute ucircumflex udieresis yacute thorn ydieresis)

# Glyphs of the standard Latin character set that WinAnsiEncoding has no
# byte for, which a font's /Differences may still name: their widths make a
# table of their own, in this order (standard_glyph_width).
set(extra_glyphs fi fl dotlessi Lslash lslash)

list(LENGTH win_ansi_glyphs glyph_count)
if(NOT glyph_count EQUAL 224)
  message(FATAL_ERROR "the WinAnsiEncoding glyph list has ${glyph_count} names, not 224")
endif()

# Glyphs of the symbol fonts whose code in the standard fonts' built-in
# encoding differs from the code the URW metrics give them: the Symbol
# encoding has the apple glyph at 0xF0, where URW's StandardSymbolsPS puts it
# at 0x80.
set(builtin_code_apple 240)

string(REPLACE "|" ";" afm_files "${AFM_FILES}")
list(LENGTH afm_files font_count)
if(NOT font_count EQUAL 14)
  message(FATAL_ERROR "expected the metrics of 14 fonts, got ${font_count}")
endif()

set(tables "")
set(box_tables "")
set(extra_tables "")
set(font_index 0)
foreach(afm IN LISTS afm_files)
  file(STRINGS "${afm}" metric_lines REGEX "^C -?[0-9]+ ; WX [0-9]+ ; N [^ ;]+ ;")
  if(NOT metric_lines)
    message(FATAL_ERROR "${afm} has no character metrics")
  endif()
  # width_<glyph> for the WinAnsi faces, code_<code> for the two symbol fonts.
  foreach(line IN LISTS metric_lines)
    string(REGEX MATCH "^C (-?[0-9]+) ; WX ([0-9]+) ; N ([^ ;]+) ;" _ "${line}")
    set(code "${CMAKE_MATCH_1}")
    set(width "${CMAKE_MATCH_2}")
    set(glyph "${CMAKE_MATCH_3}")
    set(width_${glyph} "${width}")
    set(box "0,0,0,0")
    if(line MATCHES " B (-?[0-9]+) (-?[0-9]+) (-?[0-9]+) (-?[0-9]+) ;")
      set(box "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},${CMAKE_MATCH_4}")
    endif()
    set(box_${glyph} "${box}")
    if(DEFINED builtin_code_${glyph})
      set(code "${builtin_code_${glyph}}")
    endif()
    if(code GREATER_EQUAL 0 AND code LESS 256)
      set(code_${code} "${width}")
      set(codebox_${code} "${box}")
    endif()
  endforeach()

  set(widths "")
  set(boxes "")
  foreach(byte RANGE 0 255)
    set(width 0)
    set(box "0,0,0,0")
    if(font_index LESS 12)
      if(byte GREATER_EQUAL 32)
        math(EXPR slot "${byte} - 32")
        list(GET win_ansi_glyphs ${slot} glyph)
        if(NOT glyph STREQUAL "-")
          if(NOT DEFINED width_${glyph})
            message(FATAL_ERROR "${afm} has no glyph ${glyph} for WinAnsiEncoding byte ${byte}")
          endif()
          set(width "${width_${glyph}}")
          set(box "${box_${glyph}}")
        endif()
      endif()
    elseif(DEFINED code_${byte})
      set(width "${code_${byte}}")
      set(box "${codebox_${byte}}")
    endif()
    list(APPEND widths "${width}")
    string(APPEND boxes "{${box}},")
  endforeach()

  set(extras "")
  foreach(glyph IN LISTS extra_glyphs)
    if(font_index LESS 12 AND DEFINED width_${glyph})
      string(APPEND extras "${width_${glyph}},")
    else()
      string(APPEND extras "0,")
    endif()
  endforeach()
  string(APPEND extra_tables "    ExtraWidthTable{${extras}},\n")

  # Forget this font's glyphs before the next font is read.
  foreach(line IN LISTS metric_lines)
    string(REGEX MATCH "^C (-?[0-9]+) ; WX [0-9]+ ; N ([^ ;]+) ;" _ "${line}")
    unset(width_${CMAKE_MATCH_2})
    unset(box_${CMAKE_MATCH_2})
    unset(code_${CMAKE_MATCH_1})
    unset(codebox_${CMAKE_MATCH_1})
    if(DEFINED builtin_code_${CMAKE_MATCH_2})
      unset(code_${builtin_code_${CMAKE_MATCH_2}})
      unset(codebox_${builtin_code_${CMAKE_MATCH_2}})
    endif()
  endforeach()

  get_filename_component(face "${afm}" NAME_WE)
  set(rows "")
  foreach(row RANGE 0 240 16)
    math(EXPR last "${row} + 15")
    set(items "")
    foreach(i RANGE ${row} ${last})
      list(GET widths ${i} w)
      string(APPEND items "${w},")
    endforeach()
    string(APPEND rows "        ${items}\n")
  endforeach()
  string(APPEND tables "    // ${face}\n    WidthTable{\n${rows}    },\n")
  string(APPEND box_tables "    // ${face}\n    GlyphBoxTable{{${boxes}}},\n")
  math(EXPR font_index "${font_index} + 1")
endforeach()

set(source "// Generated from the URW base 35 font metrics; do not edit.
#include \"fonts/standard14.hpp\"

namespace vexa::fonts::detail {

// A glyph box: llx lly urx ury.
using GlyphBoxTable = std::array<std::array<std::int16_t, 4>, 256>;
extern const std::array<WidthTable, kStandard14Count> kStandard14Widths;
extern const std::array<GlyphBoxTable, kStandard14Count> kStandard14Boxes;
extern const std::array<ExtraWidthTable, kStandard14Count> kStandard14ExtraWidths;

const std::array<WidthTable, kStandard14Count> kStandard14Widths = {
${tables}};

const std::array<GlyphBoxTable, kStandard14Count> kStandard14Boxes = {{
${box_tables}}};

const std::array<ExtraWidthTable, kStandard14Count> kStandard14ExtraWidths = {{
${extra_tables}}};

}  // namespace vexa::fonts::detail
")
file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

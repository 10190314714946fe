// The character codes of the strings a page shows, followed beside the
// interpreter so that each glyph it draws can be read through the font's
// own maps (fonts::PdfFont, as the editing layer reads them) where the
// interpreter's own Unicode mapping gives no character.
//
// The interpreter draws one glyph per code that its encoding gives a CID,
// in the order of the strings: the codes are queued as the strings are
// shown and taken, one per glyph, as the glyphs are drawn. A font whose
// dictionary the interpreter could not load is drawn with a stand-in that
// splits the strings its own way; such a string's codes are split as the
// font says, and the stand-in's glyphs inside one code carry no text of
// their own but continue the code's first glyph.
//
// Internal to the glue; the rules of mupdf_glue.cpp hold here too.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fonts/pdf_font.hpp"

namespace vexa::render::mupdf {

// Most codes waiting for their glyphs; past it the oldest are dropped.
inline constexpr std::size_t kMaxPendingCodes = 1u << 16;

class ShownCodes {
 public:
  struct FontSlot;
  // One code as the font's maps read it, queued for the next glyph drawn
  // in `font`.
  struct Code {
    fz_font* font = nullptr;
    std::uint32_t code = 0;
    FontSlot* slot = nullptr;
    // The interpreter drew it with a stand-in: its own text does not stand.
    bool stand_in = false;
    // A stand-in glyph inside the code before it.
    bool continuation = false;
  };

  ShownCodes(fz_context* ctx, pdf_document* doc, pdf_obj* page_resources);
  ~ShownCodes();
  ShownCodes(const ShownCodes&) = delete;
  ShownCodes& operator=(const ShownCodes&) = delete;

  // A form's content runs with its own resources and a saved state.
  void begin_form(pdf_obj* form);
  void end_form();
  void save();
  void restore();
  void select_font(const char* name, pdf_font_desc* font);
  void show(const unsigned char* bytes, std::size_t size);
  void show_array(pdf_obj* array);

  // The code of the next glyph drawn in `font`; none (and the queue
  // cleared) when the queue does not hold that font's code next.
  std::optional<Code> next(fz_font* font);
  // Whether the next queued code continues a stand-in glyph of `font`.
  bool continues(fz_font* font) const;
  // The code's text through the font's maps, when that is a character.
  std::optional<std::string> text(const Code& code);

 private:
  struct Selected {
    pdf_font_desc* desc = nullptr;
    FontSlot* slot = nullptr;
    bool stand_in = false;
  };

  FontSlot* slot_for(pdf_obj* font);
  pdf_obj* font_dict(const char* name);
  void show_stand_in(const unsigned char* bytes, std::size_t size);
  void push(const Code& code);

  fz_context* ctx_;
  pdf_document* doc_;
  std::vector<pdf_obj*> resources_;
  std::vector<std::size_t> form_depths_;
  Selected current_;
  std::vector<Selected> saved_;
  std::deque<Code> pending_;
  std::vector<std::unique_ptr<FontSlot>> slots_;
  pdf_font_desc* stand_in_ = nullptr;
  bool stand_in_read_ = false;
};

}  // namespace vexa::render::mupdf

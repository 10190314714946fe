// The font an appearance draws with: the DA font when /AcroForm /DR /Font
// holds it in a usable form, else the built-in Helvetica under the resource
// name Helv; its measuring and encoding; single text lines and centred
// captions. A character the font cannot show never stops drawing: it is
// encoded as the font's encoder renders it and reported to the caller.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/unicode_encoding.hpp"

namespace vexa::forms::appearance {

// The built-in Helvetica: standard widths of the WinAnsiEncoding codes.
struct StandardFont {};
// A simple /DR font (Type1, MMType1, TrueType) with its own widths and codes.
struct SimpleFont {
  std::shared_ptr<const fonts::PdfFont> font;
};
// A Type0 /DR font over a predefined Unicode CMap.
struct UnicodeCmapFont {
  fonts::UnicodeEncodingForm form = fonts::UnicodeEncodingForm::Ucs2;
};
using AppearanceFont = std::variant<StandardFont, SimpleFont, UnicodeCmapFont>;

// A usable /DR font: the value stored under /DR /Font /name as found
// (usually a reference) and the font read from it.
struct FontResource {
  cos::Object resource;
  AppearanceFont font;
};

// The /DR /Font entry under a font name (its bytes as a PDF name holds
// them); none when there is none or it is not usable: Symbol and
// ZapfDingbats, Type3, a Type0 font whose encoding is not a Unicode CMap.
std::optional<FontResource> dr_font_entry(const cos::Document& document, std::string_view name);

// The fonts one change of a form (a fill of many fields and the
// recalculation after it) has loaded for its appearances, so that each is
// loaded, and its codes inverted, once rather than once per widget drawn,
// while the document changes between the drawings. A font is known again
// by the value of its dictionary: a font that the change moved out of /DR
// into an object of its own is the same font. Such a change writes fields,
// widgets, their appearance streams and the form dictionary, never the
// objects a font dictionary refers to; a memo lives no longer than one
// change of one document.
//
// The memo also keeps the /DR fonts as the last drawing read them (see
// DrFonts), for as long as every object that reading went through is
// unchanged: each is still the file's own, or still the same changed value.
// A drawing per field then does not read the catalog and the form
// dictionary, with its /Fields of every field, again: read anew from the
// file whenever the object cache has let them go, they cost a fill of N
// fields N times the form.
class LoadedFonts {
 public:
  // Fonts told apart at most; past them a font is loaded for each use.
  static constexpr std::size_t kMaxFonts = 64;
  std::shared_ptr<const fonts::PdfFont> load(const cos::Document& document, const cos::Dictionary& font);

  struct FormFonts;
  // The kept /DR fonts when they were read from this document and nothing
  // they were read through has changed since; null otherwise.
  std::shared_ptr<FormFonts> form_fonts(const cos::Document& document) const;
  void keep_form_fonts(std::shared_ptr<FormFonts> fonts) { form_fonts_ = std::move(fonts); }

 private:
  struct Loaded {
    cos::Dictionary dict;
    std::shared_ptr<const fonts::PdfFont> font;
  };
  std::vector<Loaded> loaded_;
  std::shared_ptr<FormFonts> form_fonts_;
};

// The /DR fonts as one drawing pass over a document reads them: the form
// dictionary is looked up once and each font name read once, so that a
// pass over many widgets neither reads the catalog again nor loads a font
// per widget. The document must outlive it and stay unchanged. With a
// memo, fonts it has loaded already are taken from it and those loaded
// here are kept in it, and so is the lookup itself, which later passes
// over the changed document take up while it still holds.
class DrFonts {
 public:
  explicit DrFonts(const cos::Document& document, LoadedFonts* loaded = nullptr)
      : document_(document), loaded_(loaded) {}
  const std::optional<FontResource>& entry(std::string_view name);
  // Whether /DR /Font holds a font dictionary directly (not through a
  // reference); none when the form, its /DR or /Font is a reference to
  // another reference, which this lookup follows and others do not.
  std::optional<bool> holds_direct_fonts();
  const cos::Document& document() const { return document_; }

 private:
  LoadedFonts::FormFonts& lookup();

  const cos::Document& document_;
  LoadedFonts* loaded_ = nullptr;
  std::shared_ptr<LoadedFonts::FormFonts> lookup_;
};

// << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>
cos::Object helv_font();

// Whether every character of the text has a code (tabs counted as spaces).
bool can_encode(const AppearanceFont& font, std::string_view text);
// The first character the font cannot show; a tab is tried, and reported,
// as a space.
std::optional<char32_t> first_undrawable(const AppearanceFont& font, std::string_view text);
// The text's advance in points at the size.
double text_width(const AppearanceFont& font, std::string_view text, double size);
// The text in the font's codes: "?" in WinAnsiEncoding and 0x003F in UCS2
// stand for what has none; a simple font gives nothing when a character has
// no code.
std::string encode_text(const AppearanceFont& font, std::string_view text);

// Appends "1 0 0 1 x y Tm (...) Tj\n" for one line (line breaks shown as
// spaces); the slot, while empty, takes the line's first undrawable
// character. The caller opens the text object and sets font and colour.
void write_text_line(std::optional<char32_t>& undrawable, const AppearanceFont& font, std::string& content,
                     std::string_view text, double x, double y);

// A caption centred in a box: its text object, the font resource name and
// value to enter under Resources /Font, and the first character the font
// cannot show.
struct Caption {
  std::string content;
  std::string font_name;
  cos::Object resource;
  std::optional<char32_t> undrawable;
};

// The caption set with the DA's font (when /DR holds it and it shows every
// character, else Helv) and colour, at the DA's size or else the default.
Caption caption_ap(const cos::Document& document, std::string_view da, std::string_view caption, double width,
                   double height, double default_size);
Caption caption_ap(DrFonts& fonts, std::string_view da, std::string_view caption, double width, double height,
                   double default_size);

// The font an appearance uses for the DA's font name (as the DA writes it,
// #xx escapes included): the /DR font when it can show every one of the
// texts, else Helv with the Helvetica dictionary.
struct ChosenFont {
  std::string name;  // name bytes, without the slash
  cos::Object resource;
  AppearanceFont font;
};
ChosenFont choose_font(DrFonts& fonts, std::string_view da_font_name, std::span<const std::string> texts);

}  // namespace vexa::forms::appearance

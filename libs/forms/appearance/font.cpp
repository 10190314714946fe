/*
 * Finds, measures and encodes the font of an appearance. DrFonts walks once from the catalog to
 * /DR /Font and reads single fonts as their names are asked for; with a LoadedFonts memo, both the
 * walk and the loaded fonts outlive the pass. The walk notes the state of the objects it went
 * through, and a later pass takes it up only when these notes still match. choose_font then picks
 * between the font found and Helv, and the measuring and encoding functions branch on the variant
 * it returns.
 */
#include "forms/appearance/font.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>

#include "cos/read_recorder.hpp"
#include "cos/utf8.hpp"
#include "fonts/standard14.hpp"
#include "fonts/strings.hpp"
#include "fonts/win_ansi.hpp"
#include "fonts/wrap.hpp"
#include "forms/appearance/readers.hpp"
#include "forms/appearance/values.hpp"
#include "forms/fields/name_text.hpp"

namespace vexa::forms::appearance {
namespace {

// Swaps byte for byte, so the length stays the same and "\r\n" becomes two spaces. The characters
// replaced here are ASCII, which never occurs inside a longer UTF-8 sequence.
std::string replace_chars(std::string_view text, std::string_view from, char to) {
  std::string out(text);
  for (char& c : out) {
    if (from.find(c) != std::string_view::npos) c = to;
  }
  return out;
}

std::optional<cos::Bytes> simple_codes(const fonts::PdfFont& font, std::string_view text) {
  return fonts::PdfFont::encode_text(font, text);
}

// Calls f with the bytes and code point of each character until f returns false. Malformed input
// reaches f as U+FFFD, but with its original bytes.
template <class F>
void each_char(std::string_view text, F&& f) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    bool valid = true;
    const std::size_t n = cos::decode_utf8(text, i, c, valid);
    if (!f(text.substr(i, n), valid ? c : char32_t{0xFFFD})) return;
    i += n;
  }
}

}  // namespace

namespace {

std::optional<FontResource> usable_font(const cos::Document& document, const cos::Object& entry,
                                        LoadedFonts* loaded) {
  // Holds the object that the font pointer looks into, so it must live as long as that pointer.
  cos::ObjectPtr holder;
  const cos::Dictionary* font = detail::dict_of(forms::detail::follow(document, &entry, holder));
  if (!font) return std::nullopt;
  const std::optional<std::string_view> subtype = font->get_name("Subtype");
  if (!subtype) return std::nullopt;
  if (*subtype == "Type1" || *subtype == "MMType1" || *subtype == "TrueType") {
    const std::optional<std::string_view> base = font->get_name("BaseFont");
    // These two have encodings of their own, in which the codes of letters show other signs.
    if (base && (*base == "Symbol" || *base == "ZapfDingbats")) return std::nullopt;
    std::shared_ptr<const fonts::PdfFont> read =
        loaded ? loaded->load(document, *font)
               : std::make_shared<const fonts::PdfFont>(fonts::pdf::load_font(document, *font));
    // Clones the entry as it stands in /DR, so that a reference stays a reference and the
    // appearance shares the font object.
    return FontResource{entry.clone(), SimpleFont{std::move(read)}};
  }
  if (*subtype == "Type0") {
    // Gives nothing when the encoding is an embedded CMap stream rather than a name, so such a
    // font is refused.
    const std::optional<std::string_view> encoding = font->get_name("Encoding");
    if (!encoding) return std::nullopt;
    const std::optional<fonts::UnicodeEncodingForm> form = fonts::unicode_cmap_encoding(*encoding);
    if (!form) return std::nullopt;
    return FontResource{entry.clone(), UnicodeCmapFont{*form}};
  }
  return std::nullopt;
}

}  // namespace

// Compares whole dictionaries by value, one after another; kMaxFonts bounds the cost of that
// search. A font read when the memo is full is returned but not kept, so its next use loads it
// again.
std::shared_ptr<const fonts::PdfFont> LoadedFonts::load(const cos::Document& document,
                                                        const cos::Dictionary& font) {
  for (const Loaded& known : loaded_) {
    if (known.dict == font) return known.font;
  }
  auto read = std::make_shared<const fonts::PdfFont>(fonts::pdf::load_font(document, font));
  if (loaded_.size() < kMaxFonts) loaded_.push_back({font, read});
  return read;
}

// One walk to /DR /Font together with the evidence for judging later whether it still holds.
// DrFonts objects share it through the memo, and both entries and reads go on growing after it was
// kept.
struct LoadedFonts::FormFonts {
  // An object the lookup went through, and its state then: none while it
  // was the file's own value, else its slot in the overlay.
  struct Read {
    std::uint32_t number = 0;
    std::optional<cos::Slot> slot;
  };

  // With root, tells which document the walk belongs to; form_fonts refuses the lookup when either
  // differs.
  cos::SharedBuffer source;
  std::optional<cos::ObjectId> root;
  std::vector<Read> reads;
  // False when a reference led to another reference: the objects between
  // them were not noted, so the lookup is not kept.
  bool noted = true;
  // A copy of /DR /Font: a kept lookup holds no catalog or form dictionary,
  // whose /Fields lists every field of the form, beside the object cache.
  std::optional<cos::Dictionary> fonts_dict;
  // A deque, so that the entries handed out stay where they are.
  std::deque<std::pair<std::string, std::optional<FontResource>>> entries;

  // Records the overlay slot by value, so that a later change of the slot shows up as a
  // difference.
  void note(const cos::Document& document, std::uint32_t number) {
    const auto found = document.overlay().find(number);
    reads.push_back(
        {number, found == document.overlay().end() ? std::nullopt : std::optional<cos::Slot>(found->second)});
  }

  // An object that was the file's own must still have no overlay slot; one that had a slot must
  // still have an equal one. Gaining or losing a slot counts as a change.
  bool unchanged(const cos::Document& document, const Read& read) const {
    const auto found = document.overlay().find(read.number);
    if (found == document.overlay().end()) return !read.slot;
    if (!read.slot) return false;
    const cos::Slot& now = found->second;
    return now.kind == read.slot->kind && now.generation == read.slot->generation &&
           now.second_generation == read.slot->second_generation && now.value == read.slot->value;
  }

  // Notes the object `value` refers to, when it is a reference.
  void note_value(const cos::Document& document, const cos::Object* value) {
    const std::optional<cos::ObjectId> id = value ? value->as_reference() : std::nullopt;
    if (!id) return;
    note(document, id->number);
    // Once cleared, the flag is not set again for this lookup.
    if (document.get_object(id->number, id->generation)->as_reference()) noted = false;
  }

  // The value under `key`, followed as forms::detail::follow_key does, the
  // object a reference leads to noted.
  const cos::Object* follow_key(const cos::Document& document, const cos::Dictionary& dict,
                                std::string_view key, cos::ObjectPtr& holder) {
    const cos::Object* value = dict.get(key);
    note_value(document, value);
    return forms::detail::follow(document, value, holder);
  }
};

// The flag is tested here as well as when keeping, because entry() can clear it on a lookup that
// is already kept. One changed object is enough to give up the whole lookup, with all the fonts
// read into it.
std::shared_ptr<LoadedFonts::FormFonts> LoadedFonts::form_fonts(const cos::Document& document) const {
  if (!form_fonts_ || !form_fonts_->noted || form_fonts_->source != document.shared_source() ||
      form_fonts_->root != document.trailer.get_reference("Root")) {
    return nullptr;
  }
  for (const FormFonts::Read& read : form_fonts_->reads) {
    if (!form_fonts_->unchanged(document, read)) return nullptr;
  }
  // What the lookup read is what this reading would have read.
  for (const FormFonts::Read& read : form_fonts_->reads) cos::ReadRecorder::note(read.number);
  return form_fonts_;
}

// Tries this pass's own lookup, then the memo's, and only then walks the document. The memo is
// checked once per DrFonts, which is why the document has to stay unchanged during the pass.
LoadedFonts::FormFonts& DrFonts::lookup() {
  if (!lookup_ && loaded_) lookup_ = loaded_->form_fonts(document_);
  if (!lookup_) {
    lookup_ = std::make_shared<LoadedFonts::FormFonts>();
    LoadedFonts::FormFonts& lookup = *lookup_;
    lookup.source = document_.shared_source();
    lookup.root = document_.trailer.get_reference("Root");
    // These hold the objects that the dictionary pointers below look into, so they are declared
    // outside the steps that fill them.
    cos::ObjectPtr catalog_object, form_object, dr_object, fonts_object;
    // Without a /Root, or with any link of the chain missing, the walk ends with no fonts_dict.
    // That is a valid result too: every name is then answered with none.
    if (lookup.root) {
      lookup.note(document_, lookup.root->number);
      catalog_object = document_.get_object(lookup.root->number, lookup.root->generation);
    }
    const cos::Dictionary* catalog = detail::dict_of(catalog_object);
    const cos::Dictionary* form =
        catalog ? detail::dict_of(lookup.follow_key(document_, *catalog, "AcroForm", form_object)) : nullptr;
    const cos::Dictionary* dr =
        form ? detail::dict_of(lookup.follow_key(document_, *form, "DR", dr_object)) : nullptr;
    const cos::Dictionary* fonts =
        dr ? detail::dict_of(lookup.follow_key(document_, *dr, "Font", fonts_object)) : nullptr;
    // Copied because the holders let go of their objects when this function returns.
    if (fonts) lookup.fonts_dict = *fonts;
    // Kept before any font is read. The memo shares the pointer, so the fonts that entry() adds
    // later reach the next pass as well.
    if (loaded_ && lookup.noted) loaded_->keep_form_fonts(lookup_);
  }
  return *lookup_;
}

std::optional<bool> DrFonts::holds_direct_fonts() {
  const LoadedFonts::FormFonts& found = lookup();
  if (!found.noted) return std::nullopt;
  if (!found.fonts_dict) return false;
  // Looks only at the kind of each value and loads no font.
  return std::ranges::any_of(found.fonts_dict->entries(), [](const cos::Dictionary::Entry& entry) {
    return entry.value.as_dictionary() != nullptr;
  });
}

// The reference returned stays valid while the lookup lives, since adding to the end of a deque
// does not move its elements.
const std::optional<FontResource>& DrFonts::entry(std::string_view name) {
  LoadedFonts::FormFonts& lookup = this->lookup();
  for (const auto& [read_name, font] : lookup.entries) {
    if (read_name == name) return font;
  }
  std::optional<FontResource> font;
  if (lookup.fonts_dict) {
    if (const cos::Object* value = lookup.fonts_dict->get(name)) {
      // Adds the font's own object to the notes, so a later change to that object makes the kept
      // lookup invalid.
      lookup.note_value(document_, value);
      font = usable_font(document_, *value, loaded_);
    }
  }
  // A name that is missing or unusable is stored as none, so asking again costs no second read.
  lookup.entries.emplace_back(std::string(name), std::move(font));
  return lookup.entries.back().second;
}

// Returns a copy, because the lookup that owns the entry ends with this function.
std::optional<FontResource> dr_font_entry(const cos::Document& document, std::string_view name) {
  DrFonts fonts(document);
  return fonts.entry(name);
}

// The encoding named here has to match encode_win_ansi, which writes the codes for this font.
cos::Object helv_font() {
  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("Font"));
  dict.set("Subtype", cos::Object::name("Type1"));
  dict.set("BaseFont", cos::Object::name("Helvetica"));
  dict.set("Encoding", cos::Object::name("WinAnsiEncoding"));
  return cos::Object::dictionary(std::move(dict));
}

// Only a simple font can fail. The other kinds pass because their encoders put a substitute for
// what they lack, so choose_font keeps a Type0 font even when first_undrawable goes on to report a
// character.
bool can_encode(const AppearanceFont& font, std::string_view text) {
  if (const auto* simple = std::get_if<SimpleFont>(&font)) {
    return simple_codes(*simple->font, replace_chars(text, "\t", ' ')).has_value();
  }
  return true;
}

std::optional<char32_t> first_undrawable(const AppearanceFont& font, std::string_view text) {
  if (std::holds_alternative<StandardFont>(font)) return fonts::first_non_win_ansi(text);
  std::optional<char32_t> found;
  if (const auto* simple = std::get_if<SimpleFont>(&font)) {
    // Encodes one character at a time, since encoding the whole text tells only that something
    // failed, not which character did.
    each_char(text, [&](std::string_view bytes, char32_t c) {
      if (c == '\t') {
        c = ' ';
        bytes = " ";
      }
      if (!simple_codes(*simple->font, bytes)) {
        found = c;
        return false;
      }
      return true;
    });
    return found;
  }
  const auto& unicode = std::get<UnicodeCmapFont>(font);
  // Only UCS2 is limited to 16 bits; the other forms report nothing.
  if (unicode.form != fonts::UnicodeEncodingForm::Ucs2) return std::nullopt;
  each_char(text, [&](std::string_view, char32_t c) {
    // U+20AC passes; U+1F600 lies above the range and is reported.
    if (c > 0xFFFF) {
      found = c;
      return false;
    }
    return true;
  });
  return found;
}

// Line breaks count as spaces here, as write_text_line draws them. Code widths are fractions of
// the font size: two codes of 0.5 and 0.25 at size 12 advance 9 points. A text that a simple font
// cannot encode is measured as Helvetica, and a Type0 font gets an estimate.
double text_width(const AppearanceFont& font, std::string_view text, double size) {
  if (const auto* simple = std::get_if<SimpleFont>(&font)) {
    const std::optional<cos::Bytes> codes = simple_codes(*simple->font, replace_chars(text, "\n\t\r", ' '));
    if (codes) {
      double width = 0;
      for (const fonts::CodeUnit& unit : fonts::PdfFont::split_codes(*simple->font, *codes)) {
        width += fonts::PdfFont::code_width(*simple->font, unit.code);
      }
      return width * size;
    }
    return fonts::helvetica_text_width(text, size);
  }
  if (std::holds_alternative<UnicodeCmapFont>(font)) return fonts::estimate_text_width(text, size);
  return fonts::helvetica_text_width(text, size);
}

std::string encode_text(const AppearanceFont& font, std::string_view text) {
  if (const auto* simple = std::get_if<SimpleFont>(&font)) {
    const std::optional<cos::Bytes> codes = simple_codes(*simple->font, replace_chars(text, "\t", ' '));
    return codes ? std::string(cos::as_chars(*codes)) : std::string();
  }
  if (const auto* unicode = std::get_if<UnicodeCmapFont>(&font))
    return fonts::encode_unicode(unicode->form, text);
  return fonts::encode_win_ansi(text);
}

// Checks the line after the breaks were replaced, so a break is not reported as undrawable. Each
// Tm sets an absolute position, so lines do not depend on the one before.
void write_text_line(std::optional<char32_t>& undrawable, const AppearanceFont& font, std::string& content,
                     std::string_view text, double x, double y) {
  const std::string line = replace_chars(text, "\r\n", ' ');
  if (!undrawable) undrawable = first_undrawable(font, line);
  content += fmt::format("1 0 0 1 {} {} Tm ", fmt_number(x), fmt_number(y));
  content += fonts::pdf_literal_string(encode_text(font, line));
  content += " Tj\n";
}

ChosenFont choose_font(DrFonts& fonts, std::string_view da_font_name, std::span<const std::string> texts) {
  // The DA writes the name with escapes while /DR is searched by plain bytes: "My#20Font" becomes
  // "My Font".
  const std::string name = decode_name_escapes(da_font_name);
  if (const std::optional<FontResource>& entry = fonts.entry(name)) {
    bool usable = true;
    // One text that cannot be encoded rejects the font for all of them, so that an appearance
    // keeps to a single font. With no texts, any font found is taken.
    for (const std::string& text : texts) {
      if (!can_encode(entry->font, text)) {
        usable = false;
        break;
      }
    }
    if (usable) return {name, entry->resource.clone(), entry->font};
  }
  // Uses the built-in dictionary even if /DR has an entry called Helv.
  return {"Helv", helv_font(), StandardFont{}};
}

Caption caption_ap(const cos::Document& document, std::string_view da, std::string_view caption, double width,
                   double height, double default_size) {
  DrFonts fonts(document);
  return caption_ap(fonts, da, caption, width, height, default_size);
}

Caption caption_ap(DrFonts& fonts, std::string_view da, std::string_view caption, double width, double height,
                   double default_size) {
  const DaSettings settings = parse_da(da);
  const std::string text(caption);
  ChosenFont chosen = choose_font(fonts, settings.font_name, std::span<const std::string>(&text, 1));
  Caption out;
  out.undrawable = first_undrawable(chosen.font, caption);
  // A size of 0 in a DA asks for automatic sizing, so the default takes its place.
  const double size = settings.font_size > 0 ? settings.font_size : default_size;
  // A text 60 wide in a box of 100 starts at 20. A text wider than the box gives a negative x and
  // runs over both sides equally.
  const double x = (width - text_width(chosen.font, caption, size)) * 0.5;
  // Places the baseline: height 20 at size 10 gives (20 - 7) / 2 = 6.5.
  const double y = (height - 0.7 * size) * 0.5;
  out.content = fmt::format("BT {} {} Tf {} 1 0 0 1 {} {} Tm ", detail::name_token(chosen.name),
                            detail::fixed_number(size, 2), settings.colour, detail::fixed_number(x, 3),
                            detail::fixed_number(y, 3));
  out.content += fonts::pdf_literal_string(encode_text(chosen.font, caption));
  out.content += " Tj ET\n";
  // Moved out only now, since the content above still needed the name.
  out.font_name = std::move(chosen.name);
  out.resource = std::move(chosen.resource);
  return out;
}

}  // namespace vexa::forms::appearance

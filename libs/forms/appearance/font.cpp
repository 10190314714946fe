#include "forms/appearance/font.hpp"

#include <fmt/format.h>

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
  cos::ObjectPtr holder;
  const cos::Dictionary* font = detail::dict_of(forms::detail::follow(document, &entry, holder));
  if (!font) return std::nullopt;
  const std::optional<std::string_view> subtype = font->get_name("Subtype");
  if (!subtype) return std::nullopt;
  if (*subtype == "Type1" || *subtype == "MMType1" || *subtype == "TrueType") {
    const std::optional<std::string_view> base = font->get_name("BaseFont");
    if (base && (*base == "Symbol" || *base == "ZapfDingbats")) return std::nullopt;
    std::shared_ptr<const fonts::PdfFont> read =
        loaded ? loaded->load(document, *font)
               : std::make_shared<const fonts::PdfFont>(fonts::pdf::load_font(document, *font));
    return FontResource{entry.clone(), SimpleFont{std::move(read)}};
  }
  if (*subtype == "Type0") {
    const std::optional<std::string_view> encoding = font->get_name("Encoding");
    if (!encoding) return std::nullopt;
    const std::optional<fonts::UnicodeEncodingForm> form = fonts::unicode_cmap_encoding(*encoding);
    if (!form) return std::nullopt;
    return FontResource{entry.clone(), UnicodeCmapFont{*form}};
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<const fonts::PdfFont> LoadedFonts::load(const cos::Document& document,
                                                        const cos::Dictionary& font) {
  for (const Loaded& known : loaded_) {
    if (known.dict == font) return known.font;
  }
  auto read = std::make_shared<const fonts::PdfFont>(fonts::pdf::load_font(document, font));
  if (loaded_.size() < kMaxFonts) loaded_.push_back({font, read});
  return read;
}

const std::optional<FontResource>& DrFonts::entry(std::string_view name) {
  for (const auto& [read_name, font] : read_) {
    if (read_name == name) return font;
  }
  if (!looked_up_) {
    looked_up_ = true;
    const detail::FormDictionary form = detail::acroform_dict(document_);
    catalog_ = form.catalog;
    form_ = form.form;
    const cos::Dictionary* dr =
        form.dict ? detail::dict_of(forms::detail::follow_key(document_, *form.dict, "DR", dr_)) : nullptr;
    if (dr) fonts_dict_ = detail::dict_of(forms::detail::follow_key(document_, *dr, "Font", fonts_));
  }
  std::optional<FontResource> font;
  if (fonts_dict_) {
    if (const cos::Object* value = fonts_dict_->get(name)) font = usable_font(document_, *value, loaded_);
  }
  read_.emplace_back(std::string(name), std::move(font));
  return read_.back().second;
}

std::optional<FontResource> dr_font_entry(const cos::Document& document, std::string_view name) {
  DrFonts fonts(document);
  return fonts.entry(name);
}

cos::Object helv_font() {
  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("Font"));
  dict.set("Subtype", cos::Object::name("Type1"));
  dict.set("BaseFont", cos::Object::name("Helvetica"));
  dict.set("Encoding", cos::Object::name("WinAnsiEncoding"));
  return cos::Object::dictionary(std::move(dict));
}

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
  if (unicode.form != fonts::UnicodeEncodingForm::Ucs2) return std::nullopt;
  each_char(text, [&](std::string_view, char32_t c) {
    if (c > 0xFFFF) {
      found = c;
      return false;
    }
    return true;
  });
  return found;
}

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

void write_text_line(std::optional<char32_t>& undrawable, const AppearanceFont& font, std::string& content,
                     std::string_view text, double x, double y) {
  const std::string line = replace_chars(text, "\r\n", ' ');
  if (!undrawable) undrawable = first_undrawable(font, line);
  content += fmt::format("1 0 0 1 {} {} Tm ", fmt_number(x), fmt_number(y));
  content += fonts::pdf_literal_string(encode_text(font, line));
  content += " Tj\n";
}

ChosenFont choose_font(DrFonts& fonts, std::string_view da_font_name, std::span<const std::string> texts) {
  const std::string name = decode_name_escapes(da_font_name);
  if (const std::optional<FontResource>& entry = fonts.entry(name)) {
    bool usable = true;
    for (const std::string& text : texts) {
      if (!can_encode(entry->font, text)) {
        usable = false;
        break;
      }
    }
    if (usable) return {name, entry->resource.clone(), entry->font};
  }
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
  const double size = settings.font_size > 0 ? settings.font_size : default_size;
  const double x = (width - text_width(chosen.font, caption, size)) * 0.5;
  const double y = (height - 0.7 * size) * 0.5;
  out.content = fmt::format("BT {} {} Tf {} 1 0 0 1 {} {} Tm ", detail::name_token(chosen.name),
                            detail::fixed_number(size, 2), settings.colour, detail::fixed_number(x, 3),
                            detail::fixed_number(y, 3));
  out.content += fonts::pdf_literal_string(encode_text(chosen.font, caption));
  out.content += " Tj ET\n";
  out.font_name = std::move(chosen.name);
  out.resource = std::move(chosen.resource);
  return out;
}

}  // namespace vexa::forms::appearance

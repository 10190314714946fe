/*
 * Turns a mode and its options into a colour scheme, describes a scheme as a name and hex texts,
 * and computes the colour a paint is drawn in. Parsing and naming search the same table of named
 * schemes, in opposite directions, and custom colours are checked before a scheme is built from
 * them. The functions that read a scheme test for the off scheme first, since its colour bytes are
 * zeros that would otherwise pass for black.
 */
#include "render/reading.hpp"

#include <fmt/format.h>

#include <array>

namespace vexa::render::reading {
namespace {

struct NamedScheme {
  std::string_view name;
  Rgb text;
  Rgb background;
};

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

constexpr std::array<NamedScheme, 4> kNamedSchemes = {{
    {"black-on-white", kBlack, kWhite},
    {"white-on-black", kWhite, kBlack},
    {"yellow-on-black", {255, 255, 0}, kBlack},
    {"green-on-black", {0, 255, 0}, kBlack},
}};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#" and exactly six hexadecimal digits of either case.
std::optional<Rgb> parse_hex(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::array<std::uint8_t, 3> channels{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = hex_digit(text[1 + 2 * i]);
    const int low = hex_digit(text[2 + 2 * i]);
    // The -1 of a bad digit has to be caught before the two are combined. In "#00ff80" the last
    // pair gives 8 * 16 + 0 = 128.
    if (high < 0 || low < 0) return std::nullopt;
    channels[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return Rgb{channels[0], channels[1], channels[2]};
}

std::expected<Rgb, std::string> parse_colour(std::string_view argument, std::string_view text) {
  if (auto rgb = parse_hex(text)) return *rgb;
  return std::unexpected(
      fmt::format("invalid {} colour {}; expected #rrggbb (six hex digits, e.g. #00ff00)", argument, text));
}

std::string hex(Rgb c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

ReadingColours make(Rgb text, Rgb background, std::optional<bool> only_black, std::optional<bool> line_art) {
  ReadingColours scheme;
  // The flag becomes 0 or 1 and so never equals kOff: a scheme built here is always on, whatever
  // its options.
  scheme.only_black = only_black.value_or(false) ? 1 : 0;
  scheme.line_art = line_art.value_or(true) ? 1 : 0;
  scheme.text = text;
  scheme.background = background;
  return scheme;
}

}  // namespace

std::expected<ReadingColours, std::string> parse(std::string_view mode, std::optional<std::string_view> text,
                                                 std::optional<std::string_view> background,
                                                 std::optional<bool> only_black,
                                                 std::optional<bool> line_art) {
  if (mode == "off") return ReadingColours::off();
  for (const NamedScheme& named : kNamedSchemes) {
    if (mode == named.name) return make(named.text, named.background, only_black, line_art);
  }
  if (mode != "custom") {
    return std::unexpected(
        fmt::format("unknown mode {}; expected one of: off, black-on-white, white-on-black, yellow-on-black, "
                    "green-on-black, custom",
                    mode));
  }
  if (!text && !background)
    return std::unexpected(std::string("custom needs text and background as #rrggbb"));
  if (!text) return std::unexpected(std::string("custom needs text as #rrggbb"));
  if (!background) return std::unexpected(std::string("custom needs background as #rrggbb"));
  // The text colour is checked first, so when both are malformed the message is about the text
  // colour.
  auto text_rgb = parse_colour("text", *text);
  if (!text_rgb) return std::unexpected(std::move(text_rgb.error()));
  auto background_rgb = parse_colour("background", *background);
  if (!background_rgb) return std::unexpected(std::move(background_rgb.error()));
  return make(*text_rgb, *background_rgb, only_black, line_art);
}

std::string_view name(const ReadingColours& scheme) {
  if (scheme.is_off()) return "off";
  // A named mode parsed with other options therefore reads back as "custom", while a custom scheme
  // of #000000 on #ffffff with the default options reads back as "black-on-white".
  if (scheme.only_black == 0 && scheme.line_art == 1) {
    for (const NamedScheme& named : kNamedSchemes) {
      if (scheme.text == named.text && scheme.background == named.background) return named.name;
    }
  }
  return "custom";
}

std::optional<std::string> text_hex(const ReadingColours& scheme) {
  if (scheme.is_off()) return std::nullopt;
  return hex(scheme.text);
}

std::optional<std::string> background_hex(const ReadingColours& scheme) {
  if (scheme.is_off()) return std::nullopt;
  return hex(scheme.background);
}

std::optional<Rgb> map_paint(const ReadingColours& scheme, PaintKind kind, Rgb paint) {
  if (scheme.is_off()) return std::nullopt;
  if (kind == PaintKind::LineArt && scheme.line_art == 0) return std::nullopt;
  if (scheme.only_black != 0) {
    // The three channels are tested one by one, not by brightness: (64, 64, 64) becomes the text
    // colour, while the darker (65, 0, 0) is kept as it is.
    const bool near_black =
        paint.r <= kNearBlackMaxChannel && paint.g <= kNearBlackMaxChannel && paint.b <= kNearBlackMaxChannel;
    if (!near_black) return std::nullopt;
    return scheme.text;
  }
  // Luminance in thousandths of a channel step: 0 (black) to 255000 (white).
  constexpr std::uint32_t kFull = 255 * 1000;
  // The weights add up to 1000, so white gives exactly kFull and mix then returns the background
  // colour unchanged, as black returns the text colour.
  const std::uint32_t luminance = 299u * paint.r + 587u * paint.g + 114u * paint.b;
  const auto mix = [&](std::uint8_t dark, std::uint8_t light) {
    // Adding kFull / 2 rounds to the nearest step, and the largest sum, 65,152,500, fits in 32
    // bits. Under white-on-black a grey of 128 has luminance 128000, so each channel becomes (255
    // * 127000 + 127500) / 255000 = 127.
    return static_cast<std::uint8_t>((dark * (kFull - luminance) + light * luminance + kFull / 2) / kFull);
  };
  return Rgb{mix(scheme.text.r, scheme.background.r), mix(scheme.text.g, scheme.background.g),
             mix(scheme.text.b, scheme.background.b)};
}

Rgb background(const ReadingColours& scheme) { return scheme.is_off() ? kWhite : scheme.background; }

}  // namespace vexa::render::reading

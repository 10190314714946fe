// Reading colour schemes: parsing the tool's arguments, naming a scheme, and
// the colour each paint is drawn in.
#include "render/reading.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vexa::render::reading {

// Unary plus promotes each channel to int, so a failure prints 255 and not a raw character.
// GoogleTest finds this overload through the argument's namespace, which is why it stands outside
// the unnamed one.
void PrintTo(const Rgb& c, std::ostream* os) { *os << "rgb(" << +c.r << "," << +c.g << "," << +c.b << ")"; }

namespace {

using Opt = std::optional<std::string_view>;

// Ends the refusal of a colour that is present but malformed. A missing colour gets the shorter
// "custom needs" message without it.
constexpr std::string_view kHexHelp = "; expected #rrggbb (six hex digits, e.g. #00ff00)";

TEST(ReadingColours, ParseNameAndHex) {
  // An empty optional stands for an argument that was not given. That differs from an empty
  // string: under custom, {} is reported as missing, while "" is refused as an invalid colour.
  struct Case {
    std::string label;
    std::string_view mode;
    Opt text;
    Opt background;
    std::optional<bool> only_black;
    std::optional<bool> line_art;
    // The answer as name/text/background/only_black/line_art, or the refusal.
    std::string expected;
  };
  // The reported name follows from the resulting values, not from the mode asked for. Custom with
  // #00FF00 on #000000 and default flags comes back as green-on-black, while white-on-black with
  // line_art false comes back as custom. Left out, only_black reads as 0 and line_art as 1.
  // Colours are looked at just for custom, so the named modes and off accept even "bad" or
  // "nonsense" there.
  const std::vector<Case> cases = {
      {"off", "off", {}, {}, {}, {}, "off/-/-/0/0"},
      {"off ignores everything", "off", "#0f0", "nonsense", true, false, "off/-/-/0/0"},
      {"black-on-white", "black-on-white", {}, {}, {}, {}, "black-on-white/#000000/#ffffff/0/1"},
      {"white-on-black", "white-on-black", {}, {}, {}, {}, "white-on-black/#ffffff/#000000/0/1"},
      {"yellow-on-black", "yellow-on-black", {}, {}, {}, {}, "yellow-on-black/#ffff00/#000000/0/1"},
      {"green-on-black", "green-on-black", {}, {}, {}, {}, "green-on-black/#00ff00/#000000/0/1"},
      {"a named scheme ignores the colours",
       "green-on-black",
       "#123456",
       "bad",
       {},
       {},
       "green-on-black/#00ff00/#000000/0/1"},
      {"explicit defaults keep the name",
       "white-on-black",
       {},
       {},
       false,
       true,
       "white-on-black/#ffffff/#000000/0/1"},
      {"line_art false reads custom", "white-on-black", {}, {}, {}, false, "custom/#ffffff/#000000/0/0"},
      {"only_black reads custom", "black-on-white", {}, {}, true, {}, "custom/#000000/#ffffff/1/1"},
      {"custom matching a named scheme",
       "custom",
       "#00FF00",
       "#000000",
       {},
       {},
       "green-on-black/#00ff00/#000000/0/1"},
      {"custom colours", "custom", "#A0b1C2", "#fedcba", {}, {}, "custom/#a0b1c2/#fedcba/0/1"},
      {"custom with flags", "custom", "#ffffff", "#000000", true, false, "custom/#ffffff/#000000/1/0"},
      {"custom without colours", "custom", {}, {}, {}, {}, "custom needs text and background as #rrggbb"},
      {"custom without text", "custom", {}, "#000000", {}, {}, "custom needs text as #rrggbb"},
      {"custom without background", "custom", "#000000", {}, {}, {}, "custom needs background as #rrggbb"},
      {"three digits",
       "custom",
       "#0f0",
       "#000000",
       {},
       {},
       "invalid text colour #0f0" + std::string(kHexHelp)},
      {"text is checked first",
       "custom",
       "red",
       "blue",
       {},
       {},
       "invalid text colour red" + std::string(kHexHelp)},
      {"bad background",
       "custom",
       "#000000",
       "#00000g",
       {},
       {},
       "invalid background colour #00000g" + std::string(kHexHelp)},
      {"no hash",
       "custom",
       "#000000",
       "0000000",
       {},
       {},
       "invalid background colour 0000000" + std::string(kHexHelp)},
      {"eight digits",
       "custom",
       "#000000",
       "#00000000",
       {},
       {},
       "invalid background colour #00000000" + std::string(kHexHelp)},
      {"sign inside",
       "custom",
       "#+00000",
       "#000000",
       {},
       {},
       "invalid text colour #+00000" + std::string(kHexHelp)},
      {"empty colour", "custom", "", "#000000", {}, {}, "invalid text colour " + std::string(kHexHelp)},
      {"mode is case-sensitive",
       "Off",
       {},
       {},
       {},
       {},
       "unknown mode Off; expected one of: off, black-on-white, white-on-black, yellow-on-black, "
       "green-on-black, custom"},
      {"empty mode",
       "",
       {},
       {},
       {},
       {},
       "unknown mode ; expected one of: off, black-on-white, white-on-black, yellow-on-black, "
       "green-on-black, custom"},
  };
  for (const Case& c : cases) {
    const auto scheme = parse(c.mode, c.text, c.background, c.only_black, c.line_art);
    std::string got;
    if (scheme) {
      // Flattens the scheme into one string so that a row checks name, colours and flags together.
      // An off scheme has no hex colours, hence the dashes. Comparing the flags with 1 turns the
      // off marker kept in only_black into 0, which is why off ends in 0/0.
      got = std::string(name(*scheme)) + "/" + text_hex(*scheme).value_or("-") + "/" +
            background_hex(*scheme).value_or("-") + "/" + std::to_string(scheme->only_black == 1) + "/" +
            std::to_string(scheme->line_art == 1);
    } else {
      // A refusal is compared by its whole text, so changing the wording of a message or the order
      // of the listed modes means changing the table too.
      got = scheme.error();
    }
    EXPECT_EQ(got, c.expected) << c.label;
  }
}

TEST(ReadingColours, OffAndEquality) {
  // Pins the size of the scheme: a new field that makes it grow fails here.
  EXPECT_EQ(sizeof(ReadingColours), 8u);
  EXPECT_TRUE(ReadingColours{}.is_off());
  EXPECT_EQ(*parse("off", {}, {}, {}, {}), ReadingColours::off());
  // An off scheme equals every other off scheme, whatever its other bytes.
  ReadingColours stale = *parse("white-on-black", {}, {}, {}, {});
  // Writing kOff into only_black is enough to switch a scheme off. The white and black colours
  // stay behind in the object, so equality has to ignore them once both sides are off.
  stale.only_black = ReadingColours::kOff;
  EXPECT_EQ(stale, ReadingColours::off());
  EXPECT_NE(*parse("white-on-black", {}, {}, {}, {}), ReadingColours::off());
  // Same colours, different line_art: the flags count in equality between schemes that are on.
  EXPECT_NE(*parse("white-on-black", {}, {}, {}, {}), *parse("white-on-black", {}, {}, {}, false));
  // Hex digits are read in either case, and a custom scheme with a named scheme's values is equal
  // to it, with no trace of how it was requested.
  EXPECT_EQ(*parse("custom", "#FFFFFF", "#000000", {}, {}), *parse("white-on-black", {}, {}, {}, {}));
}

TEST(ReadingColours, MapPaint) {
  const ReadingColours yellow = *parse("yellow-on-black", {}, {}, {}, {});
  const ReadingColours yellow_text_only = *parse("yellow-on-black", {}, {}, {}, false);
  // With only_black the choice is made per channel, not by luminance: a paint maps when no channel
  // exceeds 64. So (10, 0, 64) maps, (65, 64, 64) is kept, and navy is kept for its blue of 128
  // although its luminance is only about 15.
  const ReadingColours only_black = *parse("yellow-on-black", {}, {}, true, {});
  // All six channel values differ, so swapped channels or swapped colours would show in the
  // result.
  const ReadingColours custom = *parse("custom", "#204060", "#f0e0d0", {}, {});
  constexpr Rgb kBlack{0, 0, 0};
  constexpr Rgb kWhite{255, 255, 255};
  constexpr Rgb kRed{255, 0, 0};
  struct Case {
    std::string label;
    ReadingColours scheme;
    PaintKind kind;
    Rgb paint;
    // Empty means that the paint is not mapped and keeps its own colour.
    std::optional<Rgb> expected;
  };
  // Without only_black the result is a blend by luminance, from the text colour at 0 to the
  // background at 1. Grey 128 on yellow-on-black gives 255 * (1 - 128/255) = 127 in red and green,
  // and pure red gives 255 * (1 - 0.299) = 178.8, rounded to 179. With only_black there is no
  // blend: grey 64 becomes full yellow, not a dimmed one.
  const std::vector<Case> cases = {
      {"off keeps text", ReadingColours::off(), PaintKind::Text, kBlack, std::nullopt},
      {"off keeps line art", ReadingColours::off(), PaintKind::LineArt, kRed, std::nullopt},
      {"black text becomes the text colour", yellow, PaintKind::Text, kBlack, Rgb{255, 255, 0}},
      {"white text becomes the background", yellow, PaintKind::Text, kWhite, kBlack},
      {"mid grey lies between", yellow, PaintKind::Text, Rgb{128, 128, 128}, Rgb{127, 127, 0}},
      // Red has luminance 0.299: mostly the text colour.
      {"red by its luminance", yellow, PaintKind::Text, kRed, Rgb{179, 179, 0}},
      {"line art is mapped by default", yellow, PaintKind::LineArt, kBlack, Rgb{255, 255, 0}},
      {"line art kept without line_art", yellow_text_only, PaintKind::LineArt, kBlack, std::nullopt},
      {"text still mapped without line_art", yellow_text_only, PaintKind::Text, kBlack, Rgb{255, 255, 0}},
      {"only_black maps black", only_black, PaintKind::Text, kBlack, Rgb{255, 255, 0}},
      {"only_black maps near-black", only_black, PaintKind::Text, Rgb{64, 64, 64}, Rgb{255, 255, 0}},
      {"only_black maps dark line art", only_black, PaintKind::LineArt, Rgb{10, 0, 64}, Rgb{255, 255, 0}},
      {"only_black keeps dark grey", only_black, PaintKind::Text, Rgb{65, 64, 64}, std::nullopt},
      {"only_black keeps navy", only_black, PaintKind::Text, Rgb{0, 0, 128}, std::nullopt},
      {"only_black keeps white", only_black, PaintKind::LineArt, kWhite, std::nullopt},
      {"custom black", custom, PaintKind::Text, kBlack, Rgb{0x20, 0x40, 0x60}},
      {"custom white", custom, PaintKind::LineArt, kWhite, Rgb{0xf0, 0xe0, 0xd0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map_paint(c.scheme, c.kind, c.paint), c.expected) << c.label;
  }
  EXPECT_EQ(background(yellow), kBlack);
  EXPECT_EQ(background(custom), (Rgb{0xf0, 0xe0, 0xd0}));
  // An off scheme still answers with a background, plain white.
  EXPECT_EQ(background(ReadingColours::off()), kWhite);
}

// Darker paints never map lighter than lighter paints: the order of grey
// levels, and so the page's structure, survives.
TEST(ReadingColours, MappingKeepsGreyOrder) {
  // The colours pull the channels opposite ways: from black to white paint, red falls from 255 to
  // 0 while blue rises from 0 to 64.
  const ReadingColours custom = *parse("custom", "#ffff00", "#000040", {}, {});
  // Dereferencing is fine for each level because line_art is on and only_black off by default, so
  // no grey is left unmapped.
  Rgb previous = *map_paint(custom, PaintKind::LineArt, Rgb{0, 0, 0});
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would never
  // end.
  for (int level = 1; level <= 255; ++level) {
    const auto v = static_cast<std::uint8_t>(level);
    const Rgb mapped = *map_paint(custom, PaintKind::LineArt, Rgb{v, v, v});
    // Equality has to be allowed: blue has just 65 values for 256 grey levels, so neighbouring
    // levels often share one.
    EXPECT_LE(mapped.r, previous.r) << level;
    EXPECT_GE(mapped.b, previous.b) << level;
    previous = mapped;
  }
  // After the loop this holds the result for white, which must reach the background exactly, with
  // no rounding remainder.
  EXPECT_EQ(previous, (Rgb{0, 0, 0x40}));
}

}  // namespace
}  // namespace vexa::render::reading

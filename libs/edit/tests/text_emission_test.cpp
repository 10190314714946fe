// The unit of operations that draws new text: its number form, text state
// and the graphics state it re-creates.
#include "edit/text_emission.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "testing/object_fixture.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;

// Turns each operation into one string, its operands first and the operator last, each operand
// followed by a space: operand 0.5 with operator Tc gives "0.5 Tc". The byte ranges the operations
// were read from are left out, so parsed and newly built operations compare equal when their
// content does.
std::vector<std::string> written(const std::vector<content::Operation>& ops) {
  std::vector<std::string> out;
  for (const auto& op : ops) {
    std::string text;
    for (const auto& operand : op.operands) text += objects::written(operand) + " ";
    out.push_back(text + op.op);
  }
  return out;
}

// The operations of a content text, with the byte ranges they were read from.
std::vector<content::Operation> parsed(std::string_view text) {
  return content::parse(cos::as_bytes(text)).operations;
}

constexpr content::Matrix kIdentity = {1, 0, 0, 1, 0, 0};
// NaN compares unequal to itself, so a matrix holding it differs even from an identical copy.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(TextEmission, WritesNumbersAsWholeOrFourDecimals) {
  const struct {
    double value;
    bool integer;
    std::string text;
  } cases[] = {
      {3.0, true, "3"},
      {-7, true, "-7"},
      {2.5, false, "2.5"},
      {0.123456, false, "0.1235"},
      {100.123456, false, "100.1235"},
      {-0.03125, false, "-0.0313"} /* half away from zero */,
      {1e15, false, "1000000000000000."},
  };
  // The kind is checked apart from the text because the two can disagree: 1e15 is a whole number,
  // yet it is expected as a non-integer operand, written with a trailing point.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const cos::Object operand = text::number_operand(c.value);
    EXPECT_EQ(operand.kind() == cos::Kind::Integer, c.integer);
    EXPECT_EQ(objects::written(operand), c.text);
  }
}

TEST(TextEmission, WritesTheWholeTextState) {
  // Each field gets a value of its own, so a swapped or missing operator shows up in the
  // comparison.
  StateSnapshot with_font;
  with_font.font = "F1";
  with_font.font_size = 12;
  with_font.char_spacing = 0.5;
  with_font.word_spacing = 1.25;
  // The scale is held as a factor while Tz takes a percentage, so 0.9 has to come out as 90.
  with_font.horizontal_scale = 0.9;
  with_font.leading = 14;
  with_font.rise = -2;
  // A colour is held as the operations that set it. Here there are two, the colour space and then
  // the components, and they must keep that order because cs resets the colour.
  with_font.fill_color = parsed("/Cs1 cs 0.5 scn");
  EXPECT_EQ(written(text::apply_text_state(with_font)),
            (std::vector<std::string>{"/F1 12 Tf", "0.5 Tc", "1.25 Tw", "90 Tz", "14 TL", "-2 Ts", "/Cs1 cs",
                                      "0.5 scn"}));
  // Defaults are written too; no "Tf" without a font.
  EXPECT_EQ(written(text::apply_text_state(StateSnapshot{})),
            (std::vector<std::string>{"0 Tc", "0 Tw", "100 Tz", "0 TL", "0 Ts"}));
}

TEST(TextEmission, BringsTheGraphicsStateToTheSource) {
  // Starts from a default snapshot and applies one change, so each case names just the fields that
  // matter to it.
  const auto with = [](auto change) {
    StateSnapshot s;
    change(s);
    return s;
  };
  const auto none = [](StateSnapshot&) {};
  // With nullopt the entry has no recorded CTM, so it is written as a plain gs with no cm around
  // it.
  const ExtGStateUse plain{"GS1", std::nullopt};
  // The operations in ops must take a reader from the current state to the source state, with ctm
  // being the matrix in force at that point.
  const struct {
    const char* label;
    StateSnapshot source;
    StateSnapshot current;
    content::Matrix ctm;
    std::vector<std::string> ops;
  } cases[] = {
      {"identical states need nothing",
       with([](StateSnapshot& s) {
         s.line_width = 2;
         s.stroke_color = parsed("1 0 0 RG");
         s.render_mode = 1;
         s.ext_g_states = {{"GS1", std::nullopt}};
       }),
       with([](StateSnapshot& s) {
         s.line_width = 2;
         // The same operation read from elsewhere in the content.
         s.stroke_color = parsed("  1 0 0 RG");
         s.render_mode = 1;
         s.ext_g_states = {{"GS1", std::nullopt}};
       }),
       kIdentity,
       {}},
      {"no stroke colour in the source resets it to black",
       with(none),
       with([](StateSnapshot& s) { s.stroke_color = parsed("1 0 0 RG"); }),
       kIdentity,
       {"0 G"}},
      {"the source stroke colour is copied",
       with([](StateSnapshot& s) { s.stroke_color = parsed("/P0 CS /Pat SCN"); }),
       with(none),
       kIdentity,
       {"/P0 CS", "/Pat SCN"}},
      {"an absent width is 1", with([](StateSnapshot& s) { s.line_width = 1; }), with(none), kIdentity, {}},
      {"a different width",
       with([](StateSnapshot& s) { s.line_width = 0.5; }),
       with(none),
       kIdentity,
       {"0.5 w"}},
      {"an ExtGState beyond the shared ones, then the width it may have changed",
       with([&](StateSnapshot& s) {
         // GS1 is common to both lists and is skipped, so GS2 alone is written. The width follows
         // although neither side sets one, because an ExtGState can carry a line width.
         s.ext_g_states = {plain, {"GS2", std::nullopt}};
       }),
       with([&](StateSnapshot& s) { s.ext_g_states = {plain}; }),
       kIdentity,
       {"/GS2 gs", "1 w"}},
      {"entries after the first difference are all written",
       with([&](StateSnapshot& s) {
         // GS1 sits second in both lists but is written again: A is applied after it, and could
         // override what GS1 had set.
         s.ext_g_states = {{"A", std::nullopt}, plain};
       }),
       with([&](StateSnapshot& s) {
         s.ext_g_states = {{"B", std::nullopt}, plain};
       }),
       kIdentity,
       {"/A gs", "/GS1 gs", "1 w"}},
      {"a soft mask is applied under the CTM it was recorded with",
       with([](StateSnapshot& s) {
         // The first cm has to turn the CTM in force into the recorded one. From a shift of 10 20
         // back to the identity that is -10 -20, and the inverse after gs restores the shift for
         // what follows.
         s.ext_g_states = {{"SM", content::Matrix{1, 0, 0, 1, 0, 0}}};
       }),
       with(none),
       content::Matrix{1, 0, 0, 1, 10, 20},
       {"1 0 0 1 -10 -20 cm", "/SM gs", "1 0 0 1 10 20 cm", "1 w"}},
      {"a scaled soft-mask CTM",
       with([](StateSnapshot& s) {
         // Going from the identity to a scale of 2 takes a cm of 2, and its inverse 0.5 undoes it.
         s.ext_g_states = {{"SM", content::Matrix{2, 0, 0, 2, 0, 0}}};
       }),
       with(none),
       kIdentity,
       {"2 0 0 2 0 0 cm", "/SM gs", "0.5 0 0 0.5 0 0 cm", "1 w"}},
      {"a recorded CTM equal to the CTM in force",
       with([](StateSnapshot& s) {
         s.ext_g_states = {{"SM", content::Matrix{2, 0, 0, 2, 0, 0}}};
       }),
       with(none),
       content::Matrix{2, 0, 0, 2, 0, 0},
       {"/SM gs", "1 w"}},
      {"a singular recorded CTM",
       with([](StateSnapshot& s) {
         // A matrix without an inverse could not be undone after gs, so the mask is applied with
         // no cm at all.
         s.ext_g_states = {{"SM", content::Matrix{0, 0, 0, 0, 0, 0}}};
       }),
       with(none),
       kIdentity,
       {"/SM gs", "1 w"}},
      {"a singular CTM in force",
       with([](StateSnapshot& s) {
         // Here the way to the recorded CTM would need the inverse of the CTM in force, which does
         // not exist, so again a bare gs is written.
         s.ext_g_states = {{"SM", content::Matrix{1, 0, 0, 1, 0, 0}}};
       }),
       with(none),
       content::Matrix{0, 0, 0, 0, 0, 0},
       {"/SM gs", "1 w"}},
      {"a recorded CTM makes otherwise equal entries differ",
       with([](StateSnapshot& s) {
         // The names match, but one entry has a matrix and the other has none, so gs is repeated.
         // No cm is needed as the recorded matrix equals the one in force.
         s.ext_g_states = {{"SM", kIdentity}};
       }),
       with([](StateSnapshot& s) {
         s.ext_g_states = {{"SM", std::nullopt}};
       }),
       kIdentity,
       {"/SM gs", "1 w"}},
      {"a NaN in a recorded CTM makes entries differ",
       with([](StateSnapshot& s) {
         // Both sides hold the same values, yet the entry counts as changed and is written again,
         // without a cm built from NaN.
         s.ext_g_states = {{"SM", content::Matrix{kNaN, 0, 0, 1, 0, 0}}};
       }),
       with([](StateSnapshot& s) {
         s.ext_g_states = {{"SM", content::Matrix{kNaN, 0, 0, 1, 0, 0}}};
       }),
       kIdentity,
       {"/SM gs", "1 w"}},
      {"a stroke render mode",
       with([](StateSnapshot& s) { s.render_mode = 1; }),
       with(none),
       kIdentity,
       {"1 Tr"}},
      {"back to fill from invisible",
       with(none),
       with([](StateSnapshot& s) { s.render_mode = 3; }),
       kIdentity,
       {"0 Tr"}},
      {"an invisible source mode is not carried over",
       with([](StateSnapshot& s) { s.render_mode = 3; }),
       with(none),
       kIdentity,
       {}},
      {"a clipping source mode is not carried over",
       with([](StateSnapshot& s) { s.render_mode = 7; }),
       with(none),
       kIdentity,
       {}},
  };
  // The label goes into the failure message, as the comparison alone would not tell which case
  // failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(written(text::sync_graphics_state(c.source, c.current, c.ctm)), c.ops);
  }
}

}  // namespace
}  // namespace vexa::edit

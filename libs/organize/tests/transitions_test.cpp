// Page transitions: the /Trans dictionary written for each style and
// option, the defaults left out, /Dur, and the checks made before any page
// changes.
#include "organize/transitions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "organize/tests/organize_fixture.hpp"

namespace vexa::organize {
namespace {

// Every ordered comparison with NaN is false, so a check written only as "less than zero" would
// let it through.
constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kFloatInf = std::numeric_limits<float>::infinity();

// Gives the entry as text, or "none" when the page has no such entry, so a missing entry and a
// written one can be compared in the same way.
std::string trans_of(const cos::Document& doc, std::uint32_t number) {
  const cos::Dictionary page = fixture::dict(doc, number);
  const cos::Object* trans = page.get("Trans");
  return trans ? fixture::text(*trans) : "none";
}

std::string dur_of(const cos::Document& doc, std::uint32_t number) {
  const cos::Dictionary page = fixture::dict(doc, number);
  const cos::Object* dur = page.get("Dur");
  return dur ? fixture::text(*dur) : "none";
}

// Each case starts from default options and changes only what it names, so an entry missing from
// the expected text is one left at its default or one that does not apply to the style.
TEST(Transitions, WritesOnlyEntriesThatDifferFromTheDefaults) {
  struct Case {
    std::string name;
    std::function<void(TransitionOptions&)> adjust;
    std::string expected;
  };
  // The inner lambda captures the name by copy, because it is called long after the argument is
  // gone.
  const auto style = [](std::string s) { return [s](TransitionOptions& o) { o.style = s; }; };
  const std::vector<Case> cases = {
      {"dissolve", style("Dissolve"), "<</Type /Trans/S /Dissolve>>"},
      {"wipe 0", [](TransitionOptions& o) { o.style = "Wipe"; }, "<</Type /Trans/S /Wipe>>"},
      {"wipe 270",
       [](TransitionOptions& o) {
         o.style = "Wipe";
         o.direction = 270;
       },
       "<</Type /Trans/S /Wipe/Di 270>>"},
      {"dissolve ignores the direction",
       [](TransitionOptions& o) {
         o.style = "Dissolve";
         // Wipe writes Di for a direction other than 0, but Dissolve has none, so 90 leaves no
         // trace.
         o.direction = 90;
       },
       "<</Type /Trans/S /Dissolve>>"},
      {"fly",
       [](TransitionOptions& o) {
         o.style = "Fly";
         // An empty direction is not the same as the default: it is written as the name None.
         o.direction = std::nullopt;
         o.scale = 0.5f;
         o.opaque = true;
       },
       "<</Type /Trans/S /Fly/Di /None/SS 0.5/B true>>"},
      {"split",
       [](TransitionOptions& o) {
         o.style = "Split";
         o.horizontal = false;
         o.inward = false;
       },
       "<</Type /Trans/S /Split/Dm /V/M /O>>"},
      {"blinds outward",
       [](TransitionOptions& o) {
         o.style = "Blinds";
         // The same setting gives M for Split above; Blinds takes no M, so it is dropped.
         o.inward = false;
       },
       "<</Type /Trans/S /Blinds>>"},
      {"duration 2.5",
       [](TransitionOptions& o) {
         o.style = "Fade";
         o.duration = 2.5f;
       },
       "<</Type /Trans/S /Fade/D 2.5>>"},
      {"duration 0.3 in 32 bits",
       [](TransitionOptions& o) {
         o.style = "R";
         // The float nearest 0.3 is written with the digits of its value as a double. The 2.5
         // above is exact in binary and stays short.
         o.duration = 0.3f;
       },
       "<</Type /Trans/S /R/D 0.30000001192092896>>"},
      {"duration minus zero",
       [](TransitionOptions& o) {
         o.style = "Box";
         // Minus zero is not less than zero, so it passes the check, and it must be written as 0
         // without a sign.
         o.duration = -0.0f;
       },
       "<</Type /Trans/S /Box/D 0>>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document doc = fixture::flat_document(2);
    // Page 4 starts with a display time. The options set none, so the call has to remove it, which
    // the last check of the loop confirms.
    doc.replace_object(4, 0, fixture::parse("<< /Type /Page /Parent 2 0 R /Dur 3 >>")).value();
    TransitionOptions options;
    c.adjust(options);
    // Indexes count from zero: 0 and 1 are the page objects 3 and 4.
    ASSERT_TRUE(set_transitions(doc, {0, 1}, options));
    EXPECT_EQ(trans_of(doc, 3), c.expected);
    EXPECT_EQ(trans_of(doc, 4), c.expected);
    EXPECT_EQ(dur_of(doc, 4), "none");
  }
}

TEST(Transitions, SetsAndRemovesTheTwoEntriesIndependently) {
  cos::Document doc = fixture::flat_document(1);
  // The style is given on construction; the display time is set apart from it and goes to the
  // page's Dur, not into Trans.
  TransitionOptions options("Glitter");
  options.display = 5;
  ASSERT_TRUE(set_transitions(doc, {0}, options));
  EXPECT_EQ(trans_of(doc, 3), "<</Type /Trans/S /Glitter>>");
  EXPECT_EQ(dur_of(doc, 3), "5");

  // An empty style removes Trans but must not touch Dur.
  options.style = std::nullopt;
  ASSERT_TRUE(set_transitions(doc, {0}, options));
  EXPECT_EQ(trans_of(doc, 3), "none");
  EXPECT_EQ(dur_of(doc, 3), "5");

  options.display = std::nullopt;
  ASSERT_TRUE(set_transitions(doc, {0}, options));
  // The whole page is compared, so an entry left behind with an empty or null value would show.
  EXPECT_EQ(fixture::text(doc, 3), "<</Type /Page/Parent 2 0 R>>");
}

TEST(Transitions, RefusesBadOptionsAndIndexesBeforeAnyChange) {
  struct Case {
    std::string name;
    std::function<void(TransitionOptions&)> adjust;
    // Zero-based, while the messages count pages from one: index 2 is reported as page 3.
    std::vector<std::uint64_t> indexes;
    std::string message;
  };
  // Shared by the three unknown-style messages, so the order of names here must match the order in
  // the message.
  const std::string styles =
      "Split, Blinds, Box, Wipe, Dissolve, Glitter, R, Fly, Push, Cover, Uncover, Fade";
  const std::vector<Case> cases = {
      {"lower case",
       [](TransitionOptions& o) { o.style = "wipe"; },
       {0},
       "unknown transition style \"wipe\"; one of " + styles},
      {"empty",
       [](TransitionOptions& o) { o.style = ""; },
       {0},
       "unknown transition style \"\"; one of " + styles},
      {"escaped",
       [](TransitionOptions& o) { o.style = "a\"b\\c\nd\x01"; },
       {0},
       "unknown transition style \"a\\\"b\\\\c\\nd\\u{1}\"; one of " + styles},
      {"duration",
       [](TransitionOptions& o) { o.duration = -1; },
       {0},
       "the transition duration must be zero or more seconds"},
      {"duration nan",
       [](TransitionOptions& o) { o.duration = kFloatNaN; },
       {0},
       "the transition duration must be zero or more seconds"},
      {"direction",
       [](TransitionOptions& o) { o.direction = 45; },
       {0},
       "the direction must be one of [0, 90, 180, 270, 315] degrees"},
      {"scale for any style",
       [](TransitionOptions& o) {
         // Fade has no use for the scale, yet a bad scale is refused whatever the style.
         o.style = "Fade";
         o.scale = 0;
       },
       {0},
       "the Fly scale must be more than zero"},
      {"scale infinite",
       [](TransitionOptions& o) { o.scale = kFloatInf; },
       {0},
       "the Fly scale must be more than zero"},
      {"display",
       [](TransitionOptions& o) { o.display = -0.5f; },
       {0},
       "the display time must be zero or more seconds"},
      {"display without a style",
       [](TransitionOptions& o) {
         // The display time is checked even when no transition is to be written.
         o.style = std::nullopt;
         o.display = kFloatInf;
       },
       {0},
       "the display time must be zero or more seconds"},
      {"index", [](TransitionOptions&) {}, {0, 2}, "page 3 does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document doc = fixture::flat_document(2);
    // Push is a valid style, so a refusal can come only from what the case changes.
    TransitionOptions options("Push");
    c.adjust(options);
    auto result = set_transitions(doc, c.indexes, options);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().fmt(), c.message);
    // Matters most for the index case: index 0 is valid and comes first, and its page must still
    // be untouched after index 2 is refused.
    EXPECT_EQ(trans_of(doc, 3), "none");
  }
  // A tiny positive scale (a subnormal float) is more than zero.
  cos::Document doc = fixture::flat_document(1);
  TransitionOptions tiny("Fly");
  tiny.scale = std::numeric_limits<float>::denorm_min();
  EXPECT_TRUE(set_transitions(doc, {0}, tiny));
}

}  // namespace
}  // namespace vexa::organize

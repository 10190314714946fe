/*
 * Runs page_set_box and page_transition_set through the dispatcher helpers against an open
 * document. One test sends a table of bad arguments and then checks that the document has no undo
 * step and is not dirty. The other is a chain in which each call starts from the boxes or
 * transitions left by the call before, so its steps can't be reordered.
 */
#include "automation/pages/page_settings.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "edit_test_support.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

class PageSettingsTest : public test_support::ToolSessionTest {};

TEST_F(PageSettingsTest, RefusedArgumentsChangeNothing) {
  open("ten.pdf", test_support::pages_pdf(10));
  struct Case {
    std::string_view tool;
    json arguments;
    std::string message;
  };
  // With no pages given, a call covers all ten pages, which is why a lone rect is refused here. A
  // box given without margins or rect asks for that box to be removed. A direction of -90 is
  // refused, not turned into 270.
  const std::vector<Case> cases = {
      {"page_set_box", {{"box", 3}}, "box must be a string"},
      {"page_set_box", {{"box", "boxes"}}, "unknown box \"boxes\""},
      {"page_set_box", {{"margins", {1, 2, 3}}}, "margins must be 4 numbers"},
      {"page_set_box", {{"margins", {1, 2, 3, 4}}, {"rect", {1, 2, 3, 4}}}, "pass margins or rect, not both"},
      {"page_set_box",
       {{"rect", {1, 2, 300, 400}}},
       "rect applies to a single page; use margins for several"},
      {"page_set_box", {{"pages", {11}}}, "page 11 is out of range: the document has 10 pages"},
      {"page_set_box", {{"box", "media"}}, "the media box can't be removed"},
      {"page_transition_set", {{"style", 3}}, "style must be a string"},
      {"page_transition_set",
       {{"style", "Wipe"}, {"dimension", "diagonal"}},
       "dimension must be horizontal or vertical, not \"diagonal\""},
      {"page_transition_set",
       {{"style", "Wipe"}, {"motion", "up"}},
       "motion must be inward or outward, not \"up\""},
      {"page_transition_set",
       {{"style", "Wipe"}, {"direction", -90}},
       "direction must be 0, 90, 180, 270, 315 or \"none\""},
      {"page_transition_set",
       {{"style", "Wipe"}, {"direction", "up"}},
       "direction must be 0, 90, 180, 270, 315 or \"none\""},
      {"page_transition_set",
       {{"style", "Wipe"}, {"direction", 45}},
       "direction must be 0, 90, 180, 270, 315 or \"none\""},
  };
  for (const Case& c : cases) {
    json arguments = c.arguments;
    arguments["doc"] = 1;
    EXPECT_EQ(call_error(session, c.tool, arguments), c.message) << c.tool << " " << c.arguments.dump();
  }
  // Checked once after the loop: a case that edited first and failed later would leave a trace in
  // one of these.
  EXPECT_TRUE(document().undo_stack.empty());
  EXPECT_FALSE(document().dirty);
}

TEST_F(PageSettingsTest, BoxesAndTransitionsChangeThePages) {
  open("two.pdf", test_support::pages_pdf(2));
  // No pages means both: 612 − 10 − 10 = 592 and 792 − 10 − 10 = 772.
  const json cropped = call_json(session, "page_set_box", {{"doc", 1}, {"margins", {10, 10, 10, 10}}});
  EXPECT_EQ(cropped["page_sizes"], json({{592, 772}, {592, 772}}));
  EXPECT_EQ(cropped["undo"], "Crop pages");
  // A rect is accepted because pages names a single page. Page 1 must keep its earlier crop.
  const json one =
      call_json(session, "page_set_box", {{"doc", 1}, {"pages", {2}}, {"rect", {0, 0, 100, 200}}});
  EXPECT_EQ(one["page_sizes"], json({{592, 772}, {100, 200}}));
  // Without margins or rect the crop box goes, so both pages show their full size again.
  const json reset = call_json(session, "page_set_box", {{"doc", 1}, {"box", "CropBox"}});
  EXPECT_EQ(reset["page_sizes"], json({{612, 792}, {612, 792}}));

  call_json(session, "page_transition_set",
            {{"doc", 1}, {"style", "Dissolve"}, {"duration", 2}, {"display", 3}});
  const auto& transitions = document().report().transitions;
  ASSERT_EQ(transitions.size(), 2u);
  EXPECT_EQ(transitions[0].style, 4);
  EXPECT_EQ(transitions[0].duration, 2);
  EXPECT_EQ(transitions[1].display, 3);
  // Without a style the transition is removed; its options are still
  // checked, as the schema checks them, but not used.
  EXPECT_EQ(call_error(session, "page_transition_set", {{"doc", 1}, {"pages", {1}}, {"duration", "x"}}),
            "duration must be a number");
  EXPECT_EQ(call_error(session, "page_transition_set", {{"doc", 1}, {"pages", {1}}, {"motion", "up"}}),
            "motion must be inward or outward, not \"up\"");
  // Both refused calls aimed at page 1, so two transitions here mean the options were checked
  // before anything was removed.
  ASSERT_EQ(document().report().transitions.size(), 2u);
  const json removed =
      call_json(session, "page_transition_set", {{"doc", 1}, {"pages", {1}}, {"duration", 4}});
  EXPECT_EQ(removed["undo"], "Set page transitions");
  ASSERT_EQ(document().report().transitions.size(), 1u);
  // The report counts pages from 0, so 1 is page 2, the page not named in the removal.
  EXPECT_EQ(document().report().transitions[0].page, 1u);
}

}  // namespace
}  // namespace vexa::automation

/*
 * Calls the view tools by name and checks three things: the JSON answer, the exact refusal text
 * and the state left in the session. Every test starts from a freshly opened three-page PDF. The
 * hide tools are checked against the cached render session, which a changed value drops and an
 * unchanged one keeps. Reading colours are checked through the normalised scheme in the answer,
 * then once on the document's own render source.
 */
#include "automation/pages/view_tools.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "render/reading.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

class ViewToolsTest : public test_support::ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    // The base SetUp has to run first, because open and session belong to the base fixture.
    id = open("three.pdf", test_support::pages_pdf(3));
  }
  // Renders page 1, which leaves the document's render session cached.
  void render() { ASSERT_TRUE(dispatch::call_tool(session, "page_render", json{{"doc", id}, {"page", 1}})); }
  // Looks the document id up in the session's own map, so a test sees directly whether a tool
  // dropped the entry.
  bool cached() const { return session.render_sessions.contains(id); }

  std::uint64_t id = 0;
};

TEST_F(ViewToolsTest, HidingTextAndImages) {
  render();
  ASSERT_TRUE(cached());
  // Leaving out hidden means hide, so the answer already reports true.
  EXPECT_EQ(call_json(session, "view_hide_text", json{{"doc", id}}), json({{"hidden", true}}));
  EXPECT_TRUE(session.find(id)->render_source.hide_text);
  EXPECT_FALSE(cached());

  // The same value again changes nothing, so the render session stays.
  render();
  EXPECT_EQ(call_json(session, "view_hide_text", json{{"doc", id}, {"hidden", true}}),
            json({{"hidden", true}}));
  EXPECT_TRUE(cached());

  // An explicit null counts like a missing argument and hides the images. This is a new value for
  // images, so the session cached by the second render is dropped.
  EXPECT_EQ(call_json(session, "view_hide_images", json{{"doc", id}, {"hidden", nullptr}}),
            json({{"hidden", true}}));
  EXPECT_TRUE(session.find(id)->render_source.hide_images);
  EXPECT_FALSE(cached());
  EXPECT_EQ(call_json(session, "view_hide_text", json{{"doc", id}, {"hidden", false}}),
            json({{"hidden", false}}));
  EXPECT_FALSE(session.find(id)->render_source.hide_text);
  // A view option is no edit: nothing to undo, nothing unsaved.
  EXPECT_TRUE(session.find(id)->undo_stack.empty());
  EXPECT_FALSE(session.find(id)->dirty);
}

TEST_F(ViewToolsTest, ReadingColours) {
  struct Case {
    json arguments;
    json answer;  // or the error text as a string
  };
  // The answer for off carries all five keys, with null colours and false flags, whatever else was
  // passed.
  const json off = {{"background", nullptr},
                    {"line_art", false},
                    {"mode", "off"},
                    {"only_black", false},
                    {"text", nullptr}};
  // Builds the expected answer. The mode given here is the one the tool reports, which can differ
  // from the one asked for.
  auto scheme = [](std::string mode, std::string text, std::string background, bool only_black,
                   bool line_art) {
    return json{{"background", background},
                {"line_art", line_art},
                {"mode", mode},
                {"only_black", only_black},
                {"text", text}};
  };
  // The reported mode follows from the resulting values. Custom with #00FF00 on #000000 equals a
  // preset, so it comes back as green-on-black with lower-case hex, while white-on-black with
  // line_art false departs from its preset and becomes custom. Colours passed beside a mode other
  // than custom are ignored, even an unreadable one beside off.
  const std::vector<Case> cases = {
      {{{"mode", "off"}, {"text", "not a colour"}}, off},
      {{{"mode", "custom"}, {"text", "#00FF00"}, {"background", "#000000"}},
       scheme("green-on-black", "#00ff00", "#000000", false, true)},
      {{{"mode", "white-on-black"}, {"line_art", false}},
       scheme("custom", "#ffffff", "#000000", false, false)},
      {{{"mode", "black-on-white"}, {"only_black", true}},
       scheme("custom", "#000000", "#ffffff", true, true)},
      {{{"mode", "yellow-on-black"}, {"text", "#123456"}},
       scheme("yellow-on-black", "#ffff00", "#000000", false, true)},
      {{{"mode", "custom"}, {"text", "#0f0"}, {"background", "#000000"}},
       "invalid text colour #0f0; expected #rrggbb (six hex digits, e.g. #00ff00)"},
      {{{"mode", "custom"}, {"background", "#000000"}}, "custom needs text as #rrggbb"},
      {{{"mode", "custom"}, {"text", "#000000"}}, "custom needs background as #rrggbb"},
      {{{"mode", "custom"}}, "custom needs text and background as #rrggbb"},
      {{{"mode", "Off"}},
       "unknown mode Off; expected one of: off, black-on-white, white-on-black, yellow-on-black, "
       "green-on-black, "
       "custom"},
      {{{"mode", 3}}, "mode must be a string"},
      {{{"mode", "custom"}, {"text", 1}}, "text must be a string"},
      {{{"mode", "off"}, {"line_art", "yes"}}, "line_art must be true or false"},
  };
  // The cases run in order on one document. The last accepted one is yellow-on-black, which the
  // check after the loop relies on.
  for (const Case& c : cases) {
    json arguments = c.arguments;
    arguments["doc"] = id;
    if (c.answer.is_string()) {
      EXPECT_EQ(call_error(session, "view_reading_colors", arguments), c.answer) << c.arguments.dump();
    } else {
      EXPECT_EQ(call_json(session, "view_reading_colors", arguments), c.answer) << c.arguments.dump();
    }
  }
  // The refusals left the last scheme set in place.
  const auto& colours = session.find(id)->render_source.reading_colours;
  EXPECT_EQ(render::reading::name(colours), "yellow-on-black");
}

TEST_F(ViewToolsTest, RefusedArguments) {
  const std::vector<std::tuple<std::string_view, json, std::string>> cases = {
      {"view_hide_images", {{"doc", id}, {"hidden", "yes"}}, "hidden must be true or false"},
      {"view_hide_text", {{"doc", -1}}, "doc must be positive"},
      {"view_hide_text", {{"doc", 5}}, "no open document with id 5 (see doc_list)"},
      {"view_reading_colors", {{"doc", id}}, "view_reading_colors: missing argument mode"},
  };
  for (const auto& [tool, arguments, message] : cases) {
    EXPECT_EQ(call_error(session, tool, arguments), message) << arguments.dump();
  }
  // Calling the function directly skips the dispatcher's missing-argument check seen in the last
  // case above, so the tool's own message appears.
  EXPECT_EQ(test_support::outcome_text(view_tools::view_reading_colors(session, json{{"doc", id}})),
            "mode is required (one of: off, black-on-white, white-on-black, yellow-on-black, green-on-black, "
            "custom)");
}

}  // namespace
}  // namespace vexa::automation

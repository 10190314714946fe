/*
 * Exercises the doc_initial_view and layer_set tools through a tool session, plus the percent
 * formatter behind the magnification value. A test opens a generated PDF, sends JSON arguments by
 * tool name and compares the answer or the exact refusal text. It then looks at the document
 * itself, because undo entries, the dirty flag and the layer overrides used for drawing are state
 * that an answer alone does not prove. The calls in a test build on each other, and the first
 * opened document has id 1.
 */
#include "automation/documents/document_settings.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// One page with three layers: two named "Notes" (shown) and "Grid" (hidden
// by the document).
std::string three_layers_pdf() {
  // The bodies are numbered by their place in the list, starting at 1, and refer to each other by
  // that number. The layers are therefore objects 4, 5 and 6, and /OFF [6 0 R] hides Grid.
  // Inserting a body before them shifts the numbers and breaks the references.
  return testing::assemble_pdf(
      {
          "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [4 0 R 5 0 R 6 0 R] "
          "/D << /OFF [6 0 R] >> >> >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
          "<< /Type /OCG /Name (Notes) >>",
          "<< /Type /OCG /Name (Notes) >>",
          "<< /Type /OCG /Name (Grid) >>",
      },
      "/Root 1 0 R ");
}

TEST(InitialViewJson, PercentagesAlwaysShowADecimalPoint) {
  EXPECT_EQ(automation::json::percent_text(150), "Percent(150.0)");
  EXPECT_EQ(automation::json::percent_text(12.5), "Percent(12.5)");
  EXPECT_EQ(automation::json::percent_text(1), "Percent(1.0)");
  EXPECT_EQ(automation::json::percent_text(6400), "Percent(6400.0)");
  // An exponent from 10^16 up and below 10^-4, written bare; a fraction
  // between, never an exponent.
  EXPECT_EQ(automation::json::percent_text(1e16), "Percent(1e16)");
  // The exponent carries no padding zero, whereas printf-style output would give 5e-05.
  EXPECT_EQ(automation::json::percent_text(5e-5), "Percent(5e-5)");
  // All 17 significant digits must survive, so a fixed, shorter precision would fail here.
  EXPECT_EQ(automation::json::percent_text(1.9999999999999998e-05), "Percent(1.9999999999999998e-5)");
  EXPECT_EQ(automation::json::percent_text(1.5e300), "Percent(1.5e300)");
  EXPECT_EQ(automation::json::percent_text(1e15), "Percent(1000000000000000.0)");
  EXPECT_EQ(automation::json::percent_text(0.0001), "Percent(0.0001)");
}

class DocumentSettingsTest : public test_support::ToolSessionTest {};

// All rows go to the same open document, so the two checks after the loop cover the nine refusals
// together.
TEST_F(DocumentSettingsTest, RefusedArgumentsChangeNothing) {
  open("ten.pdf", test_support::pages_pdf(10));
  struct Case {
    std::string_view tool;
    json arguments;
    std::string message;
  };
  // Page 999 is a well-formed integer and is refused only because the document has ten pages. It
  // is not pulled back to the last page, unlike a magnification that is too large.
  const std::vector<Case> cases = {
      {"doc_initial_view", {{"navigation", 1}}, "navigation must be a string"},
      {"doc_initial_view", {{"navigation", "outline"}}, "unknown navigation outline"},
      {"doc_initial_view", {{"layout", "Single"}}, "unknown layout Single"},
      {"doc_initial_view", {{"magnification", "fit"}}, "unknown magnification fit"},
      {"doc_initial_view", {{"magnification", true}}, "magnification is a name or a percentage"},
      {"doc_initial_view", {{"page", 1.5}}, "page must be an integer"},
      {"doc_initial_view", {{"full_screen", "yes"}}, "full_screen must be true or false"},
      {"doc_initial_view", {{"binding", "top"}}, "binding is left or right, not top"},
      {"doc_initial_view", {{"page", 999}}, "page 999 does not exist"},
  };
  for (const Case& c : cases) {
    // The row is const, so the document id is added to a copy; a failure then prints the row as it
    // is written above.
    json arguments = c.arguments;
    arguments["doc"] = 1;
    EXPECT_EQ(call_error(session, c.tool, arguments), c.message) << c.tool << " " << c.arguments.dump();
  }
  EXPECT_TRUE(document().undo_stack.empty());
  EXPECT_FALSE(document().dirty);
}

TEST_F(DocumentSettingsTest, InitialViewChangesOnlyWhenAMemberChanges) {
  open("ten.pdf", test_support::pages_pdf(10));
  const json unchanged = call_json(session, "doc_initial_view", {{"doc", 1}});
  // One member means initial_view alone. A call that changes something also answers with undo, so
  // the size tells the two apart.
  ASSERT_EQ(unchanged.size(), 1u);
  EXPECT_EQ(unchanged["initial_view"]["layout"], "Default");
  EXPECT_EQ(unchanged["initial_view"]["magnification"], "Default");
  EXPECT_EQ(unchanged["initial_view"]["page"], 1);
  EXPECT_EQ(unchanged["initial_view"]["language"], nullptr);

  // The arguments are not echoed as given: 10000 is limited to 6400 percent, the spaces around
  // de-CH are trimmed, and short names such as continuous come back as the stored
  // SinglePageContinuous.
  const json changed = call_json(session, "doc_initial_view",
                                 {{"doc", 1},
                                  {"layout", "continuous"},
                                  {"magnification", 10000},
                                  {"page", 3},
                                  {"navigation", "bookmarks"},
                                  {"language", " de-CH "},
                                  {"binding", "right"}});
  EXPECT_EQ(changed["undo"], "Change initial view");
  const json& view = changed["initial_view"];
  EXPECT_EQ(view["layout"], "SinglePageContinuous");
  EXPECT_EQ(view["magnification"], "Percent(6400.0)");
  EXPECT_EQ(view["page"], 3);
  EXPECT_EQ(view["navigation"], "Bookmarks");
  EXPECT_EQ(view["language"], "de-CH");
  EXPECT_EQ(view["binding"], "right");
  // A call with nothing but the document id only reads, so this shows that the values were stored.
  EXPECT_EQ(call_json(session, "doc_initial_view", {{"doc", 1}})["initial_view"], view);

  // The value it already has is no change; white space removes the language.
  EXPECT_EQ(call_json(session, "doc_initial_view", {{"doc", 1}, {"layout", "continuous"}}).size(), 1u);
  // The six members changed above share one undo entry; the reads and the repeated layout added
  // none.
  EXPECT_EQ(document().undo_stack.size(), 1u);
  // Zero is below both ranges and is raised to the lowest value: 1 percent and page 1.
  const json cleared = call_json(session, "doc_initial_view",
                                 {{"doc", 1}, {"language", "  "}, {"magnification", 0}, {"page", 0}});
  EXPECT_EQ(cleared["initial_view"]["language"], nullptr);
  EXPECT_EQ(cleared["initial_view"]["magnification"], "Percent(1.0)");
  EXPECT_EQ(cleared["initial_view"]["page"], 1);
}

TEST_F(DocumentSettingsTest, LayersAreShownAndHiddenByNameOrPosition) {
  open("layers.pdf", three_layers_pdf());
  struct Case {
    json arguments;
    std::string outcome;  // "ok" or the refusal
  };
  // 2.0 is refused for being a floating-point number, although its value is whole. 0 and 4 are
  // integers but lie outside positions 1 to 3. The string "3" is looked up as a name, never as a
  // position.
  const std::vector<Case> cases = {
      {{{"layer", "Grid"}}, "layer_set: missing argument visible"},
      {{{"layer", "Grid"}, {"visible", "true"}}, "visible must be true or false"},
      {{{"visible", true}}, "layer_set: missing argument layer"},
      {{{"layer", 2.0}, {"visible", true}},
       "layer must be a layer name or its 1-based position in doc_info's layers"},
      {{{"layer", -1}, {"visible", true}},
       "layer must be a layer name or its 1-based position in doc_info's layers"},
      {{{"layer", 0}, {"visible", true}}, "no such layer; the document's layers are: Notes, Notes, Grid"},
      {{{"layer", 4}, {"visible", true}}, "no such layer; the document's layers are: Notes, Notes, Grid"},
      {{{"layer", "3"}, {"visible", true}}, "no such layer; the document's layers are: Notes, Notes, Grid"},
  };
  for (const Case& c : cases) {
    json arguments = c.arguments;
    arguments["doc"] = 1;
    EXPECT_EQ(call_error(session, "layer_set", arguments), c.outcome) << c.arguments.dump();
  }
  auto visibility = [](const json& answer) {
    std::vector<bool> out;
    for (const json& layer : answer["layers"]) out.push_back(layer["visible"].get<bool>());
    return out;
  };
  // A name reaches every layer that bears it, so both Notes layers go dark at once; Grid was
  // hidden already.
  EXPECT_EQ(visibility(call_json(session, "layer_set", {{"doc", 1}, {"layer", "Notes"}, {"visible", false}})),
            (std::vector<bool>{false, false, false}));
  // A position reaches one layer. The Notes layers stay hidden from the call before.
  EXPECT_EQ(visibility(call_json(session, "layer_set", {{"doc", 1}, {"layer", 3}, {"visible", true}})),
            (std::vector<bool>{false, false, true}));
  // All three layers now differ from what the file declares, so each has an entry. Switching
  // layers is a matter of view and leaves no undo step.
  EXPECT_EQ(document().render_source.layers->size(), 3u);
  EXPECT_TRUE(document().undo_stack.empty());

  open("plain.pdf", test_support::pages_pdf(1));
  EXPECT_EQ(call_error(session, "layer_set", {{"doc", 2}, {"layer", 1}, {"visible", true}}),
            "the document has no layers");
}

// The layer list is built again after a save and when doc_info refreshes
// the structure; a hidden layer stays hidden in it, as the pages are drawn.
TEST_F(DocumentSettingsTest, AHiddenLayerStaysHiddenAfterAReadAndASave) {
  open("layers.pdf", three_layers_pdf());
  call_json(session, "layer_set", {{"doc", 1}, {"layer", 1}, {"visible", false}});
  // Asks doc_info afresh at each use, so every comparison sees a newly reported list.
  auto listed = [&] {
    std::vector<bool> out;
    const json info = call_json(session, "doc_info", {{"doc", 1}});
    for (const json& layer : info.at("layers")) out.push_back(layer.at("visible").get<bool>());
    return out;
  };
  // Position 1 hides only the first Notes layer, although the second has the same name.
  EXPECT_EQ(listed(), (std::vector<bool>{false, true, false}));
  // The repeat matters: the first read may itself rebuild the list, and the hiding has to outlast
  // that.
  EXPECT_EQ(listed(), (std::vector<bool>{false, true, false}));
  call_json(session, "doc_save", {{"doc", 1}, {"path", "saved.pdf"}});
  EXPECT_EQ(listed(), (std::vector<bool>{false, true, false}));
  // Shown again, it is drawn as the document declares it.
  call_json(session, "layer_set", {{"doc", 1}, {"layer", 1}, {"visible", true}});
  // Back at its declared state, the layer has no entry at all, rather than one that says shown.
  EXPECT_TRUE(document().render_source.layers->empty());
  EXPECT_EQ(listed(), (std::vector<bool>{true, true, false}));
}

}  // namespace
}  // namespace vexa::automation

// The background tools: doc_background fills backgrounds as one undoable
// step, switching a white backdrop off; doc_backdrops lists the pages whose
// own backdrop would hide a background.
#include "automation/editing/background_tools.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using test_support::call_error;
using test_support::call_json;
using Json = nlohmann::json;

// Page 1 paints a white backdrop, page 2 only text, page 3 a page-sized
// image (a scan).
std::string three_pages() {
  // The template has two slots, the resources dictionary and the object number of the content
  // stream. It is a run-time string, so fmt needs fmt::runtime to accept it.
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources {} /Contents {} 0 R >>";
  // The references rely on objects being numbered by position from 1: pages are 3, 5 and 7, each
  // followed by its content stream 4, 6 or 8, and the image is 9. Inserting an object in the
  // middle means renumbering /Kids, the numbers passed to the template and /Im0.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>",
      fmt::format(fmt::runtime(page), "<< >>", 4),
      testing::stream("1 1 1 rg 0 0 200 200 re f 0 0 1 rg 50 50 40 40 re f"),
      fmt::format(fmt::runtime(page), "<< >>", 6),
      testing::stream("0 0 1 rg 50 50 40 40 re f"),
      fmt::format(fmt::runtime(page), "<< /XObject << /Im0 9 0 R >> >>", 8),
      testing::stream("q 200 0 0 200 0 0 cm /Im0 Do Q"),
      testing::stream("\x80",
                      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8"),
  });
}

// Each test starts with the three-page document freshly opened, so nothing a test does to its
// backdrops reaches the next one.
class BackgroundTools : public test_support::ToolSessionTest {
 protected:
  std::uint64_t id = 0;
  void SetUp() override {
    // The base sets the session's root to the temporary folder. It has to run first, because
    // open() then asks doc_open for the file by its bare name.
    ToolSessionTest::SetUp();
    id = open("three.pdf", three_pages());
  }
  Json backdrops(Json args = Json::object()) {
    // The arguments are taken by value so that the id can be added here; a `doc` given by the
    // caller would be overwritten.
    args["doc"] = id;
    return call_json(session, "doc_backdrops", args);
  }
};

Json row(std::string_view kind, int page) { return Json{{"backdrop", kind}, {"page", page}}; }

TEST_F(BackgroundTools, BackdropsListedInTheOrderAsked) {
  EXPECT_EQ(backdrops(), (Json{{"pages", {row("fill", 1), row("image", 3)}}}));
  // The answer follows the request, not page order, and keeps repeats: 3, 2, 1, 3 gives image 3,
  // fill 1, image 3, with page 2 dropped because it has no backdrop.
  EXPECT_EQ(backdrops({{"pages", {3, 2, 1, 3}}}),
            (Json{{"pages", {row("image", 3), row("fill", 1), row("image", 3)}}}));
  EXPECT_EQ(backdrops({{"pages", {2}}}), (Json{{"pages", Json::array()}}));
  // A null `pages` counts as an absent one, which means the whole document.
  EXPECT_EQ(backdrops({{"pages", nullptr}}), backdrops());
}

TEST_F(BackgroundTools, BackdropRefusals) {
  struct Case {
    Json args;
    std::string message;
  };
  // The ids -1 and 0 fail at different steps: -1 is refused as an argument, while 0 gets as far as
  // the lookup and is reported as not open. Page 4 is the first number past the end of the three
  // pages.
  const std::vector<Case> cases = {
      {{{"doc", -1}}, "doc must be positive"},
      {{{"doc", 0}}, "no open document with id 0 (see doc_list)"},
      {{{"doc", id}, {"pages", "all"}}, "pages must be an array of integers"},
      {{{"doc", id}, {"pages", {0}}}, "page numbers start at 1 (got 0)"},
      {{{"doc", id}, {"pages", {4}}}, "page 4 is out of range: the document has 3 pages"},
  };
  for (const Case& c : cases) EXPECT_EQ(call_error(session, "doc_backdrops", c.args), c.message) << c.args;
}

TEST_F(BackgroundTools, BackgroundSwitchesTheWhiteBackdropOffAndRemovalBack) {
  // Page 2 has no backdrop to switch off, so it shows that a mixed selection raises no warning.
  const Json answer =
      call_json(session, "doc_background", {{"doc", id}, {"color", "#FF0000"}, {"pages", {1, 2}}});
  ASSERT_TRUE(answer.is_object());
  EXPECT_FALSE(answer.contains("warnings")) << answer;
  // The fill no longer hides anything; the scan was not selected.
  EXPECT_EQ(backdrops(), (Json{{"pages", {row("image", 3)}}}));

  // Removing the background also turns the page's own fill back on, so the list equals the one
  // before the background was added.
  call_json(session, "doc_remove_marks", {{"doc", id}, {"kind", "background"}});
  EXPECT_EQ(backdrops(), (Json{{"pages", {row("fill", 1), row("image", 3)}}}));
}

TEST_F(BackgroundTools, KeptBackdropAndStaleRecordWarn) {
  // With replace_backdrop false the page's white fill stays active, and doc_backdrops goes on
  // reporting it.
  call_json(session, "doc_background", {{"doc", id}, {"replace_backdrop", false}});
  EXPECT_EQ(backdrops(), (Json{{"pages", {row("fill", 1), row("image", 3)}}}));
  call_json(session, "doc_remove_marks", {{"doc", id}, {"kind", "background"}});

  // The second half starts from a clean document and uses the default, which switches the white
  // fill off and leaves a record for the removal to check.
  call_json(session, "doc_background", {{"doc", id}});
  // Change the switched-off copy's content before its no-op.
  cos::Document& model = *session.find(id)->object_model;
  const vexa::pages::PageEntry first = vexa::pages::list(model).front();
  const cos::ObjectPtr page = model.get_object(first.id.number, first.id.generation);
  // Once the background is added, /Contents is an array, and its entry 1 refers to the
  // switched-off copy of the page's content. The test depends on that position.
  const cos::Object& entry = page->as_dictionary()->get("Contents")->as_array()->at(1);
  const cos::ObjectId copy = *entry.as_reference();
  cos::Dictionary dict = model.get_object(copy.number, copy.generation)->as_stream()->dict;
  // The new bytes are plain text. If the old Filter stayed in the copied dictionary, a reader
  // would try to decode them.
  dict.remove("Filter");
  const std::string changed = "0.5 g 0.5 g 0 0 200 200 re f";
  model.set_object(
      copy.number, copy.generation,
      cos::Object::stream(cos::Stream::create(dict, cos::Bytes(changed.begin(), changed.end()))));

  const Json answer = call_json(session, "doc_remove_marks", {{"doc", id}, {"kind", "background"}});
  ASSERT_TRUE(answer.contains("warnings")) << answer;
  // The removal still goes ahead; it only reports that it left the backdrop off, because the
  // content no longer matches what was recorded.
  EXPECT_EQ(
      answer["warnings"].back(),
      "page 1 changed after the background was added, so its own white backdrop was not turned back on (it "
      "looks the same on white paper)");
}

TEST_F(BackgroundTools, BackgroundRefusalsChangeNothing) {
  struct Case {
    Json args;
    std::string message;
  };
  // The second case has two bad arguments and expects the message about `replace`, which fixes the
  // order of the checks. For `scale`, 0 is already outside the range, while `opacity` may be 0.
  const std::vector<Case> cases = {
      {{{"doc", -1}}, "doc must be positive"},
      {{{"doc", id}, {"replace", "yes"}, {"color", 5}}, "replace must be true or false"},
      {{{"doc", id}, {"pages", {9}}}, "page 9 is out of range: the document has 3 pages"},
      {{{"doc", id}, {"opacity", "half"}}, "opacity must be a number"},
      {{{"doc", id}, {"scale", true}}, "scale must be a number"},
      {{{"doc", id}, {"scale", 0}}, "scale must be more than 0 and at most 1"},
      {{{"doc", id}, {"scale", 2}}, "scale must be more than 0 and at most 1"},
      {{{"doc", id}, {"opacity", 2}}, "opacity must be from 0 to 1"},
      {{{"doc", id}, {"replace_backdrop", 1}}, "replace_backdrop must be true or false"},
      {{{"doc", id}, {"file", 3}}, "file must be a string"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call_error(session, "doc_background", c.args), c.message) << c.args;
    // Checked inside the loop, so that a call which edits before refusing fails at its own case.
    EXPECT_TRUE(session.find(id)->undo_stack.empty());
  }
}

// backdrop_rows takes two parallel lists, page indexes from 0 and their kinds, and answers page
// numbers from 1: index 4 becomes page 5, index 2 becomes page 3, and index 0 is left out for its
// kind None.
TEST(BackgroundRows, SkipPagesWithoutABackdrop) {
  const std::vector<std::uint64_t> pages{4, 0, 2};
  const std::vector<edit::BackdropKind> kinds{edit::BackdropKind::Image, edit::BackdropKind::None,
                                              edit::BackdropKind::Fill};
  EXPECT_EQ(automation::json::backdrop_rows(pages, kinds), (Json{row("image", 5), row("fill", 3)}));
  // No pages must give an empty array, not null, so that callers can always loop over the answer.
  EXPECT_EQ(automation::json::backdrop_rows({}, {}), Json::array());
}

}  // namespace
}  // namespace vexa::automation

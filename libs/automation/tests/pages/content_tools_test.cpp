// The added-content tools: where text and pictures go in tool coordinates,
// the arguments each tool reads and refuses, turning, flipping and cropping
// pictures, copies fanning out on their page and going to another
// document, and added text read back at its place by pdftotext.
#include "automation/pages/content_tools.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cos/read_recorder.hpp"
#include "edit/added/added_items.hpp"
#include "edit_test_support.hpp"
#include "testing/image_files.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// Fixture for these tests: one open document and one picture file, with helpers that call a tool
// and helpers that read back what the document then holds. Tool answers count pages and items from
// 1 and measure from the top left. The stored items count pages from 0 and measure from the bottom
// left, so expected values differ between the two views.
class ContentTools : public test_support::ToolSessionTest {
 protected:
  // open() and folder belong to the base fixture, so its SetUp runs before they are used. The two
  // pages differ in size, and page 1 is 792 points high, the number the vertical conversions below
  // start from. The picture is 4 x 2 pixels, hence eight samples.
  void SetUp() override {
    ToolSessionTest::SetUp();
    id = open("doc.pdf", test_support::sized_pages({{612, 792}, {300, 400}}));
    testing::images::PngRecipe recipe;
    recipe.width = 4;
    recipe.height = 2;
    recipe.samples.assign(8, 0x40);
    folder.write("pic.png", testing::images::as_string(testing::images::write_png(recipe)));
  }

  // Adds the document to a call's arguments. A doc of 0 stands for the fixture's own document, and
  // the argument is a copy, so a table of cases can be reused.
  json with(json extra, std::uint64_t doc = 0) {
    extra["doc"] = doc == 0 ? id : doc;
    return extra;
  }
  // Reads the items from the object model and not through a tool, so a test can check what was
  // stored apart from what a tool reports. The document must be open, since the result of find()
  // is dereferenced unchecked.
  std::vector<edit::AddedItem> items(std::uint64_t doc = 0) {
    return edit::added_items(*session.find(doc == 0 ? id : doc)->object_model);
  }
  json list(std::uint64_t doc = 0) { return call_json(session, "content_list", with({}, doc)); }

  // Adds "Hello" to page 1. The default argument is a null json, which the first assignment by key
  // turns into an object. A position is filled in only when the caller gave no rect. The ASSERT
  // ends this helper alone, not the test that called it.
  void add_text(json extra = {}) {
    extra["page"] = 1;
    extra["text"] = "Hello";
    if (!extra.contains("rect")) extra["at"] = {72, 72};
    ASSERT_FALSE(call_json(session, "page_add_text", with(extra)).is_null());
  }
  // The rect is 40 x 20 points, the same 2:1 shape as the 4 x 2 picture. The copy test counts on
  // this size when it checks the pasted rect.
  void add_image() {
    ASSERT_FALSE(call_json(session, "page_add_image",
                           with({{"page", 1}, {"path", "pic.png"}, {"rect", {100, 100, 140, 120}}}))
                     .is_null());
  }
  // Returns a reference into items_, so it shows the state at the last reread() and must not be
  // held across another one. It throws when the index is out of range or the item there is text.
  const edit::AddedImage& image(std::size_t i) { return std::get<edit::AddedImage>(items_.at(i).body); }
  void reread() { items_ = items(); }

  std::uint64_t id = 0;
  // A snapshot that goes stale with each change to the document until reread() is called.
  std::vector<edit::AddedItem> items_;
};

TEST_F(ContentTools, TextGoesWhereTheToolCoordinatesSay) {
  // An untouched document gives an empty array under items, not a missing key. The extra
  // parentheses keep the commas of the json value from splitting the macro's arguments.
  EXPECT_EQ(list(), (json{{"count", 0}, {"items", json::array()}}));
  const json added = call_json(session, "page_add_text",
                               with({{"page", 1}, {"at", {72, 72}}, {"text", "Hello"}, {"size", 10}}));
  EXPECT_EQ(added["index"], 1);
  EXPECT_EQ(added["undo"], "Add text");
  // A 20-point box from (72, 72) down; the stored box is as tall as its one line.
  const auto stored = items();
  const auto& text = std::get<edit::AddedText>(stored.at(0).body);
  // The y axis is turned over: 72 from the top of a 792-point page is 720 from the bottom. One
  // line of size 10 takes 12 points, so the box runs from 708 to 720. Its width without a rect is
  // 200, from 72 to 272.
  EXPECT_EQ(text.rect, (std::array<double, 4>{72, 720 - 12, 272, 720}));
  EXPECT_EQ(text.size, 10);

  // With rect, at is not read.
  ASSERT_FALSE(
      call_json(session, "page_add_text",
                with({{"page", 1}, {"rect", {300, 100, 400, 50}}, {"at", "ignored"}, {"text", "Box"}}))
          .is_null());
  const json listed = list();
  EXPECT_EQ(listed["count"], 2);
  // The rect was given with its y values swapped (100, then 50), and the list returns it in order
  // with 50 as the top. The bottom is not the 100 asked for but one line below the top: 50 + 12 *
  // 1.2 = 64.4. The size, font and style entries are the defaults, as the call named none.
  EXPECT_EQ(listed["items"][1], (json{{"page", 1},
                                      {"index", 2},
                                      {"rect", {300, 50, 400, 64.4}},
                                      {"type", "text"},
                                      {"text", "Box"},
                                      {"font", "Helvetica"},
                                      {"size", 12},
                                      {"bold", false},
                                      {"italic", false},
                                      {"char_spacing", 0}}));
}

TEST_F(ContentTools, RefusesBadArguments) {
  // The order matters: the cases below take item 1 of page 1 to be the text and item 2 the
  // picture, while item 3 must not exist.
  add_text();
  add_image();
  struct Case {
    std::string tool;
    json args;
    std::string message;
  };
  const std::string crop_message =
      "crop takes fractions from 0 to under 1 (left, bottom, right, top); left and right together, and "
      "bottom and "
      "top together, trim at most 0.95";
  // Each row differs from a valid call in one respect. A null at counts as absent and gets the
  // same message as leaving it out. For crop, 0.5 and 0.5 are each allowed but together trim 1.0,
  // above 0.95, while a single 1 already breaks the limit of one side.
  const std::vector<Case> cases = {
      {"page_add_text", {{"page", 1}, {"text", "x"}}, "pass at [x, y] (the text's top-left) or rect"},
      {"page_add_text",
       {{"page", 1}, {"text", "x"}, {"at", nullptr}},
       "pass at [x, y] (the text's top-left) or rect"},
      {"page_add_text", {{"page", 1}, {"text", "x"}, {"at", {1, 2, 3}}}, "at must be [x, y]"},
      {"page_add_text", {{"page", 1}, {"text", "x"}, {"at", "top"}}, "at must be [x, y]"},
      {"page_add_text", {{"page", 1}, {"text", " \n"}, {"at", {1, 2}}}, "type some text first"},
      {"page_add_text", {{"page", 1}, {"text", "x"}, {"rect", {1, 2, 3}}}, "rect must be 4 numbers"},
      {"content_update", {{"page", 1}, {"index", 0}}, "page 1 has no added item 0 (see content_list)"},
      {"content_update", {{"page", 1}, {"index", 3}}, "page 1 has no added item 3 (see content_list)"},
      {"content_delete", {{"page", 2}, {"index", 1}}, "page 2 has no added item 1 (see content_list)"},
      {"content_update",
       {{"page", 1}, {"index", 1}, {"rotate", 90}},
       "rotate, flip, crop and image apply to images"},
      {"content_update", {{"page", 1}, {"index", 1}, {"text", 5}}, "text must be a string"},
      {"content_update", {{"page", 1}, {"index", 2}, {"text", "x"}}, "images have no text"},
      {"content_update",
       {{"page", 1}, {"index", 2}, {"size", 9}},
       "font, size, bold, italic, color, align, aligns and char_spacing apply to text"},
      {"content_update", {{"page", 1}, {"index", 2}, {"rotate", 45}}, "rotate must be a multiple of 90"},
      {"content_update", {{"page", 1}, {"index", 2}, {"crop", {0.5, 0, 0.5, 0}}}, crop_message},
      {"content_update", {{"page", 1}, {"index", 2}, {"crop", {1, 0, 0, 0}}}, crop_message},
      {"content_copy", {{"page", 1}, {"index", 1}, {"to_doc", -1}}, "to_doc must be positive"},
      {"content_copy",
       {{"page", 1}, {"index", 1}, {"to_doc", 99}},
       "no open document with id 99 (see doc_list)"},
      {"content_copy",
       {{"page", 1}, {"index", 1}, {"to_page", 3}},
       "to_page 3 is out of range: the document has 2 pages"},
      {"content_copy", {{"page", 1}, {"index", 1}, {"at", {1}}}, "at must be [x, y]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call_error(session, c.tool, with(c.args)), c.message) << c.tool << " " << c.args.dump();
  }
  // Two items and two undo steps are what the setup calls made, so no refused call added an item
  // or left an undo step behind.
  EXPECT_EQ(items().size(), 2u);
  EXPECT_EQ(session.find(id)->undo_stack.size(), 2u);
}

TEST_F(ContentTools, PicturesTurnFlipAndCrop) {
  add_image();
  const json at_image = {{"page", 1}, {"index", 1}};
  // Applies one change to the picture and refreshes items_, so the checks after each call see the
  // new state. The changes build on each other, and each expected value depends on the calls
  // before it.
  const auto update = [&](json extra) {
    extra.update(at_image);
    ASSERT_FALSE(call_json(session, "content_update", with(extra)).is_null()) << extra.dump();
    reread();
  };
  // A negative angle wraps round: one quarter turn back is stored as 3 quarter turns.
  update({{"rotate", -90}});
  EXPECT_EQ(image(0).quarter_turns, 3);
  // The angle is added to the present turn and does not replace it: 3 + 2 = 5 quarter turns, which
  // is 1 after a full turn is taken off.
  update({{"rotate", 180}, {"flip_h", true}});
  EXPECT_EQ(image(0).quarter_turns, 1);
  EXPECT_TRUE(image(0).flip_h);
  // flip_h is a toggle, so a second true takes the flip off again, and a false flip_v changes
  // nothing. The crop trims 0.5 + 0.45 = 0.95 across, exactly the limit, which is still accepted.
  update({{"flip_h", true}, {"flip_v", false}, {"crop", {0.5, 0, 0.45, 0}}});
  EXPECT_FALSE(image(0).flip_h);
  EXPECT_FALSE(image(0).flip_v);
  EXPECT_EQ(image(0).crop, (std::array<double, 4>{0.5, 0, 0.45, 0}));
  // Replacing the picture keeps the other changes of the same call.
  const auto before = image(0).image;
  update({{"image", "pic.png"}, {"rect", {0, 0, 50, 50}}});
  // The same file is read again, yet the stored image differs from the one before, which shows
  // that it was replaced and not kept.
  EXPECT_NE(image(0).image, before);
  // The top 50 points of the page in tool coordinates are 792 - 50 = 742 up to 792 in the stored
  // rect.
  EXPECT_EQ(image(0).rect, (std::array<double, 4>{0, 742, 50, 792}));
  // The turn comes from the earlier calls and survives the new picture.
  EXPECT_EQ(image(0).quarter_turns, 1);
  EXPECT_EQ(session.find(id)->undo_stack.back().label.text, "Replace image");
}

TEST_F(ContentTools, CopiesFanOutAndCrossDocuments) {
  add_text();
  // Without to_page or at, the copy goes to the same page, slightly shifted. Both calls copy item
  // 1, so the second would cover the first copy if the shift were fixed.
  const json first = call_json(session, "content_copy", with({{"page", 1}, {"index", 1}}));
  const json second = call_json(session, "content_copy", with({{"page", 1}, {"index", 1}}));
  EXPECT_EQ(first["index"], 2);
  EXPECT_EQ(second["index"], 3);
  const auto rect = std::get<edit::AddedText>(items()[0].body).rect;
  const auto copied = [&](std::size_t i) { return std::get<edit::AddedText>(items()[i].body).rect; };
  // Each step is 18 points to the right and 18 down, and down is a smaller y in the stored rect.
  // The second copy below is 36 away from the original.
  EXPECT_EQ(copied(1), (std::array<double, 4>{rect[0] + 18, rect[1] - 18, rect[2] + 18, rect[3] - 18}));
  EXPECT_EQ(copied(2), (std::array<double, 4>{rect[0] + 36, rect[1] - 36, rect[2] + 36, rect[3] - 36}));
  // The answer's rect is in tool coordinates, so it is compared with the list and not with the
  // stored rect.
  EXPECT_EQ(first["rect"], list()["items"][1]["rect"]);

  // Three texts are on page 1 by now, which makes the picture item 4, the index the next copy
  // uses.
  add_image();
  const std::uint64_t other = open("other.pdf", test_support::sized_pages({{612, 792}, {612, 792}}));
  // page and index name the item in the source document, to_page the page in the target. The at
  // value becomes the top left of the copy and the 40 x 20 size is kept, so (10, 20) gives 10, 20,
  // 50, 40.
  const json pasted =
      call_json(session, "content_copy",
                with({{"page", 1}, {"index", 4}, {"to_doc", other}, {"to_page", 2}, {"at", {10, 20}}}));
  EXPECT_EQ(pasted["doc"], other);
  EXPECT_EQ(pasted["page"], 2);
  EXPECT_EQ(pasted["index"], 1);
  EXPECT_EQ(pasted["rect"], (json{10, 20, 50, 40}));
  ASSERT_EQ(items(other).size(), 1u);
  // Stored pages count from 0, so this is page 2 of the other document.
  EXPECT_EQ(items(other)[0].page, 1u);
  EXPECT_TRUE(items(other)[0].is_image());
  EXPECT_EQ(session.find(other)->undo_stack.back().label.text, "Paste");
}

TEST_F(ContentTools, DeleteTakesTheItemOff) {
  add_text();
  add_image();
  ASSERT_FALSE(call_json(session, "content_delete", with({{"page", 1}, {"index", 1}})).is_null());
  ASSERT_EQ(items().size(), 1u);
  // Only the text was item 1, so the picture must be the item that remains.
  EXPECT_TRUE(items()[0].is_image());
}

TEST_F(ContentTools, AddingReadsOnlyThePageAddedTo) {
  // Page 2 (6 0 R) draws its own stream 7 0 R and holds an added item; an
  // item added to page 1, and the index its answer gives, must cost page 1
  // alone, so neither stream of page 2 is read.
  ASSERT_FALSE(
      call_json(session, "page_add_text", with({{"page", 2}, {"at", {10, 10}}, {"text", "Other page"}}))
          .is_null());
  add_text();
  reread();
  // The items come in page order and not in the order they were added: the text on page 2 was
  // added first but is second here.
  ASSERT_EQ(items_.size(), 2u);
  ASSERT_EQ(items_[1].page, 1u);
  // The object numbers that no call below may read: the stream page 2 draws and the added item on
  // it.
  const std::vector<std::uint32_t> page_two = {7, items_[1].id.number};
  struct Case {
    std::string tool;
    json args;
    std::uint64_t index;
  };
  // The rows build on each other. Page 1 starts with one item, so the three additions get index 2,
  // 3 and 4, and changing their order or number changes the expected values.
  const std::vector<Case> cases = {
      {"page_add_text", {{"page", 1}, {"at", {72, 144}}, {"text", "Again"}}, 2},
      {"page_add_image", {{"page", 1}, {"path", "pic.png"}, {"rect", {100, 100, 140, 120}}}, 3},
      {"content_copy", {{"page", 1}, {"index", 1}}, 4},
  };
  for (const auto& c : cases) {
    json answer;
    std::vector<std::uint32_t> read;
    {
      // The recorder lives in a block of its own, so it covers this one call and neither the setup
      // nor the checks.
      cos::ReadRecorder recorder;
      answer = call_json(session, c.tool, with(c.args));
      read = recorder.numbers();
    }
    EXPECT_EQ(answer["index"], c.index) << c.tool;
    for (const std::uint32_t number : page_two) {
      // binary_search relies on the recorded numbers being in ascending order.
      EXPECT_FALSE(std::ranges::binary_search(read, number)) << c.tool << " read " << number << " 0 R";
    }
  }
  // One item on page 2, the first text on page 1 and the three from the table. This listing comes
  // after the recorded calls because it covers page 2 as well.
  EXPECT_EQ(list()["count"], 5);
}

// The shell's "command -v" exits with 0 only when it finds the program, and its output is
// discarded.
bool have_pdftotext() { return std::system("command -v pdftotext > /dev/null 2>&1") == 0; }

// Returns what the command writes to standard output, or an empty string when the pipe can't be
// opened. The exit status is dropped, so callers add 2>&1 to see error messages in the text as
// well.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST_F(ContentTools, AddedTextReadsBackAtItsPlace) {
  // The test needs an outside program, so it is skipped and not failed where that is missing.
  if (!have_pdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  ASSERT_FALSE(
      call_json(session, "page_add_text", with({{"page", 1}, {"at", {300, 400}}, {"text", "Placed words"}}))
          .is_null());
  // Takes the document's bytes from the session and writes them to a file, since pdftotext is a
  // separate process and can't see the session.
  auto bytes = session.document_bytes(id);
  ASSERT_TRUE(bytes);
  folder.write("out.pdf", std::string((*bytes)->begin(), (*bytes)->end()));
  const std::string file = (folder.path() / "out.pdf").string();
  // Only the area just below (300, 400) holds the words.
  EXPECT_NE(run("pdftotext -f 1 -l 1 -x 295 -y 398 -W 120 -H 20 '" + file + "' - 2>&1").find("Placed words"),
            std::string::npos);
  // pdftotext measures its area from the top left too, at 72 units to the inch by default, so tool
  // coordinates can be used as they are. This area spans the page's width but ends at 390, above
  // the text at 400.
  EXPECT_EQ(run("pdftotext -f 1 -l 1 -x 0 -y 0 -W 612 -H 390 '" + file + "' - 2>&1").find("Placed"),
            std::string::npos);
}

}  // namespace
}  // namespace vexa::automation

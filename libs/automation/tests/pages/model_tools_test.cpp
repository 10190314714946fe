/*
 * Adds 3D models to a page through the model_add tool and then reads the new annotation from the
 * document's own objects, not just from the tool's answer. The fixture supplies a one-page
 * document, a small model file and a set of valid arguments that a test overrides in part. The
 * cases cover the rectangle's change to user space, the stored name, the poster's placement and
 * the refusals. The size limit is tested one level lower, by passing a file descriptor straight to
 * the reading function.
 */
#include "automation/pages/model_tools.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "annot/pages.hpp"
#include "automation/file_descriptor.hpp"
#include "cos/document.hpp"
#include "edit_test_support.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;
using testing::objects::numbers;
using testing::objects::text_of;
using testing::objects::written;

// The length 8 is needed because the text has a zero byte after U3D; without it the string would
// end there. The refusal test shows that the byte matters, since "U3D body" with a space isn't
// accepted.
const std::string kU3d = std::string("U3D\0body", 8);

// Each test gets a fresh document and a model file in the test folder, plus helpers that look at
// the annotation added last.
class ModelToolsTest : public test_support::ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    // One 400 x 300 page.
    doc = open("doc.pdf", test_support::sized_pages({{400, 300}}));
    folder.write("scene.final.u3d", kU3d);
  }

  // Starts from arguments that are valid as they stand and lets extra replace or add members, so a
  // refusal case names only what it breaks.
  json args(json extra) {
    json out{{"doc", doc}, {"page", 1}, {"rect", {10, 10, 110, 60}}, {"path", "scene.final.u3d"}};
    for (auto& [key, value] : extra.items()) out[key] = value;
    return out;
  }

  // The page's last annotation and the document it lives in.
  cos::Dictionary last_annotation() {
    // The model is looked up through the session at each use, so the helper sees the document as
    // the latest call left it.
    const cos::Document& model = *session.find(doc)->object_model;
    const auto ids = annot::page_ids(model);
    // An empty dictionary is returned when there is no page, no annotation, or a last entry that
    // isn't a reference. The caller's comparison then fails instead of the test crashing.
    if (!ids || ids->empty()) return {};
    const std::vector<cos::Object> annots = annot::page_annots(model, ids->front());
    if (annots.empty() || !annots.back().as_reference()) return {};
    return annot::load_dict(model, *annots.back().as_reference());
  }

  // Follows the annotation's AP entry to its normal appearance N, resolves that to a stream and
  // returns the decoded drawing commands. The bracketed texts stand for a missing or undecodable
  // stream and show up in a failed comparison.
  std::string poster_content() {
    const cos::Dictionary annot = last_annotation();
    const cos::Object* ap = annot.get("AP");
    if (!ap || !ap->as_dictionary() || !ap->as_dictionary()->get("N")) return "<none>";
    const cos::ObjectPtr normal = session.find(doc)->object_model->resolve(*ap->as_dictionary()->get("N"));
    if (!normal || !normal->as_stream()) return "<none>";
    auto decoded = normal->as_stream()->decode_strict();
    return decoded ? std::string(decoded->begin(), decoded->end()) : "<undecodable>";
  }

  std::uint64_t doc = 0;
};

TEST_F(ModelToolsTest, AddsTheModelInUserSpace) {
  // The rectangle's corners are passed in reverse. They are sorted to x 100 to 200 and y 100 to
  // 300, and the flip on the 300-point page gives user y 0 to 200.
  const json answer =
      call_json(session, "model_add", args({{"rect", {200, 300, 100, 100}}, {"activation", "page_open"}}));
  EXPECT_EQ(answer.at("undo"), "Add 3D model");
  const cos::Dictionary annot = last_annotation();
  EXPECT_EQ(annot.get_name("Subtype"), "3D");
  // Tool y runs down from the top of the 300 pt page.
  EXPECT_EQ(numbers(annot, "Rect"), (std::vector<double>{100, 0, 200, 200}));
  // Only the last extension is dropped from scene.final.u3d, so the inner dot stays in the name.
  EXPECT_EQ(text_of(annot, "Contents"), "scene.final");
  EXPECT_EQ(written(annot.get("3DA")), "<</A /PO>>");
}

TEST_F(ModelToolsTest, NamesAndFormats) {
  struct Case {
    std::string file;
    std::string bytes;
    json extra;
    std::string contents;
  };
  // Without a name argument, the file name minus its extension is used. ".u3d" leaves nothing, so
  // no Contents is expected. The PRC data in shape.pdf is accepted because the format is read from
  // the bytes and not from the extension. A given name replaces the file's.
  const std::vector<Case> cases = {
      {".u3d", kU3d, json::object(), "<none>"},
      {"model", kU3d, json::object(), "model"},
      {"shape.pdf", "PRC", json::object(), "shape"},
      {"m.u3d", kU3d, {{"name", "Given"}}, "Given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    folder.write(c.file, c.bytes);
    json call = args({{"path", c.file}});
    for (auto& [key, value] : c.extra.items()) call[key] = value;
    // The models pile up on the same page, so the check below relies on the new one being the last
    // annotation.
    call_json(session, "model_add", call);
    EXPECT_EQ(text_of(last_annotation(), "Contents"), c.contents);
  }
}

TEST_F(ModelToolsTest, PostersComeFromTheChosenPage) {
  // Page 1 is wide, page 2 tall; the 100 x 50 rectangle is [10 240 110 290]
  // in user space.
  folder.write("poster.pdf", test_support::sized_pages({{200, 100}, {100, 200}}));
  struct Case {
    json poster_page;
    std::string content;
  };
  // The poster is scaled to fit and centred. Page 1, 200 x 100, fits at 0.5 and fills the
  // rectangle. Page 2, 100 x 200, is limited by height to 50 / 200 = 0.25, so it is 25 wide and
  // starts at 10 + (100 - 25) / 2 = 47.5. A page of null, 0 or -3 falls back to page 1.
  const std::vector<Case> cases = {
      {nullptr, "q 0.5 0 0 0.5 10 240 cm /Pic Do Q\n"},
      {0, "q 0.5 0 0 0.5 10 240 cm /Pic Do Q\n"},
      {-3, "q 0.5 0 0 0.5 10 240 cm /Pic Do Q\n"},
      {2, "q 0.25 0 0 0.25 47.5 240 cm /Pic Do Q\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.poster_page.dump());
    call_json(session, "model_add", args({{"poster", "poster.pdf"}, {"poster_page", c.poster_page}}));
    EXPECT_EQ(poster_content(), c.content);
  }
}

TEST_F(ModelToolsTest, Refusals) {
  folder.write("plain.pdf", test_support::sized_pages({{100, 100}}));
  folder.write("spaced.u3d", "U3D body");
  struct Case {
    json extra;
    std::string message;
  };
  // The first rectangle is 0.5 points wide and the second 14401, just past either side limit.
  // "Click" fails because the activation names are case-sensitive.
  const std::vector<Case> cases = {
      {{{"page", 2}}, "page 2 is out of range: the document has 1 pages"},
      {{{"rect", {10, 10, 10.5, 50}}},
       "rect must be [x0, y0, x1, y1] with each side at least 1 pt and at most 14400 pt"},
      {{{"rect", {0, 0, 14401, 50}}},
       "rect must be [x0, y0, x1, y1] with each side at least 1 pt and at most 14400 pt"},
      {{{"rect", {0, 0, 1}}}, "rect must be an array of 4 numbers"},
      {{{"activation", "Click"}}, "activation must be one of: click, page_open, page_visible"},
      {{{"activation", 1}}, "activation must be a string"},
      {{{"path", "plain.pdf"}}, "not a 3D model: the file must be U3D (ECMA-363) or PRC (ISO 14739-1)"},
      {{{"path", "spaced.u3d"}}, "not a 3D model: the file must be U3D (ECMA-363) or PRC (ISO 14739-1)"},
      {{{"name", 5}}, "name must be a string"},
      {{{"poster_page", 1.5}}, "poster_page must be an integer"},
  };
  // Taken before the refusals and compared before the accepted call at the end, which would itself
  // change the document.
  const std::uint64_t undo_before = session.find(doc)->undo_stack.size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.dump());
    EXPECT_EQ(call_error(session, "model_add", args(c.extra)), c.message);
  }
  // Only the leading file name is compared here, not the reason that follows it.
  EXPECT_TRUE(call_error(session, "model_add", args({{"path", "missing.u3d"}})).starts_with("missing.u3d"));
  EXPECT_TRUE(call_error(session, "model_add", args({{"poster", "missing.png"}})).starts_with("missing.png"));
  EXPECT_EQ(session.find(doc)->undo_stack.size(), undo_before);
  // Sides of exactly one point are accepted.
  EXPECT_EQ(call_error(session, "model_add", args({{"rect", {10, 10, 11, 11}}})), "ok");
}

TEST_F(ModelToolsTest, ModelFilesAreBoundedBeforeTheyAreRead) {
  struct Case {
    std::uint64_t size;
    std::string start;
    std::string outcome;
  };
  // The limit is 268435456 bytes, 256 MiB. One byte more is refused for its size, and the limit
  // itself is accepted. Three bytes are enough for a PRC file, while an empty file passes the size
  // check and fails on its format.
  const std::vector<Case> cases = {
      {objects::kMaxModelBytes + 1, "PRC",
       "the 3D model is 268435457 bytes; the largest accepted is 268435456"},
      {objects::kMaxModelBytes, "PRC", "ok"},
      {3, "PRC", "ok"},
      {0, "", "not a 3D model: the file must be U3D (ECMA-363) or PRC (ISO 14739-1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Sparse files: the size costs no disk.
    const std::filesystem::path file = folder.write("big.prc", c.start);
    // Growing the file fills it with zero bytes after the start, so the format mark stays at the
    // front whatever the size.
    std::filesystem::resize_file(file, c.size);
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    const auto read = objects::model_3d(fd.get(), "big.prc");
    EXPECT_EQ(read ? std::string("ok") : read.error().fmt(), c.outcome);
    if (read) {
      // The whole file must come back, padding included, not just the bytes written at its start.
      EXPECT_EQ(read->size(), c.size);
    }
  }
}

}  // namespace
}  // namespace vexa::automation

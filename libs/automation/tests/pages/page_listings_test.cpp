// The page's images through the dispatcher: the listing of images and Form
// artwork with their boxes in tool coordinates, and Save Image As.
#include "automation/pages/page_listings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "edit_test_support.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"
#include "testing/image_files.hpp"
#include "testing/image_pages.hpp"

namespace vexa::automation {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::call_error;
using test_support::call_json;
using test_support::read_file;

class PageImagesTest : public test_support::ToolSessionTest {
 protected:
  // Page 1 (612 × 792) draws, in this order: a JPEG at 100..200 × 100..150,
  // a grey image clipped away entirely, a form of 100 × 100 at the origin,
  // and the grey image inside a crop made by the editor. Page 2 draws
  // nothing.
  std::uint64_t open_sample() {
    testing::ImagePdf pdf;
    testing::images::JpegRecipe photo;
    photo.width = 4;
    photo.height = 2;
    photo.samples = testing::images::Samples(4 * 2 * 3, 128);
    jpeg = testing::images::write_jpeg(photo);
    const cos::ObjectId im0 =
        pdf.add_image({4, 2, "DeviceRGB", cos::Bytes(jpeg.begin(), jpeg.end()), "DCTDecode"});
    const cos::ObjectId im1 = pdf.add_image({2, 2, "DeviceGray", testing::solid(2, 2, {200}), ""});
    const cos::ObjectId fm0 = pdf.add_form({{"Im1", im1}});
    pdf.add_page_drawing({{"Im0", im0}, {"Im1", im1}, {"Fm0", fm0}},
                         "q 100 0 0 50 100 100 cm /Im0 Do Q\n"
                         "q 0 0 10 10 re W n 500 0 0 500 300 300 cm /Im1 Do Q\n"
                         "/Fm0 Do\n"
                         "q /VEXAImageCrop MP 100 100 50 50 re W n 100 0 0 50 100 100 cm /Im1 Do Q\n",
                         612, 792);
    pdf.add_page_drawing({}, "", 612, 792);
    const cos::SharedBuffer bytes = pdf.bytes();
    return open("images.pdf", std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  }

  testing::images::Bytes jpeg;
};

TEST_F(PageImagesTest, ListsImagesAndFormsInDrawingOrder) {
  const std::uint64_t id = open_sample();
  const json expected = json::parse(R"({"count": 4, "page": 1, "images": [
    {"image": 1, "kind": "image", "name": "Im0", "pixels": [4, 2], "rect": [100.0, 642.0, 200.0, 692.0],
     "visible_rect": [100.0, 642.0, 200.0, 692.0], "has_editor_crop": false},
    {"image": 2, "kind": "image", "name": "Im1", "pixels": [2, 2], "rect": [300.0, -8.0, 800.0, 492.0],
     "visible_rect": null, "has_editor_crop": false},
    {"image": 3, "kind": "form", "name": "Fm0", "pixels": [0, 0], "rect": [0.0, 692.0, 100.0, 792.0],
     "visible_rect": [0.0, 692.0, 100.0, 792.0], "has_editor_crop": false},
    {"image": 4, "kind": "image", "name": "Im1", "pixels": [2, 2], "rect": [100.0, 642.0, 200.0, 692.0],
     "visible_rect": [100.0, 642.0, 150.0, 692.0], "has_editor_crop": true}]})");
  EXPECT_EQ(call_json(session, "page_images", {{"doc", id}, {"page", 1}}), expected);
  EXPECT_EQ(call_json(session, "page_images", {{"doc", id}, {"page", 2}}),
            json::parse(R"({"count": 0, "images": [], "page": 2})"));
  EXPECT_EQ(call_error(session, "page_images", {{"doc", id}, {"page", 3}}),
            "page 3 is out of range: the document has 2 pages");
}

// A zlib stream that inflates to more than `size` spaces: a literal space,
// then copies of 258 bytes at distance 1, in a block of fixed codes that the
// reader's budget stops long before its end.
std::string endless_spaces(std::size_t size) {
  std::string out = "\x78\x01";
  std::uint32_t bits = 0;
  int count = 0;
  const auto put = [&](std::uint32_t code, int length) {  // a code, its top bit first
    for (int i = length - 1; i >= 0; --i) {
      bits |= ((code >> i) & 1u) << count;
      if (++count == 8) {
        out.push_back(static_cast<char>(bits));
        bits = 0;
        count = 0;
      }
    }
  };
  put(0b010, 3);  // not the last block, of fixed codes (BTYPE 1, its low bit first)
  put(0x30 + ' ', 8);
  for (std::size_t made = 1; made <= size; made += 258) {
    put(0xC5, 8);  // length 258
    put(0, 5);     // distance 1
  }
  if (count > 0) out.push_back(static_cast<char>(bits));
  return out;
}

// A page whose content decodes past the reading budget (256 MiB) is a page
// that can't be read, never an empty one: every listing and the edits that
// count on one say so.
TEST_F(PageImagesTest, ContentPastTheReadingBudgetIsAnErrorNotAnEmptyPage) {
  const std::vector<testing::objects::Obj> objs = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R] /Resources << /Font "
          "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /Im0 6 0 R >> >> >>"},
      {4, testing::stream("q 100 0 0 50 100 100 cm /Im0 Do Q BT /F1 12 Tf 72 700 Td (Hi) Tj ET")},
      {5, testing::stream(endless_spaces(std::size_t{257} << 20), "/Filter /FlateDecode")},
      {6, testing::stream("\x80", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                  "/BitsPerComponent 8")},
  };
  const cos::SharedBuffer bytes = testing::objects::file(objs, "/Root 1 0 R");
  const std::uint64_t id =
      open("large.pdf", std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  const std::string too_large = "the page content is too large to read: ";
  for (const auto& [tool, extra] : std::vector<std::pair<std::string, json>>{
           {"page_images", json::object()},
           {"text_lines", json::object()},
           {"image_edit", {{"image", 1}, {"action", "delete"}}}}) {
    SCOPED_TRACE(tool);
    json args = {{"doc", id}, {"page", 1}};
    args.update(extra);
    const std::string error = call_error(session, tool, args);
    EXPECT_TRUE(error.starts_with(too_large)) << error;
  }
}

TEST_F(PageImagesTest, SavesImagesInTheirOwnFormat) {
  const std::uint64_t id = open_sample();
  // The JPEG's stored bytes, with the extension added to a bare name.
  json answer =
      call_json(session, "image_save", {{"doc", id}, {"page", 1}, {"image", 1}, {"path", "out/photo"}});
  EXPECT_EQ(answer.at("format"), "jpg");
  EXPECT_EQ(answer.at("bytes"), jpeg.size());
  EXPECT_EQ(fs::path(answer.at("path").get<std::string>()).filename(), "photo.jpg");
  EXPECT_EQ(read_file(folder.path() / "out" / "photo.jpg"), std::string(jpeg.begin(), jpeg.end()));

  // Other images as PNG; a given extension is kept.
  answer = call_json(session, "image_save", {{"doc", id}, {"page", 1}, {"image", 4}, {"path", "grey.image"}});
  EXPECT_EQ(answer.at("format"), "png");
  EXPECT_EQ(read_file(folder.path() / "grey.image").substr(1, 3), "PNG");

  struct Refusal {
    json args;
    std::string text;
  };
  fs::create_directory(folder.path() / "taken.png");
  const Refusal refusals[] = {
      {{{"page", 1}, {"image", 3}, {"path", "form.png"}},
       "grouped Form artwork is not a bitmap; Save Image As is only available for raster images"},
      {{{"page", 1}, {"image", 0}, {"path", "x.png"}}, "image 0 is out of range: page 1 has 4 images"},
      {{{"page", 1}, {"image", 5}, {"path", "x.png"}}, "image 5 is out of range: page 1 has 4 images"},
      {{{"page", 2}, {"image", 1}, {"path", "x.png"}}, "image 1 is out of range: page 2 has 0 images"},
      {{{"page", 1}, {"image", 1}, {"path", "taken.png"}}, "taken.png: is a folder, not a file"},
      // A folder named without an extension is refused, not written beside.
      {{{"page", 1}, {"image", 1}, {"path", "out"}}, "out: is a folder, not a file"},
      {{{"page", 1}, {"image", 1}, {"path", "out/"}}, "is a folder, not a file"},
  };
  for (const Refusal& refusal : refusals) {
    json args = refusal.args;
    args["doc"] = id;
    const std::string text = call_error(session, "image_save", args);
    EXPECT_NE(text.find(refusal.text), std::string::npos) << args.dump() << " gave " << text;
  }
  EXPECT_FALSE(fs::exists(folder.path() / "form.png"));
  EXPECT_FALSE(fs::exists(folder.path() / "out.jpg"));
  EXPECT_FALSE(fs::exists(folder.path() / "out" / ".jpg"));
}

}  // namespace
}  // namespace vexa::automation

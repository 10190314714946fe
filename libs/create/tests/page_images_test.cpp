// Tests of taking the images of pages out as files: each image once, on the
// first listed page that draws it, through nested forms to their depth
// limit, below the minimum side left out, damaged images reported.
#include "create/extract/page_images.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pages/page_tree.hpp"
#include "testing/image_pages.hpp"

namespace vexa::create::extract {
namespace {

using testing::ImagePdf;
using testing::ImageRecipe;
using testing::solid;

// Builds an image of one flat colour with three sample bytes per pixel, so a 10 by 10 image
// carries 300 bytes. Tests give their images different sizes in order to tell them apart
// afterwards.
ImageRecipe rgb(std::uint32_t width, std::uint32_t height) {
  return ImageRecipe{width, height, "DeviceRGB", solid(width, height, {200, 10, 10}), ""};
}

// Saves the built file and parses the bytes again, so extraction works on what a saved file holds.
// Ids returned by add_image or add_form belong to the document being built and must not be used to
// look objects up in the reopened one.
cos::Document reopen(ImagePdf& pdf) { return *cos::Document::open(pdf.bytes()); }

// Page numbers count from zero: a count of 2 gives 0 and 1.
std::vector<std::uint64_t> all_pages(std::uint64_t count) {
  std::vector<std::uint64_t> pages;
  for (std::uint64_t i = 0; i < count; ++i) pages.push_back(i);
  return pages;
}

TEST(ExtractPageImages, ImageUsedOnEveryPageIsExportedOnceOnItsFirstListedPage) {
  ImagePdf pdf;
  const cos::ObjectId logo = pdf.add_image(rgb(4, 3));
  const cos::ObjectId photo = pdf.add_image(rgb(5, 5));
  for (int i = 0; i < 10; ++i) {
    // Page 6 draws the logo under two names besides the photo, so one page offers the same object
    // twice.
    if (i == 6) {
      pdf.add_page({{"Logo", logo}, {"Photo", photo}, {"Again", logo}});
    } else {
      pdf.add_page({{"Logo", logo}});
    }
  }
  const cos::Document doc = reopen(pdf);
  // The order of this list decides, not the order in the file. Page 8 comes first and claims the
  // logo, page 6 then adds just the photo, and page 0 has nothing new to give.
  const std::vector<std::uint64_t> pages = {8, 6, 0};
  const ImageExport out = extract_page_images(doc, pages, 0);
  ASSERT_EQ(out.images.size(), 2u);
  EXPECT_TRUE(out.failures.empty());
  EXPECT_EQ(out.images[0].page, 8u);
  EXPECT_EQ(out.images[0].width, 4u);
  EXPECT_EQ(out.images[0].height, 3u);
  EXPECT_EQ(out.images[0].extension, "png");
  EXPECT_EQ(out.images[1].page, 6u);
  EXPECT_EQ(out.images[1].width, 5u);
  EXPECT_FALSE(out.images[0].bytes.empty());
}

TEST(ExtractPageImages, PagesPastTheEndAreSkippedWithoutAFailure) {
  ImagePdf pdf;
  const cos::ObjectId a = pdf.add_image(rgb(2, 2));
  const cos::ObjectId b = pdf.add_image(rgb(3, 3));
  pdf.add_page({{"A", a}});
  pdf.add_page({{"B", b}});
  pdf.add_page({});
  const cos::Document doc = reopen(pdf);
  // Index 5 lies beyond the three pages of the file, and page 1 with the second image isn't
  // listed, which leaves the image of page 0 alone.
  const std::vector<std::uint64_t> pages = {5, 0};
  const ImageExport out = extract_page_images(doc, pages, 0);
  // Saving numbers the objects afresh: images are told by their width.
  ASSERT_EQ(out.images.size(), 1u);
  EXPECT_EQ(out.images[0].width, 2u);
  EXPECT_EQ(out.images[0].page, 0u);
  EXPECT_TRUE(out.failures.empty());
}

TEST(ExtractPageImages, MinimumSideLeavesOutSmallImagesSilently) {
  ImagePdf pdf;
  const cos::ObjectId strip = pdf.add_image(rgb(2000, 50));
  const cos::ObjectId square = pdf.add_image(rgb(100, 100));
  const cos::ObjectId small = pdf.add_image(rgb(99, 400));
  pdf.add_page({{"S", strip}, {"Q", square}, {"M", small}});
  const cos::Document doc = reopen(pdf);
  // Both sides must reach the limit, and a side equal to it passes: 2000 by 50 fails on its
  // height, 99 by 400 on its width, and 100 by 100 is kept.
  const ImageExport out = extract_page_images(doc, all_pages(1), 100);
  ASSERT_EQ(out.images.size(), 1u);
  EXPECT_EQ(out.images[0].width, 100u);
  EXPECT_TRUE(out.failures.empty());
}

TEST(ExtractPageImages, FormsAreSearchedTwelveLevelsDeep) {
  // The image sits inside `depth` nested forms below the page.
  for (const auto& [depth, found] :
       std::vector<std::pair<int, bool>>{{1, true}, {2, true}, {12, true}, {13, false}}) {
    ImagePdf pdf;
    cos::ObjectId inner = pdf.add_image(rgb(3, 3));
    std::string name = "Im";
    // Builds from the inside out: each round wraps the previous object in a new form, so after the
    // loop `inner` is the outermost one. With depth 13 the image lies one form beyond the last
    // level searched and is left out.
    for (int level = 0; level < depth; ++level) {
      inner = pdf.add_form({{name, inner}});
      // From the second round on, the wrapped object is itself a form, not the image.
      name = "Fm";
    }
    pdf.add_page({{name, inner}});
    const cos::Document doc = reopen(pdf);
    const ImageExport out = extract_page_images(doc, all_pages(1), 0);
    EXPECT_EQ(out.images.size(), found ? 1u : 0u) << "depth " << depth;
  }
}

TEST(ExtractPageImages, FormDrawnTwiceIsWalkedOncePerPage) {
  ImagePdf pdf;
  const cos::ObjectId image = pdf.add_image(rgb(3, 3));
  const cos::ObjectId form = pdf.add_form({{"Im", image}});
  pdf.add_page({{"F1", form}, {"F2", form}});
  pdf.add_page({{"F1", form}});
  const cos::Document doc = reopen(pdf);
  std::vector<cos::ObjectId> ids;
  std::set<cos::ObjectId> walked;
  const auto page = pages::list(doc)[0];
  // Calling the collector directly shows what a single page gathers, apart from any dropping of
  // repeats in extract_page_images. F1 and F2 lead to the same form, yet its image is listed once.
  collect_image_ids(doc, *as_dictionary(*doc.resolve(*page.dictionary.get("Resources"))), 0, walked, ids);
  EXPECT_EQ(ids.size(), 1u);
  const ImageExport out = extract_page_images(doc, all_pages(2), 0);
  // The second page reaches the same image through the same form and adds no second export, so
  // page 0 keeps it.
  ASSERT_EQ(out.images.size(), 1u);
  EXPECT_EQ(out.images[0].page, 0u);
}

TEST(ExtractPageImages, DamagedImageIsReportedAndTheRestStillExported) {
  ImagePdf pdf;
  ImageRecipe short_data = rgb(10, 10);
  // Keeps 30 of the 300 bytes that 10 by 10 pixels need, while the recipe still states the full
  // size.
  short_data.samples.resize(30);
  const cos::ObjectId damaged = pdf.add_image(short_data);
  const cos::ObjectId good = pdf.add_image(rgb(2, 2));
  pdf.add_page({{"D", damaged}, {"G", good}});
  const cos::Document doc = reopen(pdf);
  const ImageExport out = extract_page_images(doc, all_pages(1), 0);
  ASSERT_EQ(out.failures.size(), 1u);
  // The failure names the object by its number in the reopened document, so it is looked up there,
  // and the width of 10 proves that it is the damaged image and not the good one.
  const cos::ObjectPtr failed = doc.get_object(out.failures[0].number, out.failures[0].generation);
  EXPECT_EQ(failed->as_stream()->dict.get("Width")->as_integer(), 10);
  EXPECT_EQ(out.failures[0].page, 0u);
  EXPECT_EQ(out.failures[0].message, "the image data is shorter than its size says");
  ASSERT_EQ(out.images.size(), 1u);
  EXPECT_EQ(out.images[0].width, 2u);
}

TEST(ExtractPageImages, SizesThatAreNotPlainIntegersLeaveTheImageOut) {
  ImagePdf pdf;
  const cos::ObjectId image = pdf.add_image(rgb(4, 4));
  const cos::ObjectId width = pdf.document().add_object(cos::Object::integer(4));
  {
    cos::Document& doc = pdf.document();
    // This is a copy of the stream, so the changed dictionary takes effect only once set_object
    // puts it back under the same id.
    cos::Stream stream = *doc.get_object(image.number, image.generation)->as_stream();
    stream.dict.set("Width", cos::Object::reference(width));
    doc.set_object(image.number, image.generation, cos::Object::stream(std::move(stream)));
  }
  pdf.add_page({{"Im", image}});
  const cos::Document doc = reopen(pdf);
  const ImageExport out = extract_page_images(doc, all_pages(1), 0);
  // A width given by reference drops the image without a report, even though the referenced object
  // holds the right value, 4. Damaged sample data, by contrast, produces a failure.
  EXPECT_TRUE(out.images.empty());
  EXPECT_TRUE(out.failures.empty());
}

TEST(ExtractPageImages, StoredJpegComesOutUnchanged) {
  // Any bytes under DCTDecode without transparency are handed out as stored.
  const std::string jpeg = "\xFF\xD8\xFF\xD9 stored bytes";
  ImagePdf pdf;
  const cos::ObjectId image =
      pdf.add_image(ImageRecipe{8, 8, "DeviceRGB", cos::Bytes(jpeg.begin(), jpeg.end()), "DCTDecode"});
  pdf.add_page({{"Im", image}});
  const cos::Document doc = reopen(pdf);
  const ImageExport out = extract_page_images(doc, all_pages(1), 0);
  ASSERT_EQ(out.images.size(), 1u);
  EXPECT_EQ(out.images[0].extension, "jpg");
  // The payload is no decodable picture, so getting it back byte for byte shows that it was passed
  // through, not decoded and written again.
  EXPECT_EQ(std::string(out.images[0].bytes.begin(), out.images[0].bytes.end()), jpeg);
}

}  // namespace
}  // namespace vexa::create::extract

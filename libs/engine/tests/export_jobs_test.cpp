// Tests of the export jobs: the effective resolution and worker count, the
// names of exported image files, the stop flag, page and text exports over a
// detached snapshot, and image XObjects as files (the JPEG 2000 hand-out,
// the largest image of a page, matching a file against an image).
#include "engine/export/export_jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine/export/image_files.hpp"
#include "engine/session.hpp"
#include "pages/page_tree.hpp"
#include "testing/image_pages.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

using export_::effective_dpi;
using export_::export_window;
using export_::export_worker_count;
using testing::ImagePdf;
using testing::ImageRecipe;
using testing::solid;

// Checks the export code from arithmetic on page sizes up to rendered pages and extracted images.
// The size and worker tests use handmade snapshots that carry only page sizes, so they need no
// PDF. The job tests open a document in a session, take a snapshot and pass it to a renderer or to
// the image extraction. The image XObject tests work on an object model directly, filled through
// add_stream or reopened from built bytes. Page indices count from zero, while messages and file
// names count from one.
JobSnapshot sized(std::vector<PageSize> sizes) {
  JobSnapshot snapshot;
  snapshot.page_count = sizes.size();
  snapshot.page_sizes = std::move(sizes);
  return snapshot;
}

std::vector<std::uint64_t> first_pages(std::uint64_t count) {
  std::vector<std::uint64_t> pages;
  for (std::uint64_t i = 0; i < count; ++i) pages.push_back(i);
  return pages;
}

// ---- Resolution and workers ----

TEST(EffectiveDpi, KeepsTheRasterWithinTheRendererLimits) {
  struct Case {
    PageSize size;
    double requested;
    double expected;
  };
  // For the area cap, 1000 points at 600 dpi would be 8333 pixels a side; 576 dpi gives 8000 ×
  // 8000, or 64 million pixels. For the side cap, about 175 dpi brings the 3370 points to 8192
  // pixels, and the area is then still below that limit.
  const Case cases[] = {
      {{612, 792}, 600, 600},                   // Letter fits at 600 dpi
      {{2384, 3370}, 300, 72.0 * 8192 / 3370},  // A0: the side cap
      {{1000, 1000}, 600, 576},                 // the area cap
      {{612, 792}, 10, 18},                     // clamped up
      {{100, 100}, 2000, 1200},                 // clamped down
      {{0.2f, 0.2f}, 300, 300},                 // sides count as at least 1 point
  };
  for (const Case& c : cases) {
    const JobSnapshot snapshot = sized({c.size});
    // The side cap gives a fraction, so the comparison allows a small difference.
    EXPECT_NEAR(effective_dpi(snapshot, 0, c.requested), c.expected, 0.01)
        << c.size.width << "x" << c.size.height << " at " << c.requested;
  }
  // A page without a known size keeps the clamped request.
  EXPECT_EQ(effective_dpi(sized({}), 3, 5000), 1200);
}

TEST(ExportWorkerCount, BoundedByPagesProcessorsAndRasterMemory) {
  const JobSnapshot letters = sized(std::vector<PageSize>(100, PageSize{612, 792}));
  const std::vector<std::uint64_t> all = first_pages(100);
  // A single page needs one worker however many processors there are.
  EXPECT_EQ(export_worker_count(letters, std::vector<std::uint64_t>{0}, 150, 16u), 1u);
  // One processor is left free: 2 give one worker here and 4 give three below. With 1 or 0 the
  // count still doesn't fall under one; 0 is what the standard library may report when the number
  // is unknown.
  EXPECT_EQ(export_worker_count(letters, all, 150, 2u), 1u);
  EXPECT_EQ(export_worker_count(letters, all, 150, 1u), 1u);
  EXPECT_EQ(export_worker_count(letters, all, 150, 0u), 1u);
  // With 100 pages and 16 processors, neither limit explains the 8; it is the fixed upper bound.
  EXPECT_EQ(export_worker_count(letters, all, 150, 16u), 8u);
  EXPECT_EQ(export_worker_count(letters, all, 150, 4u), 3u);
  EXPECT_EQ(export_worker_count(letters, first_pages(2), 150, 16u), 2u);
  // 8192 × 7812 pixels at 8 bytes each: two rasters fit into 1 GiB.
  const JobSnapshot huge = sized(std::vector<PageSize>(10, PageSize{5000, 4768}));
  // Each raster takes about 512 million bytes, so a third would pass 1,073,741,824. The requested
  // 1200 dpi is first lowered by the side cap to about 118, and the estimate uses that lowered
  // value.
  EXPECT_EQ(export_worker_count(huge, first_pages(10), 1200, 16u), 2u);
}

TEST(ExportWindow, RunsAheadAsFarAsTheRasterBudgetLeaves) {
  // Letter at 150 dpi (1275 × 1650 pixels, 16.8 MB estimated): the budget
  // holds 63 of them, so the window is four times the workers; two rasters
  // of 8192 × 7812 pixels take the whole budget and leave the window at the
  // worker count; a page somewhat smaller leaves a window in between.
  const JobSnapshot letters = sized(std::vector<PageSize>(100, PageSize{612, 792}));
  const JobSnapshot huge = sized(std::vector<PageSize>(10, PageSize{5000, 4768}));
  const JobSnapshot large = sized(std::vector<PageSize>(10, PageSize{2000, 2000}));  // 4167 × 4167 at 150 dpi
  struct Case {
    const char* name;
    // Held by reference, so the snapshots have to be named variables that live as long as the
    // table.
    const JobSnapshot& snapshot;
    double dpi;
    std::size_t workers;
    std::size_t window;
  };
  const JobSnapshot unknown = sized({});
  // For the large page, 4167 × 4167 × 8 is about 139 million bytes and seven fit; less the two
  // workers' own that leaves 5, below four times the workers. For the huge page nothing is left
  // over, and the window stays at the two workers. Without sizes there is no estimate to limit it,
  // so 3 workers get 12.
  const Case cases[] = {
      {"letter, 8 workers", letters, 150, 8, 32},
      {"letter, 1 worker", letters, 150, 1, 4},
      {"huge, 2 workers", huge, 1200, 2, 2},
      {"large, 2 workers", large, 150, 2, 5},  // 7 estimates fit: 5 beside the workers' 2
      {"sizes unknown, 3 workers", unknown, 150, 3, 12},
  };
  for (const Case& c : cases) {
    // Ten pages are passed even where 32 is expected, so the window is not cut to the number of
    // pages.
    EXPECT_EQ(export_window(c.snapshot, first_pages(10), c.dpi, c.workers), c.window) << c.name;
  }
}

// ---- Names ----

TEST(ImageFileName, PadsThePageToThePageCountAndTheNumberToFourDigits) {
  create::extract::ExtractedImage image;
  image.extension = "png";
  struct Case {
    std::uint64_t page;
    std::uint64_t number;
    std::uint64_t page_count;
    std::string expected;
  };
  // The page is padded to the digits of the page count: index 4 of 120 becomes 005, and of 9 just
  // 5. Four digits are a minimum for the image number, so 12345 is kept whole. A page count of 0
  // still gives one digit.
  const Case cases[] = {
      {4, 7, 120, "report_Page_005_Image_0007.png"},  {4, 7, 9, "report_Page_5_Image_0007.png"},
      {4, 12345, 9, "report_Page_5_Image_12345.png"}, {0, 1, 0, "report_Page_1_Image_0001.png"},
      {99, 1, 100, "report_Page_100_Image_0001.png"},
  };
  for (const Case& c : cases) {
    image.page = c.page;
    EXPECT_EQ(export_::image_file_name("report", image, c.number, c.page_count), c.expected);
  }
}

TEST(ExportStem, DropsTrailingPdfSuffixesLowerCaseFirst) {
  // Lower-case suffixes go first and are not tried again after the upper-case one. So "a.PDF.pdf"
  // loses both, while "a.pdf.PDF" has no lower-case suffix at its end, loses only ".PDF" and keeps
  // ".pdf". A name that is nothing but the suffix gives an empty stem.
  const std::pair<std::string, std::string> cases[] = {
      {"report.pdf", "report"},
      {"report.pdf.pdf", "report"},
      {"report.PDF", "report"},
      {"a.pdf.PDF", "a.pdf"},
      {"a.PDF.pdf", "a"},
      {"notes.txt", "notes.txt"},
      {".pdf", ""},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(export_::export_stem(name), stem) << name;
}

// ---- The stop flag ----

TEST(CancelFlag, WakesEveryWaitingWorker) {
  CancelFlag flag;
  std::atomic<int> woken = 0;
  // Declared after the flag and the counter, so the threads are joined before either is destroyed,
  // even if the test ends early.
  std::vector<std::jthread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&] {
      std::unique_lock<std::mutex> lock(flag.mutex());
      // The condition is checked before sleeping and after each wake-up, so a worker that arrives
      // after the cancel returns at once and a spurious wake-up goes back to waiting.
      flag.condition().wait(lock, [&] { return flag.cancelled(); });
      ++woken;
    });
  }
  // This gives the workers time to reach the wait. A slower one does no harm, since it finds the
  // flag already set.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(woken.load(), 0);
  flag.cancel();
  // Destroying the threads joins them, so the count read next is final. The lambdas take no stop
  // token, so only the flag can end them; a lost wake-up would show as a hang here.
  workers.clear();
  EXPECT_EQ(woken.load(), 4);
  EXPECT_TRUE(flag.cancelled());
}

// ---- Jobs over a snapshot ----

class ExportJobTest : public ::testing::Test {
 protected:
  std::uint64_t open(const cos::SharedBuffer& bytes) {
    auto id = session.open_document("doc.pdf", std::nullopt, bytes);
    // A fatal assertion can't be used in a function that returns a value, so a failure is recorded
    // and the caller gets id 0.
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }
  Session session;
};

TEST_F(ExportJobTest, PageImagesAndTextsComeFromTheSnapshot) {
  const std::string pdf = testing::text_pages({"first page", "", "third  "}, 200, 100);
  const std::uint64_t id = open(testing::shared(pdf));
  const JobSnapshot snapshot = job_snapshot(*session.find(id));
  ASSERT_EQ(snapshot.page_sizes.size(), 3u);
  EXPECT_EQ(snapshot.page_sizes[0], (PageSize{200, 100}));

  export_::ExportRenderer renderer(snapshot);
  auto png = export_::export_page_job(renderer, 0, export_::ImageFormat::Png, 85, 144);
  ASSERT_TRUE(png.has_value()) << png.error();
  // 200 × 100 points at 144 dpi.
  ASSERT_GT(png->size(), 24u);
  // A PNG holds its width at bytes 16 to 19 and its height at 20 to 23, high byte first, after the
  // signature and the chunk's length and type. 200 points × 144 / 72 gives 400 pixels.
  EXPECT_EQ(((*png)[16] << 24 | (*png)[17] << 16 | (*png)[18] << 8 | (*png)[19]), 400);
  EXPECT_EQ(((*png)[20] << 24 | (*png)[21] << 16 | (*png)[22] << 8 | (*png)[23]), 200);
  EXPECT_EQ(export_::export_page_job(renderer, 3, export_::ImageFormat::Png, 85, 144).error(),
            "page 4 does not exist");

  auto text = export_::export_text(renderer, std::vector<std::uint64_t>{0, 1, 2});
  ASSERT_TRUE(text.has_value()) << text.error();
  // Form feeds stand between pages, not after the last. The empty page still gives its line break,
  // and the trailing spaces of "third  " are dropped.
  EXPECT_EQ(*text, "first page\n\f\n\fthird\n");
  // One missing page fails the whole request, although page index 0 could be read.
  EXPECT_EQ(export_::export_text(renderer, std::vector<std::uint64_t>{0, 5}).error(),
            "page 6 does not exist");
}

TEST_F(ExportJobTest, SnapshotSeesImagesAndTextThatTheViewHides) {
  const std::uint64_t id = open(testing::shared(testing::text_pages({"shown"}, 200, 100)));
  OpenDocument& document = *session.find(id);
  document.render_source.hide_text = true;
  document.render_source.hide_images = true;
  document.render_source.hide_comments = true;
  const JobSnapshot snapshot = job_snapshot(document);
  // Hiding text or images affects the view alone and is reset in the snapshot, whereas hidden
  // comments stay hidden in the export.
  EXPECT_FALSE(snapshot.source.hide_text);
  EXPECT_FALSE(snapshot.source.hide_images);
  EXPECT_TRUE(snapshot.source.hide_comments);
  export_::ExportRenderer renderer(snapshot);
  // The text of a single page carries no closing line break; export_text adds that. The fallback
  // word makes a failure show up as a plain mismatch.
  EXPECT_EQ(export_::page_text(renderer, 0).value_or("failed"), "shown");
}

TEST_F(ExportJobTest, SnapshotImagesAndUnreadableBytes) {
  ImagePdf pdf;
  const cos::ObjectId image = pdf.add_image(ImageRecipe{3, 2, "DeviceGray", solid(3, 2, {128}), ""});
  pdf.add_page({{"Im", image}});
  pdf.add_page({{"Im", image}});
  const std::uint64_t id = open(pdf.bytes());
  const JobSnapshot snapshot = job_snapshot(*session.find(id));
  // Both pages draw the same object, which is returned once. It is credited to page index 1
  // because the request lists that page first, not because of document order.
  auto out = export_::extract_snapshot_images(snapshot, std::vector<std::uint64_t>{1, 0}, 0);
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_EQ(out->images.size(), 1u);
  EXPECT_EQ(out->images[0].page, 1u);
  EXPECT_EQ(out->images[0].width, 3u);
  EXPECT_EQ(out->images[0].height, 2u);

  JobSnapshot broken;
  // Bytes that can't be opened have to come back as an error, not as an empty list of images.
  broken.bytes = testing::shared("not a pdf at all");
  EXPECT_FALSE(export_::extract_snapshot_images(broken, std::vector<std::uint64_t>{0}, 0).has_value());
}

// ---- Image XObjects as files ----

cos::ObjectId add_stream(cos::Document& doc, std::vector<std::pair<std::string, cos::Object>> entries,
                         const std::string& data) {
  cos::Dictionary dict;
  // The entries are taken by value so that their objects can be moved into the dictionary. The
  // data is not encoded here: a Filter entry is just a label, which lets plain text pose as JPEG
  // 2000.
  for (auto& [key, value] : entries) dict.set(key, std::move(value));
  return doc.add_object(
      cos::Object::stream(cos::Stream::create(std::move(dict), cos::Bytes(data.begin(), data.end()))));
}

TEST(ImageXObjectBytes, JpegTwoThousandByNameIsHandedOutStored) {
  cos::Document doc = cos::Document::create();
  const cos::ObjectId named = add_stream(
      doc, {{"Subtype", cos::Object::name("Image")}, {"Filter", cos::Object::name("JPXDecode")}}, "jp2 data");
  auto file = export_::image_xobject_bytes(doc, named.number, named.generation);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->extension, "jp2");
  // The data is no real JPEG 2000, so getting it back unchanged shows that nothing tried to decode
  // it.
  EXPECT_EQ(std::string(file->bytes.begin(), file->bytes.end()), "jp2 data");

  // In an array the name goes through the image export, which decodes it.
  const cos::ObjectId listed = add_stream(doc,
                                          {{"Subtype", cos::Object::name("Image")},
                                           {"Width", cos::Object::integer(2)},
                                           {"Height", cos::Object::integer(2)},
                                           {"Filter", cos::Object::array({cos::Object::name("JPXDecode")})}},
                                          "jp2 data");
  auto decoded = export_::image_xobject_bytes(doc, listed.number, listed.generation);
  // Decoding the fake data may fail or give some other format, and both are accepted; only the
  // stored hand-out is ruled out.
  EXPECT_TRUE(!decoded.has_value() || decoded->extension != "jp2");

  const cos::ObjectId form = add_stream(doc, {{"Subtype", cos::Object::name("Form")}}, "");
  EXPECT_EQ(export_::image_xobject_bytes(doc, form.number, form.generation).error(), "not an image");
}

TEST(WalkImages, FindsThePageLargestImageThroughItsOwnResources) {
  ImagePdf pdf;
  const cos::ObjectId wide [[maybe_unused]] =
      pdf.add_image(ImageRecipe{100, 100, "DeviceGray", solid(100, 100, {0}), ""});
  const cos::ObjectId tall [[maybe_unused]] =
      pdf.add_image(ImageRecipe{50, 200, "DeviceGray", solid(50, 200, {0}), ""});
  // The area of 90,000 beats the 10,000 of the other two, so this image wins wherever the search
  // reaches it. Its width is also unlike theirs, which tells it apart later.
  const cos::ObjectId big = pdf.add_image(ImageRecipe{300, 300, "DeviceGray", solid(300, 300, {0}), ""});
  cos::ObjectId deep = big;
  std::string name = "Im";
  // The first turn wraps the image itself under "Im", and each later turn wraps the previous form
  // under "Fm", leaving the image below 13 forms.
  for (int level = 0; level < 13; ++level) {
    deep = pdf.add_form({{name, deep}});
    name = "Fm";
  }
  // The same image under one form, so the second and third pages differ only in depth.
  const cos::ObjectId shallow = pdf.add_form({{"Im", big}});
  pdf.add_page({{"A", wide}, {"B", tall}});
  pdf.add_page({{"A", wide}, {"Deep", deep}});
  pdf.add_page({{"A", wide}, {"F", shallow}});
  const cos::Document doc = *cos::Document::open(pdf.bytes());
  const std::vector<pages::PageEntry> pages = pages::list(doc);
  ASSERT_EQ(pages.size(), 3u);
  // Saving numbers the objects afresh: the image found is told by its width.
  const auto largest = [&](std::size_t page) -> std::int64_t {
    const auto id = export_::walk_images(doc, pages[page].id.number, pages[page].id.generation);
    // No image here has a width of 0, so this answer can't be mistaken for a found one.
    if (!id) return 0;
    return doc.get_object(id->number, id->generation)
        ->as_stream()
        ->dict.get("Width")
        ->as_integer()
        .value_or(-1);
  };
  EXPECT_EQ(largest(0), 100);  // equal areas: the first met
  EXPECT_EQ(largest(1), 100);  // 13 forms deep is not searched
  EXPECT_EQ(largest(2), 300);
}

TEST(WalkImages, SizesAndInheritedResources) {
  cos::Document doc = cos::Document::create();
  // With no Height there is no area to compare. As the page's only image it must give no result at
  // all, not one of size zero.
  const cos::ObjectId no_height =
      add_stream(doc, {{"Subtype", cos::Object::name("Image")}, {"Width", cos::Object::integer(10)}}, "");
  cos::Dictionary xobjects;
  xobjects.set("Im", cos::Object::reference(no_height));
  cos::Dictionary resources;
  resources.set("XObject", cos::Object::dictionary(xobjects));
  cos::Dictionary page;
  page.set("Type", cos::Object::name("Page"));
  page.set("Resources", cos::Object::dictionary(resources));
  // The page is added as a loose object outside any page tree, which is enough because walk_images
  // is given its object number.
  const cos::ObjectId own = doc.add_dictionary(page);
  EXPECT_EQ(export_::walk_images(doc, own.number, own.generation), std::nullopt);
  // A page without resources of its own gives none.
  cos::Dictionary bare;
  bare.set("Type", cos::Object::name("Page"));
  const cos::ObjectId inherits = doc.add_dictionary(bare);
  EXPECT_EQ(export_::walk_images(doc, inherits.number, inherits.generation), std::nullopt);
}

TEST(ImageXObjectMatches, ComparesTheExportedFileAndTheGeneration) {
  // A minimal baseline JPEG frame header is enough for the size test; the
  // bytes themselves are handed out stored.
  const std::string jpeg =
      std::string("\xFF\xD8\xFF\xC0\x00\x0B\x08\x00\x02\x00\x03\x01\x01\x11\x00\xFF\xD9", 17);
  cos::Document doc = cos::Document::create();
  const cos::ObjectId image = add_stream(doc,
                                         {{"Subtype", cos::Object::name("Image")},
                                          {"Width", cos::Object::integer(3)},
                                          {"Height", cos::Object::integer(2)},
                                          {"ColorSpace", cos::Object::name("DeviceGray")},
                                          {"BitsPerComponent", cos::Object::integer(8)},
                                          {"Filter", cos::Object::name("DCTDecode")}},
                                         jpeg);
  // Built from pointer and size because the data contains zero bytes. The view refers to the
  // string's memory, so the string has to outlive it.
  const cos::BytesView bytes(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size());
  EXPECT_TRUE(image_xobject_matches(doc, image.number, image.generation, bytes));
  // The number and the bytes are right and only the generation differs, since a new object starts
  // at generation 0.
  EXPECT_FALSE(image_xobject_matches(doc, image.number, 1, bytes));
  // A single extra byte at the end is enough to refuse, so equal beginnings and an equal picture
  // size don't count as a match.
  const std::string other = jpeg + "x";
  EXPECT_FALSE(image_xobject_matches(
      doc, image.number, image.generation,
      cos::BytesView(reinterpret_cast<const std::uint8_t*>(other.data()), other.size())));
  const std::string text = "not an image";
  EXPECT_FALSE(
      image_xobject_matches(doc, image.number, image.generation,
                            cos::BytesView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));

  // A PNG matches the image it was exported from.
  const cos::ObjectId gray = add_stream(doc,
                                        {{"Subtype", cos::Object::name("Image")},
                                         {"Width", cos::Object::integer(2)},
                                         {"Height", cos::Object::integer(2)},
                                         {"ColorSpace", cos::Object::name("DeviceGray")},
                                         {"BitsPerComponent", cos::Object::integer(8)}},
                                        std::string("\x00\x40\x80\xFF", 4));
  // Without a filter the stream is four raw samples, one for each of the 2 × 2 pixels, and the
  // export has to wrap them in a file format.
  auto png = export_::image_xobject_bytes(doc, gray.number, gray.generation);
  ASSERT_TRUE(png.has_value()) << png.error();
  EXPECT_EQ(png->extension, "png");
  // The PNG differs from the four stored bytes, so a match means the comparison is made with the
  // exported file, not with the stream.
  EXPECT_TRUE(image_xobject_matches(doc, gray.number, gray.generation, png->bytes));
  // The same file checked against the JPEG image must fail, so being a valid export of some other
  // image is not enough.
  EXPECT_FALSE(image_xobject_matches(doc, image.number, image.generation, png->bytes));
}

}  // namespace
}  // namespace vexa::engine

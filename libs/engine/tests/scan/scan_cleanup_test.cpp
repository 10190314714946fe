/*
 * Checks the cleaning of scanned pages inside a PDF, both as one call and stage by stage.
 * plan_images() picks the pictures that fill their pages and notes the pages and pictures it
 * leaves out, clean_images() works through that plan, and apply_cleaned() puts the results into
 * the document. The plan carries the document's edit counter, so a result made from an outdated
 * state can be refused. The PDFs come from pages_pdf(), whose fixed object numbers the tests rely
 * on: 3 is image /A, 4 is image /B and 5 is the form.
 */
#include "engine/scan/scan_cleanup.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "engine/edit_op.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

#include <algorithm>

namespace vexa::engine::scan {
namespace {

using test::SessionFixture;

constexpr std::uint32_t kLevel50 = 0x320001;  // edge shadows on, level 50

// Grey samples of a scanned page: paper 180 with a dark line every 8 rows.
std::string scan_samples(int width, int height) {
  // 0xB4 is 180 for the paper and 0x28 is 40 for the lines, which run on rows 4, 12, 20 and so on
  // with a margin of four pixels at each side.
  std::string out(static_cast<std::size_t>(width * height), '\xB4');
  for (int y = 4; y < height; y += 8)
    for (int x = 4; x + 4 < width; ++x) out[static_cast<std::size_t>(y * width + x)] = '\x28';
  return out;
}

// `extra` goes at the end of the image dictionary, for entries such as a /Mask.
std::string grey_image(int width, int height, const std::string& extra = "") {
  return testing::stream(scan_samples(width, height),
                         fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceGray "
                                     "/BitsPerComponent 8 {}",
                                     width, height, extra));
}

// Pages of 200 x 200 points; object 3 is image /A (128 x 128), 4 image /B,
// 5 a form drawing /A; each page draws what its content says with
// resources naming all three.
std::string pages_pdf(const std::vector<std::string>& contents, const std::string& image_b = grey_image(32, 32),
                      const std::string& image_a = grey_image(128, 128)) {
  // An object's number is its index here plus one. Index 1, the page tree, stays blank until the
  // pages are known and is filled in after the loop.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "", image_a, image_b,
      testing::stream("q 100 0 0 100 0 0 cm /A Do Q",
                      "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /A 3 0 R >> >>")};
  std::string kids;
  for (const std::string& content : contents) {
    // Each page takes two numbers, its own and the next one for its content: 6 and 7 for the first
    // page, 8 and 9 for the second. The two push_back calls have to stay in this order.
    const std::size_t page = objects.size() + 1;
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject "
                                  "<< /A 3 0 R /B 4 0 R /F 5 0 R >> >> /Contents {} 0 R >>",
                                  page + 1));
    objects.push_back(testing::stream(content));
    kids += fmt::format("{} 0 R ", page);
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, contents.size());
  return testing::make_pdf(objects);
}

// The data of an object's stream.
std::vector<std::uint8_t> data_of(const cos::ObjectPtr& object) {
  // Copies the bytes out, so two results can be compared without holding on to the objects.
  const auto view = object->as_stream()->data.bytes();
  return {view.begin(), view.end()};
}

// An image fills the unit square, so this matrix stretches /A over the whole 200 x 200 page.
const std::string kFullA = "q 200 0 0 200 0 0 cm /A Do Q";

TEST(CleanUpScans, CleansAFullPageScanInPlaceAsOneStep) {
  SessionFixture f(pages_pdf({kFullA + " BT ET"}));
  // Kept across the edit and read again later, so cleaning has to put a new object at number 3 and
  // leave this one as it was.
  const auto before = f.doc().object_model->get_object(3, 0);
  // An empty page list stands for the whole document.
  const auto report = clean_up_scans(f.session, f.id, {}, kLevel50);
  ASSERT_TRUE(report) << report.error().fmt();
  EXPECT_EQ(report->pages_cleaned, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(report->images, 1U);
  EXPECT_TRUE(report->not_scanned.empty());
  EXPECT_TRUE(report->skipped.empty());
  ASSERT_EQ(f.doc().undo_stack.size(), 1U);
  EXPECT_EQ(f.doc().undo_stack.back().label.text, "Enhance scanned file");
  // The cleaned picture keeps its object number, so the page's resources still point at it.
  const auto after = f.doc().object_model->get_object(3, 0);
  ASSERT_TRUE(after->as_stream());
  EXPECT_EQ(after->as_stream()->dict.get("Width")->as_integer(), 128);
  EXPECT_EQ(after->as_stream()->dict.get("ColorSpace")->as_name(), "DeviceGray");
  EXPECT_NE(data_of(after), data_of(before));
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(data_of(f.doc().object_model->get_object(3, 0)), data_of(before));
}

TEST(PlanImages, DecidesWhichPagesAreScansAndWhichPicturesToClean) {
  // Page 1 is covered by 200 x 80 of 200 x 200 points, 40 %, which is too little for a scan. On
  // page 2 the logo has 40 x 25 points, 2.5 %, and must not become a candidate. The form draws /A
  // at 100 x 100 and is scaled by 2 on pages 3 and 5, so it fills them.
  const std::string pdf = pages_pdf({
      kFullA,                                                          // 0: a scan
      "q 200 0 0 80 0 0 cm /B Do Q",                                   // 1: 40 %
      kFullA + " q 40 0 0 25 10 10 cm /B Do Q",                        // 2: the scan again with a 2.5 % logo
      "q 2 0 0 2 0 0 cm /F Do Q",                                      // 3: the scan inside a form
      "BT ET",                                                         // 4: no pictures
      "q 2 0 0 2 0 0 cm /F Do Q",                                      // 5: the same form again
  });
  SessionFixture f(pdf);
  const auto plan = plan_images(f.session, f.id, {}, kLevel50);
  ASSERT_TRUE(plan) << plan.error().fmt();
  // Pages 0 and 2 draw the same object, which makes one candidate with two pages, so the shared
  // picture isn't cleaned twice.
  ASSERT_EQ(plan->candidates.size(), 1U);
  EXPECT_EQ(plan->candidates[0].name, "A");
  EXPECT_EQ(plan->candidates[0].number, 3U);
  EXPECT_EQ(plan->candidates[0].pages, (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(plan->report.not_scanned, (std::vector<std::uint64_t>{1, 4}));
  // Pages 3 and 5 do count as scans, which keeps them out of not_scanned. They share one entry,
  // under the form's name and not the image's.
  ASSERT_EQ(plan->report.skipped.size(), 1U);
  EXPECT_EQ(plan->report.skipped[0],
            (SkippedImage{{3, 5}, "F", "it is drawn inside grouped artwork (a form XObject), which can't be cleaned up yet"}));
  // apply_cleaned() is refused after a later edit, so the plan has to record the counter of the
  // state it was made from.
  EXPECT_EQ(plan->edit_version, f.doc().edit_counter);
}

TEST(PlanImages, PageListsAreSortedCheckedAndRefused) {
  SessionFixture f(pages_pdf({kFullA, kFullA, "BT ET"}));
  const auto plan = plan_images(f.session, f.id, {1, 1, 0}, kLevel50);
  ASSERT_TRUE(plan);
  // The list {1, 1, 0} comes back sorted and with the repeat dropped. Page 2 has no picture but
  // wasn't asked for, so it isn't reported as not scanned.
  EXPECT_EQ(plan->candidates.at(0).pages, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_TRUE(plan->report.not_scanned.empty());
  // One bad index refuses the whole list, although page 0 is fine. Index 3 appears as page 4 in
  // the message, which counts from 1.
  const auto refused = plan_images(f.session, f.id, {0, 3}, kLevel50);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(), "there is no page 4: the document has 3");
  EXPECT_EQ(plan_images(f.session, 99, {}, kLevel50).error().fmt(), "no such document");
}

TEST(CleanImages, SkipsWhatItCannotOrNeedNotClean) {
  struct Case {
    const char* what;
    std::string image_a;
    std::uint32_t options;
    std::string reason;
  };
  // 64 pixels at one bit are 8 bytes a row, for 16 rows. All bits are 1, which is white in
  // DeviceGray, so despeckling finds nothing to remove.
  const std::string one_bit = testing::stream(std::string(8 * 16, '\xFF'),
                                              "/Type /XObject /Subtype /Image /Width 64 /Height 16 "
                                              "/ColorSpace /DeviceGray /BitsPerComponent 1");
  const std::string cmyk = testing::stream(std::string(16 * 16 * 4, '\x10'),
                                           "/Type /XObject /Subtype /Image /Width 16 /Height 16 "
                                           "/ColorSpace /DeviceCMYK /BitsPerComponent 8");
  // 0x100 switches on despeckle alone, while kLevel50 leaves it off. The same 1-bit picture is
  // therefore skipped for two different reasons, first for the setting and then for having no
  // specks.
  const Case cases[] = {
      {"nothing switched on", grey_image(64, 64), 0, "it is already clean: nothing changes at these settings"},
      {"colour-key mask", grey_image(64, 64, "/Mask [0 10]"), kLevel50,
       "it has a colour-key mask, which cleaning would change"},
      {"1-bit without despeckle", one_bit, kLevel50,
       "it is black and white, which only Despeckle changes, and Despeckle is off"},
      {"1-bit without specks", one_bit, 0x100, "it is already clean: nothing changes at these settings"},
      {"CMYK", cmyk, kLevel50,
       "its colour space is not grey or RGB (CMYK, indexed and special colours are not supported yet)"},
  };
  for (const Case& c : cases) {
    // Both pages draw the same picture, so the one skipped entry has to name pages 0 and 1
    // together.
    SessionFixture f(pages_pdf({kFullA, kFullA}, grey_image(32, 32), c.image_a));
    const auto report = clean_up_scans(f.session, f.id, {}, c.options);
    ASSERT_TRUE(report) << c.what << ": " << report.error().fmt();
    EXPECT_TRUE(report->pages_cleaned.empty()) << c.what;
    EXPECT_EQ(report->images, 0U) << c.what;
    ASSERT_EQ(report->skipped.size(), 1U) << c.what;
    EXPECT_EQ(report->skipped[0], (SkippedImage{{0, 1}, "A", c.reason})) << c.what;
    // When every picture is skipped the call still succeeds, but it must not leave an empty undo
    // step.
    EXPECT_TRUE(f.doc().undo_stack.empty()) << c.what;
  }
}

TEST(CleanImages, OneBitScansLoseTheirSpecksAndStayOneBit) {
  // 16 x 16, white (bit 1) with one black pixel at (5, 5).
  std::string bits(2 * 16, '\xFF');
  // Row 5 starts at byte 5 * 2 = 10, and the leftmost pixel is the highest bit. 0x80 >> 5 is 0x04,
  // so the byte becomes 0xFB, with only the pixel at column 5 black.
  bits[5 * 2] = static_cast<char>(0xFF & ~(0x80 >> 5));
  const std::string image = testing::stream(bits,
                                            "/Type /XObject /Subtype /Image /Width 16 /Height 16 "
                                            "/ColorSpace /DeviceGray /BitsPerComponent 1");
  SessionFixture f(pages_pdf({kFullA}, grey_image(32, 32), image));
  const auto report = clean_up_scans(f.session, f.id, {}, 0x100);
  ASSERT_TRUE(report) << report.error().fmt();
  EXPECT_EQ(report->images, 1U);
  const auto after = f.doc().object_model->get_object(3, 0);
  // The result goes back as one bit a pixel and isn't widened to eight.
  EXPECT_EQ(after->as_stream()->dict.get("BitsPerComponent")->as_integer(), 1);
}

TEST(CleanImages, TheHookCanStopTheJobAndSkipsAreOrderedByPage) {
  SessionFixture f(pages_pdf({"q 200 0 0 200 0 0 cm /B Do Q", kFullA}));
  // With no option on, both pictures come out unchanged, so each one ends up in the skipped list
  // that is checked below.
  auto plan = plan_images(f.session, f.id, {}, 0);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->candidates.size(), 2U);
  // Recorded out of page order: an entry without pages, then page 1's, then page 0's.
  record_skipped(plan->report.skipped, {}, "X", "first");
  // The hook returns true to go on and false to stop. This one agrees for index 0 and refuses any
  // later one, so the job ends as cancelled with two candidates. The plan is passed without a move
  // because it is used again below.
  auto stopped = clean_images(*plan, [](std::size_t i, std::size_t, const ScanCandidate&) { return i == 0; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().fmt(), "cancelled");
  // With the candidates reversed, /A of page 1 is skipped before /B of page 0, so the order
  // checked below can't come from the order of work.
  std::reverse(plan->candidates.begin(), plan->candidates.end());
  // An empty hook is allowed and lets the job run to its end.
  auto done = clean_images(std::move(*plan), {});
  ASSERT_TRUE(done);
  ASSERT_EQ(done->report.skipped.size(), 3U);
  // The entry without pages comes first, then page 0's /B and page 1's /A.
  EXPECT_EQ(done->report.skipped[0].name, "X");
  EXPECT_EQ(done->report.skipped[1].name, "B");
  EXPECT_EQ(done->report.skipped[2].name, "A");
}

TEST(ApplyCleaned, RefusesAResultWhenTheDocumentChangedMeanwhile) {
  SessionFixture f(pages_pdf({kFullA}));
  auto plan = plan_images(f.session, f.id, {}, kLevel50);
  ASSERT_TRUE(plan);
  auto job = clean_images(std::move(*plan), {});
  ASSERT_TRUE(job);
  ASSERT_EQ(job->cleaned.size(), 1U);
  // Turning the page doesn't touch the image at all, yet any edit since the plan is enough to
  // refuse the result.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RotatePages{{0}, 90}));
  const auto before = f.doc().object_model->get_object(3, 0);
  const auto applied = apply_cleaned(f.session, f.id, std::move(*job));
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().fmt(),
            "the document changed while its scans were being cleaned up; nothing was changed, try again");
  // The one step left is the rotation; the refused result adds none and leaves object 3 as it was.
  EXPECT_EQ(f.doc().undo_stack.size(), 1U);
  EXPECT_EQ(data_of(f.doc().object_model->get_object(3, 0)), data_of(before));
}

TEST(ReplaceScannedImages, RefusesAnObjectThatIsNoLongerAnImage) {
  SessionFixture f(pages_pdf({kFullA}));
  // Works on a copy of the document model, so no session edit or undo step is involved.
  cos::Document model = *f.doc().object_model;
  const cos::Stream replacement = *model.get_object(3, 0)->as_stream();
  // An empty list of replacements is a success, not an error.
  EXPECT_TRUE(replace_scanned_images(model, {}));
  // Object 3 is still an image, but object 5 is the form. It is a stream as well, so being a
  // stream isn't enough to be replaced, and one such entry fails the whole call.
  const auto refused = replace_scanned_images(model, {{3, 0, replacement}, {5, 0, replacement}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(), "object 5 is no longer an image; the scan was not changed");
}

}  // namespace
}  // namespace vexa::engine::scan

/*
 * Checks how image references are accounted for after a page walk: page_resources collects the
 * placements, then unaccounted_candidates returns the candidate images and marks as uncertain
 * those also reached in a way the walk did not follow. The tests build small documents with
 * pages_doc, add or replace objects by number, and mostly let image_uncertain run the two calls in
 * that order. The last test makes the calls itself, so that one walk serves several option sets.
 */
#include "optimize/references.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "optimize/tests/page_docs.hpp"

namespace vexa::optimize {
namespace {

using testdocs::Doc;

constexpr std::string_view kRgbImage =
    "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>";

// A catalog (1), a page tree (2) over the pages, each page drawing /Im1
// from the resources text given for it; pages are numbered from 3, their
// contents from 20, and the RGB image is 5 0 R.
Doc pages_doc(const std::vector<std::string>& resources, std::string_view catalog_extra = "") {
  Doc d;
  std::string kids;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    // Pages after the first start at 31 to stay clear of the image and of the low numbers the
    // tests add. Two pages give pages 3 and 31 with contents 20 and 21. The scheme holds for up to
    // eleven pages; a twelfth would need content 31, already a page.
    const std::uint32_t page = i == 0 ? 3 : static_cast<std::uint32_t>(30 + i);
    kids += std::to_string(page) + " 0 R ";
    d.obj(page, "<< /Type /Page /Parent 2 0 R /Resources " + resources[i] + " /Contents " +
                    std::to_string(20 + i) + " 0 R >>");
    d.stream(static_cast<std::uint32_t>(20 + i), "<< >>", "q 100 0 0 100 0 0 cm /Im1 Do Q");
  }
  d.obj(1, "<< /Type /Catalog /Pages 2 0 R " + std::string(catalog_extra) + " >>");
  d.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(resources.size()) + " >>");
  d.stream(5, kRgbImage, "\x00\x00\x00\xFF\xFF\xFF");
  d.trailer("<< /Root 1 0 R >>");
  return d;
}

// Repeats the numbering of pages_doc, so the two must change together.
std::vector<cos::ObjectId> page_ids(std::size_t count) {
  std::vector<cos::ObjectId> ids;
  for (std::size_t i = 0; i < count; ++i)
    ids.push_back({i == 0 ? 3u : static_cast<std::uint32_t>(30 + i), 0});
  return ids;
}

// Whether image 5 0 R ends uncertain after the accounting.
bool image_uncertain(Doc& d, std::size_t pages) {
  // The walk must have met the image and left it certain; otherwise a true result could not be put
  // down to the accounting call, which adds to the uncertain set of the placements it is given.
  ImagePlacements placements = page_resources(d.document, page_ids(pages));
  EXPECT_TRUE(placements.effective_ppi.contains(cos::ObjectId{5, 0}));
  EXPECT_FALSE(placements.uncertain.contains(5));
  const auto candidates = unaccounted_candidates(d.document, placements, Options{});
  EXPECT_TRUE(candidates.contains(5));
  return placements.uncertain.contains(5);
}

TEST(ReferenceAccounting, UsesThePageWalkSawAreAccountedFor) {
  struct Case {
    const char* what;
    std::vector<std::string> resources;
    std::vector<std::pair<std::uint32_t, std::string>> extra;
  };
  const std::vector<Case> cases = {
      {"inline resources of the page", {"<< /XObject << /Im1 5 0 R >> >>"}, {}},
      {"named twice in one XObject dictionary", {"<< /XObject << /Im1 5 0 R /Im2 5 0 R >> >>"}, {}},
      {"indirect resources shared by two pages",
       {"8 0 R", "8 0 R"},
       {{8, "<< /XObject << /Im1 5 0 R >> >>"}}},
      {"indirect XObject dictionary", {"<< /XObject 9 0 R >>"}, {{9, "<< /Im1 5 0 R >>"}}},
  };
  for (const Case& c : cases) {
    Doc d = pages_doc(c.resources);
    for (const auto& [number, text] : c.extra) d.obj(number, text);
    EXPECT_FALSE(image_uncertain(d, c.resources.size())) << c.what;
  }
}

TEST(ReferenceAccounting, AUseThePageWalkDidNotFollowMakesTheImageUncertain) {
  // An annotation appearance draws the image too.
  Doc d = pages_doc({"<< /XObject << /Im1 5 0 R >> >>"});
  // The page keeps its resources and gains /Annots, so the path 3, 6, 7 leads to a second holder
  // of object 5.
  d.obj(3,
        "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im1 5 0 R >> >> /Contents 20 0 R "
        "/Annots [6 0 R] >>");
  d.obj(6, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 7 0 R >> >>");
  d.stream(7,
           "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X 5 0 R >> >> >>",
           "/X Do");
  EXPECT_TRUE(image_uncertain(d, 1));
}

TEST(ReferenceAccounting, AnUnaccountedHolderMakesWhatItNamesUncertain) {
  // The shared resources are also reachable from the catalog, where the walk
  // did not look: neither they nor the image they name are accounted for.
  Doc d = pages_doc({"8 0 R"}, "/Extra 8 0 R");
  d.obj(8, "<< /XObject << /Im1 5 0 R >> >>");
  // Object 5 is named only by 8, so looking at its direct holders alone would find nothing; the
  // doubt has to pass down from 8.
  EXPECT_TRUE(image_uncertain(d, 1));
}

TEST(ReferenceAccounting, CandidatesFollowTheBlackAndWhiteSettings) {
  Doc d = pages_doc({"<< /XObject << /Im1 5 0 R /Im2 10 0 R /Im3 11 0 R /Im4 12 0 R /Im5 13 0 R >> >>"});
  d.stream(20, "<< >>", "q 100 0 0 100 0 0 cm /Im1 Do /Im2 Do /Im3 Do /Im4 Do /Im5 Do Q");
  d.stream(
      10,
      "<< /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode "
      ">>",
      "");
  d.stream(11, "<< /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 4 >>", "");
  d.stream(12, "<< /Subtype /Image /Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] >>",
           "");
  d.obj(14, "/RGB");
  d.stream(13, "<< /Subtype /Image /Width 2 /Height 1 /ColorSpace 14 0 R /BitsPerComponent 8.0 >>", "");
  const ImagePlacements placements = page_resources(d.document, page_ids(1));

  struct Case {
    std::uint8_t compression;
    bool downsample;
    std::unordered_set<std::uint32_t> candidates;
  };
  // A compression other than kRetain makes 5 and 13 candidates, the latter despite its indirect
  // /RGB and real 8.0; downsampling adds the indexed 12. The DCT-encoded 10 and the 4-bit 11 stay
  // out in all four rows.
  const Case cases[] = {
      {kCcittG4, true, {5, 12, 13}},
      {kJbig2, false, {5, 13}},
      {kRetain, true, {12}},
      {kRetain, false, {}},
  };
  for (const Case& c : cases) {
    Options options;
    options.mono.compression = c.compression;
    options.mono.downsample = c.downsample;
    ImagePlacements copy = placements;
    // The cast prints the setting as a number; a std::uint8_t would be streamed as a character.
    EXPECT_EQ(unaccounted_candidates(d.document, copy, options), c.candidates)
        << int(c.compression) << " " << c.downsample;
    // The page's resources are the only holder of these images, so the accounting has nothing to
    // add under any of the settings.
    EXPECT_EQ(copy.uncertain, placements.uncertain);
  }
}

}  // namespace
}  // namespace vexa::optimize

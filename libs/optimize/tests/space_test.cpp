#include "optimize/space.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "cos/writer.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::optimize {
namespace {

// The bytes an object counts for: its written length and the fixed
// overhead.
std::uint64_t measured(const cos::Document& document, std::uint32_t number) {
  cos::Bytes out;
  cos::writer::write_object(*document.get_object(number, 0), out);
  return out.size() + kObjectOverhead;
}

TEST(SpaceAudit, AttributesEachObjectToOneKind) {
  const std::string image = testing::stream("xx",
                                            "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                            "/ColorSpace [/ICCBased 9 0 R] /BitsPerComponent 8");
  const std::string form = testing::stream("q Q",
                                           "/Type /XObject /Subtype /Form /BBox [0 0 1 1] "
                                           "/Resources << /Font << /F 6 0 R >> >>");
  struct Case {
    std::string name;
    std::vector<std::string> objects;
    std::map<Category, std::vector<std::uint32_t>> expected;
  };
  const std::vector<Case> cases = {
      {"shared font, image before its profile, form with its own font",
       {
           "<< /Type /Catalog /Pages 2 0 R >>",
           "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 8 0 R "
           "/Resources << /Font << /F 5 0 R >> /XObject << /Im 7 0 R /Fm 10 0 R >> "
           "/ColorSpace << /CS 9 0 R >> >> >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /Font << /F 5 0 R >> >> >>",
           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
           "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
           image,
           testing::stream("0 0 m"),
           testing::stream("icc", "/N 3"),
           form,
       },
       {{Category::Fonts, {5, 6}},
        {Category::Images, {7, 9}},
        {Category::ContentStreams, {8}},
        {Category::FormXObjects, {10}}}},
      {"annotations before the structure tree; widgets are forms",
       {
           "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 4 0 R /AcroForm << /Fields [6 0 R] >> >>",
           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [5 0 R 6 0 R] >>",
           "<< /Type /StructTreeRoot /K [<< /S /Link /K << /Type /OBJR /Obj 5 0 R >> >> 7 0 R] >>",
           "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /P 3 0 R >>",
           "<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /FT /Tx /T (f) /P 3 0 R >>",
           "<< /S /P >>",
       },
       {{Category::Comments, {5}}, {Category::Forms, {6}}, {Category::StructureInfo, {4, 7}}}},
      {"destinations of /Names, outlines, attachments",
       {
           "<< /Type /Catalog /Pages 2 0 R /Names 4 0 R /Dests 5 0 R /Outlines 7 0 R >>",
           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
           "<< /Dests 6 0 R /EmbeddedFiles 8 0 R >>",
           "<< /old [3 0 R /Fit] >>",
           "<< /Names [(a) [3 0 R /Fit]] >>",
           "<< /Type /Outlines /Count 0 >>",
           "<< /Names [(f.txt) 9 0 R] >>",
           "<< /Type /Filespec /F (f.txt) >>",
       },
       {{Category::NamedDestinations, {6}}, {Category::Bookmarks, {7}}, {Category::EmbeddedFiles, {8, 9}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cos::Document document = testing::objects::open(testing::make_pdf(c.objects));
    const std::uint64_t file_size = document.source().size();
    const std::vector<SpaceRow> rows = audit_space(document, file_size);
    ASSERT_EQ(rows.size(), kCategoryCount);
    std::uint64_t claimed = 0;
    for (std::size_t i = 0; i + 1 < kCategoryCount; ++i) {
      const auto category = static_cast<Category>(i);
      EXPECT_EQ(rows[i].category, category);
      std::uint64_t expected = 0;
      if (auto found = c.expected.find(category); found != c.expected.end())
        for (const std::uint32_t number : found->second) expected += measured(document, number);
      EXPECT_EQ(rows[i].bytes, expected) << category_name(category);
      claimed += rows[i].bytes;
    }
    EXPECT_EQ(rows.back().bytes, file_size - claimed);
  }
}

TEST(SpaceAudit, TotalsWithoutRootOrBeyondTheFile) {
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>",
      testing::stream(std::string(500, 'x')),
  });
  const cos::Document document = testing::objects::open(pdf);

  // Objects measuring more than the file (unsaved edits): no overhead.
  const std::vector<SpaceRow> small = audit_space(document, 10);
  EXPECT_EQ(small[1].bytes, measured(document, 4));
  EXPECT_EQ(small[1].percent, 100);
  EXPECT_EQ(small.back().bytes, 0U);

  cos::Document rootless = document;
  rootless.trailer.remove("Root");
  const std::vector<SpaceRow> rows = audit_space(rootless, 1000);
  ASSERT_EQ(rows.size(), kCategoryCount);
  EXPECT_EQ(rows.back().bytes, 1000U);
  EXPECT_EQ(rows.back().percent, 100);
  // With nothing at all the total counts as one byte: no division by zero.
  for (const SpaceRow& row : audit_space(rootless, 0)) EXPECT_TRUE(std::isfinite(row.percent));
}

}  // namespace
}  // namespace vexa::optimize

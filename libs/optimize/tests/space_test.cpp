/*
 * Checks that audit_space splits the size of a document among kinds of content without losing a
 * byte or counting one twice. The tests write small PDFs with make_pdf, open them and compare the
 * report's rows with sizes measured separately: stored reads them off the file's text, written
 * serializes an object that is not in the file. The last row takes whatever no kind claims, so the
 * rows add up to the file plus any unsaved changes.
 */
#include "optimize/space.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "cos/writer.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::optimize {
namespace {

// The bytes an object takes in a file make_pdf wrote: from its header to
// the next object's, or to the cross-reference table.
std::uint64_t stored(const std::string& pdf, std::uint32_t number) {
  // The leading newline keeps object 1 from matching inside "11 0 obj", and the + 1 then drops it.
  // With matches at 14 and 60 the object runs from 15 to 61 and takes 46 bytes, its closing
  // newline included. Objects must stand in ascending order without gaps, since the end is looked
  // up as number + 1.
  const std::size_t start = pdf.find(fmt::format("\n{} 0 obj\n", number)) + 1;
  const std::size_t next = pdf.find(fmt::format("\n{} 0 obj\n", number + 1));
  const std::size_t end = next != std::string::npos ? next + 1 : pdf.find("xref\n");
  return end - start;
}

// The bytes an object the file does not hold counts for: its written
// length and the fixed overhead.
std::uint64_t written(const cos::Document& document, std::uint32_t number) {
  // The object must exist, as the result of get_object is dereferenced unchecked. A replaced
  // object is measured by its new text.
  cos::Bytes out;
  cos::writer::write_object(*document.get_object(number, 0), out);
  return out.size() + kObjectOverhead;
}

std::uint64_t sum(const SpaceReport& report) {
  std::uint64_t total = 0;
  for (const SpaceRow& row : report.rows) total += row.bytes;
  return total;
}

std::string text_of(const cos::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(SpaceAudit, AttributesEachObjectToOneKind) {
  // Objects are numbered by their position in a case's list, so this string and the next fit only
  // the first case, where the profile is ninth and the form's font sixth.
  const std::string image = testing::stream("xx",
                                            "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                            "/ColorSpace [/ICCBased 9 0 R] /BitsPerComponent 8");
  const std::string form = testing::stream("q Q",
                                           "/Type /XObject /Subtype /Form /BBox [0 0 1 1] "
                                           "/Resources << /Font << /F 6 0 R >> >>");
  struct Case {
    std::string name;
    std::vector<std::string> objects;
    // Object numbers by kind. An object left out, such as the catalog or a page, is expected in
    // the last row; a kind left out is expected to be zero.
    std::map<Category, std::vector<std::uint32_t>> expected;
  };
  // Where an object can be reached in several ways, the cases fix which kind wins. Profile 9 is
  // named by image 7 and by the page's colour spaces and goes to images; font 6 is named only
  // inside form 10 yet goes to fonts; link 5 is named by the page and the structure tree and goes
  // to comments. In the third case the /Names dictionary 4 and the catalog's own /Dests 5 belong
  // to no kind.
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
    const std::string pdf = testing::make_pdf(c.objects);
    const cos::Document document = testing::objects::open(pdf);
    const SpaceReport report = audit_space(document);
    ASSERT_EQ(report.rows.size(), kCategoryCount);
    EXPECT_EQ(report.file_bytes, pdf.size());
    EXPECT_EQ(report.unsaved_bytes, 0U);
    std::uint64_t claimed = 0;
    // The last category is skipped because its row is a remainder: the file size less the sum
    // gathered here, checked after the loop. Row i must also hold category i, which lets the other
    // tests index rows by category.
    for (std::size_t i = 0; i + 1 < kCategoryCount; ++i) {
      const auto category = static_cast<Category>(i);
      EXPECT_EQ(report.rows[i].category, category);
      std::uint64_t expected = 0;
      if (auto found = c.expected.find(category); found != c.expected.end())
        for (const std::uint32_t number : found->second) expected += stored(pdf, number);
      EXPECT_EQ(report.rows[i].bytes, expected) << category_name(category);
      claimed += report.rows[i].bytes;
    }
    EXPECT_EQ(report.rows.back().bytes, pdf.size() - claimed);
    EXPECT_EQ(sum(report), pdf.size());
  }
}

// Every byte of the file is counted once: objects packed in compressed
// object streams by their share of the stream, objects two pages share
// once, and the cross-reference stream, the object streams' own headers and
// replaced revisions as overhead.
TEST(SpaceAudit, RowsAddUpToTheFile) {
  // 1 catalog, 2 pages, 3 the font every page shares; then each page, its
  // content and its own graphics state.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int page = 0; page < 20; ++page) {
    // Must be taken before the three push_back calls, which fill number, number + 1 and number + 2
    // in that order. The first page is 4 with content 5 and state 6, the second starts at 7 and
    // the last at 61.
    const std::size_t number = objects.size() + 1;
    kids += fmt::format("{} 0 R ", number);
    objects.push_back(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents {} 0 R "
                    "/Resources << /Font << /F 3 0 R >> /ExtGState << /E {} 0 R >> >> >>",
                    number + 1, number + 2));
    objects.push_back(testing::stream("BT /F 12 Tf 10 10 Td (Hello, hello, hello, hello) Tj ET"));
    objects.push_back("<< /Type /ExtGState /CA 1 /ca 1 /LW 1 /LC 0 /LJ 0 /ML 10 /SA false /OP false >>");
  }
  // An empty string held place 2 until now, because the kids are known only after the loop.
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count 20 >>", kids);
  const cos::Document plain = testing::objects::open(testing::make_pdf(objects));

  cos::SaveOptions packed;
  packed.object_streams = true;
  const auto compressed = cos::writer::save_full(plain, packed);
  ASSERT_TRUE(compressed) << compressed.error().fmt();
  // Without this check a save that packed nothing would go unnoticed, and the reopened document
  // would test little more than the plain one.
  ASSERT_NE(text_of(*compressed).find("/ObjStm"), std::string::npos);
  const cos::Document reopened = testing::objects::open(text_of(*compressed));

  // A revision that replaces the catalog leaves the old one in the file.
  cos::Document edited = plain;
  ASSERT_TRUE(
      edited.replace_object(1, 0, testing::objects::parse("<< /Type /Catalog /Pages 2 0 R /Lang (en) >>")));
  // An incremental save appends to the original bytes, so the result holds two versions of object
  // 1. The edit was made on a copy because plain is audited below as unchanged.
  const auto updated = cos::writer::save_incremental(edited, cos::SaveOptions{});
  ASSERT_TRUE(updated) << updated.error().fmt();
  const cos::Document revised = testing::objects::open(text_of(*updated));

  for (const cos::Document* document : {&plain, &reopened, &revised}) {
    const SpaceReport report = audit_space(*document);
    EXPECT_EQ(report.file_bytes, document->source().size());
    // All three documents were opened from finished bytes, so even the new catalog is part of its
    // file.
    EXPECT_EQ(report.unsaved_bytes, 0U);
    EXPECT_EQ(sum(report), report.file_bytes);
    EXPECT_EQ(report.total_bytes, report.file_bytes);
    EXPECT_GT(report.rows[static_cast<std::size_t>(Category::Fonts)].bytes, 0U);
    EXPECT_GT(report.rows[static_cast<std::size_t>(Category::ExtGStates)].bytes, 0U);
    EXPECT_GT(report.rows[static_cast<std::size_t>(Category::ContentStreams)].bytes, 0U);
    EXPECT_GT(report.rows.back().bytes, 0U);
  }
  // Packed and compressed, the graphics states take less than as plain
  // objects; the shared font counts once.
  const std::size_t states = static_cast<std::size_t>(Category::ExtGStates);
  EXPECT_LT(audit_space(reopened).rows[states].bytes, audit_space(plain).rows[states].bytes);
  // Twenty pages name object 3, yet the row must equal its stored size taken once.
  EXPECT_EQ(audit_space(plain).rows[static_cast<std::size_t>(Category::Fonts)].bytes,
            stored(testing::make_pdf(objects), 3));
}

TEST(SpaceAudit, ChangedObjectsAreMeasuredOnTopOfTheFile) {
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>",
      testing::stream(std::string(500, 'x')),
  });
  cos::Document document = testing::objects::open(pdf);
  // Changes the content in memory only: 500 bytes become 20, while the source bytes keep the old
  // stream.
  document.set_object(4, 0, cos::Object::stream(cos::Stream::create(cos::Dictionary{}, cos::Bytes(20, 'y'))));

  const SpaceReport report = audit_space(document);
  EXPECT_EQ(report.file_bytes, pdf.size());
  // The new content counts in full, not as a difference from the old, so there are unsaved bytes
  // even though the stream shrank.
  EXPECT_EQ(report.unsaved_bytes, written(document, 4));
  EXPECT_EQ(report.rows[1].bytes, written(document, 4));
  // The old content is still in the file, as overhead.
  EXPECT_EQ(report.rows.back().bytes, pdf.size());
  EXPECT_EQ(sum(report), pdf.size() + report.unsaved_bytes);
  EXPECT_EQ(report.total_bytes, sum(report));
}

TEST(SpaceAudit, TotalsWithoutRootOrFile) {
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
  });
  cos::Document rootless = testing::objects::open(pdf);
  // Only the trailer in memory loses the entry; the file keeps its size. With no root to start
  // from, no kind claims anything and the last row takes all 100 percent.
  rootless.trailer.remove("Root");
  const SpaceReport report = audit_space(rootless);
  ASSERT_EQ(report.rows.size(), kCategoryCount);
  EXPECT_EQ(report.rows.back().bytes, pdf.size());
  EXPECT_EQ(report.rows.back().percent, 100);
  // With nothing at all there is no division by zero.
  for (const SpaceRow& row : audit_space(cos::Document::create()).rows)
    EXPECT_TRUE(std::isfinite(row.percent));
}

}  // namespace
}  // namespace vexa::optimize

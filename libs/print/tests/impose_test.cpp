// The print-ready PDF: page forms made once and placed by their matrices,
// printable annotations flattened in, layers kept, content never dropped.
#include "print/impose.hpp"

#include <gtest/gtest.h>

#include <array>

#include "cos/document.hpp"
#include "pages/page_tree.hpp"
#include "print/annotations.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::print {
namespace {

// The text is copied into new bytes before the buffer adopts them, so callers may pass a temporary
// string.
cos::Document open_text(const std::string& text) {
  auto document = cos::Document::open(cos::ByteBuffer::adopt(cos::Bytes(text.begin(), text.end())));
  EXPECT_TRUE(document) << (document ? "" : document.error().fmt());
  return std::move(*document);
}

// Parsing a copy of the written bytes afresh tests the file as a reader would find it.
cos::Document reopen(const cos::Bytes& bytes) { return *cos::Document::open(cos::ByteBuffer::adopt(cos::Bytes(bytes))); }

// Takes a reference as well as a direct object, since the value is resolved first.
std::string decoded(const cos::Document& document, const cos::Object& value) {
  const cos::ObjectPtr resolved = document.resolve(value);
  const auto bytes = resolved->as_stream()->decode(1 << 24);
  return std::string(bytes->begin(), bytes->end());
}

// A page with a comment (a square with its appearance), a link and a
// hidden note, and a widget; /XObject already holds SVPrA0 and SVPrA1.
std::string annotated(const std::string& catalog_extra = "") {
  // References rely on the order of this list: 5 is the empty form behind both taken names, 6 to 9
  // are the annotations, 10 and 11 the appearances. An object inserted in the middle would shift
  // them. The bare 42 in /Annots is no annotation and has to be passed over.
  return testing::one_page(
      "0 0 1 rg 10 10 100 100 re f", "/MediaBox [0 0 200 300] /Annots [6 0 R 7 0 R 8 0 R 9 0 R 42]",
      "<< /XObject << /SVPrA0 5 0 R /SVPrA1 5 0 R >> >>",
      {testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 1 1]"),
       "<< /Type /Annot /Subtype /Square /F 4 /Rect [20 30 60 50] /AP << /N 10 0 R >> >>",
       "<< /Type /Annot /Subtype /Link /F 4 /Rect [0 0 10 10] /AP << /N 10 0 R >> >>",
       "<< /Type /Annot /Subtype /Text /F 6 /Rect [0 0 10 10] /AP << /N 10 0 R >> >>",
       "<< /Type /Annot /Subtype /Widget /F 4 /Rect [100 100 140 120] /AS /On /AP << /N << /On 11 0 R >> >> >>",
       testing::stream("0 g 0 0 20 10 re f", "/BBox [0 0 20 10]"),
       testing::stream("1 g 0 0 40 20 re f", "/Subtype /Form /BBox [0 0 40 20] /Matrix [1 0 0 1 5 5]")},
      catalog_extra);
}

TEST(Impose, FlattensPrintableAnnotationsIntoPageForms) {
  const cos::Document source = open_text(annotated());
  PrintSettings settings;
  // The same page twice, to show that its form is shared and not written again.
  settings.pages = {0, 0};
  settings.layout = Single{ScaleMode::Actual};
  auto bytes = impose(source, settings);
  ASSERT_TRUE(bytes) << bytes.error().fmt();
  const cos::Document out = reopen(bytes->pdf);
  const auto sheets = pages::list(out);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_FALSE(out.trailer.contains("Info"));
  // Both sheets draw the one form of the page.
  const auto form_of = [&](const pages::PageEntry& sheet) {
    const auto resources = out.resolve_dictionary(*sheet.dictionary.get("Resources"));
    return *out.resolve_dictionary(*resources->get("XObject"))->get_reference("P0");
  };
  EXPECT_EQ(form_of(sheets[0]), form_of(sheets[1]));
  EXPECT_FALSE(sheets[0].dictionary.contains("Annots"));
  // Actual keeps the scale at 1 and centres the page on the default 612 by 792 paper: (612 - 200)
  // / 2 = 206 and (792 - 300) / 2 = 246. The second matrix is the identity because the page is not
  // rotated.
  const std::string sheet_content = decoded(out, *sheets[0].dictionary.get("Contents"));
  EXPECT_EQ(sheet_content, "q 1 0 0 1 206 246 cm 0 0 200 300 re W n 1 0 0 1 0 0 cm /P0 Do Q\n");

  const cos::ObjectPtr form = out.get_object(form_of(sheets[0]).number, 0);
  // Each appearance box is fitted to its /Rect. The square's 20 by 10 box fills 40 by 20 points,
  // so the scale is 2 and the offset is the corner (20, 30). The widget's box already has the
  // right size, but its /Matrix moves it to (5, 5), so a shift of 95 brings it to (100, 100). Its
  // appearance is the /On state that /AS selects.
  const std::string content = decoded(out, cos::Object::reference(form_of(sheets[0])));
  // The square and the widget, above the page content, under free names;
  // the link and the hidden note do not print.
  EXPECT_EQ(content,
            "q\n0 0 1 rg 10 10 100 100 re f \nQ\n"
            "q 2 0 0 2 20 30 cm /SVPrA2 Do Q\n"
            "q 1 0 0 1 95 95 cm /SVPrA3 Do Q\n");
  const auto xobjects = out.resolve_dictionary(*out.resolve_dictionary(*form->as_stream()->dict.get("Resources"))->get("XObject"));
  ASSERT_TRUE(xobjects);
  // The two entries the page already had, plus one for each annotation drawn.
  EXPECT_EQ(xobjects->size(), 4u);
  // The appearance without /Subtype is drawn through a copy that has it.
  const cos::ObjectPtr square = out.resolve(*xobjects->get("SVPrA2"));
  EXPECT_TRUE(square->as_stream()->dict.get_name("Subtype") == "Form");

  // This choice leaves out the page's own content and the square. The widget is then the first to
  // need a name and gets SVPrA2, and there is no content to wrap in q and Q.
  settings.comments_forms = CommentsForms::FormFieldsOnly;
  auto fields = impose(source, settings);
  ASSERT_TRUE(fields);
  const cos::Document fields_out = reopen(fields->pdf);
  const auto fields_sheet = pages::list(fields_out)[0];
  const auto fields_form =
      *fields_out.resolve_dictionary(*fields_out.resolve_dictionary(*fields_sheet.dictionary.get("Resources"))->get("XObject"))
           ->get_reference("P0");
  EXPECT_EQ(decoded(fields_out, cos::Object::reference(fields_form)), "q 1 0 0 1 95 95 cm /SVPrA2 Do Q\n");
}

TEST(Impose, KeepsLayersTurnsRotatedPagesAndRefusesUndecodableContent) {
  const cos::Document layered =
      open_text(annotated("/OCProperties << /OCGs [] /D << /OFF [] >> >> "));
  PrintSettings settings;
  settings.pages = {0};
  auto bytes = impose(layered, settings);
  ASSERT_TRUE(bytes);
  const cos::Document out = reopen(bytes->pdf);
  // The /OFF list lives in the catalog; without it a viewer could not tell which layers are
  // switched off.
  EXPECT_TRUE(out.resolve_dictionary(*out.trailer.get("Root"))->contains("OCProperties"));

  // Turned by 90 degrees the 200 by 100 page shows as 100 by 200, so it is centred at (612 - 100)
  // / 2 = 256 and (792 - 200) / 2 = 296, and the clip has the turned size. The page corner (0, 0)
  // lands at (0, 200) inside that clip, its top left.
  const cos::Document rotated = open_text(testing::one_page("0 g 0 0 10 10 re f", "/MediaBox [0 0 200 100] /Rotate 90"));
  settings.layout = Single{ScaleMode::Actual};
  auto turned = impose(rotated, settings);
  ASSERT_TRUE(turned);
  const cos::Document turned_out = reopen(turned->pdf);
  const auto sheet = pages::list(turned_out)[0];
  // The display matrix [0 1 -1 0 200 0] is undone by its inverse.
  EXPECT_EQ(decoded(turned_out, *sheet.dictionary.get("Contents")),
            "q 1 0 0 1 256 296 cm 0 0 100 200 re W n 0 -1 1 0 0 200 cm /P0 Do Q\n");

  // The 15 characters replaced are the dictionary of the page's empty content stream; the new one
  // names a filter that does not exist. The job must be refused rather than printed with that
  // content missing.
  const cos::Document broken =
      open_text(testing::one_page("", "/MediaBox [0 0 200 100]").replace(
          testing::one_page("", "/MediaBox [0 0 200 100]").find("<< /Length 0 >>"), 15,
          "<< /Length 0 /Filter /NoSuchFilter >>"));
  auto refused = impose(broken, settings);
  ASSERT_FALSE(refused);
  // Messages count pages from 1, so index 0 is reported as page 1.
  EXPECT_TRUE(refused.error().fmt().starts_with("page 1 has content that cannot be decoded")) << refused.error().fmt();
}

// The sheet count is the file's: a page whose box is empty is no page of
// the file's size, however a viewer shows it.
TEST(Impose, CountsTheSheetsItWritesAndRefusesAPageWithoutArea) {
  const cos::Document two = open_text(testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 0 0] /Contents 5 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
       testing::stream("0 g 0 0 10 10 re f")}));
  PrintSettings settings;
  // Only the second page is chosen, so the empty box of the first must not stop the job.
  settings.pages = {1};
  settings.layout = Poster{};
  auto tiled = impose(two, settings);
  ASSERT_TRUE(tiled) << tiled.error().fmt();
  // The default poster doubles the page to 1224 by 1584 points. Two sheets overlapping by 18 cover
  // just 612 + 594 = 1206 across and 792 + 774 = 1566 down, so it takes three each way.
  EXPECT_EQ(tiled->sheets, 9u);
  // The reported count has to agree with the pages found in the written file.
  EXPECT_EQ(pages::list(reopen(tiled->pdf)).size(), 9u);

  settings.pages = {0, 1};
  // One page without area refuses the whole job in these layouts, even though the other page is
  // sound.
  for (const Layout layout : {Layout{Poster{}}, Layout{nup_grid(4)}, Layout{nup_grid(16)}}) {
    settings.layout = layout;
    auto refused = impose(two, settings);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().fmt(), "invalid page size on page 1 (it has no width or height)");
  }
  // The same two pages pass with one page per sheet, and the empty one still gets its sheet.
  settings.layout = Single{};
  auto single = impose(two, settings);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->sheets, 2u);
}

TEST(Impose, WritesBordersAndMarksWithFourDecimals) {
  EXPECT_EQ(short_number(1.5), "1.5");
  EXPECT_EQ(short_number(2.0), "2");
  EXPECT_EQ(short_number(1.23456), "1.2346");
  // A value that rounds to zero must lose its sign as well, or "-0" would be written.
  EXPECT_EQ(short_number(-0.00001), "0");
  EXPECT_EQ(short_number(-3.25), "-3.25");

  const cos::Document source = open_text(testing::one_page("0 g 0 0 10 10 re f", "/MediaBox [0 0 612 792]"));
  PrintSettings settings;
  settings.pages = {0};
  settings.layout = Poster{};
  auto bytes = impose(source, settings);
  ASSERT_TRUE(bytes);
  const cos::Document out = reopen(bytes->pdf);
  const auto sheets = pages::list(out);
  ASSERT_EQ(sheets.size(), 9u);
  EXPECT_EQ(bytes->sheets, 9u);
  const std::string content = decoded(out, *sheets[8].dictionary.get("Contents"));
  // The mark is a horizontal stroke at height 18, the same figure as the default overlap, running
  // from x = 16 to x = 2.
  EXPECT_NE(content.find("q 0 G 0.5 w\n16 18 m 2 18 l S\n"), std::string::npos) << content;
  EXPECT_NE(content.find(" re W n "), std::string::npos);
  // Every tile draws the page's one form.
  for (const auto& sheet : sheets) {
    const auto xobjects = out.resolve_dictionary(*out.resolve_dictionary(*sheet.dictionary.get("Resources"))->get("XObject"));
    EXPECT_EQ(xobjects->get_reference("P0"),
              out.resolve_dictionary(*out.resolve_dictionary(*sheets[0].dictionary.get("Resources"))->get("XObject"))
                  ->get_reference("P0"));
  }
}

TEST(PrintableAnnotations, FollowFlagsKindAndChoice) {
  const cos::Document empty = cos::Document::create();
  // An empty subtype or null flags leave the key out altogether, so the table can also cover
  // annotations that lack /Subtype or /F.
  auto annotation = [](std::string_view subtype, cos::Object flags) {
    cos::Dictionary d;
    if (!subtype.empty()) d.set("Subtype", cos::Object::name(subtype));
    if (!flags.is_null()) d.set("F", flags);
    return d;
  };
  using CF = CommentsForms;
  // In /F, 4 is the Print bit, 2 is Hidden and 1 is Invisible. So 4 prints, 6 is hidden, and 0 or
  // a missing /F lacks the Print bit. Invisible matters only for kinds the standard does not
  // define: with 5 a Circle prints and MyKind does not. A real number counts when it is whole, so
  // 4.0 acts as 4 and 4.5 does not print.
  const struct {
    std::string_view subtype;
    cos::Object flags;
    std::array<bool, 4> prints;  // Document, +Markups, +Stamps, FormFieldsOnly
  } cases[] = {
      {"Square", cos::Object::integer(4), {false, true, false, false}},
      {"Square", cos::Object::integer(6), {false, false, false, false}},
      {"Square", cos::Object::null(), {false, false, false, false}},
      {"Widget", cos::Object::integer(4), {true, true, true, true}},
      {"Widget", cos::Object::integer(0), {false, false, false, false}},
      {"Stamp", cos::Object::integer(4), {false, true, true, false}},
      {"Square", cos::Object::real(4.0), {false, true, false, false}},
      {"Square", cos::Object::real(4.5), {false, false, false, false}},
      {"MyKind", cos::Object::integer(5), {false, false, false, false}},
      {"Circle", cos::Object::integer(5), {false, true, false, false}},
      {"Link", cos::Object::integer(4), {false, false, false, false}},
      {"Popup", cos::Object::integer(4), {false, false, false, false}},
      {"", cos::Object::integer(4), {false, true, false, false}},
  };
  for (const auto& c : cases) {
    const cos::Dictionary d = annotation(c.subtype, c.flags);
    // The order must match the columns of prints, because one index serves both.
    const CF choices[] = {CF::Document, CF::DocumentAndMarkups, CF::DocumentAndStamps, CF::FormFieldsOnly};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(annotation_prints(empty, d, choices[i]), c.prints[i]) << c.subtype << " choice " << i;
    }
  }

  cos::Document document = open_text(annotated());
  // This edits the document in place: the page loses its content and keeps just the annotations
  // that print.
  printable_annotations(document, CF::FormFieldsOnly);
  const auto page = pages::list(document)[0];
  EXPECT_FALSE(page.dictionary.contains("Contents"));
  const auto annots = document.resolve(*page.dictionary.get("Annots"));
  ASSERT_EQ(annots->as_array()->size(), 1u);
  // The widget stays in the list as the reference it was, object 9, not as a copy.
  EXPECT_EQ((*annots->as_array())[0].as_reference(), (cos::ObjectId{9, 0}));
}

}  // namespace
}  // namespace vexa::print

/*
 * Adds 3D models to a page and checks the annotation, the model stream, the poster shown in its
 * place and the PDF version that is declared afterwards. A Model3dRequest goes through
 * add_3d_model, which changes the document and returns the index of the annotation on its page, or
 * an error with a message. The tests then read the result back from the document, through the
 * page's annotation list, the 3DD and AP entries and the catalog. Format detection and version
 * comparison are also called on their own.
 */
#include "annot/model3d.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <string>
#include <vector>

#include "annot/pages.hpp"
#include "cos/document.hpp"
#include "edit_fixture.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::annot {
namespace {

using edit_fixture::Before;
using edit_fixture::kPage;
using edit_fixture::object_dict;
using edit_fixture::page_with;
using testing::objects::numbers;
using testing::objects::text_of;
using testing::objects::written;

cos::SharedBuffer bytes_of(std::string_view text) { return cos::ByteBuffer::make(text.begin(), text.end()); }

// The length is given because the text has a zero byte after "U3D", where a plain C string would
// end. Four bytes of mark and ten of data make 14.
const std::string kU3d = std::string("U3D\0model data", 14);

// Leaves page, activation and poster at their defaults, so tests that use it unchanged also check
// those defaults: first page, activation /XA and a placeholder poster.
Model3dRequest request_for(Rect rect, std::string_view model = kU3d) {
  Model3dRequest request;
  request.rect = rect;
  request.model = bytes_of(model);
  return request;
}

// The one-page test document with a header of this version.
cos::Document page_of_version(std::string_view version, const std::string& catalog_extra = "") {
  const std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  };
  // The second header line holds bytes above 127, the usual mark that tells tools a PDF file is
  // binary.
  return testing::objects::open(
      testing::assemble_pdf(objects, "/Root 1 0 R ", fmt::format("%PDF-{}\n%\xE2\xE3\xCF\xD3\n", version)));
}

// The annotation at `index` on the test page.
cos::Dictionary annotation_at(const cos::Document& document, std::uint64_t index) {
  const std::vector<cos::Object> annots = page_annots(document, kPage);
  // The function returns a value, so gtest's ASSERT macros cannot be used in it. The EXPECT
  // records the failure, and the test below keeps a bad index from being read; the empty
  // dictionary then fails the caller's checks.
  EXPECT_LT(index, annots.size());
  if (index >= annots.size() || !annots[index].as_reference()) return {};
  return load_dict(document, *annots[index].as_reference());
}

// The decoded data of the stream that `key` refers to.
std::string stream_text(const cos::Document& document, const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  // Each step that can fail gives its own text in angle brackets, so a failed comparison tells
  // whether the entry, the stream or its decoding was at fault.
  if (!value) return "<none>";
  const cos::ObjectPtr resolved = document.resolve(*value);
  const cos::Stream* stream = resolved ? resolved->as_stream() : nullptr;
  if (!stream) return "<no stream>";
  auto decoded = stream->decode_strict();
  return decoded ? std::string(decoded->begin(), decoded->end()) : "<undecodable>";
}

cos::Dictionary appearance_of(const cos::Document& document, const cos::Dictionary& annot) {
  const cos::Object* ap = annot.get("AP");
  // AP has to be a direct dictionary here, while N may be a reference. Anything else gives an
  // empty dictionary, which a check for an absent entry would also accept, so tests that use it
  // check something present as well.
  if (!ap || !ap->as_dictionary() || !ap->as_dictionary()->get("N")) return {};
  const cos::ObjectPtr normal = document.resolve(*ap->as_dictionary()->get("N"));
  return normal && normal->as_stream() ? normal->as_stream()->dict : cos::Dictionary{};
}

std::string appearance_content(const cos::Document& document, const cos::Dictionary& annot) {
  const cos::Object* ap = annot.get("AP");
  if (!ap || !ap->as_dictionary()) return "<none>";
  return stream_text(document, *ap->as_dictionary(), "N");
}

// Dereferences the root without a check, so the document must have a catalog.
cos::Dictionary catalog_of(const cos::Document& document) { return load_dict(document, *document.root_id()); }

TEST(Model3dCheck, FormatFromFirstBytes) {
  struct Case {
    std::string bytes;
    std::optional<ModelFormat> format;
  };
  // PRC is recognised by three bytes, U3D only by four: the zero byte belongs to the mark. So
  // "U3D" alone and "U3D" with a space are both refused, and an explicit length is needed to write
  // the accepted one.
  const Case cases[] = {
      {"PRC", ModelFormat::PRC},
      {"PRC and more", ModelFormat::PRC},
      {std::string("U3D\0", 4), ModelFormat::U3D},
      {"U3D", std::nullopt},
      {"U3D ", std::nullopt},
      {"PR", std::nullopt},
      {"", std::nullopt},
      {"%PDF-1.7", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto format = check_3d_model(cos::as_bytes(c.bytes));
    if (c.format) {
      ASSERT_TRUE(format.has_value()) << c.bytes;
      EXPECT_EQ(*format, *c.format) << c.bytes;
    } else {
      ASSERT_FALSE(format.has_value()) << c.bytes;
      EXPECT_EQ(format.error().fmt(), "not a 3D model: the file must be U3D (ECMA-363) or PRC (ISO 14739-1)");
    }
  }
}

TEST(Model3dCheck, SizeLimitComesBeforeTheContent) {
  // An untouched anonymous mapping costs no memory beyond the pages written.
  const std::size_t size = kMaxModelBytes + 1;
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* bytes = static_cast<std::uint8_t*>(memory);
  bytes[0] = 'P';
  bytes[1] = 'R';
  bytes[2] = 'C';
  // Exactly 268435456 bytes, which is 256 x 1024 x 1024, is still accepted.
  EXPECT_EQ(check_3d_model({bytes, kMaxModelBytes}), ModelFormat::PRC);
  // The data still begins with a valid PRC mark, so the one extra byte is the sole reason for the
  // refusal.
  const auto refused = check_3d_model({bytes, size});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().fmt(), "the 3D model is 268435457 bytes; the largest accepted is 268435456");
  // Comes after the last check that reads the mapping, since both spans point into it.
  munmap(memory, size);
}

TEST(Model3dAdd, WritesModelStreamAnnotationAndAppendsIt) {
  // The page starts with one annotation, so the new one must be appended at index 1 and not take
  // the place of the first.
  cos::Document document = page_with({"<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>"}, "[4 0 R]");
  // The corners are given in reverse order; the Rect and the BBox below are expected with the
  // lower left corner first.
  Model3dRequest request = request_for({300, 400, 100, 200}, "PRC body");
  request.description = "Gear box";
  request.activation = Activation3d::PageOpen;
  const auto index = add_3d_model(document, request, EditStamp{"uuid-1", "D:20260101000000Z"});
  ASSERT_TRUE(index.has_value()) << index.error().fmt();
  EXPECT_EQ(*index, 1U);

  const cos::Dictionary annot = annotation_at(document, 1);
  EXPECT_EQ(written(annot.get("Subtype")), "/3D");
  EXPECT_EQ(numbers(annot, "Rect"), (std::vector<double>{100, 200, 300, 400}));
  EXPECT_EQ(written(annot.get("P")), "3 0 R");
  EXPECT_EQ(written(annot.get("F")), "4");
  EXPECT_EQ(text_of(annot, "Contents"), "Gear box");
  EXPECT_EQ(text_of(annot, "NM"), "uuid-1");
  EXPECT_EQ(text_of(annot, "M"), "D:20260101000000Z");
  EXPECT_EQ(written(annot.get("3DA")), "<</A /PO>>");
  // The helper decodes the stream, so this compares the model's own bytes although they are stored
  // with FlateDecode.
  EXPECT_EQ(stream_text(document, annot, "3DD"), "PRC body");
  const cos::ObjectPtr model = document.resolve(*annot.get("3DD"));
  ASSERT_TRUE(model && model->as_stream());
  EXPECT_EQ(written(model->as_stream()->dict.get("Subtype")), "/PRC");
  EXPECT_EQ(written(model->as_stream()->dict.get("Filter")), "/FlateDecode");
  EXPECT_EQ(numbers(appearance_of(document, annot), "BBox"), (std::vector<double>{100, 200, 300, 400}));
  // The BBox equals the Rect, so the appearance already lies where it is shown and needs no
  // Matrix.
  EXPECT_EQ(appearance_of(document, annot).get("Matrix"), nullptr);
}

TEST(Model3dAdd, LeavesOutEmptyDescriptionAndName) {
  cos::Document document = page_with({}, "[]");
  // An empty stamp and no description: the entries must be missing altogether, not written as
  // empty strings.
  ASSERT_TRUE(add_3d_model(document, request_for({0, 0, 50, 50}), EditStamp{}).has_value());
  const cos::Dictionary annot = annotation_at(document, 0);
  EXPECT_FALSE(annot.contains("Contents"));
  EXPECT_FALSE(annot.contains("NM"));
  EXPECT_FALSE(annot.contains("M"));
  EXPECT_EQ(written(annot.get("3DA")), "<</A /XA>>");
}

TEST(Model3dAdd, RefusalsLeaveTheDocumentAlone) {
  struct Case {
    std::string name;
    Model3dRequest request;
    std::string message;
  };
  Model3dRequest off_page = request_for({0, 0, 50, 50});
  // Pages are counted from 0 in the request and from 1 in the message, so page 1 is reported as
  // page 2.
  off_page.page = 1;
  Model3dRequest not_model = request_for({0, 0, 50, 50}, "U3D");
  Model3dRequest poster_out = request_for({0, 0, 100, 100});
  poster_out.poster_kind = PosterKind::Image;
  poster_out.poster = {3, 0};
  // Sticks out by 0.01, far more than the 1e-8 that the placement test accepts as rounding.
  poster_out.poster_rect = {-0.01, 0, 100, 100};
  Model3dRequest no_size = request_for({0, 0, 100, 100});
  // The rectangle is fine here. The size is missing, and a page poster is scaled by dividing the
  // rectangle by that size, which an image does not need.
  no_size.poster_kind = PosterKind::PdfPage;
  no_size.poster = {3, 0};
  no_size.poster_rect = {0, 0, 100, 100};
  Model3dRequest poster_nan = poster_out;
  // Ordinary comparisons with NaN are false, so a check that only asks whether an edge lies
  // outside would let it through.
  poster_nan.poster_rect = {NAN, 0, 100, 100};
  const Case cases[] = {
      {"half a point high", request_for({0, 0, 100, 0.5}), std::string(kModelRectMessage)},
      {"not finite", request_for({0, 0, INFINITY, 100}), std::string(kModelRectMessage)},
      {"too far out", request_for({0, 0, 10'000'000, 100}), std::string(kModelRectMessage)},
      {"no such page", off_page, "page 2 does not exist"},
      {"not a model", not_model, "not a 3D model: the file must be U3D (ECMA-363) or PRC (ISO 14739-1)"},
      {"poster sticks out", poster_out, std::string(kPosterOutsideMessage)},
      {"poster not finite", poster_nan, std::string(kPosterOutsideMessage)},
      {"page poster without size", no_size, std::string(kPosterNoSizeMessage)},
  };
  for (const Case& c : cases) {
    cos::Document document = page_with({}, "[]");
    // Taken from a fresh document for each case, so a change left by one refusal cannot hide in
    // the next comparison.
    const Before before(document);
    const auto added = add_3d_model(document, c.request, EditStamp{"x", std::nullopt});
    ASSERT_FALSE(added.has_value()) << c.name;
    EXPECT_EQ(added.error().fmt(), c.message) << c.name;
    before.expect_same(document);
  }
}

TEST(Model3dPoster, PlaceholderCaptionIsCentredAndCapped) {
  cos::Document document = page_with({}, "[]");
  ASSERT_TRUE(add_3d_model(document, request_for({100, 100, 300, 250}), EditStamp{}).has_value());
  const cos::Dictionary annot = annotation_at(document, 0);
  // The border is 1 wide and inset by half of that, so it stays inside the rectangle: 100.5 and
  // 199 for a width of 200. The caption is 4.279 times its size wide in Helvetica, 59.906 at 14,
  // so it starts at 200 - 29.953 = 170.047. The baseline lies 0.35 of the size below the middle:
  // 175 - 4.9 = 170.1.
  EXPECT_EQ(appearance_content(document, annot),
            "0.94 g 100 100 200 150 re f\n0.45 G 1 w 100.5 100.5 199 149 re S\n"
            "BT 0.3 g /Helv 14 Tf 170.047 170.1 Td (3D model) Tj ET\n");
  EXPECT_EQ(
      written(appearance_of(document, annot).get("Resources")),
      "<</Font <</Helv <</Type /Font/Subtype /Type1/BaseFont /Helvetica/Encoding /WinAnsiEncoding>>>>>>");
}

TEST(Model3dPoster, SmallPlaceholderHasNoCaption) {
  cos::Document document = page_with({}, "[]");
  ASSERT_TRUE(add_3d_model(document, request_for({10, 10, 20, 20}), EditStamp{}).has_value());
  const cos::Dictionary annot = annotation_at(document, 0);
  EXPECT_EQ(appearance_content(document, annot), "0.94 g 10 10 10 10 re f\n0.45 G 1 w 10.5 10.5 9 9 re S\n");
  // Without a caption no font is named in the content, so the resources must be empty too.
  EXPECT_EQ(written(appearance_of(document, annot).get("Resources")), "<<>>");
}

TEST(Model3dPoster, PicturesArePlacedInTheirRectangle) {
  struct Case {
    std::string name;
    PosterKind kind;
    Size size;
    Rect poster;
    std::string content;
  };
  // An image fills a unit square, so the matrix holds the target size itself, 160 by 80. A page
  // has its own size, so the factor is 160 / 320 = 0.5 and 80 / 160 = 0.5. In the last case the
  // edges 1e-8 outside are cut back, which leaves exactly 200 by 100.
  const Case cases[] = {
      {"image stretched", PosterKind::Image, {}, {120, 110, 280, 190}, "q 160 0 0 80 120 110 cm /Pic Do Q\n"},
      {"page scaled by its size",
       PosterKind::PdfPage,
       {320, 160},
       {120, 110, 280, 190},
       "q 0.5 0 0 0.5 120 110 cm /Pic Do Q\n"},
      // Within the tolerance past the edge: clipped to the rectangle.
      {"rounding past the edge",
       PosterKind::Image,
       {},
       {100 - 1e-8, 100, 300, 200 + 1e-8},
       "q 200 0 0 100 100 100 cm /Pic Do Q\n"},
  };
  for (const Case& c : cases) {
    // The form becomes object 4, which the requests below name as the poster and the resources
    // must refer to as /Pic.
    cos::Document document = page_with({"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>"}, "[]");
    Model3dRequest request = request_for({100, 100, 300, 200});
    request.poster_kind = c.kind;
    request.poster = {4, 0};
    request.poster_size = c.size;
    request.poster_rect = c.poster;
    ASSERT_TRUE(add_3d_model(document, request, EditStamp{}).has_value()) << c.name;
    const cos::Dictionary annot = annotation_at(document, 0);
    EXPECT_EQ(appearance_content(document, annot), c.content) << c.name;
    EXPECT_EQ(written(appearance_of(document, annot).get("Resources")), "<</XObject <</Pic 4 0 R>>>>")
        << c.name;
  }
}

TEST(Model3dVersion, DeclaresVersionAndExtension) {
  struct Case {
    std::string name;
    std::string header;
    std::string catalog_extra;
    std::string model;
    std::string version;     // the catalog's /Version afterwards
    std::string extensions;  // the catalog's /Extensions afterwards
  };
  const std::string u3d = kU3d;
  // U3D needs version 1.6. PRC needs 1.7 with extension level 1, or 2.0 without an extension. The
  // catalog gets a Version only when the document declares less. A level of 3 is kept as it
  // stands, without an added BaseVersion, while level 0 is raised to 1 and the unrelated entries X
  // and Other survive.
  const Case cases[] = {
      {"U3D in 1.4", "1.4", "", u3d, "/1.6", "<none>"},
      {"U3D in 1.7", "1.7", "", u3d, "<none>", "<none>"},
      {"U3D in 1.4 declared 1.6", "1.4", "/Version /1.6", u3d, "/1.6", "<none>"},
      {"PRC in 1.4", "1.4", "", "PRC", "/1.7", "<</ADBE <</BaseVersion /1.7/ExtensionLevel 1>>>>"},
      {"PRC in 1.7", "1.7", "", "PRC", "<none>", "<</ADBE <</BaseVersion /1.7/ExtensionLevel 1>>>>"},
      {"PRC in 2.0", "2.0", "", "PRC", "<none>", "<none>"},
      {"PRC with a level", "1.7", "/Extensions << /ADBE << /ExtensionLevel 3 >> >>", "PRC", "<none>",
       "<</ADBE <</ExtensionLevel 3>>>>"},
      {"PRC with level 0", "1.7", "/Extensions << /ADBE << /ExtensionLevel 0 /X 1 >> /Other 2 >>", "PRC",
       "<none>", "<</ADBE <</ExtensionLevel 1/X 1/BaseVersion /1.7>>/Other 2>>"},
  };
  for (const Case& c : cases) {
    cos::Document document = page_of_version(c.header, c.catalog_extra);
    ASSERT_TRUE(add_3d_model(document, request_for({0, 0, 50, 50}, c.model), EditStamp{}).has_value())
        << c.name;
    const cos::Dictionary catalog = catalog_of(document);
    EXPECT_EQ(written(catalog.get("Version")), c.version) << c.name;
    EXPECT_EQ(written(catalog.get("Extensions")), c.extensions) << c.name;
  }
}

TEST(Model3dVersion, ComparesTheFirstThreeCharacters) {
  struct Case {
    std::string header;
    std::string target;
    bool at_least;
  };
  // "1.60" equals "1.6" in its first three characters and passes; "1." is shorter than "1.0" and
  // counts as lower.
  const Case cases[] = {
      {"1.6", "1.6", true}, {"1.5", "1.6", false}, {"1.60", "1.6", true},
      {"2.0", "1.7", true}, {"1.", "1.0", false},
  };
  for (const Case& c : cases) {
    cos::Document document = page_of_version("1.4");
    // Set after opening, so that odd values such as "1." reach the comparison without going
    // through the parsing of a file header.
    document.version = c.header;
    EXPECT_EQ(version_at_least(document, c.target), c.at_least) << c.header << " vs " << c.target;
  }
}

}  // namespace
}  // namespace vexa::annot

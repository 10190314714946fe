// A page of another document as a Form XObject: the box and turn of the
// page as displayed, its content joined and compressed, its resources and
// optional content groups copied, and the errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organize/import/import.hpp"
#include "organize/tests/organize_fixture.hpp"

namespace vexa::organize {
namespace {

using fixture::Obj;

// A content stream object of the bytes, stored unencoded.
cos::Object content(std::string_view bytes, std::string_view dict = "<< >>") {
  // Without a /Filter in `dict` the bytes stand for themselves. Naming a filter here does not
  // encode them, which is how a later test gets a stream that can't be decoded.
  return cos::Object::stream(
      cos::Stream::create(fixture::parse_dict(dict), cos::Bytes(bytes.begin(), bytes.end())));
}

// A one-page source: the tree root 2 0 R holds `root_entries`, the page
// 3 0 R holds `page_entries`.
cos::Document form_page(std::string_view root_entries, std::string_view page_entries) {
  // Numbers from 4 up stay free, so a test can add content streams there with set_object and name
  // them in `page_entries`.
  return fixture::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, fmt::format("<< /Type /Pages /Kids [3 0 R] /Count 1 {} >>", root_entries)},
      {3, fmt::format("<< /Type /Page /Parent 2 0 R {} >>", page_entries)},
  });
}

// The form's dictionary as text, without its /Filter (checked apart), and
// its decoded data.
std::pair<std::string, std::string> form_text(const cos::Document& target, cos::ObjectId id) {
  const cos::ObjectPtr value = target.get_object(id.number, id.generation);
  const cos::Stream* stream = value->as_stream();
  // A text result makes a wrong kind of object show up as a failed comparison in the caller; going
  // on would dereference null.
  if (stream == nullptr) return {"not a stream", ""};
  // EXPECT rather than ASSERT, as a fatal assertion needs a function that returns void.
  EXPECT_TRUE(stream->dict.get("Filter") != nullptr && stream->dict.get("Filter")->is_name("FlateDecode"));
  // Working on a copy leaves the stream in the target with its /Filter.
  cos::Dictionary dict = stream->dict;
  dict.remove("Filter");
  const auto data = stream->decode(1 << 20);
  return {fixture::text(cos::Object::dictionary(dict)),
          data ? std::string(cos::as_chars(*data)) : "undecodable"};
}

TEST(PageForm, DrawsThePageAsDisplayed) {
  struct Case {
    std::string name;
    std::string root_entries;
    std::string page_entries;
    std::string bbox;
    std::string matrix;
    // The size after the turn: a box of 612 by 792 with /Rotate 90 is 792 wide and 612 high.
    double width;
    double height;
  };
  // The matrix turns the box and moves its lower left corner to the origin. For the box [10 20 110
  // 220] turned by 270, [0 1 -1 0 220 -10] gives x' = 220 - y and y' = x - 10, so (10, 20) lands
  // on (200, 0) and (110, 220) on (0, 100): 200 wide, 100 high. /BBox stays in the page's own
  // coordinates, with its corners put in order. A turn off the quarter turns counts as none, a
  // malformed crop box gives way to the media box, and a page without boxes is 612 by 792.
  const std::vector<Case> cases = {
      {"media box only", "", "/MediaBox [0 0 595 842]", "[0 0 595 842]", "[1 0 0 1 0 0]", 595, 842},
      {"crop box corners in any order", "/MediaBox [0 0 612 792]", "/CropBox [100 200 10 20]",
       "[10 20 100 200]", "[1 0 0 1 -10 -20]", 90, 180},
      {"quarter turn", "", "/MediaBox [0 0 612 792] /Rotate 90", "[0 0 612 792]", "[0 -1 1 0 0 612]", 792,
       612},
      {"half turn", "", "/MediaBox [0 0 612 792] /Rotate 180", "[0 0 612 792]", "[-1 0 0 -1 612 792]", 612,
       792},
      {"negative quarter turn", "", "/MediaBox [0 0 612 792] /Rotate -90", "[0 0 612 792]",
       "[0 1 -1 0 792 0]", 792, 612},
      {"three quarters on a moved box", "", "/MediaBox [10 20 110 220] /Rotate 270", "[10 20 110 220]",
       "[0 1 -1 0 220 -10]", 200, 100},
      {"a turn inherited from the tree", "/Rotate 90 /MediaBox [0 0 612 792]", "", "[0 0 612 792]",
       "[0 -1 1 0 0 612]", 792, 612},
      {"a whole real turn", "", "/MediaBox [0 0 612 792] /Rotate 450.0", "[0 0 612 792]", "[0 -1 1 0 0 612]",
       792, 612},
      {"a turn that is no quarter", "", "/MediaBox [0 0 612 792] /Rotate 45", "[0 0 612 792]",
       "[1 0 0 1 0 0]", 612, 792},
      {"a crop box of three numbers", "", "/MediaBox [0 0 300 400] /CropBox [0 0 100]", "[0 0 300 400]",
       "[1 0 0 1 0 0]", 300, 400},
      {"no box at all", "", "", "[0 0 612 792]", "[1 0 0 1 0 0]", 612, 792},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cos::Document source = form_page(c.root_entries, c.page_entries);
    cos::Document target = fixture::flat_document(1);
    const auto form = page_to_form_xobject(target, source, 0);
    ASSERT_TRUE(form.has_value()) << form.error().fmt();
    EXPECT_EQ(form->id.generation, 0);
    EXPECT_EQ(form->width, c.width);
    EXPECT_EQ(form->height, c.height);
    const auto [dict, data] = form_text(target, form->id);
    // The comparison is on text, so the order of the keys counts too. /Resources is written even
    // where the page has none.
    EXPECT_EQ(dict, fmt::format("<</Type /XObject/Subtype /Form/BBox {}/Matrix {}/Resources <<>>>>", c.bbox,
                                c.matrix));
    // A page without /Contents gives an empty form, not an error.
    EXPECT_EQ(data, "");
  }
}

// Each stream is followed by a space, the last one too. Joined without it, "0 0 m" and "1 1 l S"
// would run together as "0 0 m1 1 l S" and the operator m would be lost.
TEST(PageForm, JoinsTheContentStreams) {
  struct Case {
    std::string name;
    std::string contents;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"one stream", "/Contents 4 0 R", "0 0 m "},
      {"two streams", "/Contents [4 0 R 5 0 R]", "0 0 m 1 1 l S "},
      {"a compressed stream", "/Contents 6 0 R", "q Q "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document source = form_page("/MediaBox [0 0 612 792]", c.contents);
    // All three streams exist in each case; /Contents alone decides which are joined.
    source.set_object(4, 0, content("0 0 m"));
    source.set_object(5, 0, content("1 1 l S"));
    // Stored compressed, so the plain "q Q " expected shows that the source is decoded before it
    // is joined and compressed again.
    source.set_object(6, 0, cos::Object::stream(cos::Stream::flate({}, cos::as_bytes("q Q"))));
    cos::Document target = fixture::flat_document(1);
    const auto form = page_to_form_xobject(target, source, 0);
    ASSERT_TRUE(form.has_value()) << form.error().fmt();
    EXPECT_EQ(form_text(target, form->id).second, c.data);
  }
}

TEST(PageForm, CopiesResourcesAndRegistersTheirLayers) {
  // Resources inherited from the tree, with a font and a layer.
  cos::Document source = fixture::document({
      {1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >> >>"},
      {2,
       "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 4 0 R >> "
       "/Properties << /L1 5 0 R >> >> >>"},
      {3, "<< /Type /Page /Parent 2 0 R >>"},
      {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {5, "<< /Type /OCG /Name (Notes) >>"},
  });
  cos::Document target = fixture::flat_document(1);
  const auto form = page_to_form_xobject(target, source, 0);
  ASSERT_TRUE(form.has_value()) << form.error().fmt();

  const cos::Dictionary dict = fixture::dict(target, form->id.number);
  // Resolving accepts a dictionary written in place as well as one behind a reference, so the test
  // does not depend on which of the two the copy uses.
  const auto resources = target.resolve_dictionary(*dict.get("Resources"));
  ASSERT_TRUE(resources.has_value());
  const auto fonts = target.resolve_dictionary(*resources->get("Font"));
  const auto properties = target.resolve_dictionary(*resources->get("Properties"));
  ASSERT_TRUE(fonts && properties);
  // The copies may have any number in the target, so they are found through the names F1 and L1
  // and compared by their text.
  const auto font = fonts->get_reference("F1");
  const auto layer = properties->get_reference("L1");
  ASSERT_TRUE(font && layer);
  EXPECT_EQ(fixture::text(target, font->number), "<</Type /Font/Subtype /Type1/BaseFont /Helvetica>>");
  EXPECT_EQ(fixture::text(target, layer->number), "<</Type /OCG/Name (Notes)>>");

  const cos::Dictionary catalog = fixture::dict(target, fixture::kCatalogNumber);
  const cos::Object* oc = catalog.get("OCProperties");
  ASSERT_NE(oc, nullptr);
  const std::string ref = fmt::format("{} 0 R", layer->number);
  // The layer is off in the source and must stay off here, so it is listed under /OFF while /ON is
  // empty. It also gets a place in /Order, which the source does not have.
  EXPECT_EQ(fixture::text(*oc), fmt::format("<</OCGs [{0}]/D <</ON []/OFF [{0}]/Order [{0}]>>>>", ref));
}

// Page indexes count from 0 but messages count from 1: index 1 of a one-page source is reported as
// page 2.
TEST(PageForm, ReportsMissingPagesAndUnreadableContent) {
  cos::Document source = form_page("", "/Contents 4 0 R");
  source.set_object(4, 0, content("x", "<< /Filter /NoSuchFilter >>"));
  cos::Document target = fixture::flat_document(1);

  const auto missing = page_to_form_xobject(target, source, 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().fmt(), "page 2 does not exist");

  const auto unreadable = page_to_form_xobject(target, source, 0);
  ASSERT_FALSE(unreadable.has_value());
  // Just the prefix is compared, as the rest of the message comes from the failed decoding.
  EXPECT_TRUE(unreadable.error().fmt().starts_with("page 1 content: ")) << unreadable.error().fmt();

  // A catalog without /Pages fails before any page is looked up.
  cos::Document no_tree = fixture::document({{1, "<< /Type /Catalog >>"}});
  const auto refused = page_to_form_xobject(target, no_tree, 0);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().fmt(), "the document has no page tree");
}

}  // namespace
}  // namespace vexa::organize

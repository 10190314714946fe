// Writing laid-out pages into a document: the page tree, the images and
// signatures carried over from an earlier layout, the AcroForm completed
// after the pages and the usage rights a layout voids.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "testing/pdf_builder.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/write/write_pages.hpp"
#include "xfa_pdf_fixture.hpp"

namespace vexa::xfa {
namespace {

using testing::open_pdf;

cos::Dictionary dict_of(const cos::Document& document, const cos::Object& value) {
  const cos::ObjectPtr resolved = document.resolve(value);
  std::optional<cos::Dictionary> dict = resolved ? dict_copy(*resolved) : std::nullopt;
  EXPECT_TRUE(dict) << "not a dictionary";
  return dict ? std::move(*dict) : cos::Dictionary{};
}

cos::Dictionary object(const cos::Document& document, cos::ObjectId id) {
  return dict_of(document, cos::Object::reference(id));
}

cos::Dictionary catalog_of(const cos::Document& document) { return object(document, *document.root_id()); }

cos::Dictionary acroform_of(const cos::Document& document) {
  return dict_of(document, *catalog_of(document).get("AcroForm"));
}

cos::Array array_of(const cos::Document& document, const cos::Object* value) {
  EXPECT_NE(value, nullptr);
  if (value == nullptr) return {};
  const cos::ObjectPtr resolved = document.resolve(*value);
  std::optional<cos::Array> items = resolved ? array_items(*resolved) : std::nullopt;
  EXPECT_TRUE(items) << "not an array";
  return items ? std::move(*items) : cos::Array{};
}

std::vector<cos::ObjectId> refs_of(const cos::Array& array) {
  std::vector<cos::ObjectId> out;
  for (const cos::Object& item : array) {
    if (auto id = item.as_reference()) out.push_back(*id);
  }
  return out;
}

std::string text_of(const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  const cos::StringValue* string = value ? value->as_string() : nullptr;
  return string ? string->bytes : std::string("(none)");
}

LayoutPage page(double width = 612, double height = 792) {
  LayoutPage out;
  out.width = width;
  out.height = height;
  return out;
}

layout::TextRun text_run(std::string text, double x, double y) {
  layout::TextRun r;
  r.text = std::move(text);
  r.x = x;
  r.y = y;
  return r;
}

layout::FieldItem text_field(std::string name, std::string path, std::string value) {
  layout::FieldItem f;
  f.name = std::move(name);
  f.path = std::move(path);
  f.value = std::move(value);
  f.box = {72, 72, 200, 20};
  return f;
}

layout::FieldItem signature_field(std::string name, std::string path) {
  layout::FieldItem f;
  f.name = std::move(name);
  f.path = std::move(path);
  f.kind.tag = layout::FieldKindTag::Signature;
  f.box = {72, 200, 200, 40};
  return f;
}

layout::FieldItem radio(std::string group, std::string on, std::optional<std::string> value, double y) {
  layout::FieldItem f;
  f.name = on;
  f.path = "form1[0]." + group + "[0]." + on + "[0]";
  f.kind.tag = layout::FieldKindTag::Radio;
  f.kind.group = std::move(group);
  f.kind.on_value = std::move(on);
  f.value = std::move(value);
  f.box = {72, y, 12, 12};
  return f;
}

// The bytes of a JPEG header the page writer can read: a frame of 2 by 1
// pixels with three components.
std::shared_ptr<const std::vector<std::uint8_t>> tiny_jpeg() {
  return std::make_shared<const std::vector<std::uint8_t>>(
      std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x01, 0x00, 0x02, 0x03,
                                0x01, 0x11, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00, 0xFF, 0xD9});
}

LayoutPage page_with_image(std::shared_ptr<const std::vector<std::uint8_t>> data) {
  LayoutPage out = page();
  layout::ImageItem image;
  image.content_type = "image/jpeg";
  image.data = std::move(data);
  image.box = {100, 100, 40, 20};
  out.items.emplace_back(std::move(image));
  return out;
}

// The image XObjects the page's resources name, by reference.
std::vector<cos::ObjectId> page_images(const cos::Document& document, cos::ObjectId page_id) {
  const cos::Dictionary page_dict = object(document, page_id);
  const cos::Object* resources = page_dict.get("Resources");
  if (resources == nullptr) return {};
  const cos::Dictionary res = dict_of(document, *resources);
  const cos::Object* xobjects = res.get("XObject");
  if (xobjects == nullptr) return {};
  std::vector<cos::ObjectId> out;
  // The dictionary is held here: a loop over the entries of a temporary
  // would read freed memory.
  const cos::Dictionary images = dict_of(document, *xobjects);
  for (const auto& entry : images.entries()) {
    const auto id = entry.value.as_reference();
    if (!id) continue;
    const cos::ObjectPtr value = document.get_object(id->number, id->generation);
    if (value && value->as_stream() && value->as_stream()->dict.get_name("Subtype") == "Image") {
      out.push_back(*id);
    }
  }
  return out;
}

std::vector<cos::ObjectId> kids_of_root(const cos::Document& document) {
  const cos::Dictionary catalog = catalog_of(document);
  return refs_of(array_of(document, dict_of(document, *catalog.get("Pages")).get("Kids")));
}

// The field objects listed in Fields and below them, with their ids.
std::vector<std::pair<cos::ObjectId, cos::Dictionary>> all_fields(const cos::Document& document) {
  std::vector<std::pair<cos::ObjectId, cos::Dictionary>> out;
  std::vector<cos::ObjectId> stack = refs_of(array_of(document, acroform_of(document).get("Fields")));
  std::size_t guard = 0;
  while (!stack.empty() && ++guard < 10'000) {
    const cos::ObjectId id = stack.back();
    stack.pop_back();
    const cos::Dictionary field = object(document, id);
    if (const cos::Object* kids = field.get("Kids")) {
      for (const cos::ObjectId& kid : refs_of(array_of(document, kids))) stack.push_back(kid);
    }
    out.emplace_back(id, field);
  }
  return out;
}

// A field found by its partial name among Fields and their kids.
std::optional<cos::Dictionary> find_field(const cos::Document& document, std::string_view name) {
  for (auto& [id, field] : all_fields(document)) {
    if (text_of(field, "T") == name) return field;
  }
  return std::nullopt;
}

// --- The page tree ---------------------------------------------------------

TEST(XfaWritePages, CreatesAPageTreeRootWhenTheCatalogHasNone) {
  cos::Document document = open_pdf(::vexa::testing::make_pdf({"<< /Type /Catalog >>"}));
  std::vector<LayoutPage> pages = {page(), page(400, 300)};
  pages[0].items.emplace_back(text_run("Hello", 72, 100));
  auto written = write_pages(document, pages);
  ASSERT_TRUE(written) << written.error().fmt();
  EXPECT_EQ(written->pages, 2u);
  EXPECT_FALSE(written->usage_rights_removed);

  const cos::Dictionary catalog = catalog_of(document);
  const auto root_id = catalog.get_reference("Pages");
  ASSERT_TRUE(root_id);
  const cos::Dictionary root = object(document, *root_id);
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(root.entries()[0].key, "Type");
  EXPECT_EQ(root.entries()[1].key, "Kids");
  EXPECT_EQ(root.entries()[2].key, "Count");
  EXPECT_EQ(root.get_integer("Count"), 2);
  const std::vector<cos::ObjectId> kids = kids_of_root(document);
  ASSERT_EQ(kids.size(), 2u);
  for (const cos::ObjectId& kid : kids) EXPECT_EQ(object(document, kid).get_reference("Parent"), root_id);
}

TEST(XfaWritePages, ReplacesThePlaceholderPagesAndDropsTheRootsParent) {
  cos::Document document = open_pdf(::vexa::testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Parent 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Pages /Kids [2 0 R] /Count 2 >>",
  }));
  auto written = write_pages(document, std::vector<LayoutPage>{page()});
  ASSERT_TRUE(written) << written.error().fmt();
  const cos::Dictionary root = object(document, {2, 0});
  EXPECT_FALSE(root.contains("Parent"));
  EXPECT_EQ(root.get_integer("Count"), 1);
  const std::vector<cos::ObjectId> kids = kids_of_root(document);
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_GT(kids[0].number, 5u);
  // The catalog keeps its page tree root and is not rewritten for it.
  EXPECT_EQ(catalog_of(document).get_reference("Pages"), (cos::ObjectId{2, 0}));
}

TEST(XfaWritePages, AnEmptyListLeavesAnEmptyPageTreeAndStillCompletesTheForm) {
  cos::Document document = open_pdf(::vexa::testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  }));
  auto written = write_pages(document, std::vector<LayoutPage>{});
  ASSERT_TRUE(written) << written.error().fmt();
  EXPECT_EQ(written->pages, 0u);
  EXPECT_EQ(object(document, {2, 0}).get_integer("Count"), 0);
  EXPECT_TRUE(kids_of_root(document).empty());
  EXPECT_TRUE(acroform_of(document).contains("SVXfaLayout"));
}

TEST(XfaWritePages, RefusesDocumentsWithoutAUsableCatalog) {
  struct Case {
    // The trailer's Root.
    cos::Object root;
    std::string error;
  };
  const std::vector<Case> cases = {
      {cos::Object::dictionary(cos::Dictionary::from_entries({{"Type", cos::Object::name("Catalog")}})),
       "the XFA template could not be read: the document has no catalog"},
      {cos::Object::reference(2, 0), "the XFA template could not be read: the catalog is not a dictionary"},
      {cos::Object::reference(7, 0), "the XFA template could not be read: the catalog is not a dictionary"},
  };
  for (const Case& c : cases) {
    cos::Document document = open_pdf(::vexa::testing::make_pdf({"<< /Type /Catalog >>", "42"}));
    document.trailer.set("Root", c.root);
    const cos::Snapshot before = document.snapshot();
    auto written = write_pages(document, std::vector<LayoutPage>{page()});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, XfaError::Kind::Template);
    EXPECT_EQ(written.error().fmt(), c.error);
    EXPECT_TRUE(document.matches_snapshot(before));
  }
}

TEST(XfaWritePages, APagesEntryThatIsNoDictionaryGetsANewRoot) {
  cos::Document document = open_pdf(::vexa::testing::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "17"}));
  auto written = write_pages(document, std::vector<LayoutPage>{page()});
  ASSERT_TRUE(written) << written.error().fmt();
  const auto root = catalog_of(document).get_reference("Pages");
  ASSERT_TRUE(root);
  EXPECT_NE(root->number, 2u);
  EXPECT_EQ(object(document, *root).get_integer("Count"), 1);
}

// --- Images of an earlier layout -------------------------------------------

TEST(XfaWritePages, ReusesTheImagesOfAnEarlierLayoutByTheirDigest) {
  struct Case {
    std::string name;
    // Rewrites the first layout's image object before the second layout.
    std::function<void(cos::Stream&)> change;
    bool reused;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](cos::Stream&) {}, true},
      {"upper-case digest",
       [](cos::Stream& s) {
         std::string digest = s.dict.get("SVXfaSHA256")->as_string()->bytes;
         for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         s.dict.set("SVXfaSHA256", cos::Object::string(digest));
       },
       true},
      {"63 digits",
       [](cos::Stream& s) {
         std::string digest = s.dict.get("SVXfaSHA256")->as_string()->bytes;
         s.dict.set("SVXfaSHA256", cos::Object::string(digest.substr(1)));
       },
       false},
      {"65 digits",
       [](cos::Stream& s) {
         std::string digest = s.dict.get("SVXfaSHA256")->as_string()->bytes;
         s.dict.set("SVXfaSHA256", cos::Object::string(digest + "0"));
       },
       false},
      {"not hexadecimal",
       [](cos::Stream& s) {
         std::string digest = s.dict.get("SVXfaSHA256")->as_string()->bytes;
         digest[10] = 'g';
         s.dict.set("SVXfaSHA256", cos::Object::string(digest));
       },
       false},
      // A stored digest is no proof: the object must still be an image.
      {"no longer an image", [](cos::Stream& s) { s.dict.set("Subtype", cos::Object::name("Form")); }, false},
  };
  const auto jpeg = tiny_jpeg();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document document = open_pdf(::vexa::testing::make_pdf({"<< /Type /Catalog >>"}));
    ASSERT_TRUE(write_pages(document, std::vector<LayoutPage>{page_with_image(jpeg)}));
    const std::vector<cos::ObjectId> first = page_images(document, kids_of_root(document).at(0));
    ASSERT_EQ(first.size(), 1u);
    cos::Object image = document.get_object(first[0].number, first[0].generation)->clone();
    ASSERT_NE(image.as_stream(), nullptr);
    ASSERT_EQ(text_of(image.as_stream()->dict, "SVXfaSHA256").size(), 64u);
    c.change(*image.as_stream());
    document.set_object(first[0].number, first[0].generation, std::move(image));

    ASSERT_TRUE(write_pages(document, std::vector<LayoutPage>{page_with_image(jpeg)}));
    const std::vector<cos::ObjectId> kids = kids_of_root(document);
    ASSERT_EQ(kids.size(), 1u);
    const std::vector<cos::ObjectId> second = page_images(document, kids[0]);
    if (c.reused) {
      EXPECT_EQ(second, first);
    } else {
      ASSERT_EQ(second.size(), 1u);
      EXPECT_NE(second[0], first[0]);
    }
  }
}

// --- Signatures and names of the document's fields -------------------------

TEST(XfaWritePages, CarriesASignatureOfAnEarlierLayoutToTheFieldOfTheSamePath) {
  // 3: the earlier layout's signature field; 4: its signature; 5: its look.
  cos::Document document = open_pdf(::vexa::testing::make_pdf({
      "<< /Type /Catalog /AcroForm 2 0 R >>",
      "<< /Fields [3 0 R 6 0 R] >>",
      "<< /FT /Sig /T (sign) /SVSom (form1[0].sign[0]) /V 4 0 R /AP << /N 5 0 R >> >>",
      "<< /Type /Sig /Filter /Adobe.PPKLite /Contents <00> >>",
      ::vexa::testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 1 1]"),
      // An unsigned one of another path gives nothing.
      "<< /FT /Sig /T (other) /SVSom (form1[0].other[0]) >>",
  }));
  LayoutPage laid = page();
  laid.items.emplace_back(signature_field("sign", "form1[0].sign[0]"));
  laid.items.emplace_back(signature_field("other", "form1[0].other[0]"));
  ASSERT_TRUE(write_pages(document, std::vector<LayoutPage>{laid}));

  bool carried = false, other_signed = false;
  for (const auto& [id, field] : all_fields(document)) {
    // The earlier layout's fields stay listed until a relayout drops them.
    if (id.number <= 6) continue;
    if (text_of(field, "SVSom") == "form1[0].sign[0]") {
      carried = field.get_reference("V") == cos::ObjectId{4, 0};
      const cos::Object* ap = field.get("AP");
      ASSERT_NE(ap, nullptr);
      EXPECT_EQ(dict_of(document, *ap).get_reference("N"), (cos::ObjectId{5, 0}));
    }
    if (text_of(field, "SVSom") == "form1[0].other[0]") other_signed = field.contains("V");
  }
  EXPECT_TRUE(carried);
  EXPECT_FALSE(other_signed);
}

TEST(XfaWritePages, CarriesTheSignatureOfADocumentFieldByItsFullName) {
  // form1[0] > sig[0]: a field tree of the document's own whose full name is
  // the new signature field's path; its look sits on its widget kid. The
  // second signed field of the same name (later in Fields, so visited
  // first) wins.
  cos::Document document = open_pdf(::vexa::testing::make_pdf({
      "<< /Type /Catalog /AcroForm 2 0 R >>",
      "<< /Fields [3 0 R 8 0 R] >>",
      "<< /T (form1[0]) /Kids [4 0 R] >>",
      "<< /FT /Sig /T (sig[0]) /Parent 3 0 R /V 5 0 R /Kids [6 0 R] >>",
      "<< /Type /Sig /Contents <01> >>",
      "<< /Parent 4 0 R /Subtype /Widget /AP << /N 7 0 R >> >>",
      ::vexa::testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 1 1]"),
      "<< /T (form1[0]) /Kids [9 0 R] >>",
      "<< /FT /Sig /T (sig[0]) /Parent 8 0 R /V 10 0 R >>",
      "<< /Type /Sig /Contents <02> >>",
  }));
  LayoutPage laid = page();
  laid.items.emplace_back(signature_field("sig", "form1[0].sig[0]"));
  ASSERT_TRUE(write_pages(document, std::vector<LayoutPage>{laid}));
  const std::vector<cos::ObjectId> fields = refs_of(array_of(document, acroform_of(document).get("Fields")));
  ASSERT_GE(fields.size(), 3u);
  EXPECT_EQ(fields[0], (cos::ObjectId{3, 0}));
  EXPECT_EQ(fields[1], (cos::ObjectId{8, 0}));
  bool found = false;
  for (std::size_t i = 2; i < fields.size(); ++i) {
    const cos::Dictionary field = object(document, fields[i]);
    if (text_of(field, "SVSom") != "form1[0].sig[0]") continue;
    found = true;
    EXPECT_EQ(field.get_reference("V"), (cos::ObjectId{10, 0}));
    const bool earlier_look =
        field.contains("AP") && dict_of(document, *field.get("AP")).get_reference("N") == cos::ObjectId{7, 0};
    EXPECT_FALSE(earlier_look);
  }
  EXPECT_TRUE(found);
}

TEST(XfaWritePages, TakesTheLookOfTheFirstWidgetKidAndStopsBelowDepth32) {
  // A chain of fields n0 > n1 > ... ; a signed field at depth 32 is found,
  // one at depth 33 is not.
  auto chain = [](std::size_t depth) {
    std::vector<std::string> objects = {"<< /Type /Catalog /AcroForm 2 0 R >>", "<< /Fields [3 0 R] >>"};
    std::string path;
    for (std::size_t d = 0; d < depth; ++d) {
      const std::size_t number = 3 + d;
      objects.push_back(fmt::format("<< /T (n{}) /Kids [{} 0 R] >>", d, number + 1));
      path += fmt::format("n{}.", d);
    }
    const std::size_t sig = 3 + depth;
    objects.push_back(fmt::format("<< /FT /Sig /T (s) /V {} 0 R /Kids [{} 0 R] >>", sig + 1, sig + 2));
    objects.push_back("<< /Type /Sig /Contents <03> >>");
    objects.push_back(fmt::format("<< /Subtype /Widget /AP << /N {} 0 R >> >>", sig + 3));
    objects.push_back(::vexa::testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 1 1]"));
    return std::pair{::vexa::testing::make_pdf(objects), std::pair{path + "s", sig + 1}};
  };
  for (const auto& [depth, carried] : std::vector<std::pair<std::size_t, bool>>{{32, true}, {33, false}}) {
    SCOPED_TRACE(depth);
    const auto [pdf, facts] = chain(depth);
    const auto& [path, sig_number] = facts;
    cos::Document document = open_pdf(pdf);
    LayoutPage laid = page();
    laid.items.emplace_back(signature_field("s", path));
    ASSERT_TRUE(write_pages(document, std::vector<LayoutPage>{laid}));
    bool got = false;
    for (const cos::ObjectId& id : refs_of(array_of(document, acroform_of(document).get("Fields")))) {
      const cos::Dictionary field = object(document, id);
      if (text_of(field, "SVSom") != path) continue;
      got = field.get_reference("V") == cos::ObjectId{static_cast<std::uint32_t>(sig_number), 0};
      if (got) {
        EXPECT_EQ(dict_of(document, *field.get("AP")).get_reference("N"),
                  (cos::ObjectId{static_cast<std::uint32_t>(sig_number + 2), 0}));
      }
    }
    EXPECT_EQ(got, carried);
  }
}

// --- Radio groups ----------------------------------------------------------

TEST(XfaWritePages, GivesARadioGroupItsWidgetsAndTheChosenState) {
  cos::Document document = open_pdf(::vexa::testing::make_pdf({"<< /Type /Catalog >>"}));
  LayoutPage laid = page();
  laid.items.emplace_back(radio("size", "small", "large", 100));
  laid.items.emplace_back(radio("size", "large", "large", 120));
  ASSERT_TRUE(write_pages(document, std::vector<LayoutPage>{laid}));
  const std::optional<cos::Dictionary> group = find_field(document, "size");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->get_name("V"), "large");
  const cos::Array kids = array_of(document, group->get("Kids"));
  ASSERT_EQ(kids.size(), 2u);
  const cos::Dictionary page_dict = object(document, kids_of_root(document).at(0));
  const std::vector<cos::ObjectId> annots = refs_of(array_of(document, page_dict.get("Annots")));
  for (const cos::ObjectId& kid : refs_of(kids)) {
    EXPECT_NE(std::find(annots.begin(), annots.end(), kid), annots.end());
  }
}

// --- The AcroForm ----------------------------------------------------------

TEST(XfaWritePagesAcroForm, ACatalogWithoutAcroFormGetsADirectOne) {
  cos::Document document = open_pdf(::vexa::testing::make_pdf({"<< /Type /Catalog >>"}));
  LayoutPage laid = page();
  laid.items.emplace_back(text_field("name", "form1[0].name[0]", "Ada"));
  auto written = write_pages(document, std::vector<LayoutPage>{laid});
  ASSERT_TRUE(written) << written.error().fmt();
  EXPECT_GE(written->fields, 1u);

  const cos::Dictionary catalog = catalog_of(document);
  ASSERT_NE(catalog.get("AcroForm"), nullptr);
  EXPECT_NE(catalog.get("AcroForm")->as_dictionary(), nullptr);
  const cos::Dictionary acroform = acroform_of(document);
  EXPECT_FALSE(array_of(document, acroform.get("Fields")).empty());
  EXPECT_EQ(text_of(acroform, "DA"), "/Helv 0 Tf 0 g");

  const cos::Dictionary fonts = dict_of(document, *dict_of(document, *acroform.get("DR")).get("Font"));
  const std::vector<std::string> names = {"Helv", "HeBo", "HeOb", "HeBO", "Cour", "CoBo", "CoOb",
                                          "CoBO", "TiRo", "TiBo", "TiIt", "TiBI", "ZaDb"};
  EXPECT_EQ(fonts.size(), names.size());
  for (const std::string& name : names) {
    const cos::Object* font = fonts.get(name);
    ASSERT_NE(font, nullptr) << name;
    ASSERT_TRUE(font->as_reference()) << name;
    const cos::Dictionary dict = dict_of(document, *font);
    EXPECT_EQ(dict.get_name("Type"), "Font");
    EXPECT_EQ(dict.get_name("Subtype"), "Type1");
    EXPECT_EQ(dict.contains("Encoding"), name != "ZaDb") << name;
  }
  EXPECT_EQ(dict_of(document, *fonts.get("ZaDb")).get_name("BaseFont"), "ZapfDingbats");
  EXPECT_EQ(dict_of(document, *fonts.get("TiBI")).get_name("BaseFont"), "Times-BoldItalic");

  const cos::Dictionary record = dict_of(document, *acroform.get("SVXfaLayout"));
  ASSERT_EQ(record.size(), 3u);
  EXPECT_EQ(record.entries()[0].key, "Pages");
  EXPECT_EQ(record.entries()[1].key, "Fields");
  EXPECT_EQ(record.entries()[2].key, "Warnings");
  EXPECT_EQ(record.get_integer("Pages"), 1);
  EXPECT_EQ(record.get_integer("Fields"), static_cast<std::int64_t>(written->fields));
}

TEST(XfaWritePagesAcroForm, AnAcroFormHeldByReferenceIsStoredInPlace) {
  cos::Document document = open_pdf(::vexa::testing::make_pdf({
      "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R >>",
      // An own field, an existing Helv of another font, an inline font
      // dictionary and a default appearance of its own.
      "<< /Fields [5 0 R] /DA (/Cour 9 Tf 0 g) /DR << /Font << /Helv 6 0 R /Mine << /Type /Font /Subtype "
      "/Type1 /BaseFont /Symbol >> >> >> /XFA 7 0 R /NeedsRendering true /SVXfaLayout << /Pages 9 >> >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] >>",
      "<< /FT /Tx /T (own) >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
      ::vexa::testing::stream("<xdp/>"),
  }));
  LayoutPage laid = page();
  laid.items.emplace_back(text_field("name", "form1[0].name[0]", "Ada"));
  ASSERT_TRUE(write_pages(document, std::vector<LayoutPage>{laid}));

  // Neither a new root nor removed rights: the catalog is not rewritten.
  EXPECT_FALSE(document.is_in_overlay(1));
  EXPECT_TRUE(document.is_in_overlay(2));
  const cos::Dictionary acroform = object(document, {2, 0});
  const std::vector<cos::ObjectId> fields = refs_of(array_of(document, acroform.get("Fields")));
  ASSERT_GE(fields.size(), 2u);
  EXPECT_EQ(fields[0], (cos::ObjectId{5, 0}));
  EXPECT_EQ(text_of(acroform, "DA"), "/Cour 9 Tf 0 g");
  EXPECT_EQ(acroform.get_reference("XFA"), (cos::ObjectId{7, 0}));
  EXPECT_EQ(acroform.get("NeedsRendering")->as_bool(), true);
  const cos::Dictionary fonts = dict_of(document, *dict_of(document, *acroform.get("DR")).get("Font"));
  EXPECT_EQ(fonts.get_reference("Helv"), (cos::ObjectId{6, 0}));
  const cos::Object* mine = fonts.get("Mine");
  ASSERT_NE(mine, nullptr);
  ASSERT_TRUE(mine->as_reference());
  EXPECT_EQ(dict_of(document, *mine).get_name("BaseFont"), "Symbol");
  EXPECT_EQ(fonts.size(), 14u);
  // The earlier record is replaced.
  EXPECT_EQ(dict_of(document, *acroform.get("SVXfaLayout")).get_integer("Pages"), 1);
}

TEST(XfaWritePagesAcroForm, WritesTheWarningsAsTextStrings) {
  cos::Document document = open_pdf(::vexa::testing::make_pdf({"<< /Type /Catalog >>"}));
  PageWriteContext context(document);
  context.warnings = {"plain notice", "caf\xC3\xA9 notice"};
  context.field_count = 3;
  cos::Dictionary catalog = catalog_of(document);
  EXPECT_FALSE(complete_acroform(context, catalog, {1, 0}, false, 4));
  const cos::Dictionary record = dict_of(document, *acroform_of(document).get("SVXfaLayout"));
  EXPECT_EQ(record.get_integer("Pages"), 4);
  EXPECT_EQ(record.get_integer("Fields"), 3);
  const cos::Array warnings = array_of(document, record.get("Warnings"));
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].as_string()->bytes, "plain notice");
  EXPECT_EQ(warnings[1].as_string()->bytes.substr(0, 2), "\xFE\xFF");
  EXPECT_EQ(cos::decode_text_string(warnings[1].as_string()->bytes), "caf\xC3\xA9 notice");

  // Without warnings the record still holds an empty array.
  PageWriteContext quiet(document);
  cos::Dictionary again = catalog_of(document);
  complete_acroform(quiet, again, {1, 0}, false, 1);
  EXPECT_TRUE(array_of(document, dict_of(document, *acroform_of(document).get("SVXfaLayout")).get("Warnings"))
                  .empty());
}

// --- Usage rights ----------------------------------------------------------

TEST(XfaWritePagesUsageRights, RemovesUR3AndURAndKeepsTheOtherPermissions) {
  struct Case {
    std::string name;
    std::string catalog;
    std::vector<std::string> extra;
    bool removed;
    // The Perms entries left (in the catalog or its own object), or none.
    std::optional<std::vector<std::string>> perms;
    bool perms_in_object = false;
  };
  const std::vector<Case> cases = {
      {"UR3 and DocMDP",
       "/Perms << /UR3 3 0 R /DocMDP 3 0 R >>",
       {"<< /Type /Sig >>"},
       true,
       std::vector<std::string>{"DocMDP"}},
      {"UR only", "/Perms << /UR 3 0 R >>", {"<< /Type /Sig >>"}, true, std::nullopt},
      {"referenced Perms",
       "/Perms 3 0 R",
       {"<< /UR3 4 0 R /DocMDP 4 0 R >>", "<< /Type /Sig >>"},
       true,
       std::vector<std::string>{"DocMDP"},
       true},
      {"DocMDP only",
       "/Perms << /DocMDP 3 0 R >>",
       {"<< /Type /Sig >>"},
       false,
       std::vector<std::string>{"DocMDP"}},
      {"no Perms", "", {}, false, std::nullopt},
      {"Perms not a dictionary", "/Perms 5", {}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> objects = {fmt::format("<< /Type /Catalog {} >>", c.catalog),
                                        "<< /Type /Pages /Kids [] /Count 0 >>"};
    // The extra objects are numbered from 3.
    objects.insert(objects.end(), c.extra.begin(), c.extra.end());
    cos::Document document = open_pdf(::vexa::testing::make_pdf(objects));
    auto written = write_pages(document, std::vector<LayoutPage>{page()});
    ASSERT_TRUE(written) << written.error().fmt();
    EXPECT_EQ(written->usage_rights_removed, c.removed);
    const cos::Dictionary catalog = catalog_of(document);
    const cos::Object* perms = catalog.get("Perms");
    if (!c.perms) {
      EXPECT_TRUE(perms == nullptr || !perms->as_dictionary()) << "Perms left";
      if (c.name == "Perms not a dictionary") {
        EXPECT_NE(perms, nullptr);
      }
      continue;
    }
    ASSERT_NE(perms, nullptr);
    EXPECT_EQ(perms->as_reference().has_value(), c.perms_in_object);
    const cos::Dictionary left = dict_of(document, *perms);
    std::vector<std::string> keys;
    for (const auto& entry : left.entries()) keys.push_back(entry.key);
    EXPECT_EQ(keys, *c.perms);
  }
}

}  // namespace
}  // namespace vexa::xfa

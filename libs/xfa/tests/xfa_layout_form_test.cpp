// Laying a dynamic form out into its document, laying it out again after
// its data changed, the layout record, and the object services relayout
// works with.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/save_writer.hpp"
#include "layout_form_fixture.hpp"
#include "testing/pdf_builder.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/model/packets.hpp"
#include "xfa_pdf_fixture.hpp"

namespace vexa::xfa {
namespace {

using testing::open_pdf;

// A document carrying an XFA form: 1 catalog, 2 AcroForm (XFA array of the
// packets), 3 template, 4 datasets, 5 page tree root, 6 its placeholder
// page, 7 and 8 the XDP packets around the others, then `extra` objects
// from 9.
constexpr std::string_view kPreamble = "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">";
constexpr std::string_view kPostamble = "</xdp:xdp>";
// Names alternate with references, and the numbers must agree with the order of the objects in
// FormPdf::pdf. The preamble opens the xdp element that the postamble closes, so joined in this
// order the packets are one XML document.
constexpr std::string_view kPackets = "(preamble) 7 0 R (template) 3 0 R (datasets) 4 0 R (postamble) 8 0 R";

// Tests fill this by position, so a field moved or inserted here changes what their braces mean.
struct FormPdf {
  std::string template_text;
  std::string data;
  std::string catalog_extra;
  std::string acroform_extra;
  // The inside of the Fields array, such as "9 0 R" for the first object of `extra`.
  std::string fields;
  std::vector<std::string> extra;
  // Packets other than the template and datasets, replacing them.
  std::optional<std::string> packets;
  // A page tree other than the one page 6 0 R.
  std::string page_tree = "<< /Type /Pages /Kids [6 0 R] /Count 1 >>";

  // An object's number is its index in this list plus one, so the references written into the
  // strings hold only while the order stays: template third, datasets fourth, placeholder page
  // sixth. `extra` goes last and thus begins at 9.
  std::string pdf() const {
    std::vector<std::string> objects = {
        fmt::format("<< /Type /Catalog /Pages 5 0 R /AcroForm 2 0 R {}>>", catalog_extra),
        fmt::format("<< /Fields [{}] /XFA [{}] {}>>", fields, packets.value_or(std::string(kPackets)),
                    acroform_extra),
        ::vexa::testing::stream(template_text),
        ::vexa::testing::stream(test::data_text(data)),
        page_tree,
        "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 612 792] >>",
        ::vexa::testing::stream(std::string(kPreamble)),
        ::vexa::testing::stream(std::string(kPostamble)),
    };
    objects.insert(objects.end(), extra.begin(), extra.end());
    return ::vexa::testing::make_pdf(objects);
  }
};

// A form of repeated rows, each a text field bound to the data, under a
// title; with `signature`, a signature field after them.
std::string rows_template(bool signature = false) {
  // A minimum of 0 and a maximum of -1, meaning no upper bound, let the data decide the number of
  // rows, down to none. With rows of 40pt under a title of 20pt, 3 rows take 140pt and fit on one
  // page.
  return test::form_text(
      "<draw name='title' w='300pt' h='20pt'><value><text>Order of the day</text></value></draw>"
      "<subform name='row' layout='tb'><occur min='0' max='-1'/>"
      "<field name='item' w='300pt' h='40pt'><ui><textEdit/></ui></field></subform>" +
          std::string(signature ? "<field name='sign' w='200pt' h='40pt'><ui><signature/></ui></field>" : ""),
      "layout='tb'", test::letter_area());
}

// 600 pages: twelve sections of fifty rows, each row a page high.
std::string too_long_template() {
  // Four rectangles of 100,000pt, stacked from top to bottom, make 400,000pt. Even if the full
  // 792pt of a letter sheet could be filled, that takes 506 pages, past the limit of 500.
  return test::form_text(
      "<draw w='100pt' h='100000pt'><value><rectangle><edge/></rectangle></value></draw>"
      "<draw w='100pt' h='100000pt'><value><rectangle><edge/></rectangle></value></draw>"
      "<draw w='100pt' h='100000pt'><value><rectangle><edge/></rectangle></value></draw>"
      "<draw w='100pt' h='100000pt'><value><rectangle><edge/></rectangle></value></draw>",
      "layout='tb'", test::letter_area());
}

// The element names match the subform and field names of rows_template, so each row element yields
// one row with one field. Zero rows give an empty form1 element.
std::string rows_data(std::size_t rows) {
  std::string out = "<form1>";
  for (std::size_t i = 0; i < rows; ++i) out += fmt::format("<row><item>value {}</item></row>", i);
  return out + "</form1>";
}

// Follows `value` if it is a reference. What does not resolve to something with a dictionary gives
// an empty one, so a test then misses the key it looks for instead of reading through null.
cos::Dictionary form_dict_of(const cos::Document& document, const cos::Object& value) {
  const cos::ObjectPtr resolved = document.resolve(value);
  std::optional<cos::Dictionary> dict = resolved ? dict_copy(*resolved) : std::nullopt;
  return dict ? std::move(*dict) : cos::Dictionary{};
}

cos::Dictionary form_acroform_of(const cos::Document& document) {
  return find_acroform(document).value_or(FoundAcroForm{}).dictionary;
}

// Keeps the order of Fields and leaves out entries that are not references. Kids are not followed
// here; form_all_fields does that.
std::vector<cos::ObjectId> field_ids(const cos::Document& document) {
  std::vector<cos::ObjectId> out;
  for (const cos::Object& item : field_list(document)) {
    if (auto id = item.as_reference()) out.push_back(*id);
  }
  return out;
}

// Reads one level of the page tree, taking each entry of the root's Kids for a page. The catalog,
// Pages and Kids must exist and the kids must be references, as they are read without a check.
std::vector<cos::ObjectId> page_ids(const cos::Document& document) {
  const cos::Dictionary catalog = form_dict_of(document, cos::Object::reference(*document.root_id()));
  const cos::Dictionary root = form_dict_of(document, *catalog.get("Pages"));
  std::vector<cos::ObjectId> out;
  const cos::ObjectPtr kids = document.resolve(*root.get("Kids"));
  for (const cos::Object& kid : *kids->as_array()) out.push_back(*kid.as_reference());
  return out;
}

// The field objects listed in Fields and below them, with their ids.
std::vector<std::pair<cos::ObjectId, cos::Dictionary>> form_all_fields(const cos::Document& document) {
  std::vector<std::pair<cos::ObjectId, cos::Dictionary>> out;
  // A depth-first walk from the end of the list, so the results do not come in document order. The
  // guard stops it short of 100,000 steps should Kids lead back to a field already visited.
  std::vector<cos::ObjectId> stack = field_ids(document);
  std::size_t guard = 0;
  while (!stack.empty() && ++guard < 100'000) {
    const cos::ObjectId id = stack.back();
    stack.pop_back();
    const cos::Dictionary field = form_dict_of(document, cos::Object::reference(id));
    if (const cos::Object* kids = field.get("Kids")) {
      const cos::ObjectPtr array = document.resolve(*kids);
      if (array && array->as_array()) {
        for (const cos::Object& kid : *array->as_array()) {
          if (auto kid_id = kid.as_reference()) stack.push_back(*kid_id);
        }
      }
    }
    // Parents are kept along with their kids, so callers filter by the key they want, such as FT
    // or SVSom.
    out.emplace_back(id, field);
  }
  return out;
}

// The SOM paths of the fields listed in Fields and below them.
std::vector<std::string> listed_paths(const cos::Document& document) {
  std::vector<std::string> out;
  for (const auto& [id, field] : form_all_fields(document)) {
    // Fields without SVSom, like one the document had of its own, are passed over, so the result
    // covers the laid-out fields alone.
    if (const cos::Object* som = field.get("SVSom"); som && som->as_string()) {
      out.push_back(som->as_string()->bytes);
    }
  }
  // The walk gives no useful order; sorted, the paths can be compared with a literal list.
  std::sort(out.begin(), out.end());
  return out;
}

// Writing and parsing again turns objects held in memory into objects of a file, a difference
// relayout acts on when it drops the earlier layout.
cos::Document saved_and_opened(const cos::Document& document) {
  auto bytes = cos::writer::save_full(document, cos::SaveOptions{});
  EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().fmt());
  return open_pdf(std::string(bytes->begin(), bytes->end()));
}

// --- Whether a document needs a layout -------------------------------------

TEST(XfaLayoutForm, NeedsALayoutOnlyForDynamicFormsWithoutARecord) {
  constexpr const char* kSecondPage = "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 612 792] >>";
  constexpr const char* kTwoPages = "<< /Type /Pages /Kids [6 0 R 10 0 R] /Count 2 >>";
  struct Case {
    std::string name;
    FormPdf pdf;
    bool needs;
  };
  const std::string form = rows_template();
  // A record or packets that cannot be decoded rule a layout out. NeedsRendering true asks for one
  // even when fields are listed; without it, listed fields mean a static form. NeedsRendering
  // false counts like a missing key.
  const std::vector<Case> cases = {
      {"dynamic form without fields", {form, rows_data(1)}, true},
      {"static form with fields", {form, rows_data(1), "", "", "9 0 R", {"<< /FT /Tx /T (a) >>"}}, false},
      {"NeedsRendering in the catalog wins over fields",
       {form, rows_data(1), "/NeedsRendering true ", "", "9 0 R", {"<< /FT /Tx /T (a) >>"}},
       true},
      {"NeedsRendering false in the catalog",
       {form, rows_data(1), "/NeedsRendering false ", "", "", {}},
       true},
      {"a layout record", {form, rows_data(1), "", "/SVXfaLayout << /Pages 1 >> ", "", {}}, false},
      // Other readers show the file's own pages; the layout would drop them.
      {"a form without fields in a file of several pages",
       {form, rows_data(1), "", "", "", {kSecondPage}, std::nullopt, kTwoPages},
       false},
      {"NeedsRendering in a file of several pages",
       {form, rows_data(1), "/NeedsRendering true ", "", "", {kSecondPage}, std::nullopt, kTwoPages},
       true},
      {"packets that do not decode",
       {form,
        rows_data(1),
        "",
        "",
        "",
        {::vexa::testing::stream("xx", "/Filter /NoSuchDecode ")},
        "(template) 9 0 R"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(needs_layout(open_pdf(c.pdf.pdf())), c.needs);
  }
  EXPECT_FALSE(needs_layout(open_pdf(::vexa::testing::make_pdf({"<< /Type /Catalog >>"}))));
}

// --- The first layout ------------------------------------------------------

TEST(XfaLayoutForm, WritesThePagesFieldsAndRecord) {
  const FormPdf pdf{rows_template(), rows_data(3)};
  cos::Document document = open_pdf(pdf.pdf());
  auto outcome = layout_form(document);
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  EXPECT_EQ(outcome->pages, 1u);
  EXPECT_EQ(outcome->fields, 3u);
  // Both packets, each followed by a line feed.
  EXPECT_EQ(outcome->xfa_bytes, kPreamble.size() + pdf.template_text.size() +
                                    test::data_text(pdf.data).size() + kPostamble.size() + 4);

  // The indices count from 0 in the order of the data. The title is a draw and gets no field, so
  // these three are the whole list.
  EXPECT_EQ(listed_paths(document),
            (std::vector<std::string>{"form1[0].row[0].item[0]", "form1[0].row[1].item[0]",
                                      "form1[0].row[2].item[0]"}));
  const std::vector<cos::ObjectId> pages = page_ids(document);
  ASSERT_EQ(pages.size(), 1u);
  // The placeholder page 6 is replaced, not added to.
  EXPECT_NE(pages[0], (cos::ObjectId{6, 0}));

  const std::optional<LayoutSummary> record = layout_record(document);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->pages, outcome->pages);
  EXPECT_EQ(record->fields, outcome->fields);
  EXPECT_EQ(record->warnings, outcome->notices);
  // The packet size is not read back from the record: it is 0 here, where the outcome of
  // layout_form gave the real count.
  EXPECT_EQ(record->xfa_bytes, 0u);

  // Laid out once, never again.
  EXPECT_FALSE(needs_layout(document));
  // A second call is refused with the same message as a file without XFA. Laying out again is the
  // work of relayout, which takes the parsed template.
  auto again = layout_form(document);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().fmt(), "the document is not an XFA form");
}

TEST(XfaLayoutForm, RefusesAndFailsWithoutTouchingTheDocument) {
  struct Case {
    std::string name;
    FormPdf pdf;
    std::string error;
  };
  const std::string form = rows_template();
  const std::vector<Case> cases = {
      {"static form",
       {form, rows_data(1), "", "", "9 0 R", {"<< /FT /Tx /T (a) >>"}},
       "the document is not an XFA form"},
      {"packets without a template",
       {form, rows_data(1), "", "", "", {}, "(datasets) 4 0 R"},
       "the XFA template could not be read: the XFA packets hold no template"},
      {"a template that does not parse",
       {"<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform", "", "", "", "", {}},
       ""},
      {"a form too long to lay out", {too_long_template(), ""}, "the form lays out to more than 500 pages"},
      // A packet whose filter cannot be undone is a form that cannot be
      // read, not a document without XFA.
      {"a template packet whose filter fails",
       {form, "", "", "", "", {::vexa::testing::stream("abc", "/Filter /NoSuchDecode")}, "(template) 9 0 R"},
       "stream data could not be decoded: unsupported filter: NoSuchDecode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document document = open_pdf(c.pdf.pdf());
    // Taken before the call and compared after it, the snapshot shows that a failure leaves no
    // half-written pages or fields behind, also for the form that proves too long.
    const cos::Snapshot before = document.snapshot();
    auto outcome = layout_form(document);
    ASSERT_FALSE(outcome);
    // An empty text accepts any message: the wording for XML that does not parse is not fixed
    // here.
    if (!c.error.empty()) {
      EXPECT_EQ(outcome.error().fmt(), c.error);
    }
    EXPECT_TRUE(document.matches_snapshot(before));
  }
}

TEST(XfaLayoutForm, LaysOutPacketsUpToTheirSizeLimitAndNamesTheLimitPastIt) {
  // The template packet and a packet of white space after it, decoding to
  // the whole limit together and to one byte more.
  for (const std::uint64_t extra : {0, 1}) {
    SCOPED_TRACE(extra);
    // With the packets replaced, the limit is measured over objects 3 and 9 alone, and the form
    // has no datasets.
    const FormPdf pdf{rows_template(), "", "", "", "", {::vexa::testing::stream(" ")}, "(template) 3 0 R 9 0 R"};
    cos::Document document = open_pdf(pdf.pdf());
    // Template and padding add up to kMaxPacketBytes when `extra` is 0 and to one byte more when
    // it is 1, so the limit is inclusive and applies to the packets together.
    const std::size_t padding = kMaxPacketBytes - pdf.template_text.size() + extra;
    // Set in memory after opening, so the large packet need not pass through the PDF source and
    // the parser.
    document.set_object(9, 0, cos::Object::stream(cos::Stream::create({}, cos::Bytes(padding, ' '))));
    const cos::Snapshot before = document.snapshot();
    auto outcome = layout_form(document);
    if (extra == 0) {
      ASSERT_TRUE(outcome) << outcome.error().fmt();
      EXPECT_EQ(outcome->pages, 1u);
      // The line feeds that join the two packets come on top of the limit.
      EXPECT_EQ(outcome->xfa_bytes, kMaxPacketBytes + 2);
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().fmt(), "the XFA packets are larger than 64 MB");
      EXPECT_TRUE(document.matches_snapshot(before));
    }
  }
}

TEST(XfaLayoutForm, LaysOutWithoutUsableDataFromTheTemplatesValues) {
  const std::string form = test::form_text(
      "<field name='name' w='200pt' h='20pt'><ui><textEdit/></ui><value><text>Default</text></value></field>",
      "layout='tb'", test::letter_area());
  // The first list has no datasets packet; the second points to object 9, whose datasets element
  // has a child but no data element. Both must count as a form without data rather than as an
  // error.
  for (const std::string& packets :
       {std::string("(preamble) 7 0 R (template) 3 0 R (postamble) 8 0 R"),
        std::string("(preamble) 7 0 R (template) 3 0 R (datasets) 9 0 R (postamble) 8 0 R")}) {
    SCOPED_TRACE(packets);
    FormPdf pdf{
        form,
        "",
        "",
        "",
        "",
        {::vexa::testing::stream(
            "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><other/></xfa:datasets>")},
        packets};
    cos::Document document = open_pdf(pdf.pdf());
    auto outcome = layout_form(document);
    ASSERT_TRUE(outcome) << outcome.error().fmt();
    EXPECT_EQ(outcome->pages, 1u);
    const std::vector<cos::ObjectId> fields = field_ids(document);
    ASSERT_EQ(fields.size(), 1u);
    const cos::Dictionary field = form_dict_of(document, cos::Object::reference(fields[0]));
    ASSERT_NE(field.get("V"), nullptr);
    EXPECT_EQ(cos::decode_text_string(field.get("V")->as_string()->bytes), "Default");
  }
}

TEST(XfaLayoutForm, GivesTheTemplatesNotesFirstWithoutRepeatsInARow) {
  // Two pictures whose data does not read give the same note twice in a
  // row; the barcode field a layout notice after them.
  const std::string broken = "<draw name='p' w='20pt' h='20pt'><value><image>!!</image></value></draw>";
  const std::string form = test::form_text(
      broken + broken + "<field name='code' w='100pt' h='20pt'><ui><barcode type='code128'/></ui></field>",
      "layout='tb'", test::letter_area());
  // Parsing alone gives the note twice, so the single copy expected below shows that layout_form
  // drops the repeat.
  ASSERT_EQ(test::parse_form(form).notes.size(), 2u);
  cos::Document document = open_pdf(FormPdf{form, ""}.pdf());
  auto outcome = layout_form(document);
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  // More notices may follow, so the test fixes just the first two and their order.
  ASSERT_GE(outcome->notices.size(), 2u);
  EXPECT_EQ(outcome->notices[0], "an image's base64 data could not be decoded; it is left out");
  EXPECT_EQ(outcome->notices[1], "barcode fields show their value as text, not as bars");
}

TEST(XfaLayoutForm, EndsWithTheUsageRightsNoticeWhenRightsWereRemoved) {
  const std::string notice =
      "the form's usage rights were removed: laying it out voids them, and a form with void usage rights can "
      "open with every field locked";
  for (bool rights : {true, false}) {
    SCOPED_TRACE(rights);
    // The Sig object 9 exists in both runs. The catalog's Perms entry is what differs, so the
    // notice has to depend on that entry.
    FormPdf pdf{rows_template(),     rows_data(1), rights ? "/Perms << /UR3 9 0 R >> " : "", "", "",
                {"<< /Type /Sig >>"}};
    cos::Document document = open_pdf(pdf.pdf());
    auto outcome = layout_form(document);
    ASSERT_TRUE(outcome) << outcome.error().fmt();
    const bool last = !outcome->notices.empty() && outcome->notices.back() == notice;
    EXPECT_EQ(last, rights);
    // Counted over the whole list, so that a second copy further up would show as well.
    EXPECT_EQ(std::count(outcome->notices.begin(), outcome->notices.end(), notice), rights ? 1 : 0);
    const cos::Dictionary catalog = form_dict_of(document, cos::Object::reference(*document.root_id()));
    EXPECT_FALSE(catalog.contains("Perms"));
  }
}

// --- Laying out again ------------------------------------------------------

TEST(XfaRelayout, ReplacesThePagesAndFieldsOfTheEarlierLayout) {
  // The document's own field (9) stays listed first.
  FormPdf pdf{
      rows_template(), rows_data(2), "", "", "9 0 R", {"<< /FT /Tx /T (own) >>"},
  };
  // The listed field would otherwise make this a static form, which layout_form refuses.
  pdf.catalog_extra = "/NeedsRendering true ";
  cos::Document document = open_pdf(pdf.pdf());
  ASSERT_TRUE(layout_form(document));
  const std::vector<cos::ObjectId> old_fields = field_ids(document);
  const std::vector<cos::ObjectId> old_pages = page_ids(document);
  ASSERT_EQ(old_fields.size(), 3u);

  // More rows: one more page's worth.
  pdf.data = rows_data(30);
  // Opened for one object, the datasets stream with 30 rows. Put in place of object 4 below, it
  // leaves the record, pages and fields of the first layout as they are, the state after an edit
  // of the data.
  cos::Document changed = open_pdf(pdf.pdf());
  // Carry the first layout's objects into the document with the new data:
  // the datasets packet is the only difference.
  cos::Document relaid = document;
  relaid.set_object(4, 0, *changed.get_object(4, 0));
  auto form = read_template(relaid);
  ASSERT_TRUE(form) << form.error().fmt();
  auto summary = relayout(relaid, *form);
  ASSERT_TRUE(summary) << summary.error().fmt();
  // 30 rows of 40pt and a title of 20pt need 1,220pt, more than the 792pt of a letter page.
  EXPECT_GT(summary->pages, 1u);
  EXPECT_EQ(summary->fields, 30u);
  EXPECT_EQ(layout_record(relaid)->pages, summary->pages);

  const std::vector<cos::ObjectId> fields = field_ids(relaid);
  // The 30 new fields and the document's own field 9, which relayout has to tell from those an
  // earlier layout made.
  ASSERT_EQ(fields.size(), 31u);
  EXPECT_EQ(fields[0], (cos::ObjectId{9, 0}));
  for (const cos::ObjectId& id : old_fields) {
    if (id == cos::ObjectId{9, 0}) continue;
    EXPECT_EQ(std::count(fields.begin(), fields.end(), id), 0);
    // Made in memory by the first layout: freed.
    EXPECT_FALSE(relaid.has_object(id.number, id.generation)) << id.number;
  }
  const std::vector<cos::ObjectId> pages = page_ids(relaid);
  EXPECT_EQ(pages.size(), summary->pages);
  for (const cos::ObjectId& id : old_pages) EXPECT_EQ(std::count(pages.begin(), pages.end(), id), 0);
  EXPECT_EQ(listed_paths(relaid).size(), 30u);
}

TEST(XfaRelayout, ReplacesTheFieldsOfAnAcroFormInsideTheCatalog) {
  cos::Document document = open_pdf(FormPdf{rows_template(), rows_data(3)}.pdf());
  // Move the AcroForm into the catalog itself.
  cos::Dictionary catalog = form_dict_of(document, cos::Object::reference(1, 0));
  // The dictionary becomes a direct value of the catalog, so it has no object of its own to
  // rewrite and the new Fields must go into the catalog. The empty `object` from find_acroform,
  // checked below, is how this shows.
  catalog.set("AcroForm", cos::Object::dictionary(form_dict_of(document, cos::Object::reference(2, 0))));
  document.set_object(1, 0, cos::Object::dictionary(std::move(catalog)));
  ASSERT_TRUE(layout_form(document));
  ASSERT_FALSE(find_acroform(document)->object);
  const std::vector<cos::ObjectId> old_fields = field_ids(document);

  auto form = read_template(document);
  ASSERT_TRUE(form);
  auto summary = relayout(document, *form);
  ASSERT_TRUE(summary) << summary.error().fmt();
  const std::vector<cos::ObjectId> fields = field_ids(document);
  EXPECT_EQ(fields.size(), old_fields.size());
  // The data did not change, so the count stays the same while the ids are new: fields are
  // rebuilt, not reused.
  for (const cos::ObjectId& id : old_fields) EXPECT_EQ(std::count(fields.begin(), fields.end(), id), 0);
  EXPECT_EQ(listed_paths(document).size(), 3u);
  EXPECT_FALSE(find_acroform(document)->object);
}

TEST(XfaRelayout, KeepsTheSignatureAndLeavesFileObjectsUnlisted) {
  FormPdf pdf{rows_template(true), rows_data(1)};
  cos::Document document = open_pdf(pdf.pdf());
  ASSERT_TRUE(layout_form(document));
  // Sign the laid-out signature field, then save and reopen, so that the
  // earlier layout's objects come from the file.
  cos::ObjectId sign{};
  // form_all_fields returns copies, so setting objects inside the loop does not disturb the walk.
  for (const auto& [id, field] : form_all_fields(document)) {
    if (field.get_name("FT") != "Sig") continue;
    sign = id;
    cos::Dictionary signature;
    signature.set("Type", cos::Object::name("Sig"));
    signature.set("Contents", cos::Object::string("\x01\x02", true));
    const cos::ObjectId value = document.add_object(cos::Object::dictionary(std::move(signature)));
    cos::Dictionary signed_field = field;
    signed_field.set("V", cos::Object::reference(value));
    // Stored under the field's own id, so existing references to the field stay valid.
    document.set_object(id.number, id.generation, cos::Object::dictionary(std::move(signed_field)));
  }
  ASSERT_NE(sign.number, 0u);
  cos::Document reopened = saved_and_opened(document);
  const std::vector<cos::ObjectId> old_fields = field_ids(reopened);

  auto form = read_template(reopened);
  ASSERT_TRUE(form);
  auto summary = relayout(reopened, *form);
  ASSERT_TRUE(summary) << summary.error().fmt();
  const std::vector<cos::ObjectId> fields = field_ids(reopened);
  for (const cos::ObjectId& id : old_fields) {
    EXPECT_EQ(std::count(fields.begin(), fields.end(), id), 0);
    // Read from the file: left for a full save to drop.
    EXPECT_TRUE(reopened.has_object(id.number, id.generation));
  }
  bool carried = false;
  for (const auto& [id, field] : form_all_fields(reopened)) {
    if (field.get_name("FT") == "Sig") {
      // The new field has another id than the signed one, so its value must have been carried
      // over. V is followed through its reference to the signature dictionary.
      const cos::Dictionary value = form_dict_of(reopened, *field.get("V"));
      carried = value.get_name("Type") == "Sig";
    }
  }
  EXPECT_TRUE(carried);

  // After a full save nothing of the earlier layout is left: exactly the new
  // pages and fields.
  cos::Document final_document = saved_and_opened(reopened);
  std::size_t page_objects = 0, layout_fields = 0;
  // Goes through every object number rather than what Pages and Fields reach, so a leftover that
  // nothing lists would be counted too.
  for (std::uint32_t number : final_document.object_numbers()) {
    const cos::ObjectPtr object = final_document.get_object(number, 0);
    const cos::Dictionary* dict = object ? object->as_dictionary() : nullptr;
    if (dict == nullptr) continue;
    if (dict->get_name("Type") == "Page") ++page_objects;
    if (dict->contains("SVSom")) ++layout_fields;
  }
  EXPECT_EQ(page_objects, summary->pages);
  EXPECT_EQ(layout_fields, listed_paths(final_document).size());
}

TEST(XfaRelayout, FailsForDocumentsWithoutXfaAndLeavesThemAsTheyWere) {
  FormPdf pdf{rows_template(), rows_data(1)};
  cos::Document document = open_pdf(pdf.pdf());
  auto form = read_template(document);
  ASSERT_TRUE(form);
  // This document has an AcroForm but no XFA entry, so the refusal rests on the missing XFA alone.
  cos::Document plain =
      open_pdf(::vexa::testing::make_pdf({"<< /Type /Catalog /AcroForm << /Fields [] >> >>"}));
  auto summary = relayout(plain, *form);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().fmt(), "the document is not an XFA form");

  // relayout works from the template it is handed, not from the one in the packets, so an ordinary
  // document can be driven into the page limit.
  const Template too_long = test::parse_form(too_long_template());
  const cos::Snapshot before = document.snapshot();
  ASSERT_FALSE(relayout(document, too_long));
  EXPECT_TRUE(document.matches_snapshot(before));
}

// --- The layout record -----------------------------------------------------

TEST(XfaRelayout, ReadsTheLayoutRecordWithinItsBounds) {
  std::string many;
  // 150 texts, against the 100 that are read back.
  for (int i = 0; i < 150; ++i) many += fmt::format("(w{}) ", i);
  struct Case {
    std::string record;
    std::optional<std::uint64_t> pages;
    std::uint64_t fields = 0;
    std::size_t warnings = 0;
  };
  // A whole real such as 2.0 is read as 2, while 2.5, a string and a negative number give 0.
  // Counts above a bound are cut to it: 5,000,000 fields to 1,000,000 and 200,000 pages to
  // 100,000. Warnings that are not strings are skipped, among them 9 0 R, which leads to a
  // dictionary. A reference as the whole record is followed, here to object 9 and its 3 pages.
  const std::vector<Case> cases = {
      {"<< /Pages 2.0 /Fields 5 >>", 2, 5},
      {"<< /Pages 2.5 /Fields 5000000 >>", 0, 1'000'000},
      {"<< /Pages (2) /Fields -3 >>", 0, 0},
      {"<< /Pages 200000 >>", 100'000, 0},
      {fmt::format("<< /Pages 1 /Warnings [{} 7 /Name] >>", many), 1, 0, 100},
      {"<< /Pages 1 /Warnings [(a) 7 (b) 9 0 R] >>", 1, 0, 2},
      {"9 0 R", 3, 0},
      {"(not a record)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    FormPdf pdf{rows_template(), "", "", "/SVXfaLayout " + c.record + " ", "", {"<< /Pages 3 >>"}};
    const std::optional<LayoutSummary> record = layout_record(open_pdf(pdf.pdf()));
    ASSERT_EQ(record.has_value(), c.pages.has_value());
    if (!record) continue;
    EXPECT_EQ(record->pages, *c.pages);
    EXPECT_EQ(record->fields, c.fields);
    EXPECT_EQ(record->warnings.size(), c.warnings);
    EXPECT_EQ(record->xfa_bytes, 0u);
  }
  EXPECT_FALSE(layout_record(open_pdf(FormPdf{rows_template(), ""}.pdf())));
}

// --- Object services -------------------------------------------------------

TEST(XfaRelayout, FiltersListedReferencesAndCopiesValues) {
  const cos::Array items = {cos::Object::reference(5, 0), cos::Object::reference(6, 0),
                            cos::Object::reference(7, 1), cos::Object::integer(6)};
  // The set holds 7 0 while the array has 7 1, so that reference stays: number and generation must
  // both match. The integer 6 is not a reference and stays too.
  const cos::Array kept = drop_listed_refs(items, ObjectIdSet{{6, 0}, {7, 0}});
  EXPECT_EQ(kept, (cos::Array{cos::Object::reference(5, 0), cos::Object::reference(7, 1),
                              cos::Object::integer(6)}));
  EXPECT_EQ(drop_listed_refs(items, {}), items);

  // A value of the wrong type gives nothing rather than an empty container, so a caller can tell
  // it from one that is empty.
  EXPECT_FALSE(array_items(cos::Object::dictionary({})));
  EXPECT_FALSE(dict_copy(cos::Object::array({})));
  EXPECT_EQ(array_items(cos::Object::array(items)), items);
  cos::Dictionary dict;
  dict.set("A", cos::Object::integer(1));
  // A stream is accepted as well and gives its dictionary.
  EXPECT_EQ(dict_copy(cos::Object::stream(cos::Stream::create(dict, {}))), dict);

  // Fields as a reference to an array, and without an AcroForm.
  EXPECT_EQ(field_list(open_pdf(::vexa::testing::make_pdf(
                {"<< /Type /Catalog /AcroForm << /Fields 2 0 R >> >>", "[3 0 R 4 0 R]"}))),
            (cos::Array{cos::Object::reference(3, 0), cos::Object::reference(4, 0)}));
  EXPECT_TRUE(field_list(open_pdf(::vexa::testing::make_pdf({"<< /Type /Catalog >>"}))).empty());
  // A Fields entry that is not an array, here the number 5, reads as an empty list.
  EXPECT_TRUE(
      field_list(open_pdf(::vexa::testing::make_pdf({"<< /Type /Catalog /AcroForm << /Fields 5 >> >>"})))
          .empty());
}

TEST(XfaRelayout, FreesAnOldAppearanceOnlyWhenMadeInMemory) {
  cos::Document document = open_pdf(::vexa::testing::make_pdf(
      {"<< /Type /Catalog >>",
       ::vexa::testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 1 1]")}));
  cos::Dictionary from_file;
  from_file.set(
      "AP", cos::Object::dictionary(cos::Dictionary::from_entries({{"N", cos::Object::reference(2, 0)}})));
  // Object 2 was read from the file, so it stays, the same rule relayout follows for the fields of
  // an earlier layout.
  free_old_appearance(document, from_file);
  EXPECT_TRUE(document.has_object(2, 0));

  const cos::ObjectId added = document.add_object(cos::Object::integer(1));
  cos::Dictionary in_memory;
  in_memory.set(
      "AP", cos::Object::dictionary(cos::Dictionary::from_entries({{"N", cos::Object::reference(added)}})));
  free_old_appearance(document, in_memory);
  EXPECT_FALSE(document.has_object(added.number, 0));
  ASSERT_TRUE(document.overlay().contains(added.number));
  EXPECT_EQ(document.overlay().at(added.number).kind, cos::Slot::Kind::Free);
  // Freeing raises the generation from 0 to 1, so a reference still written with 0 does not match
  // an object that reuses the number.
  EXPECT_EQ(document.overlay().at(added.number).generation, 1);

  // A direct normal appearance, or none, changes nothing.
  const std::size_t size = document.overlay().size();
  cos::Dictionary direct;
  // N maps a state name to an appearance here, as a checkbox has it. Just a reference that is the
  // value of N itself is acted on, so the one nested under On is left alone.
  direct.set("AP", cos::Object::dictionary(cos::Dictionary::from_entries(
                       {{"N", cos::Object::dictionary(cos::Dictionary::from_entries(
                                  {{"On", cos::Object::reference(added)}}))}})));
  free_old_appearance(document, direct);
  free_old_appearance(document, {});
  EXPECT_EQ(document.overlay().size(), size);
}

}  // namespace
}  // namespace vexa::xfa

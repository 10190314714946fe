// Taking the XFA out of a document: the packets named and freed, the
// AcroForm and catalog records removed, the private field keys stripped,
// the values no field showed counted, and the notices worded from it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cos/save_writer.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/removal.hpp"
#include "xfa_pdf_fixture.hpp"

namespace vexa::xfa {
namespace {

using testing::open_pdf;

// 1 catalog (AcroForm 4 0 R), 2 pages, 3 page, 4 AcroForm with the given
// entries, then `extra` from object 5.
std::string removal_pdf(const std::string& acroform, const std::vector<std::string>& extra = {},
                        const std::string& catalog_extra = "") {
  // The position in this list gives the object number, counted from 1, so the four entries here
  // are objects 1 to 4 and extra[0] is object 5. The tests write references such as "5 0 R" by
  // hand and depend on this order.
  std::vector<std::string> objects = {
      fmt::format("<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R {}>>", catalog_extra),
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      fmt::format("<< {} >>", acroform),
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  return ::vexa::testing::make_pdf(objects);
}

// Returns a copy, so later changes to the document don't show in it. An object that is neither a
// dictionary nor a stream gives an empty dictionary, for which a check that a key is absent passes
// too; the tests therefore also look for a key that has to stay, such as T or Fields.
cos::Dictionary removal_dict_of(const cos::Document& doc, std::uint32_t number) {
  const cos::ObjectPtr object = doc.get_object(number, 0);
  if (const cos::Dictionary* d = object->as_dictionary()) return *d;
  if (const cos::Stream* s = object->as_stream()) return s->dict;
  return {};
}

cos::Dictionary removal_catalog_of(const cos::Document& doc) { return removal_dict_of(doc, doc.root_id()->number); }

// The overlay entry shows that the document records a change for this number; a null object alone
// would not prove that. Both generation 0, which the old references use, and generation 1 have to
// read as null.
bool is_freed(const cos::Document& doc, std::uint32_t number) {
  return doc.is_in_overlay(number) && doc.get_object(number, 1)->is_null() &&
         doc.get_object(number, 0)->is_null();
}

// Compares whole lists, so a notice that is missing, added or out of place fails the case. The
// order is packets, lost values, dead buttons and images, layout warnings, usage rights.
TEST(XfaRemovalNotices, WordsTheReportInItsOrder) {
  struct Case {
    std::string what;
    RemovalReport report;
    std::vector<std::string> notices;
  };
  RemovalReport everything;
  everything.lost_values = 3;
  everything.packets = {"template", "datasets"};
  // Two entries, because each kept warning becomes a notice of its own instead of being joined
  // into one line like the packet names.
  everything.kept = {"a field was too wide", "an image was left out"};
  everything.script_buttons = 2;
  everything.image_fields = 1;
  everything.usage_rights_removed = true;
  // Only the flag differs from a default report, which gives no notices. So template_read starts
  // out true, and clearing it is enough to get the warning about data that may be gone.
  RemovalReport unread;
  unread.template_read = false;
  // One nonzero count is enough for the sentence, and the other is then worded as 0. With both at
  // zero, as in the first case, the sentence is left out.
  RemovalReport one_button;
  one_button.script_buttons = 1;
  const std::vector<Case> cases = {
      {"nothing to say", RemovalReport{}, {}},
      {"everything",
       everything,
       {"The XFA was taken out of the form: its template, datasets packet(s) are gone from the saved file",
        "3 value(s) the form's XFA data held that no field showed are gone with it",
        "2 button(s) that ran XFA scripts and 1 image field(s) do nothing now",
        "Kept as laid out: a field was too wide", "Kept as laid out: an image was left out",
        "Adobe Reader extended features were removed (changing the form voids them)"}},
      {"template unread",
       unread,
       {"The template could not be read, so data the fields didn't show may be gone with the XFA"}},
      {"one button", one_button, {"1 button(s) that ran XFA scripts and 0 image field(s) do nothing now"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(removal_notices(c.report), c.notices);
  }
}

// Builds the removal up in steps, since the report depends on data_read and unshown_values
// together. In the expected RemovalReport the values stand in member order: template_read,
// lost_values, packets, kept, script_buttons, image_fields and usage_rights_removed.
TEST(XfaRemovalNotices, ReportOfARemoval) {
  XfaRemoval removal;
  removal.packets = {"template"};
  removal.layout_warnings = {"w"};
  removal.click_fields = 4;
  removal.image_fields = 5;
  removal.usage_rights_removed = true;
  // No data: nothing was lost and nothing is said about the template.
  EXPECT_EQ(removal_report(removal), (RemovalReport{true, 0, {"template"}, {"w"}, 4, 5, true}));
  // Data read but no count: the template could not be read.
  removal.data_read = true;
  // unshown_values is still empty here. Data that was read but could not be compared with a
  // template is what turns template_read off.
  EXPECT_FALSE(removal_report(removal).template_read);
  removal.unshown_values = 7;
  EXPECT_EQ(removal_report(removal).lost_values, 7u);
  EXPECT_TRUE(removal_report(removal).template_read);
}

TEST(XfaRemoval, TakesTheLaidOutFormsXfaOut) {
  // Name, item and pin have fields that show their data. The extra and deep elements have none,
  // and blank holds only spaces, so this one input covers shown, lost and empty values.
  cos::Document doc = open_pdf(testing::form_pdf(
      "<form1><name>Ann</name><row><item>x</item><pin>1234</pin></row><extra>lost</extra><blank>  </blank>"
      "<other><deep>gone too</deep></other></form1>"));
  auto removal = remove_xfa(doc);
  ASSERT_TRUE(removal) << removal.error().fmt();
  EXPECT_EQ(removal->packets, (std::vector<std::string>{"preamble", "template", "datasets", "postamble"}));
  // "lost" and "gone too" make 2. The nested value counts once, for deep and not again for its
  // parent other, and the blank element is not counted.
  EXPECT_EQ(removal->unshown_values, 2u);
  EXPECT_TRUE(removal->data_read);
  // SVSom on all seven fields, SVItems on agree.
  EXPECT_EQ(removal->removed_keys, 8u);
  EXPECT_FALSE(removal->usage_rights_removed);

  for (std::uint32_t packet = 3; packet <= 6; ++packet) EXPECT_TRUE(is_freed(doc, packet)) << packet;
  const cos::Dictionary acroform = removal_dict_of(doc, 2);
  EXPECT_FALSE(acroform.contains("XFA"));
  EXPECT_TRUE(acroform.contains("Fields"));
  // Objects 7 to 13 are the seven top fields; 14 and 15 are the radio widgets. The check for T
  // proves that the field itself is still there, as an empty dictionary would pass the two checks
  // before it.
  for (std::uint32_t field = 7; field <= 13; ++field) {
    const cos::Dictionary dict = removal_dict_of(doc, field);
    EXPECT_FALSE(dict.contains("SVSom")) << field;
    EXPECT_FALSE(dict.contains("SVItems")) << field;
    EXPECT_TRUE(dict.contains("T")) << field;
  }
  // The radio kids keep their appearance state.
  EXPECT_TRUE(removal_dict_of(doc, 14).contains("SVOn"));
  // An incremental save appends to the old bytes, which would leave the packets readable in the
  // file. The removal therefore sets the flag on the document, and the writer has to come to the
  // same answer.
  EXPECT_TRUE(doc.needs_full_save);
  EXPECT_TRUE(cos::writer::needs_full_save(doc));
  EXPECT_FALSE(has_xfa(doc));

  // A second removal finds nothing and changes nothing.
  const cos::Snapshot before = doc.snapshot();
  auto again = remove_xfa(doc);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, XfaRemoval{});
  EXPECT_TRUE(doc.matches_snapshot(before));
}

TEST(XfaRemoval, RecordsAndPrivateKeysGoAndTheLookStays) {
  // Object 5 is the parent node, 6 the button go, 7 the image field pic and 8 the only XFA stream.
  // The Kids of object 6 lead back to 5, so the walk over the fields also meets a cycle here.
  cos::Document doc = open_pdf(
      removal_pdf("/Fields [5 0 R] /XFA 8 0 R /NeedsRendering true /SVXfaLayout << /Pages 1 /Fields 1 "
                  "/Warnings [(a caption was cut)] >> "
                  "/SVXfaOverrides << /Presence << /form1[0].f[0] (hidden) >> >> /DA (/Helv 0 Tf 0 g)",
                  {"<< /T (form1) /SVXfaNode true /Kids [6 0 R 7 0 R] >>",
                   "<< /T (go) /Parent 5 0 R /FT /Btn /Ff 65536 /SVSom (form1[0].go[0]) /SVXfaClick true "
                   "/SVXfaRound true "
                   "/Kids [5 0 R] >>",
                   "<< /T (pic) /Parent 5 0 R /FT /Btn /SVSom (form1[0].pic[0]) /SVXfaImage true >>",
                   ::vexa::testing::stream("<template/>")},
                  "/NeedsRendering true /Perms << /UR3 << /Type /Sig >> >>"));
  auto removal = remove_xfa(doc);
  ASSERT_TRUE(removal) << removal.error().fmt();
  EXPECT_EQ(removal->packets, std::vector<std::string>{"template"});
  // The two counts come from the markers SVXfaClick on object 6 and SVXfaImage on object 7. The
  // markers themselves are stripped, so they have to be counted in the same removal.
  EXPECT_EQ(removal->click_fields, 1u);
  EXPECT_EQ(removal->image_fields, 1u);
  // SVXfaNode on object 5, SVSom and SVXfaClick on 6, SVSom and SVXfaImage on 7 make 5. The
  // records taken out of the AcroForm and the catalog are not part of this number.
  EXPECT_EQ(removal->removed_keys, 5u);
  EXPECT_TRUE(removal->usage_rights_removed);
  // The warning is stored in the SVXfaLayout record, which the removal deletes. It has to be read
  // out before that, or the notices could no longer tell what the layout left out.
  EXPECT_EQ(removal->layout_warnings, std::vector<std::string>{"a caption was cut"});
  // A form whose data cannot be read has nothing counted.
  EXPECT_FALSE(removal->unshown_values);
  EXPECT_FALSE(removal->data_read);

  const cos::Dictionary acroform = removal_dict_of(doc, 4);
  for (const char* key : {"XFA", "NeedsRendering", "SVXfaLayout", "SVXfaOverrides"})
    EXPECT_FALSE(acroform.contains(key)) << key;
  EXPECT_TRUE(acroform.contains("DA"));
  const cos::Dictionary catalog = removal_catalog_of(doc);
  // NeedsRendering stood in both the AcroForm and the catalog, and each copy has to go. Perms goes
  // with its UR3 entry, which is what sets usage_rights_removed above.
  EXPECT_FALSE(catalog.contains("NeedsRendering"));
  EXPECT_FALSE(catalog.contains("Perms"));
  EXPECT_TRUE(catalog.contains("AcroForm"));
  const cos::Dictionary go = removal_dict_of(doc, 6);
  // SVXfaRound stays although its name starts like the stripped keys, so the removal must not drop
  // keys by their prefix.
  EXPECT_TRUE(go.contains("SVXfaRound"));
  EXPECT_FALSE(go.contains("SVXfaClick"));
  EXPECT_FALSE(removal_dict_of(doc, 5).contains("SVXfaNode"));
  EXPECT_TRUE(is_freed(doc, 8));
}

TEST(XfaRemoval, NamesTheSingleStreamsPackets) {
  struct Case {
    std::string what;
    std::string data;
    std::vector<std::string> packets;
  };
  // The length 6 is needed because the literal holds zero bytes, at the first of which a plain
  // conversion would stop. After the byte order mark come "<" and "t" as two bytes each, and the
  // added "x" leaves half a code unit at the end.
  const std::string utf16_odd = std::string("\xFF\xFE<\0t\0", 6) + "x";
  // The children of an xdp root are the packets, and another root is itself the packet. Text that
  // cannot be decoded or parsed, and an xdp root without children, fall back to the single name
  // "xdp".
  const std::vector<Case> cases = {
      {"xdp",
       "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/><datasets/><config/></xdp:xdp>",
       {"template", "datasets", "config"}},
      {"one packet", "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"/>", {"template"}},
      {"broken encoding", utf16_odd, {"xdp"}},
      {"not xml", "<xdp><template>", {"xdp"}},
      {"empty xdp", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"/>", {"xdp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cos::Document doc = open_pdf(removal_pdf("/XFA 5 0 R", {::vexa::testing::stream(c.data)}));
    auto removal = remove_xfa(doc);
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->packets, c.packets);
    // The stream is freed in each case, also when its text could not be read: finding out the
    // names is not a condition for the removal.
    EXPECT_TRUE(is_freed(doc, 5));
  }
}

TEST(XfaRemoval, FreesOnlyThePacketStreamsItRefersTo) {
  {
    SCOPED_TRACE("a direct stream is named, nothing is freed");
    cos::Document doc = cos::Document::create();
    const cos::ObjectId root = *doc.root_id();
    cos::Dictionary acroform;
    // A stream in a PDF file has to be an indirect object, so this form cannot come from parsed
    // text and is put together in memory. It has no object number that could be freed.
    acroform.set("XFA", cos::Object::stream(cos::Stream::create({}, cos::Bytes{'<', 't', '/', '>'})));
    cos::Dictionary catalog = *doc.get_object(root.number, root.generation)->as_dictionary();
    catalog.set("AcroForm", cos::Object::dictionary(std::move(acroform)));
    doc.set_object(root.number, root.generation, cos::Object::dictionary(std::move(catalog)));
    // Taken after the catalog was set, so that writing the catalog again adds no number. A number
    // that shows up later would be an object the removal touched by mistake.
    const std::vector<std::uint32_t> before = doc.overlay_numbers();
    auto removal = remove_xfa(doc);
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->packets, std::vector<std::string>{"t"});
    EXPECT_EQ(doc.overlay_numbers(), before);
    const cos::Dictionary after = removal_catalog_of(doc);
    ASSERT_TRUE(after.get("AcroForm") && after.get("AcroForm")->as_dictionary());
    EXPECT_FALSE(after.get("AcroForm")->as_dictionary()->contains("XFA"));
  }
  {
    SCOPED_TRACE("an array ending with a name; entries that are no streams stay");
    // The array breaks the pairing of name and stream in three ways: datasets points to the page,
    // object 6 has no name before it, and config has nothing after it.
    cos::Document doc =
        open_pdf(removal_pdf("/XFA [(template) 5 0 R (datasets) 3 0 R 6 0 R (config)]",
                             {::vexa::testing::stream("<template/>"), ::vexa::testing::stream("<extra/>")}));
    auto removal = remove_xfa(doc);
    ASSERT_TRUE(removal);
    // Names are collected from the strings in the array, whatever follows them. Which objects are
    // freed is decided apart from that, so the unnamed stream 6 goes too.
    EXPECT_EQ(removal->packets, (std::vector<std::string>{"template", "datasets", "config"}));
    EXPECT_TRUE(is_freed(doc, 5));
    EXPECT_TRUE(is_freed(doc, 6));
    // The page named in the array is the document's own.
    EXPECT_FALSE(doc.get_object(3, 0)->is_null());
  }
}

TEST(XfaRemoval, WalksACyclicFieldTreeOncePerObject) {
  // Object 5 is listed twice in Fields and is also a kid of 6, and 6 is a kid of itself. Without a
  // record of the visited objects the walk would count them again or never end.
  cos::Document doc = open_pdf(
      removal_pdf("/Fields [5 0 R 5 0 R] /XFA []",
                  {"<< /T (a) /SVXfaNode true /SVXfaClick true /Kids [6 0 R] >>",
                   "<< /T (b) /Parent 5 0 R /SVSom (a[0].b[0]) /SVXfaClick true /Kids [5 0 R 6 0 R] >>"}));
  auto removal = remove_xfa(doc);
  ASSERT_TRUE(removal);
  EXPECT_EQ(removal->click_fields, 2u);
  // SVXfaNode and SVXfaClick on object 5, SVSom and SVXfaClick on 6. A second visit could not find
  // the stripped keys again, but the click count above would be open to it if the marks were read
  // separately.
  EXPECT_EQ(removal->removed_keys, 4u);
  // An empty XFA array still starts the removal: there are no packets to name, yet the private
  // keys of the fields go.
  EXPECT_TRUE(removal->packets.empty());
}

TEST(XfaRemoval, StaticFormFieldsShowTheValuesBoundByTheirNames) {
  // A static form's own fields carry no SVSom: the data binds them by their
  // full names, unnamed subforms and areas included.
  const std::string form =
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\">"
      "<subform><area name=\"a1\"><field name=\"name\"/></area></subform>"
      "<subform name=\"page\"><field name=\"city\"/></subform></subform></template>";
  // Objects 7 to 11, joined through Parent into form1[0].#subform[0].name[0] and
  // form1[0].page[0].city[0]. The data has no element for the unnamed subform, so name stands
  // directly under form1 there.
  const std::vector<std::string> fields = {
      "<< /T (form1[0]) /Kids [8 0 R 10 0 R] >>",  "<< /T (#subform[0]) /Parent 7 0 R /Kids [9 0 R] >>",
      "<< /FT /Tx /T (name[0]) /Parent 8 0 R >>",  "<< /T (page[0]) /Parent 7 0 R /Kids [11 0 R] >>",
      "<< /FT /Tx /T (city[0]) /Parent 10 0 R >>",
  };
  cos::Document doc = open_pdf(testing::xfa_pdf(
      {{"preamble", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">", ""},
       {"template", form, ""},
       {"datasets",
        testing::datasets_packet(
            "<form1><name>Ann</name><page><city>Oslo</city></page><extra>not shown</extra></form1>"),
        ""},
       {"postamble", "</xdp:xdp>", ""}},
      "7 0 R", fields));
  auto removal = remove_xfa(doc);
  ASSERT_TRUE(removal) << removal.error().fmt();
  // Ann and Oslo are matched to their fields and only the text of extra is left. If the names were
  // not resolved, the count would be 3.
  EXPECT_EQ(removal->unshown_values, 1u);
}

TEST(XfaRemoval, ItemsAChoiceListShowsFromTheDataAreNotLost) {
  const std::string form =
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\">"
      "<field name=\"lang\"><ui><choiceList/></ui>"
      "<bindItems ref=\"$record.languages.language[*]\" labelRef=\"name\" valueRef=\"code\"/></field>"
      "</subform></template>";
  // The field's own value is 02. The two language records are reached only through bindItems,
  // where ref picks the records and labelRef and valueRef pick the children that are shown.
  cos::Document doc = open_pdf(
      testing::xfa_pdf({{"preamble", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">", ""},
                        {"template", form, ""},
                        {"datasets",
                         testing::datasets_packet(
                             "<form1><lang>02</lang><languages>"
                             "<language><code>01</code><name>English</name><note>lost</note></language>"
                             "<language><code>02</code><name>Norsk</name></language></languages></form1>"),
                         ""},
                        {"postamble", "</xdp:xdp>", ""}},
                       "7 0 R", {"<< /FT /Ch /T (lang) /SVSom (form1[0].lang[0]) >>"}));
  auto removal = remove_xfa(doc);
  ASSERT_TRUE(removal) << removal.error().fmt();
  // The codes and names are the list's options; only the note goes.
  EXPECT_EQ(removal->unshown_values, 1u);
}

TEST(XfaRemoval, TemplateThatCannotBeReadLeavesTheCountOpen) {
  // The template is well-formed XML but has neither the XFA namespace nor a subform, while the
  // datasets packet is good. That separates a failed template from failed data.
  cos::Document doc =
      open_pdf(testing::xfa_pdf({{"preamble", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">", ""},
                                 {"template", "<template><nothing/></template>", ""},
                                 {"datasets", testing::datasets_packet("<form1><a>1</a></form1>"), ""},
                                 {"postamble", "</xdp:xdp>", ""}}));
  auto removal = remove_xfa(doc);
  ASSERT_TRUE(removal);
  EXPECT_TRUE(removal->data_read);
  // Empty is not the same as zero: zero would tell the user that nothing was lost, which cannot be
  // known without the template.
  EXPECT_FALSE(removal->unshown_values);
  EXPECT_EQ(
      removal_notices(*removal),
      (std::vector<std::string>{
          "The XFA was taken out of the form: its preamble, template, datasets, postamble packet(s) are gone "
          "from the saved file",
          "The template could not be read, so data the fields didn't show may be gone with the XFA"}));
}

TEST(XfaRemoval, DocumentsWithoutXfaStayAsTheyAre) {
  // The third text has NeedsRendering in its catalog but no XFA. That key alone must not start a
  // removal, although it is deleted when there is XFA to take out.
  for (const std::string& text : {removal_pdf("/Fields []"), ::vexa::testing::one_page(""),
                                  removal_pdf("/Fields []", {}, "/NeedsRendering true")}) {
    cos::Document doc = open_pdf(text);
    const cos::Snapshot before = doc.snapshot();
    auto removal = remove_xfa(doc);
    ASSERT_TRUE(removal);
    EXPECT_EQ(*removal, XfaRemoval{});
    EXPECT_TRUE(doc.matches_snapshot(before));
    // Setting the flag without a change would force a full rewrite of a file that was left alone.
    EXPECT_FALSE(doc.needs_full_save);
  }
}

}  // namespace
}  // namespace vexa::xfa

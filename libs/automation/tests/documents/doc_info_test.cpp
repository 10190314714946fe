// The document information answer: the view builders on hand-made page
// descriptions, the whole answer of small documents written here as PDF
// bytes, a hand-made report for what is awkward to put in a file, and the
// doc_info tool's own errors.
#include "automation/documents/doc_info.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using View = render::DestinationView;
namespace inspect = render::inspect;

// JSON has no number for NaN or the infinities. Values of this kind are put into views and
// transitions below to show that they come out as null, while the text form of a view still spells
// them out.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A US Letter page (box 0 0 612 792) turned by `rotation`.
render::PageInfo turned_letter(std::uint16_t rotation = 0) {
  // The box corners x1 and y1 stay in unturned user space while width and height are those of the
  // page as displayed. With rotation 90 the page is 792 wide and 612 high, yet the box still ends
  // at (612, 792). Code that turns coordinates needs both, so the two must not be brought into
  // line.
  render::PageInfo page;
  page.label = "1";
  page.x1 = 612;
  page.y1 = 792;
  // A half turn leaves the sides as they are, so 180 keeps 612 by 792.
  const bool quarter = rotation == 90 || rotation == 270;
  page.width = quarter ? 792 : 612;
  page.height = quarter ? 612 : 792;
  page.rotation = rotation;
  return page;
}

// A single-precision value as the JSON number the answers write.
json f32(float value) { return static_cast<double>(value); }

// Destination coordinates are given in PDF user space, with y growing upwards, and answered from
// the top left corner of the page as displayed. The point (72, 720) becomes left 72, top 792 - 720
// = 72 when unturned; left 720, top 72 at 90 degrees; left 612 - 72 = 540, top 720 at 180; and
// left 792 - 720 = 72, top 612 - 72 = 540 at 270.
TEST(DocInfoDestination, ViewsOnTurnedPages) {
  struct Case {
    const char* what;
    View view;
    std::uint16_t rotation;
    // An empty optional means that the view yields no destination at all, which differs from an
    // object whose members are null because the view left a coordinate out.
    std::optional<json> expected;
  };
  // The expected integers match floating-point answers because nlohmann::json compares numbers by
  // value, so 72 equals 72.0. On a quarter turn a single coordinate changes its axis while the fit
  // name stays: FitH at y 700 on a page turned 270 gives left 792 - 700 = 92 and a null top. A
  // FitR rectangle swaps its vertical edges as y is flipped, so 100 to 150 from the bottom becomes
  // 642 to 692 from the top.
  const std::vector<Case> cases = {
      {"xyz",
       {View::Xyz{72.f, 720.f, std::nullopt}},
       0,
       json{{"fit", "XYZ"}, {"left", 72}, {"top", 72}, {"zoom", nullptr}}},
      {"xyz turned 90",
       {View::Xyz{72.f, 720.f, 2.f}},
       90,
       json{{"fit", "XYZ"}, {"left", 720}, {"top", 72}, {"zoom", 2}}},
      {"xyz turned 180",
       {View::Xyz{72.f, 720.f, std::nullopt}},
       180,
       json{{"fit", "XYZ"}, {"left", 540}, {"top", 720}, {"zoom", nullptr}}},
      {"xyz turned 270",
       {View::Xyz{72.f, 720.f, std::nullopt}},
       270,
       json{{"fit", "XYZ"}, {"left", 72}, {"top", 540}, {"zoom", nullptr}}},
      {"above the box is clamped",
       {View::Xyz{-50.f, 900.f, std::nullopt}},
       0,
       json{{"fit", "XYZ"}, {"left", 0}, {"top", 0}, {"zoom", nullptr}}},
      {"no left",
       {View::Xyz{std::nullopt, 700.f, std::nullopt}},
       0,
       json{{"fit", "XYZ"}, {"left", nullptr}, {"top", 92}, {"zoom", nullptr}}},
      {"rounded to hundredths",
       {View::Xyz{72.126f, std::nullopt, std::nullopt}},
       0,
       json{{"fit", "XYZ"}, {"left", 72.13}, {"top", nullptr}, {"zoom", nullptr}}},
      {"fit", {View::Fit{}}, 90, json{{"fit", "Fit"}}},
      {"fith", {View::FitH{700.f}}, 0, json{{"fit", "FitH"}, {"left", nullptr}, {"top", 92}}},
      {"fith turned 270", {View::FitH{700.f}}, 270, json{{"fit", "FitH"}, {"left", 92}, {"top", nullptr}}},
      {"fith without top",
       {View::FitH{std::nullopt}},
       0,
       json{{"fit", "FitH"}, {"left", nullptr}, {"top", nullptr}}},
      {"fitv turned 90", {View::FitV{306.f}}, 90, json{{"fit", "FitV"}, {"left", nullptr}, {"top", 306}}},
      {"fitr", {View::FitR{{100, 100, 200, 150}}}, 0, json{{"fit", "FitR"}, {"rect", {100, 642, 200, 692}}}},
      {"top gives nothing", {View::Top{}}, 0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(automation::json::destination(c.view, turned_letter(c.rotation)), c.expected) << c.what;
}

// Unlike destination(), these two forms take no page, so coordinates stay in user space: top 720
// is answered as 720, not as 72. In the JSON form a missing value and an infinite one both become
// null; the text form keeps them apart as None and Some(inf).
TEST(DocInfoDestination, LinkViewsAndTextForms) {
  struct Case {
    View view;
    json link;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{View::Top{}}, json{{"kind", "top"}}, "Top"},
      {{View::Xyz{72.f, 720.f, std::nullopt}},
       json{{"kind", "xyz"}, {"left", 72}, {"top", 720}, {"zoom", nullptr}},
       "Xyz { left: Some(72.0), top: Some(720.0), zoom: None }"},
      {{View::Fit{}}, json{{"kind", "fit"}}, "Fit"},
      {{View::FitH{std::nullopt}}, json{{"kind", "fit_h"}, {"top", nullptr}}, "FitH { top: None }"},
      {{View::FitH{kInf}}, json{{"kind", "fit_h"}, {"top", nullptr}}, "FitH { top: Some(inf) }"},
      {{View::FitV{36.5f}}, json{{"kind", "fit_v"}, {"left", 36.5}}, "FitV { left: Some(36.5) }"},
      {{View::FitR{{0, 0, 612, 792}}},
       json{{"kind", "fit_r"}, {"rect", {0, 0, 612, 792}}},
       "FitR { rect: [0.0, 0.0, 612.0, 792.0] }"},
  };
  for (const Case& c : cases) {
    // The expected text doubles as the label of a failing case.
    EXPECT_EQ(automation::json::link_json(c.view), c.link) << c.text;
    EXPECT_EQ(automation::json::view_text(c.view), c.text);
  }
}

// The text is the shortest one that reads back as the same single-precision value, so 0.1f gives
// 0.1 and not the digits of its widened double. Without an exponent there is at least one decimal,
// as in 72.0. The cases hold both ends of the plain form: 1e15 and 1e-4 are written out, 1e16 and
// 1.5e-5 take an exponent. Negative zero keeps its sign.
TEST(DocInfoDestination, FloatText) {
  const std::vector<std::pair<float, std::string>> cases = {
      {72.f, "72.0"},
      {0.5f, "0.5"},
      {-0.0f, "-0.0"},
      {0.1f, "0.1"},
      {1e16f, "1e16"},
      {1.5e-5f, "1.5e-5"},
      {1e-4f, "0.0001"},
      {123456.79f, "123456.79"},
      {1e15f, "1000000000000000.0"},
      {-3.25e20f, "-3.25e20"},
      {kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {16777216.f, "16777216.0"},
  };
  // Comparing texts rather than values lets NaN take part, since NaN is unequal to itself.
  for (const auto& [value, text] : cases) EXPECT_EQ(automation::json::float_text(value), text) << text;
}

// Bookmark pages are counted from 0 in the report and from 1 in the answer, so 4 becomes 5. A
// bookmark without a page gets null, and a leaf still has a children list, which is empty.
TEST(DocInfoDestination, OutlineTree) {
  inspect::BookmarkNode child;
  child.title = "Section";
  inspect::BookmarkNode parent;
  parent.title = "Chapter";
  parent.page = 4;
  // This copies the child, so its title has to be set before this line; a later change to child
  // would not reach the tree.
  parent.children = {child};
  const std::vector<inspect::BookmarkNode> items = {parent};
  EXPECT_EQ(
      automation::json::outline_tree(items),
      json::parse(
          R"([{"children":[{"children":[],"page":null,"title":"Section"}],"page":5,"title":"Chapter"}])"));
}

// ---- Whole answers of documents ----

// Every key of the answer, in the order the map writes them.
const std::vector<std::string> kAnswerKeys = {
    "annotations",     "attachments",  "author",   "counts",      "creator",
    "custom",          "document",     "fields",   "file_size",   "fonts",
    "has_javascript",  "keywords",     "layers",   "links",       "open_destination",
    "outline",         "outline_more", "pages",    "pdf_version", "producer",
    "repairs",         "security",     "subject",  "tagged",      "title",
    "transitions",     "truncated",    "warnings", "xfa",         "xfa_layout",
    "xfa_scripts_off", "xfa_warnings",
};

// An nlohmann::json object iterates its keys in sorted order, so the result can be compared with
// kAnswerKeys as a whole and a missing, extra or renamed key fails. A new key of the answer has to
// be put at its sorted place in that list. The key next is not in the list because it is written
// just for truncated answers.
std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Three pages: page 1 carries a note, a link (corners swapped) and a text
// field's widget and has a transition of a style the report does not know;
// page 2 is turned a quarter and carries a note that keeps its orientation,
// and has a display time without an effect; the document opens on page 3
// with the whole page shown.
std::string rich_document() {
  // Objects are numbered by their place in this list, starting at 1, and refer to each other by
  // that number: the information dictionary is the sixth entry, hence /Info 6 0 R. Inserting an
  // entry anywhere but at the end shifts the references after it. Object 10 is field and widget in
  // one and is named both by the form and by page 1. Object 14 is named by the form alone, which
  // is what leaves that field without a page.
  return testing::make_pdf(
      {
          "<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R /OpenAction [5 0 R /Fit] "
          "/AcroForm << /Fields [10 0 R 14 0 R] >> >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [11 0 R 12 0 R 10 0 R] "
          "/Trans << /S /Zoom /D 2 >> >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Annots [13 0 R] /Dur 5 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
          "<< /Title (Quarterly report) /Author (Ann) /Department (Sales) >>",
          "<< /Type /Outlines /First 8 0 R /Last 8 0 R /Count 2 >>",
          "<< /Title (Chapter) /Parent 7 0 R /Dest [4 0 R /Fit] /First 9 0 R /Last 9 0 R /Count 1 >>",
          "<< /Title (Section) /Parent 8 0 R >>",
          "<< /FT /Tx /T (name) /V (Bob) /TU (Your name) /Subtype /Widget /Rect [50 50 150 70] /P 3 0 R >>",
          "<< /Type /Annot /Subtype /Text /Rect [100 700 120 720] /T (Ann) /Contents (Hello) /NM (n1) >>",
          "<< /Type /Annot /Subtype /Link /Rect [200 100 100 50] /Dest [5 0 R /Fit] >>",
          "<< /Type /Annot /Subtype /Text /Rect [100 700 120 720] /F 16 >>",
          "<< /FT /Btn /Ff 65536 /T (go) /A << /S /Named /N /NextPage >> >>",
      },
      1, "/Info 6 0 R");
}

// The answer for a document opened into a fresh session from the bytes.
json answer_of(const std::string& pdf) {
  // The session is new for each call, so the document gets id 1, a number the selected members
  // below rely on.
  engine::Session session;
  auto id = session.open_document("t.pdf", std::nullopt, testing::shared(pdf));
  // ASSERT macros return without a value and so cannot be used in a function that returns json.
  // The failure is recorded here and a null value is handed back, in which the callers find no
  // keys.
  EXPECT_TRUE(id.has_value());
  if (!id) return json();
  auto answer = doc_tools::doc_info(session, json{{"doc", *id}});
  EXPECT_TRUE(answer.has_value());
  return answer ? *answer : json();
}

// The key set must not depend on what the document contains: the rich document, an empty page and
// a bare in-memory document are held to the same list, so a client can read any key without
// testing for it first.
TEST(DocInfoAnswer, EveryKeyIsPresent) {
  for (const std::string& pdf : {rich_document(), testing::one_page("")}) {
    EXPECT_EQ(keys_of(answer_of(pdf)), kAnswerKeys);
  }
  // A document put together without an object model still answers every
  // key; only its notes of reading are missing.
  engine::OpenDocument bare;
  bare.read_only_reason = "no object model";
  const json answer = automation::json::doc_info_json(bare);
  EXPECT_EQ(keys_of(answer), kAnswerKeys);
  // With nothing to report the member is an empty array and not null, so a reader can loop over it
  // without a special case.
  EXPECT_EQ(answer["repairs"], json::array());
  EXPECT_EQ(answer["document"]["editable"], false);
}

// Each case picks one member by JSON pointer, from the rich document where there is something to
// tell and from the plain one for the empty form of the same members.
TEST(DocInfoAnswer, SelectedMembers) {
  const json rich = answer_of(rich_document());
  const json plain = answer_of(testing::one_page(""));
  struct Case {
    const char* what;
    // A reference, so the many cases do not copy the whole answer. The two answers have to outlive
    // the list of cases, which they do as locals declared before it.
    const json& answer;
    json::json_pointer at;
    json expected;
  };
  // Rectangles are flipped to the top left origin and their corners ordered: the link [200 100 100
  // 50] becomes x 100 to 200 and y 792 - 100 = 692 to 792 - 50 = 742. The note on the turned page
  // keeps its upright shape, so only its upper left corner (100, 720) is turned, to (720, 100),
  // and its size of 20 by 20 is added from there. Turning the whole rectangle would give 700 to
  // 720 instead. Entries of annotations follow the page order and then the /Annots order, which
  // puts that note at index 3.
  const std::vector<Case> cases = {
      {"title", rich, "/title"_json_pointer, "Quarterly report"},
      {"author", rich, "/author"_json_pointer, "Ann"},
      {"subject", rich, "/subject"_json_pointer, nullptr},
      {"custom", rich, "/custom"_json_pointer, json::parse(R"([{"name":"Department","value":"Sales"}])")},
      {"open destination", rich, "/open_destination"_json_pointer,
       json::parse(R"({"destination":{"fit":"Fit"},"page":3})")},
      {"rotated page", rich, "/pages/1"_json_pointer,
       json::parse(R"({"height":612.0,"label":"2","page":2,"rotation":90,"width":792.0})")},
      {"outline", rich, "/outline"_json_pointer,
       json::parse(
           R"([{"children":[{"children":[],"page":null,"title":"Section"}],"page":2,"title":"Chapter"}])")},
      {"outline complete", rich, "/outline_more"_json_pointer, false},
      {"note", rich, "/annotations/0"_json_pointer,
       json::parse(R"({"author":"Ann","contents":"Hello","in_reply_to":null,"modified":null,"name":"n1",
                       "page":1,"rect":[100.0,72.0,120.0,92.0],"type":"Text"})")},
      {"link as an annotation", rich, "/annotations/1/rect"_json_pointer,
       json::parse("[100.0,692.0,200.0,742.0]")},
      {"note that keeps its orientation", rich, "/annotations/3/rect"_json_pointer,
       json::parse("[720.0,100.0,740.0,120.0]")},
      {"link ordered", rich, "/links"_json_pointer,
       json::parse(R"([{"page":1,"rect":[100.0,692.0,200.0,742.0],"target":{"page":3}}])")},
      {"field on a page", rich, "/fields/0"_json_pointer,
       json::parse(
           R"({"has_actions":false,"kind":"Text","name":"name","page":1,"tooltip":"Your name","value":"Bob"})")},
      {"field without a widget", rich, "/fields/1"_json_pointer,
       json::parse(
           R"({"has_actions":true,"kind":"PushButton","name":"go","page":null,"tooltip":null,"value":null})")},
      {"unknown transition style", rich, "/transitions/0/style"_json_pointer, nullptr},
      {"transition duration", rich, "/transitions/0/duration"_json_pointer, 2.0},
      {"display time alone", rich, "/transitions/1/display"_json_pointer, 5.0},
      {"display time page", rich, "/transitions/1/page"_json_pointer, 2},
      {"security", rich, "/security"_json_pointer, json{{"protected", false}}},
      {"no xfa", rich, "/xfa"_json_pointer, nullptr},
      {"no metadata: title", plain, "/title"_json_pointer, nullptr},
      {"no metadata: producer", plain, "/producer"_json_pointer, nullptr},
      {"no metadata: custom", plain, "/custom"_json_pointer, json::array()},
      {"no opening", plain, "/open_destination"_json_pointer, nullptr},
      {"no outline", plain, "/outline"_json_pointer, json::array()},
      {"version", plain, "/pdf_version"_json_pointer, "1.7"},
      {"no xfa layout", plain, "/xfa_layout"_json_pointer, nullptr},
      {"no xfa notices", plain, "/xfa_warnings"_json_pointer, json::array()},
      {"scripts on", plain, "/xfa_scripts_off"_json_pointer, false},
      {"no repairs", plain, "/repairs"_json_pointer, json::array()},
      {"security plain", plain, "/security"_json_pointer, json{{"protected", false}}},
      {"document state", plain, "/document/doc"_json_pointer, 1},
  };
  for (const Case& c : cases) {
    // Many expected values are null, so presence is checked on its own: a key that is missing must
    // not pass for one that is null. Stopping here also avoids the exception that at() throws for
    // a path that does not exist.
    ASSERT_TRUE(c.answer.contains(c.at)) << c.what;
    EXPECT_EQ(c.answer.at(c.at), c.expected) << c.what;
  }
  // Page 1 counts for its transition and page 2 for its display time; page 3 has neither and adds
  // no entry.
  EXPECT_EQ(rich.at("transitions").size(), 2u);
  // The link and the field's widget are counted as annotations beside the two notes.
  EXPECT_EQ(rich.at("annotations").size(), 4u);
  EXPECT_EQ(plain.at("file_size"), testing::one_page("").size());
}

TEST(DocInfoAnswer, RepairsAreTheObjectModelsNotes) {
  // A cross-reference offset that points nowhere makes the reader rebuild
  // the index from the object headers, and note it.
  std::string pdf = testing::one_page("");
  // The search runs from the end because the last startxref is the one a PDF reader starts from.
  const std::size_t at = pdf.rfind("startxref\n");
  ASSERT_NE(at, std::string::npos);
  // The objects before the cut stay intact, so a rebuild can still find them; the offset 999999
  // lies far beyond the end of this small file.
  pdf = pdf.substr(0, at) + "startxref\n999999\n%%EOF\n";
  engine::Session session;
  auto id = session.open_document("broken.pdf", std::nullopt, testing::shared(pdf));
  ASSERT_TRUE(id.has_value());
  // The document itself is needed here, not just its answer, because the expected lists are taken
  // from it.
  const engine::OpenDocument* document = session.find(*id);
  ASSERT_TRUE(document && document->object_model);
  // Without at least one note the comparison below would hold for two empty lists and prove
  // nothing about copying them.
  ASSERT_FALSE(document->object_model->warnings().empty());
  const json answer = automation::json::doc_info_json(*document);
  // The two keys have different sources: repairs comes from the object model's own warnings, while
  // warnings comes from those of the document.
  EXPECT_EQ(answer.at("repairs"), json(document->object_model->warnings()));
  EXPECT_EQ(answer.at("warnings"), json(document->warnings()));
}

TEST(DocInfoAnswer, XfaWarningsAreTheNoticesOfApplyingTheFormAtOpening) {
  // A dynamic XFA form whose template does not read: opening tells it, and
  // the answer lists it with the XFA state.
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 4 0 R /AcroForm 2 0 R /NeedsRendering true >>",
      "<< /Fields [] /XFA 3 0 R >>",
      testing::stream("<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform>"),
      "<< /Type /Pages /Kids [5 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 612 792] >>",
  });
  // The opening has to succeed even though the template's elements are left unclosed: a form that
  // cannot be laid out costs a notice, not the document.
  engine::Session session;
  auto id = session.open_document("form.pdf", std::nullopt, testing::shared(pdf));
  ASSERT_TRUE(id.has_value());
  const engine::OpenDocument* document = session.find(*id);
  ASSERT_TRUE(document);
  const json answer = automation::json::doc_info_json(*document);
  // On a failure the general warnings are printed, since they may show what the opening said
  // instead.
  ASSERT_EQ(answer.at("xfa_warnings").size(), 1u) << answer.at("warnings").dump();
  // The comparison stops after the fixed part of the message; what follows is the XML parser's own
  // wording.
  EXPECT_TRUE(answer.at("xfa_warnings")[0].get<std::string>().starts_with(
      "This dynamic XFA form could not be laid out: the XFA template could not be read: template XML: "))
      << answer.at("xfa_warnings").dump();
  EXPECT_EQ(answer.at("xfa_layout"), nullptr);
}

// ---- A report made by hand ----

TEST(DocInfoAnswer, HandMadeReport) {
  // The report is filled in directly and no file is read, which allows states that are hard to get
  // from PDF bytes, such as page numbers beyond the last page, NaN and infinite times, or a link
  // to a layer that is not listed.
  engine::OpenDocument document;
  document.pages_mut() = {turned_letter(0), turned_letter(90)};
  // The helper labels every page "1"; another label shows that the answer takes the page's label
  // and not its number.
  document.pages_mut()[1].label = "ii";
  document.scripts_off = true;
  // The members are the warnings, the page count 2 and the field count 7, as the expected
  // xfa_layout shows.
  document.xfa_layout = engine::XfaLayoutSummary{{"laid out"}, 2, 7};
  inspect::StructureReport& report = document.report_mut();
  report.version = "2.0";
  report.xfa = inspect::XfaKind::Dynamic;
  // Index 5 lies beyond the two pages. The number is still answered as 6, but the destination is
  // null because there is no page to work it out on, even for Fit, which has no coordinates.
  report.open_destination = inspect::OpenDestination{5, {View::Fit{}}};
  report.layers = {{"Notes", {40, 0}, false, true}};

  // Without a page there is neither a height to flip by nor a rotation, so the rectangle is passed
  // on unchanged and the no_rotate flag has no effect.
  inspect::AnnotationEntry beyond;
  beyond.page = 9;
  beyond.subtype = "Square";
  beyond.no_rotate = true;
  beyond.rect = {1.5f, 2.5f, 3.5f, 4.5f};
  inspect::AnnotationEntry turned;
  // This is the page turned by 90, where x and y change places: [100, 700, 120, 720] becomes [700,
  // 100, 720, 120].
  turned.page = 1;
  turned.subtype = "Text";
  turned.rect = {100, 700, 120, 720};
  report.annotations = {beyond, turned};

  using render::LinkLayers;
  using render::LinkRemote;
  using Remote = render::RemoteDestination;
  // Taking the target by the declared type of the record's member lets one helper accept every
  // kind of link. The page is left at its default, and the rectangle is answered for the first,
  // unturned page: 792 - 150 = 642 to 792 - 100 = 692.
  auto link = [](decltype(render::LinkRecord::target) target) {
    render::LinkRecord record;
    record.rect = {100, 100, 200, 150};
    record.target = std::move(target);
    return record;
  };
  // Layer targets are matched with report.layers by object id: {40, 0} is found there and answered
  // as Notes, {41, 0} is not and gets a null name. The first member of LinkRemote decides between
  // GoToR (false) and Launch (true). The last one has three states, so an unset new_window is
  // answered as null and not as false.
  report.links = {
      link(render::LinkUri{"https://example.com"}),
      link(LinkLayers{{{LinkLayers::State::Off, {40, 0}}, {LinkLayers::State::Toggle, {41, 0}}}, false}),
      link(LinkRemote{false, "other.pdf", {Remote::Named{"ch1"}}, std::nullopt}),
      link(LinkRemote{false, "b.pdf", {Remote::Page{0, {View::Xyz{0.f, 792.f, std::nullopt}}}}, true}),
      link(LinkRemote{true, "app.exe", {}, false}),
      link(render::LinkOther{"JavaScript"}),
  };
  inspect::TransitionEntry transition;
  transition.page = 1;
  // The style is stored as a plain byte, so the enumerator has to be cast; the answer turns it
  // back into the name Fade.
  transition.style = static_cast<std::uint8_t>(inspect::TransitionStyle::Fade);
  transition.direction = 270;
  // Widened to double, 0.1f is not equal to the literal 0.1, which is why the expected value is
  // built with f32.
  transition.duration = 0.1f;
  transition.scale = kNaN;
  transition.display = kInf;
  report.transitions = {transition};
  // The first and the last text of an entry are separate members that happen to be equal here: the
  // first is the name shown in the answer, the last the file name that attachment_file_names
  // reads.
  report.attachments = {{12, "data.csv", "numbers", "data.csv"},
                        {std::nullopt, "notes", std::nullopt, std::nullopt}};
  report.fonts = {{"ABCDEF+Serif", "TrueType", true, true, "WinAnsiEncoding", std::nullopt, std::nullopt},
                  {"Helvetica", "Type1", false, false, std::nullopt, "Sans", "standard font"}};

  const json answer = automation::json::doc_info_json(document);
  struct Case {
    const char* what;
    json::json_pointer at;
    json expected;
  };
  // The view of a remote page is given as text and its coordinates are not flipped, as the size of
  // a page in another file is not at hand; top 792 stays 792. Its page number is still counted
  // from 1, so index 0 becomes 1. A launch without a destination gets the kind default rather than
  // null.
  const std::vector<Case> cases = {
      {"opening beyond the last page", "/open_destination"_json_pointer,
       json::parse(R"({"destination":null,"page":6})")},
      {"annotation beyond the pages stays in user space", "/annotations/0/rect"_json_pointer,
       json{f32(1.5f), f32(2.5f), f32(3.5f), f32(4.5f)}},
      {"annotation on a turned page", "/annotations/1/rect"_json_pointer,
       json::parse("[700.0,100.0,720.0,120.0]")},
      {"uri", "/links/0/target"_json_pointer, json{{"uri", "https://example.com"}}},
      {"layers", "/links/1/target"_json_pointer,
       json::parse(R"({"layers":[{"layer":"Notes","state":"off"},{"layer":null,"state":"toggle"}],
                       "preserve_rb":false})")},
      {"remote named", "/links/2/target"_json_pointer,
       json::parse(R"({"action":"GoToR","destination":{"kind":"named","name":"ch1"},"new_window":null,
                       "remote_document":"other.pdf"})")},
      {"remote page", "/links/3/target/destination"_json_pointer,
       json{
           {"kind", "page"}, {"page", 1}, {"view", "Xyz { left: Some(0.0), top: Some(792.0), zoom: None }"}}},
      {"launch", "/links/4/target"_json_pointer,
       json::parse(R"({"action":"Launch","destination":{"kind":"default"},"new_window":false,
                       "remote_document":"app.exe"})")},
      {"other", "/links/5/target"_json_pointer, json{{"other", "JavaScript"}}},
      {"link rect", "/links/0/rect"_json_pointer, json::parse("[100.0,642.0,200.0,692.0]")},
      {"transition", "/transitions/0"_json_pointer,
       json{{"direction", 270},
            {"display", nullptr},
            {"duration", f32(0.1f)},
            {"horizontal", true},
            {"inward", true},
            {"opaque", false},
            {"page", 2},
            {"scale", nullptr},
            {"style", "Fade"}}},
      {"attachments", "/attachments"_json_pointer,
       json::parse(R"([{"description":"numbers","name":"data.csv","size":12},
                       {"description":null,"name":"notes","size":null}])")},
      {"fonts", "/fonts"_json_pointer,
       json::parse(R"([{"embedded":true,"encoding":"WinAnsiEncoding","kind":"TrueType","name":"ABCDEF+Serif",
                        "subset":true,"substitute":null,"substitution":null},
                       {"embedded":false,"encoding":null,"kind":"Type1","name":"Helvetica","subset":false,
                        "substitute":"Sans","substitution":"standard font"}])")},
      {"layer list", "/layers"_json_pointer,
       json::parse(R"([{"initial":true,"name":"Notes","visible":false}])")},
      {"pages", "/pages/1"_json_pointer,
       json::parse(R"({"height":612.0,"label":"ii","page":2,"rotation":90,"width":792.0})")},
      {"xfa", "/xfa"_json_pointer, "dynamic"},
      {"xfa layout", "/xfa_layout"_json_pointer,
       json::parse(R"({"fields":7,"pages":2,"warnings":["laid out"]})")},
      {"scripts off", "/xfa_scripts_off"_json_pointer, true},
      {"version", "/pdf_version"_json_pointer, "2.0"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(answer.contains(c.at)) << c.what;
    EXPECT_EQ(answer.at(c.at), c.expected) << c.what;
  }
  EXPECT_EQ(automation::json::attachment_file_names(report.attachments),
            std::vector<std::string>{"data.csv"});
}

// Every list shows at most `limit` entries from `start`; `counts` and
// `next` say how to read the rest, so a document of thousands of pages,
// comments and links answers in bounded parts.
TEST(DocInfoAnswer, ListsAreShownInWindows) {
  // One start and one limit apply to all lists at once. A list that is shorter than the longest
  // one simply runs out earlier and is answered as empty from then on.
  engine::OpenDocument document;
  for (int i = 0; i < 2500; ++i) document.pages_mut().push_back(turned_letter(0));
  inspect::StructureReport& report = document.report_mut();
  for (std::uint64_t i = 0; i < 1200; ++i) {
    inspect::AnnotationEntry note;
    note.page = i;
    note.subtype = "Text";
    report.annotations.push_back(note);
  }
  report.fonts = {{"Helvetica", "Type1", false, false, std::nullopt, std::nullopt, std::nullopt}};

  // With no window given, the answer starts at 0 and shows 1000 entries of each list.
  const json first = automation::json::doc_info_json(document);
  EXPECT_EQ(first["pages"].size(), 1000u);
  EXPECT_EQ(first["annotations"].size(), 1000u);
  EXPECT_EQ(first["truncated"], true);
  EXPECT_EQ(first["next"], json({{"start", 1000}}));
  // The counts are those of the whole document and do not shrink with the window.
  EXPECT_EQ(first["counts"]["pages"], 2500);
  EXPECT_EQ(first["counts"]["annotations"], 1200);
  EXPECT_EQ(first["counts"]["fonts"], 1);
  EXPECT_LT(first.dump().size(), 1'000'000u);

  // Following next reads every page once, in order.
  std::vector<std::uint64_t> numbers;
  json at = first;
  // The parts start at 0, 1000 and 2000; the last holds 500 pages and clears truncated. The loop
  // relies on that flag to end.
  for (std::uint64_t start = 0;;) {
    for (const json& page : at["pages"]) numbers.push_back(page["page"]);
    if (!at["truncated"].get<bool>()) break;
    // The next start is taken from the answer as a client would do, so a wrong next shows up below
    // as a gap or a repeated page.
    start = at["next"]["start"];
    at = automation::json::doc_info_json(document, {start, 1000});
  }
  ASSERT_EQ(numbers.size(), 2500u);
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], i + 1);
  // The last part starts at 2000, past the 1200 annotations and the single font. Both keys stay,
  // as empty arrays.
  EXPECT_EQ(at["annotations"], json::array());
  EXPECT_EQ(at["fonts"], json::array());
  EXPECT_FALSE(at.contains("next"));

  // The window covers indexes 1199 to 1203. That is pages 1200 to 1204 but just the last of the
  // 1200 annotations, and next is 1199 + 5 = 1204 because pages remain.
  const json small = automation::json::doc_info_json(document, {1199, 5});
  EXPECT_EQ(small["pages"].size(), 5u);
  EXPECT_EQ(small["pages"][0]["page"], 1200);
  EXPECT_EQ(small["annotations"].size(), 1u);
  EXPECT_EQ(small["next"], json({{"start", 1204}}));
}

// An attachment without a file name is left out instead of being listed under its display name,
// and the order of the rest is kept. The result can therefore be shorter than the attachments, so
// its indexes do not match theirs.
TEST(DocInfoAnswer, AttachmentFileNames) {
  const std::vector<inspect::AttachmentEntry> attachments = {
      {std::nullopt, "first", std::nullopt, "a.txt"},
      {std::nullopt, "second", std::nullopt, std::nullopt},
      {std::nullopt, "third", std::nullopt, "c.bin"},
  };
  EXPECT_EQ(automation::json::attachment_file_names(attachments),
            (std::vector<std::string>{"a.txt", "c.bin"}));
  EXPECT_TRUE(automation::json::attachment_file_names({}).empty());
}

// ---- The tool ----

TEST(DocInfoTool, Errors) {
  // Arguments that are malformed or out of range give an invalid error, while a well-formed id
  // that no open document has gives a failed one. The comparison covers the whole ToolError and
  // not just its text.
  engine::Session session;
  ASSERT_TRUE(session.open_document("a.pdf", std::nullopt, testing::shared(testing::one_page(""))));
  struct Case {
    json args;
    ToolError error;
  };
  const std::vector<Case> cases = {
      {json::object(), ToolError::invalid("missing argument doc")},
      {json{{"doc", "1"}}, ToolError::invalid("doc must be an integer")},
      {json{{"doc", 7}}, ToolError::failed("no open document with id 7 (see doc_list)")},
      {json{{"doc", 1}, {"limit", 0}}, ToolError::invalid("limit must be 1 or more")},
      {json{{"doc", 1}, {"start", -1}}, ToolError::invalid("start must be 0 or more")},
  };
  for (const Case& c : cases) {
    auto answer = doc_tools::doc_info(session, c.args);
    ASSERT_FALSE(answer.has_value()) << c.args.dump();
    EXPECT_EQ(answer.error(), c.error) << c.args.dump();
  }
  auto answer = doc_tools::doc_info(session, json{{"doc", 1}});
  ASSERT_TRUE(answer.has_value());
  // Without start and limit the tool answers the same as the builder with its default window, so
  // the builder tests above hold for the tool as well.
  EXPECT_EQ(*answer, automation::json::doc_info_json(*session.find(1)));
  // A larger limit is lowered to the most a list shows.
  auto lowered = doc_tools::doc_info(session, json{{"doc", 1}, {"limit", 5000}, {"start", 0}});
  ASSERT_TRUE(lowered.has_value());
  EXPECT_EQ(*lowered, *answer);
}

}  // namespace
}  // namespace vexa::automation

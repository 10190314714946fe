// Opening documents with their forms: a dynamic XFA form is laid out once,
// a laid-out form keeps its layout, the opening scripts run only when asked
// for and never on a signed form, what they change stays in the bytes, and
// documents without XFA open untouched.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/save_writer.hpp"
#include "engine/session.hpp"
#include "engine/xfa/xfa_layout_state.hpp"
#include "forms/fields/read.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"
#include "xfa/model/field_map.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/model/packets.hpp"
#include "xfa_script_fixture.hpp"

namespace vexa::engine {
namespace {

using test::kNow;

OpenOptions options(bool opening_scripts, bool javascript_off = false) {
  return OpenOptions{kNow, 1, javascript_off || !opening_scripts};
}

OpenDocument open(const SharedFile& bytes, const OpenOptions& with) {
  auto opened = forms::open_form(with, "form.pdf", std::nullopt, bytes);
  if (!opened) throw std::runtime_error(opened.error().text());
  return std::move(*opened);
}

OpenDocument open(const std::string& pdf, const OpenOptions& with) {
  return open(testing::shared(pdf), with);
}

// The bytes of a model saved as an incremental update.
SharedFile saved_file(const cos::Document& model) {
  auto bytes = cos::writer::save_incremental(model, cos::SaveOptions{});
  if (!bytes) throw std::runtime_error(bytes.error().fmt());
  return cos::ByteBuffer::adopt(std::move(*bytes));
}

// The laid-out script form as a file, with its data.
SharedFile laid_out_file(std::string_view data = test::kScriptFormData, std::string_view extra_body = "") {
  return saved_file(test::laid_out_script_form(data, extra_body).document);
}

// The values of the field that shows the node at the SOM path.
std::optional<std::vector<std::string>> values_at(const cos::Document& model, std::string_view som) {
  const xfa::FieldSomMap index = xfa::field_som_map(model);
  const auto name = index.find(std::string(som));
  if (name == index.end()) return std::nullopt;
  for (const vexa::forms::Field& field : vexa::forms::read_form(model).fields) {
    if (field.name == name->second) return field.values;
  }
  return std::nullopt;
}

std::vector<std::string> one(std::string text) { return {std::move(text)}; }

bool holds(const std::vector<std::string>& list, std::string_view prefix) {
  return std::ranges::any_of(list, [&](const std::string& text) { return text.starts_with(prefix); });
}

TEST(FormOpen, LaysADynamicFormOutOnceAndKeepsItsRecord) {
  const std::string pdf = test::script_form_pdf();
  const OpenDocument document = open(pdf, options(false));
  ASSERT_TRUE(document.object_model);
  ASSERT_TRUE(document.xfa_layout);
  EXPECT_EQ(document.xfa_layout->pages, 1u);
  EXPECT_GT(document.xfa_layout->fields, 5u);
  EXPECT_EQ(document.xfa_layout, forms::layout_state(*xfa::layout_record(*document.object_model)));
  // The layout is an update appended to the opened bytes.
  const std::string bytes(document.saved_bytes->begin(), document.saved_bytes->end());
  ASSERT_GT(bytes.size(), pdf.size());
  EXPECT_EQ(bytes.substr(0, pdf.size()), pdf);
  EXPECT_EQ(document.saved_bytes, document.object_model->shared_source());
  EXPECT_FALSE(document.compute_dirty());
  // The fields are there with the data's values, and the scripts kept.
  EXPECT_EQ(values_at(*document.object_model, test::kNamePath), one("Ann"));
  EXPECT_EQ(values_at(*document.object_model, test::kQtyPath), one("2"));
  EXPECT_GT(document.form()->fields.size(), 5u);
  ASSERT_TRUE(document.scripted_template);
  // The template the layout read is the one the laid-out bytes give.
  EXPECT_EQ(*document.scripted_template, *forms::scripted_template(*document.object_model));
  EXPECT_TRUE(document.form_effects.messages.empty());

  // Opened again, the laid-out bytes are not laid out a second time.
  const OpenDocument again = open(document.saved_bytes, options(false));
  EXPECT_EQ(again.saved_bytes, document.saved_bytes);
  EXPECT_EQ(again.xfa_layout, document.xfa_layout);
  EXPECT_TRUE(again.scripted_template);
}

TEST(FormOpen, TheObjectCacheIsBackToItsUsualBudgetOnceOpen) {
  // More pages than the cache usually holds objects, all read at opening.
  constexpr int kPages = 1500;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < kPages; ++i) {
    kids += fmt::format("{} 0 R ", i + 3);
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>");
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, kPages);
  const OpenDocument document = open(testing::make_pdf(objects), options(false));
  EXPECT_EQ(document.page_count(), static_cast<std::uint64_t>(kPages));
  EXPECT_LE(document.object_model->cached_object_count(), cos::Document::kMaxCachedObjects);
}

TEST(FormOpen, AFormThatCannotBeLaidOutOpensAsItIsWithANotice) {
  // NeedsRendering with a template packet the parser refuses.
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R /NeedsRendering true >>",
      "<< /Fields [] /XFA 5 0 R >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] >>",
      testing::stream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template><subform name=\"a\">"),
  });
  const OpenDocument document = open(pdf, options(true));
  EXPECT_FALSE(document.xfa_layout);
  EXPECT_FALSE(document.scripted_template);
  EXPECT_EQ(std::string(document.saved_bytes->begin(), document.saved_bytes->end()), pdf);
  EXPECT_TRUE(holds(document.warnings(), "This dynamic XFA form could not be laid out: "));
}

TEST(FormOpen, AFormWhosePacketsPassTheSizeLimitOpensWithANoticeNamingIt) {
  // A template packet and a compressed packet of white space that decode to
  // one byte past the packets' limit together.
  constexpr std::string_view kTemplate =
      "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1'/></template>";
  auto model = cos::Document::open(testing::shared(testing::make_pdf({
      "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R /NeedsRendering true >>",
      "<< /Fields [] /XFA [(template) 5 0 R 6 0 R] >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] >>",
      testing::stream(std::string(kTemplate)),
      testing::stream(" "),
  })));
  ASSERT_TRUE(model) << model.error().fmt();
  const std::string padding(xfa::kMaxPacketBytes - kTemplate.size() + 1, ' ');
  model->set_object(6, 0, cos::Object::stream(cos::Stream::flate({}, cos::as_bytes(padding))));
  const OpenDocument document = open(saved_file(*model), options(false));
  EXPECT_FALSE(document.xfa_layout);
  const std::vector<std::string>& notices = document.warnings();
  EXPECT_NE(std::ranges::find(notices,
                              "This dynamic XFA form could not be laid out: the XFA packets are larger than 64 MB"),
            notices.end())
      << fmt::format("{}", fmt::join(notices, " | "));
}

TEST(FormOpen, OpeningScriptsRunOnlyWhenAskedForWithJavaScriptOn) {
  struct Case {
    std::string_view label;
    OpenOptions with;
    bool run;
  };
  const SharedFile file = laid_out_file();
  for (const Case& c : std::initializer_list<Case>{
           {"asked for", options(true), true},
           {"not asked for", options(false), false},
           {"JavaScript off", options(true, true), false},
       }) {
    SCOPED_TRACE(c.label);
    const OpenDocument document = open(file, c.with);
    // The template is kept whether or not the scripts ran.
    EXPECT_TRUE(document.scripted_template);
    EXPECT_FALSE(document.scripts_off);
    const cos::Document& model = *document.object_model;
    if (!c.run) {
      EXPECT_EQ(document.saved_bytes, file);
      EXPECT_EQ(values_at(model, test::kQtyPath), one("2"));
      EXPECT_TRUE(document.form_effects.messages.empty());
      EXPECT_FALSE(holds(document.warnings(), "This form's scripts changed it on opening"));
      continue;
    }
    // initialize sets qty to 1, the calculation makes total 1 * 5, and
    // docReady shows its message; the changes are in the bytes.
    EXPECT_EQ(values_at(model, test::kQtyPath), one("1"));
    EXPECT_EQ(values_at(model, test::kTotalPath), one("5"));
    ASSERT_EQ(document.form_effects.messages.size(), 1u);
    EXPECT_EQ(document.form_effects.messages[0].text, "Welcome");
    EXPECT_NE(document.saved_bytes, file);
    EXPECT_FALSE(document.compute_dirty());
    const OpenDocument reread = open(document.saved_bytes, options(false));
    EXPECT_EQ(values_at(*reread.object_model, test::kQtyPath), one("1"));
    // Values that scripts set are not among the changes the notice counts.
    EXPECT_FALSE(holds(document.warnings(), "This form's scripts changed it on opening"));
  }
}

TEST(FormOpen, ScriptsThatResetTheDataSayWhatTheyChanged) {
  const SharedFile file = laid_out_file(test::kScriptFormData,
                                        "<subform name=\"wipe\"><event activity=\"initialize\"><script "
                                        "contentType=\"application/x-javascript\">"
                                        "xfa.host.resetData();</script></event></subform>");
  const OpenDocument document = open(file, options(true));
  EXPECT_TRUE(
      holds(document.warnings(),
            "This form's scripts changed it on opening (11 field values); saving keeps those changes"));
  const OpenDocument reread = open(document.saved_bytes, options(false));
  EXPECT_EQ(values_at(*reread.object_model, test::kNamePath), std::vector<std::string>{});
  EXPECT_EQ(values_at(*reread.object_model, test::kQtyPath), std::vector<std::string>{});
}

// A calculation that adds rows without end is stopped by a limit; what it
// did is undone, in either language, and the notice says so.
TEST(FormOpen, AScriptStoppedForALimitChangesNothing) {
  const std::string_view loops[] = {
      "<script contentType=\"application/x-javascript\">for (;;) form1._row.addInstance();</script>",
      "<script>while (1) do form1._row.addInstance() endwhile</script>",
  };
  for (const std::string_view loop : loops) {
    SCOPED_TRACE(loop);
    const SharedFile file = laid_out_file(
        test::kScriptFormData,
        fmt::format("<field name=\"grow\" w=\"20pt\" h=\"20pt\"><ui><textEdit/></ui><calculate>{}</calculate>"
                    "</field>",
                    loop));
    const OpenDocument document = open(file, options(true));
    const cos::Document& model = *document.object_model;
    // initialize and the total's calculation did their work ...
    EXPECT_EQ(values_at(model, test::kQtyPath), one("1"));
    // ... but not one row was added.
    EXPECT_TRUE(values_at(model, "form1[0].row[1].item[0]"));
    EXPECT_FALSE(values_at(model, "form1[0].row[2].item[0]"));
    // The notices are the opening's, shown with the document.
    EXPECT_TRUE(holds(document.warnings(), "form1[0].grow[0] (calculate): "));
    EXPECT_TRUE(std::ranges::any_of(document.warnings(), [](const std::string& text) {
      return text.ends_with("; its changes were undone");
    }));
    EXPECT_TRUE(document.form_effects.notices.empty());
  }
}

// What the opening scripts report is told with the opened document, among
// the notices of its form steps, and is not left for a later script run to
// answer.
TEST(FormOpen, TheOpeningScriptsErrorsAreNoticesOfTheOpening) {
  const SharedFile file = laid_out_file(
      test::kScriptFormData,
      "<subform name=\"boom\"><event activity=\"initialize\"><script "
      "contentType=\"application/x-javascript\">throw new Error(\"opening boom\");</script></event></subform>");
  const OpenDocument document = open(file, options(true));
  const std::string_view error = "form1[0].boom[0] (initialize): Error: opening boom";
  EXPECT_TRUE(holds(document.warnings(), error)) << fmt::format("{}", fmt::join(document.warnings(), " | "));
  EXPECT_TRUE(holds(document.xfa_notices, error));
  EXPECT_TRUE(document.form_effects.notices.empty());
  // The other opening scripts still ran, and their message waits as before.
  EXPECT_EQ(values_at(*document.object_model, test::kQtyPath), one("1"));
  ASSERT_EQ(document.form_effects.messages.size(), 1u);
  EXPECT_EQ(document.form_effects.messages[0].text, "Welcome");
}

// Scripts that add rows lay the form out again; the document then reports
// the new layout.
TEST(FormOpen, TheLayoutStateFollowsALayoutTheScriptsMade) {
  const SharedFile file = laid_out_file(
      test::kScriptFormData,
      "<subform name=\"more\"><event activity=\"initialize\"><script "
      "contentType=\"application/x-javascript\">form1._row.addInstance(); form1._row.addInstance();"
      "</script></event></subform>");
  const OpenDocument before = open(file, options(false));
  const OpenDocument document = open(file, options(true));
  ASSERT_TRUE(document.xfa_layout && before.xfa_layout);
  EXPECT_TRUE(values_at(*document.object_model, "form1[0].row[3].item[0]"));
  EXPECT_EQ(document.xfa_layout, forms::layout_state(*xfa::layout_record(*document.object_model)));
  EXPECT_EQ(document.xfa_layout->fields, before.xfa_layout->fields + 2);
}

TEST(FormOpen, ScriptsThatChangeNothingLeaveTheBytesAlone) {
  // The data already holds what initialize and the calculation give.
  const std::string data =
      "<form1><name>Ann</name><qty>1</qty><price>5</price><total>5</total><agree>0</agree>"
      "<choice>a</choice><colors><value>red</value></colors><country>de</country>"
      "<row><item>first</item></row><row><item>second</item></row>"
      "<details><note>kept</note></details></form1>";
  const SharedFile file = laid_out_file(data);
  const OpenDocument document = open(file, options(true));
  EXPECT_EQ(document.saved_bytes, file);
  EXPECT_EQ(document.form_effects.messages.size(), 1u);  // docReady ran
  EXPECT_FALSE(holds(document.warnings(), "This form's scripts changed it on opening"));
}

TEST(FormOpen, ASignedFormRunsNoOpeningScripts) {
  test::ScriptForm form = test::laid_out_script_form();
  cos::Document& model = form.document;
  // Certified: /Perms names a signature.
  const std::optional<cos::ObjectId> root = model.root_id();
  ASSERT_TRUE(root);
  std::optional<cos::Dictionary> catalog = model.resolve_dictionary(cos::Object::reference(*root));
  ASSERT_TRUE(catalog);
  cos::Dictionary certification;
  certification.set("Type", cos::Object::name("Sig"));
  certification.set("Contents", cos::Object::string(std::string(1, '\0')));
  cos::Dictionary perms;
  perms.set("DocMDP", cos::Object::dictionary(std::move(certification)));
  catalog->set("Perms", cos::Object::dictionary(std::move(perms)));
  ASSERT_TRUE(
      model.replace_object(root->number, root->generation, cos::Object::dictionary(std::move(*catalog))));
  const SharedFile file = saved_file(model);

  const OpenDocument document = open(file, options(true));
  EXPECT_TRUE(document.is_signed());
  EXPECT_EQ(document.saved_bytes, file);
  EXPECT_EQ(values_at(*document.object_model, test::kQtyPath), one("2"));
  EXPECT_TRUE(document.form_effects.messages.empty());
}

TEST(FormOpen, ADocumentWithoutXfaOpensUntouched) {
  const std::string pdf = testing::text_pages({"one", "two"});
  const OpenDocument document = open(pdf, options(true));
  EXPECT_EQ(std::string(document.saved_bytes->begin(), document.saved_bytes->end()), pdf);
  EXPECT_EQ(document.saved_bytes, document.object_model->shared_source());
  EXPECT_FALSE(document.xfa_layout);
  EXPECT_FALSE(document.scripted_template);
  EXPECT_EQ(document.form_effects, FormEffects{});
  EXPECT_EQ(document.page_count(), 2u);
}

// A catalog whose tree lists no pages opens with the page objects of the
// file, in file order, and says so; a file without page objects stays
// unreadable.
TEST(FormOpen, APageTreeThatListsNoPagesIsFoundByScanning) {
  const std::string page_a = "<< /Type /Page /MediaBox [0 0 612 792] >>";
  const std::string page_b = "<< /Type /Page /MediaBox [0 0 300 400] /Rotate 90 >>";
  const std::string notice = "the page tree is missing; its 2 pages were found by scanning the file";
  struct Case {
    const char* name;
    std::string catalog;
    std::vector<std::string> rest;
    std::optional<std::uint64_t> pages;  // none: the open fails
  };
  const std::vector<Case> cases = {
      {"no /Pages", "<< /Type /Catalog >>", {page_a, page_b}, 2},
      {"/Pages names no object", "<< /Type /Catalog /Pages 9 0 R >>", {page_a, page_b}, 2},
      {"/Pages not a dictionary", "<< /Type /Catalog /Pages 2 0 R >>", {"[ ]", page_a, page_b}, 2},
      {"empty tree", "<< /Type /Catalog /Pages 2 0 R >>",
       {"<< /Type /Pages /Kids [] /Count 0 >>", page_a, page_b}, 2},
      {"no page objects", "<< /Type /Catalog >>", {"<< /Type /Font >>"}, std::nullopt},
      // A new tree would break the signature: the file stays as it is.
      {"signed", "<< /Type /Catalog /AcroForm << /Fields [4 0 R] >> >>",
       {page_a, page_b, "<< /FT /Sig /T (s) /V << /Type /Sig /Contents <00> >> >>"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> objects = {c.catalog};
    objects.insert(objects.end(), c.rest.begin(), c.rest.end());
    auto opened = forms::open_form(options(false), "pages.pdf", std::nullopt,
                                   testing::shared(testing::make_pdf(objects)));
    ASSERT_EQ(opened.has_value(), c.pages.has_value());
    if (!c.pages) continue;
    EXPECT_EQ(opened->page_count(), *c.pages);
    EXPECT_TRUE(holds(opened->warnings(), notice));
    const auto pages = opened->pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].rotation, 90);
  }
  // A sound tree opens without the notice.
  const OpenDocument sound = open(testing::text_pages({"one"}), options(false));
  EXPECT_FALSE(holds(sound.warnings(), "the page tree is missing"));
}

TEST(FormOpen, AStaticFormWithoutARecordIsNotLaidOut) {
  // Fields of its own and no NeedsRendering: the form is static.
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R] >>",
      "<< /Fields [6 0 R] /XFA 5 0 R /DA (/Helv 0 Tf 0 g) >>",
      testing::stream(test::script_form_template()),
      "<< /FT /Tx /T (name) /V (Ann) /Type /Annot /Subtype /Widget /Rect [50 700 250 720] /P 3 0 R >>",
  });
  const OpenDocument document = open(pdf, options(true));
  EXPECT_FALSE(document.xfa_layout);
  EXPECT_FALSE(document.scripted_template);
  EXPECT_EQ(std::string(document.saved_bytes->begin(), document.saved_bytes->end()), pdf);
  EXPECT_EQ(document.form()->fields.size(), 1u);
  EXPECT_TRUE(document.form_effects.messages.empty());
}

// The laid-out script form with its name field's value changed behind the
// data's back, as another viewer that fills the data alone leaves it; and
// the full name of that field.
std::pair<SharedFile, std::string> name_off_data(std::string_view extra_body = "") {
  test::ScriptForm form = test::laid_out_script_form(test::kScriptFormData, extra_body);
  cos::Document& model = form.document;
  const std::string name = xfa::field_som_map(model).at(std::string(test::kNamePath));
  for (const vexa::forms::Field& field : vexa::forms::read_form(model).fields) {
    if (field.name != name) continue;
    const cos::ObjectPtr object = model.get_object(field.object.num, field.object.generation);
    cos::Dictionary dict = *object->as_dictionary();
    dict.set("V", cos::Object::string("Otto"));
    if (!model.replace_object(field.object.num, field.object.generation,
                              cos::Object::dictionary(std::move(dict))))
      throw std::runtime_error("the field could not be changed");
  }
  return {saved_file(model), name};
}

std::string one_value_taken(std::string_view name) {
  return fmt::format(
      "1 form field value were taken from this form's XFA data (filled in by another viewer): {}", name);
}

TEST(FormOpen, ALaidOutFormTakesItsDataValues) {
  const auto [file, name] = name_off_data();
  const OpenDocument document = open(file, options(false));
  EXPECT_EQ(values_at(*document.object_model, test::kNamePath), one("Ann"));
  EXPECT_NE(document.saved_bytes, file);
  EXPECT_EQ(document.xfa_layout, forms::layout_state(*xfa::layout_record(*document.object_model)));
  EXPECT_TRUE(holds(document.warnings(), one_value_taken(name)));
  // The values are in the bytes, and the next opening finds nothing to take.
  const OpenDocument again = open(document.saved_bytes, options(false));
  EXPECT_EQ(again.saved_bytes, document.saved_bytes);
  EXPECT_FALSE(holds(again.warnings(), one_value_taken(name)));
}

TEST(FormOpen, TheNoticesOfEveryFormStepAreKept) {
  // The data step and the scripts each change the document and read it
  // again; the first step's notice survives the second reading.
  const auto [file, name] = name_off_data(
      "<subform name=\"wipe\"><event activity=\"initialize\"><script "
      "contentType=\"application/x-javascript\">"
      "xfa.host.resetData();</script></event></subform>");
  OpenDocument document = open(file, options(true));
  EXPECT_TRUE(holds(document.warnings(), one_value_taken(name)));
  EXPECT_TRUE(holds(document.warnings(), "This form's scripts changed it on opening ("));
  // They stay when the views are built again from the model.
  document.model_changed(RefreshKind::Full);
  document.report_view.reset();
  document.report();
  EXPECT_TRUE(holds(document.warnings(), one_value_taken(name)));
}

TEST(FormOpen, TheDataNoticeCountsAndListsTheFirstFiveNames) {
  struct Case {
    std::vector<std::string> names;
    std::string_view notice;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{"A"},
            "1 form field value were taken from this form's XFA data (filled in by another viewer): A"},
           {{"A", "B", "C", "D", "E"},
            "5 form field values were taken from this form's XFA data (filled in by another viewer): A, B, "
            "C, D, "
            "E"},
           {{"A", "B", "C", "D", "E", "F", "G"},
            "7 form field values were taken from this form's XFA data (filled in by another viewer): A, B, "
            "C, D, "
            "E and 2 more"},
       }) {
    EXPECT_EQ(forms::msg::values_taken(c.names), c.notice);
  }
}

TEST(FormOpen, MarksThePushButtonsThatRunXfaClickScripts) {
  // 5 marked on the field, 6 marked on its widget 7 only, 8 unmarked, 9
  // marked but with an action of its own, 10 a marked text field.
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 7 0 R 8 0 R 9 0 R 10 0 R] >>",
      "<< /Fields [5 0 R 6 0 R 8 0 R 9 0 R 10 0 R] >>",
      "<< /FT /Btn /Ff 65536 /T (field) /SVXfaClick true /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /P 3 "
      "0 R >>",
      "<< /FT /Btn /Ff 65536 /T (widget) /Kids [7 0 R] >>",
      "<< /Parent 6 0 R /SVXfaClick true /Type /Annot /Subtype /Widget /Rect [0 20 9 29] /P 3 0 R >>",
      "<< /FT /Btn /Ff 65536 /T (plain) /Type /Annot /Subtype /Widget /Rect [0 40 9 49] /P 3 0 R >>",
      "<< /FT /Btn /Ff 65536 /T (reset) /SVXfaClick true /A << /S /ResetForm >> /Type /Annot /Subtype "
      "/Widget "
      "/Rect [0 60 9 69] /P 3 0 R >>",
      "<< /FT /Tx /T (text) /SVXfaClick true /Type /Annot /Subtype /Widget /Rect [0 80 9 89] /P 3 0 R >>",
  });
  const OpenDocument document = open(pdf, options(false));
  const vexa::forms::Form& form = *document.form();
  ASSERT_EQ(form.fields.size(), 5u);
  const auto action_of = [&](std::string_view name) -> std::optional<vexa::forms::ButtonAction> {
    for (const vexa::forms::Field& field : form.fields) {
      if (field.name == name) return field.button_action;
    }
    ADD_FAILURE() << name;
    return std::nullopt;
  };
  const vexa::forms::ButtonAction click = vexa::forms::action::Script{};
  EXPECT_EQ(action_of("field"), click);
  EXPECT_EQ(action_of("widget"), click);
  EXPECT_EQ(action_of("plain"), std::nullopt);
  EXPECT_EQ(action_of("reset"), vexa::forms::ButtonAction(vexa::forms::action::ResetForm{}));
  EXPECT_EQ(action_of("text"), std::nullopt);
}

}  // namespace
}  // namespace vexa::engine

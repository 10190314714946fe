// Putting the XFA data of a form into its AcroForm fields: which fields a
// data value changes and how (check boxes, radio groups, single and
// multiple choices mapped to their export values, texts), the fields the
// data leaves alone, the layout and calculations of a scripted form after
// an import, pictures kept in the data, and the edits that run these steps.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "engine/edit_op.hpp"
#include "engine/forms/form_data.hpp"
#include "engine/scripts/script_batch.hpp"
#include "engine/session.hpp"
#include "forms/fields/read.hpp"
#include "session_fixture.hpp"
#include "testing/image_files.hpp"
#include "testing/pdf_builder.hpp"
#include "xfa/data/values/field_values.hpp"
#include "xfa/data/write/datasets_writer.hpp"
#include "xfa/data/write/import.hpp"
#include "xfa/errors.hpp"
#include "xfa_script_fixture.hpp"

namespace vexa::engine {
namespace {

using testing::shared;
using Values = std::vector<std::string>;

// Wraps the data in the datasets packet of an XFA form. The text goes in unescaped, so callers
// pass finished XML, with references such as &#13; already written out.
std::string datasets(std::string_view data) {
  return fmt::format(
      "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data>{}</xfa:data>"
      "</xfa:datasets>",
      data);
}

// A static XFA form whose fields are bound to the data's form1 by their
// SVSom paths:
//   t      text "old"                 lines  text with the items a and b
//   ro     read-only text "x"         agree  check box (on state Yes), off
//   size   radio group S / L, S on    multi  multiple-selection list box,
//                                            options r Red, g Green, b Blue;
//                                            holds r
//   combo  editable combo box, options fr France, de Germany; holds fr
//   push   push button                kept   text "keep", never in the data
//   dup    two text fields of that name, holding a and b
//   photo  image button
std::string static_form(std::string_view data) {
  // The name goes in twice: as the field's /T and inside its /SVSom path. Two widgets of one name,
  // like `dup`, therefore point at the same data node. `y` is the lower edge and the height is 20,
  // so 700 gives the rectangle [50 700 250 720].
  const auto widget = [](std::string_view name, std::string_view body, int y) {
    return fmt::format(
        "<< /Type /Annot /Subtype /Widget /P 3 0 R /T ({0}) /SVSom (form1[0].{0}[0]) {1} "
        "/Rect [50 {2} 250 {3}] /DA (/Helv 10 Tf 0 g) >>",
        name, body, y, y + 20);
  };
  // Objects are numbered by their place in this list, starting at 1, and the references rely on
  // it: an object put in the middle shifts the later ones, so new ones belong at the end. The
  // radio group, object 11, stands in /Fields, while its two widgets, 12 and 13, stand in /Annots.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
      "/Annots [7 0 R 8 0 R 9 0 R 10 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R 18 0 R 19 0 R 22 0 R] >>",
      "<< /Fields [7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 14 0 R 15 0 R 16 0 R 17 0 R 18 0 R 19 0 R 22 0 R] "
      "/XFA [(preamble) 20 0 R (template) 5 0 R (datasets) 6 0 R (postamble) 21 0 R] /DA (/Helv 0 Tf 0 g) >>",
      testing::stream(
          "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\">"
          "<field name=\"t\"/></subform></template>"),
      testing::stream(datasets(data)),
      widget("t", "/FT /Tx /V (old)", 700),                                                        // 7
      widget("lines", "/FT /Tx /Ff 4096 /V [(a) (b)]", 670),                                       // 8
      widget("ro", "/FT /Tx /Ff 1 /V (x)", 640),                                                   // 9
      widget("agree", "/FT /Btn /AP << /N << /Yes 23 0 R /Off 23 0 R >> >> /AS /Off", 610),        // 10
      "<< /FT /Btn /Ff 32768 /T (size) /SVSom (form1[0].size[0]) /V /S /Kids [12 0 R 13 0 R] >>",  // 11
      "<< /Type /Annot /Subtype /Widget /P 3 0 R /Parent 11 0 R /Rect [50 580 62 592] "
      "/AP << /N << /S 23 0 R /Off 23 0 R >> >> /AS /S >>",
      "<< /Type /Annot /Subtype /Widget /P 3 0 R /Parent 11 0 R /Rect [70 580 82 592] "
      "/AP << /N << /L 23 0 R /Off 23 0 R >> >> /AS /Off >>",
      widget("multi", "/FT /Ch /Ff 2097152 /Opt [[(r) (Red)] [(g) (Green)] [(b) (Blue)]] /V (r)", 520),  // 14
      widget("combo", "/FT /Ch /Ff 393216 /Opt [[(fr) (France)] [(de) (Germany)]] /V (fr)", 490),        // 15
      widget("push", "/FT /Btn /Ff 65536", 460),                                                         // 16
      widget("kept", "/FT /Tx /V (keep)", 430),                                                          // 17
      widget("dup", "/FT /Tx /V (a)", 400),                                                              // 18
      widget("dup", "/FT /Tx /V (b)", 370),                                                              // 19
      testing::stream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"),                               // 20
      testing::stream("</xdp:xdp>"),                                                                     // 21
      widget("photo", "/FT /Btn /Ff 65536", 300),                                                        // 22
      testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 12 12]"),                            // 23
  });
}

cos::Document open(const std::string& pdf) {
  auto opened = cos::Document::open(shared(pdf));
  EXPECT_TRUE(opened) << opened.error().fmt();
  return std::move(*opened);
}

// The values of every field of a name, in form order.
std::vector<Values> values_of(const cos::Document& model, std::string_view name) {
  // The form is read anew from the model on each call, so the result shows what an edit has just
  // written. A field without a value adds an empty entry: one empty entry means an empty field, no
  // entry means no field of that name.
  std::vector<Values> found;
  for (const vexa::forms::Field& field : vexa::forms::read_form(model).fields) {
    if (field.name == name) found.push_back(field.values);
  }
  return found;
}

// A full save with default options. Tests compare two of these strings to show that a document was
// left alone, and also use one as the file that a session opens.
std::string saved(const cos::Document& model) {
  auto bytes = cos::writer::save_full(model, cos::SaveOptions{});
  EXPECT_TRUE(bytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(DataValues, EachKindIsWrittenOnlyWhereTheDataDiffers) {
  struct Case {
    std::string what;
    std::string data;
    // The names apply_data_values returns, in form order. A name shared by several fields appears
    // once, as `dup` does in the first case.
    Values written;
    // What the fields hold afterwards, by name, with one inner list for each field of that name.
    std::map<std::string, std::vector<Values>> after;
  };
  // In the first case `multi` is split at line ends, &#13; included; blank lines are dropped and
  // the rest trimmed, so Red, Green and b become r, g and b. `lines` already holds a and b, so it
  // is not reported, and neither is the push button, although the data names it. In the last case
  // Spain matches no option of the editable combo box and is kept as trimmed text, while blank
  // text empties a choice.
  const Case cases[] = {
      {"every kind changed",
       "<form1><t>new</t><lines>a\nb</lines><ro>y</ro><agree>1</agree><size>L</size>"
       "<multi>Red\nGreen&#13;\n\n  b  </multi><combo>  Germany </combo><push>p</push><dup>z</dup></form1>",
       {"t", "ro", "agree", "size", "multi", "combo", "dup"},
       {{"t", {{"new"}}},
        {"lines", {{"a", "b"}}},
        {"ro", {{"y"}}},
        {"agree", {{"Yes"}}},
        {"size", {{"L"}}},
        {"multi", {{"r", "g", "b"}}},
        {"combo", {{"de"}}},
        {"kept", {{"keep"}}},
        {"dup", {{"z"}, {"z"}}}}},
      // The first field of a name decides; "a" is what it holds.
      {"the data already shown",
       "<form1><t>old</t><lines>a\nb</lines><ro>x</ro><agree>0</agree><size>S</size><multi>Red</multi>"
       "<combo>fr</combo><dup>a</dup></form1>",
       {},
       {{"dup", {{"a"}, {"b"}}}, {"size", {{"S"}}}, {"combo", {{"fr"}}}}},
      {"data that binds no field", "<other><t>new</t></other>", {}, {{"t", {{"old"}}}, {"kept", {{"keep"}}}}},
      {"blank choices and a text that matches no option",
       "<form1><size> </size><multi> \n </multi><combo> Spain </combo><lines></lines></form1>",
       {"lines", "size", "multi", "combo"},
       {{"size", {{}}}, {"multi", {{}}}, {"combo", {{"Spain"}}}, {"lines", {{}}}}},
  };
  for (const Case& c : cases) {
    // A new document for each case, since applying the data changes the model.
    cos::Document model = open(static_form(c.data));
    EXPECT_EQ(forms::apply_data_values(model), c.written) << c.what;
    // This also covers fields that must not change, such as `kept`, which the written names alone
    // would show only by their absence.
    for (const auto& [name, values] : c.after)
      EXPECT_EQ(values_of(model, name), values) << c.what << ": " << name;
  }
}

TEST(DataValues, AReadOnlyFieldShowsTheDataAndStaysReadOnly) {
  cos::Document model = open(static_form("<form1><ro>y</ro></form1>"));
  // The assertion makes sure `ro` was written before the loop looks at it; the loop alone would
  // pass if no such field were found.
  ASSERT_EQ(forms::apply_data_values(model), Values{"ro"});
  for (const vexa::forms::Field& field : vexa::forms::read_form(model).fields) {
    if (field.name != "ro") continue;
    EXPECT_EQ(field.values, Values{"y"});
    // The flag stops a user's typing but not the form's own data, and writing the data must not
    // clear it.
    EXPECT_NE(field.flags & vexa::forms::flag::ReadOnly, 0u);
  }
}

TEST(DataValues, ChoiceExportValues) {
  // Each option is an export value followed by its display text. The text "fr" is both the export
  // value of France and the display text of `de`, so it tells apart the two ways of matching.
  const std::vector<vexa::forms::FieldOption> options = {{"fr", "France"}, {"de", "fr"}, {"it", "Italy"}};
  const std::pair<std::string, std::string> cases[] = {
      {"fr", "fr"},                              // an export value wins over a later display text
      {"Italy", "it"},      {"italy", "italy"},  // byte for byte
      {" Italy", " Italy"}, {"", ""},
  };
  // Text that matches no option comes back unchanged. " Italy" keeps its space here, so the
  // trimming seen for the combo box above happens before this function is called.
  for (const auto& [text, export_value] : cases)
    EXPECT_EQ(forms::choice_export_value(options, text), export_value) << text;
  // With no options there is nothing to map to, and the text is its own export value.
  EXPECT_EQ(forms::choice_export_value({}, "x"), "x");
}

TEST(DataValues, TenThousandFieldsAreComparedAndWrittenInOnePass) {
  constexpr int kFields = 10'000;
  std::string fields;
  std::string annots;
  std::string data = "<form1>";
  // The empty strings hold places for objects that list the widgets or the data, which exist only
  // after the loop. Reserving them now keeps the numbers 1 to 8 fixed.
  std::vector<std::string> objects = {
      "",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "",
      "",  // AcroForm
      testing::stream(
          "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\"/>"
          "</template>"),
      "",  // datasets
      testing::stream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"),
      testing::stream("</xdp:xdp>")};
  for (int i = 0; i < kFields; ++i) {
    // Taken before the push, so it is the number the new widget will get: eight objects are there
    // at first, which makes f0 object 9.
    const int number = static_cast<int>(objects.size()) + 1;
    objects.push_back(fmt::format(
        "<< /Type /Annot /Subtype /Widget /P 3 0 R /FT /Tx /T (f{0}) /SVSom (form1[0].f{0}[0]) /V (old) "
        "/Rect [0 0 10 10] /DA (/Helv 10 Tf 0 g) >>",
        i));
    // The same reference list serves the page's /Annots and the form's /Fields, because each
    // widget here is also its own field.
    fields += fmt::format("{} 0 R ", number);
    // Every other field already shows its data.
    data += fmt::format("<f{0}>{1}</f{0}>", i, i % 2 == 0 ? "new" : "old");
  }
  // Now that the widgets are known, the reserved places can be filled. Index 0 is object 1, index
  // 2 is object 3 and so on.
  objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>";
  objects[2] = fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [{}] >>", fields);
  objects[3] = fmt::format(
      "<< /Fields [{}] /XFA [(preamble) 7 0 R (template) 5 0 R (datasets) 6 0 R (postamble) 8 0 R] "
      "/DA (/Helv 0 Tf 0 g) >>",
      fields);
  objects[5] = testing::stream(datasets(data + "</form1>"));
  // Building and opening the file stay outside the measured time.
  cos::Document model = open(testing::make_pdf(objects));

  const auto start = std::chrono::steady_clock::now();
  const Values written = forms::apply_data_values(model);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // Each field holds "old" and only the even ones get "new", so 5,000 of the 10,000 are written.
  // This must be an assertion that stops the test, because front() and back() below need a list
  // that is not empty.
  ASSERT_EQ(written.size(), kFields / 2u);
  EXPECT_EQ(written.front(), "f0");
  // The last even index, 9998; together with the first name it shows that the result follows the
  // form's order.
  EXPECT_EQ(written.back(), fmt::format("f{}", kFields - 2));
  EXPECT_EQ(values_of(model, "f1"), std::vector<Values>{{"old"}});
  EXPECT_EQ(values_of(model, "f2"), std::vector<Values>{{"new"}});
  // The time is recorded but not checked, so a slow machine does not fail the test.
  RecordProperty("apply_data_values_ms", static_cast<int>(took.count()));
}

TEST(ImportedData, AFormWithoutScriptsTakesTheValuesAndEmptiesWhatTheDataNoLongerFills) {
  struct Case {
    std::string data;
    // True for an import, which replaces the form's data and so empties fields the data leaves
    // out; false for a picture written into the data.
    bool after_import;
    Values console;
    // The text of t and of kept after the step; the other fields the data
    // does not name are emptied exactly when kept is.
    Values t;
    Values kept;
  };
  // The count in the console line goes by name: `t` and `dup` make 2, although `dup` stands for
  // two fields. In the third case `t` already shows its data, so nothing is taken and no line is
  // written, yet the other fields are still emptied.
  const Case cases[] = {
      {"<form1><t>new</t><dup>z</dup></form1>", true, {"2 field value(s) taken from the imported data"}, {"new"}, {}},
      // Writing a picture into the data empties nothing.
      {"<form1><t>new</t><dup>z</dup></form1>", false, {"2 field value(s) taken from the imported data"}, {"new"},
       {"keep"}},
      {"<form1><t>old</t></form1>", true, {}, {"old"}, {}},
      // Data that binds no field empties every filled field of the form.
      {"<other/>", true, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data + (c.after_import ? " (import)" : " (picture)"));
    cos::Document model = open(static_form(c.data));
    scripts::ScriptContext context;
    // The null pointer means there is no script session, so this runs the path of a form without
    // scripts: values are copied over, and nothing is laid out or calculated.
    forms::apply_imported_data(model, context, nullptr, c.after_import);
    EXPECT_EQ(context.change.console, c.console);
    // The cases give no flag of their own for this: an empty `kept` stands for all the fields the
    // data does not name.
    const bool emptied = c.kept.empty();
    // A read-only field cannot be emptied: it keeps its value and is named.
    const Values notices = emptied ? Values{"ro: not emptied by the import: \"ro\" is read-only"} : Values{};
    EXPECT_EQ(context.change.notices, notices);
    EXPECT_EQ(values_of(model, "t"), std::vector<Values>{c.t});
    EXPECT_EQ(values_of(model, "kept"), std::vector<Values>{c.kept});
    EXPECT_EQ(values_of(model, "size"), std::vector<Values>{emptied ? Values{} : Values{"S"}});
    EXPECT_EQ(values_of(model, "multi"), std::vector<Values>{emptied ? Values{} : Values{"r"}});
    EXPECT_EQ(values_of(model, "combo"), std::vector<Values>{emptied ? Values{} : Values{"fr"}});
    const Values lines = emptied ? Values{} : Values{"a", "b"};
    EXPECT_EQ(values_of(model, "lines"), std::vector<Values>{lines});
    // The data does not name `ro`, and emptying it is refused, so it holds "x" in both kinds of
    // step.
    EXPECT_EQ(values_of(model, "ro"), std::vector<Values>{Values{"x"}});
    // The check box is off from the start, and an off box reads as no value, so this is the same
    // whether or not fields were emptied.
    EXPECT_EQ(values_of(model, "agree"), std::vector<Values>{Values{}});
  }
}

// The script form laid out, then new data imported into its datasets as a
// data file import leaves it: three rows, qty 3 and price 4, a stale total.
test::ScriptForm script_form_with_new_data() {
  // The form comes back with its data and its fields out of step: the datasets hold the new rows
  // and the fields still show the first layout. The tests pass it to apply_imported_data, which
  // has to bring the two together.
  test::ScriptForm form = test::laid_out_script_form();
  const std::string data =
      "<form1><name>Bo</name><qty>3</qty><price>4</price><total>1</total><agree>1</agree><choice>b</choice>"
      "<row><item>r1</item></row><row><item>r2</item></row><row><item>r3</item></row></form1>";
  // The total of 1 is wrong on purpose. It differs from 3 times 4, so a later 12 can only come
  // from the calculation.
  auto imported =
      xfa::data::import_datasets(form.document, data, "form1", xfa::data::datasets_stream_id(form.document));
  EXPECT_TRUE(imported) << imported.error().fmt();
  return form;
}

std::vector<std::string> item_values(const cos::Document& model) {
  std::vector<std::string> items;
  for (const vexa::forms::Field& field : vexa::forms::read_form(model).fields) {
    // Matched by a part of the name, because the field is repeated once for each row and the full
    // names differ. An empty field adds "", so the size of the result still tells how many rows
    // were laid out.
    if (field.name.find("item") != std::string::npos)
      items.push_back(field.values.empty() ? "" : field.values[0]);
  }
  return items;
}

TEST(ImportedData, AScriptedFormIsLaidOutAgainAndCalculatedAfterAnImportOnly) {
  for (const bool after_import : {true, false}) {
    test::ScriptForm form = script_form_with_new_data();
    scripts::ScriptContext context;
    // A limit on the scripts' running time; ran_too_long below would show that it was reached.
    context.seconds = 5;
    forms::apply_imported_data(form.document, context, form.form, after_import);
    EXPECT_TRUE(context.change.notices.empty()) << fmt::format("{}", fmt::join(context.change.notices, "; "));
    EXPECT_FALSE(context.ran_too_long);
    // Three rows in both cases: the new layout follows the data whether or not the calculations
    // run.
    EXPECT_EQ(item_values(form.document), (Values{"r1", "r2", "r3"})) << after_import;
    const auto total = values_of(form.document, "total");
    ASSERT_EQ(total.size(), 1u);
    // Qty 3 times price 4 gives 12 after an import. Without one the calculation must not run, and
    // the test asks only that the total is not 12.
    if (after_import) {
      EXPECT_EQ(total[0], Values{"12"});
    } else {
      EXPECT_NE(total[0], Values{"12"});
    }
    EXPECT_EQ(values_of(form.document, "name"), std::vector<Values>{{"Bo"}});
  }
}

TEST(ImportedData, AFailedLayoutIsANoticeAndLeavesTheDocumentAndTheWriterStateAlone) {
  // A scripted template over a document that holds no XFA: the layout fails.
  const test::ScriptForm other = test::laid_out_script_form();
  cos::Document model = open(testing::one_page("", "/MediaBox [0 0 612 792]", "<< >>", {}));
  const std::string before = saved(model);
  scripts::ScriptContext context;
  // Set beforehand to a known value, so that both a reset and a new value would show up in the
  // check below.
  context.writer_state = cos::ObjectId{6, 0};
  forms::apply_imported_data(model, context, other.form, true);
  EXPECT_EQ(context.change.notices, Values{xfa::XfaError::not_xfa().fmt()});
  EXPECT_EQ(context.writer_state, (cos::ObjectId{6, 0}));
  EXPECT_TRUE(context.change.console.empty());
  // Compared as saved bytes, so a change anywhere in the document is noticed, not just one in its
  // fields.
  EXPECT_EQ(saved(model), before);
}

TEST(ImportedData, AnXfaImportRunsTheFormsScriptsOnlyThroughItsScriptSession) {
  const std::string data =
      "<form1><name>Bo</name><qty>3</qty><price>4</price><total>1</total>"
      "<row><item>r1</item></row><row><item>r2</item></row><row><item>r3</item></row></form1>";
  // The two rounds differ only in whether the context holds the form's script session.
  for (const bool scripts_on : {true, false}) {
    test::ScriptForm form = test::laid_out_script_form();
    EditContext context;
    context.script_seconds = 5;
    // A line from earlier work, to show that the import adds to the console instead of replacing
    // it. It must still come first afterwards.
    context.form_effects.console.push_back("earlier line");
    if (scripts_on) context.xfa_form = form.form;
    auto imported = forms::import_data(form.document, EditOp::ImportData{"d.xml", shared(data)}, context);
    ASSERT_TRUE(imported) << imported.error().fmt();
    // Laid out again either way; calculated only with the session.
    EXPECT_EQ(item_values(form.document), (Values{"r1", "r2", "r3"})) << scripts_on;
    // With the session the total becomes 3 times 4, or 12. Without it the field shows the 1 from
    // the imported file.
    EXPECT_EQ(values_of(form.document, "total"), std::vector<Values>{{scripts_on ? "12" : "1"}})
        << scripts_on;
    ASSERT_EQ(context.form_effects.messages.size(), 1u);
    EXPECT_TRUE(context.form_effects.messages[0].text.starts_with("Imported XFA data: "))
        << context.form_effects.messages[0].text;
    ASSERT_FALSE(context.form_effects.console.empty());
    EXPECT_EQ(context.form_effects.console.front(), "earlier line");
    // The import leaves a writer state in the context in both rounds, with scripts or without.
    EXPECT_TRUE(context.xfa_writer_state.has_value());
    EXPECT_FALSE(context.script_ran_too_long);
  }
}

// Opens the static form in a session, so that edits go through apply_edit. `values` reads the
// document's current model each time, so it can be called before and after an edit.
struct SessionForm : test::SessionFixture {
  explicit SessionForm(std::string_view data) : SessionFixture(static_form(data)) {}
  std::vector<Values> values(std::string_view name) { return values_of(*doc().object_model, name); }
};

TEST(ImportedData, AnImportEditTakesTheDataAndAFailedOneChangesNothing) {
  SessionForm f("<form1><t>old</t></form1>");
  const std::string xml = "<form1><t>new</t><ro>y</ro><size>L</size></form1>";
  auto applied = f.session.apply_edit(f.id, EditOp::ImportData{"data.xml", shared(xml)});
  ASSERT_TRUE(applied) << applied.error().fmt();
  EXPECT_EQ(f.values("t"), std::vector<Values>{{"new"}});
  EXPECT_EQ(f.values("ro"), std::vector<Values>{{"y"}});
  EXPECT_EQ(f.values("size"), std::vector<Values>{{"L"}});
  // The data replaced the form's data: the fields it no longer fills are empty.
  EXPECT_EQ(f.values("kept"), std::vector<Values>{Values{}});
  EXPECT_EQ(f.values("dup"), (std::vector<Values>{Values{}, Values{}}));
  // The four nodes are the elements of the file: form1, t, ro and size. The console line counts
  // the three fields that took a value.
  EXPECT_EQ(f.doc().form_effects.messages,
            std::vector<js::Message>{js::Message{"Imported XFA data: 4 node(s)"}});
  EXPECT_EQ(f.doc().form_effects.console, Values{"3 field value(s) taken from the imported data"});

  const std::string before = f.bytes();
  // This root element does not fit the form, and the edit refuses it before anything is written.
  // The table test above accepts such data only because there it already lies in the datasets when
  // the step begins.
  auto refused = f.session.apply_edit(f.id, EditOp::ImportData{"other.xml", shared("<other><a/></other>")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(f.bytes(), before);
}

// A one-pixel 24-bit PCX: a picture the page can show and an XFA form
// cannot keep.
std::string pcx_picture() {
  // A header of 128 bytes, zero except where set below. Three planes of one byte per line make the
  // three bytes of picture data added at the end.
  std::string b(128, '\0');
  b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = 8;
  b[65] = 3;  // planes
  b[66] = 1;  // bytes per line
  return b + std::string("\x01\x02\x03", 3);
}

TEST(ImportedData, APictureOfAnXfaFieldIsKeptInTheDataWhenTheFormCanKeepIt) {
  SessionForm f("<form1><t>old</t></form1>");
  testing::images::PngRecipe recipe;
  recipe.samples.assign(1, 0x40);
  const std::string png = testing::images::as_string(testing::images::write_png(recipe));
  auto applied = f.session.apply_edit(f.id, EditOp::SetFieldImage{"photo", shared(png)});
  ASSERT_TRUE(applied) << applied.error().fmt();
  const std::string text = xfa::data::read_datasets_text(*f.doc().object_model).value().value();
  // The picture must be in the data byte for byte, so the test looks for the base64 text of the
  // whole PNG file and not just for its type.
  const std::string base64 =
      xfa::data::encode_base64(cos::BytesView(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  EXPECT_NE(text.find("image/png"), std::string::npos) << text;
  EXPECT_NE(text.find(base64), std::string::npos) << text;
  EXPECT_EQ(f.values("t"), std::vector<Values>{{"old"}});

  const std::string before = f.bytes();
  // An empty message means that any refusal will do. The last picture starts with a PNG signature,
  // so its type is accepted and the size decides: 8,388,608 bytes are exactly 8 MB, and the eight
  // bytes of the signature take it past that.
  const std::pair<std::string, std::string> refused[] = {
      {pcx_picture(), "photo: an XFA form keeps a PNG, JPEG, GIF, BMP or TIFF picture; choose one of those"},
      {"RIFF\x10\0\0\0WEBPVP8 ", ""},
      // Past what the data keeps: refused as the input it is, nothing written.
      {std::string("\x89PNG\r\n\x1a\n") + std::string(8'388'608, '\0'), "the picture is larger than 8 MB"},
  };
  for (const auto& [bytes, message] : refused) {
    auto set = f.session.apply_edit(f.id, EditOp::SetFieldImage{"photo", shared(bytes)});
    ASSERT_FALSE(set);
    if (!message.empty()) {
      EXPECT_EQ(set.error().fmt(), message);
    }
    // Checked after each refusal, since the pictures are tried one after another on the same
    // document.
    EXPECT_EQ(f.bytes(), before);
  }
}

// The script form with a date field `due` that shows month/day/year and
// also takes year-month-day.
constexpr std::string_view kDueField =
    "<field name=\"due\" w=\"100pt\" h=\"20pt\"><ui><dateTimeEdit/>"
    "<picture>date{MM/DD/YYYY}|date{YYYY-MM-DD}</picture></ui></field>";

TEST(ImportedData, AFillTheFieldsFormatRefusesIsTriedAgainAsTheDateOfItsXfaPicture) {
  const test::ScriptForm form = test::laid_out_script_form(test::kScriptFormData, kDueField);
  // The laid-out form is saved and opened again, so the session starts from a file's bytes as it
  // would for a user.
  test::SessionFixture f(saved(form.document));
  const auto due = [&] { return values_of(*f.doc().object_model, "due"); };
  ASSERT_EQ(due().size(), 1u);
  auto filled = f.session.apply_edit(f.id, EditOp::FillField{"due", vexa::forms::value::Text{"2024-03-05"}});
  ASSERT_TRUE(filled) << filled.error().fmt();
  // The text does not fit month/day/year, but the second pattern reads it as 5 March 2024, and the
  // field then shows that date in the first pattern.
  EXPECT_EQ(due(), std::vector<Values>{{"03/05/2024"}});

  // A value none of the patterns reads keeps the format's refusal.
  const std::string before = f.bytes();
  auto refused = f.session.apply_edit(f.id, EditOp::FillField{"due", vexa::forms::value::Text{"soon"}});
  ASSERT_FALSE(refused);
  // Only the word is checked, to show that the refusal comes from the field's format and not from
  // the second attempt.
  EXPECT_NE(refused.error().fmt().find("format"), std::string::npos) << refused.error().fmt();
  EXPECT_EQ(f.bytes(), before);
}

// A date field that shows month/day/year and also takes day.month.year.
// The field's own format reads 12.11.2024 leniently as month/day/year;
// typed in the dotted pattern it is 12 November all the same.
constexpr std::string_view kDottedDueField =
    "<field name=\"due\" w=\"100pt\" h=\"20pt\"><ui><dateTimeEdit/>"
    "<picture>date{MM/DD/YYYY}|date{DD.MM.YYYY}</picture></ui></field>";

TEST(ImportedData, ADateThatFitsALaterPatternExactlyIsReadByThatPattern) {
  const test::ScriptForm form = test::laid_out_script_form(test::kScriptFormData, kDottedDueField);
  test::SessionFixture f(saved(form.document));
  struct Case {
    std::string_view typed;
    std::string_view shown;
    std::string_view data;
  };
  // 12.11.2024 could be read as 11 December in month/day/year order; the dotted pattern makes it
  // 12 November, shown as 11/12/2024. With 13.11.2024 the month-first reading is impossible, as
  // there is no month 13. The last case, with slashes, fits the first pattern and stays 11
  // December.
  const Case cases[] = {
      {"12.11.2024", "11/12/2024", "2024-11-12"},
      {"13.11.2024", "11/13/2024", "2024-11-13"},
      {"05.03.2024", "03/05/2024", "2024-03-05"},
      // In the first pattern: stored as typed.
      {"12/11/2024", "12/11/2024", "2024-12-11"},
  };
  // The cases share one session, and no two neighbours show the same text, so a fill that changed
  // nothing would be caught.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto filled =
        f.session.apply_edit(f.id, EditOp::FillField{"due", vexa::forms::value::Text{std::string(c.typed)}});
    ASSERT_TRUE(filled) << filled.error().fmt();
    EXPECT_EQ(values_of(*f.doc().object_model, "due"), std::vector<Values>{{std::string(c.shown)}});
    const std::string data = xfa::data::read_datasets_text(*f.doc().object_model).value().value();
    // The data holds the date as year-month-day whatever pattern it was typed in, so the field's
    // text and the data's text differ.
    EXPECT_NE(data.find(fmt::format("<due>{}</due>", c.data)), std::string::npos) << data;
  }

  // Filled together with another field, the date is read the same way.
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("with another field: {}", c.typed));
    // Built again in each round, because the batch takes the list over by move.
    std::vector<EditOp> fills;
    fills.emplace_back(EditOp::FillField{"due", vexa::forms::value::Text{std::string(c.typed)}});
    fills.emplace_back(EditOp::FillField{"name", vexa::forms::value::Text{"Bo"}});
    // A batch is a different way into the edit than a single fill, so the reading of dates is
    // checked here as well.
    auto filled = f.session.apply_edit(f.id, EditOp::Batch{"Fill", std::move(fills)});
    ASSERT_TRUE(filled) << filled.error().fmt();
    EXPECT_EQ(values_of(*f.doc().object_model, "due"), std::vector<Values>{{std::string(c.shown)}});
  }
}

TEST(ImportedData, PictureTypesBySignature) {
  // The lengths passed with the BMP and TIFF strings keep their zero bytes, at which a plain
  // literal would end. Bytes of an unknown kind, and no bytes at all, give no type instead of an
  // error.
  const std::pair<std::string, std::optional<std::string_view>> cases[] = {
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"\x89PNG\r\n\x1A\n", "image/png"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {std::string("BM", 2) + std::string(12, '\0') + std::string("\x28\0\0\0", 4), "image/bmp"},
      {std::string("II*\0", 4), "image/tiff"},
      {std::string("MM\0*", 4), "image/tiff"},
      {"RIFF\x10\0\0\0WEBPVP8 ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [bytes, type] : cases) EXPECT_EQ(forms::picture_mime_type(bytes), type) << bytes;
}

TEST(JoinTexts, OneSpaceBetweenNeighboursAndNothingElse) {
  // The number of spaces added is one less than the number of texts, even when the texts are
  // empty: three empty ones give two spaces. Spaces inside a text are kept, so "two" and " three"
  // end up two spaces apart.
  const std::pair<Values, std::string> cases[] = {
      {{}, ""},
      {{" a "}, " a "},
      {{"", "", ""}, "  "},
      {{"one", "two", " three"}, "one two  three"},
  };
  for (const auto& [texts, joined] : cases) EXPECT_EQ(join_texts(texts), joined);
}

}  // namespace
}  // namespace vexa::engine

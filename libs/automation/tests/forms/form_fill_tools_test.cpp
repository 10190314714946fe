#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/forms/form_tools.hpp"
#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// One page of fields: `price` (a number format of two decimals), `qty`,
// `total` (price × qty), a check box `agree`, a radio group `size` of two
// buttons, a list `pick`, and a password field `pin`.
std::string fill_form() {
  const auto widget = [](std::string body) {
    return "<< /Type /Annot /Subtype /Widget " + body + " /DA (/Helv 10 Tf 0 g) >>";
  };
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 11 0 R 12 0 R] "
      "/CO [6 0 R] /DA (/Helv 10 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R 7 0 R 9 0 R 10 0 R 11 0 R "
      "12 0 R] >>",
      widget("/FT /Tx /T (price) /Rect [50 700 150 720] /AA << /F << /S /JavaScript /JS "
             "(AFNumber_Format\\(2, 0, 0, 0, \"\", true\\);) >> /K << /S /JavaScript /JS "
             "(AFNumber_Keystroke\\(2, 0, 0, 0, \"\", true\\);) >> >>"),
      widget("/FT /Tx /T (qty) /Rect [50 650 150 670]"),
      widget("/FT /Tx /T (total) /Rect [50 600 150 620] /AA << /C << /S /JavaScript /JS "
             "(AFSimple_Calculate\\(\"PRD\", new Array \\(\"price\", \"qty\"\\)\\);) >> >>"),
      widget("/FT /Btn /T (agree) /Rect [50 550 62 562] /AP << /N << /Yes 13 0 R /Off 13 0 R >> >> /AS /Off"),
      "<< /FT /Btn /Ff 32768 /T (size) /Kids [9 0 R 10 0 R] >>",
      widget("/Parent 8 0 R /Rect [50 500 62 512] /AP << /N << /S 13 0 R /Off 13 0 R >> >> /AS /Off"),
      widget("/Parent 8 0 R /Rect [70 500 82 512] /AP << /N << /L 13 0 R /Off 13 0 R >> >> /AS /Off"),
      widget("/FT /Ch /Ff 2097152 /T (pick) /Opt [(a) (b) (c)] /Rect [50 400 150 450]"),
      widget("/FT /Tx /Ff 8192 /T (pin) /Rect [50 350 150 370]"),
      testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 12 12]"),
  });
}

class FormFillToolsTest : public test_support::ToolSessionTest {
 protected:
  json values_of(std::uint64_t id) {
    json out = json::object();
    const json listed = call_json(session, "form_fields", {{"doc", id}});
    for (const json& field : listed.at("fields")) {
      out[field["name"].get<std::string>()] = field["value"];
    }
    return out;
  }
};

TEST_F(FormFillToolsTest, ValuesAreCheckedFormattedAndCalculated) {
  const std::uint64_t id = open("form.pdf", fill_form());
  const json answer = call_json(session, "form_fill",
                                {{"doc", id},
                                 {"values",
                                  {{"price", "1,234.5"},
                                   {"qty", 2},
                                   {"agree", true},
                                   {"size", "L"},
                                   {"pick", {"a", "c"}}}}});
  EXPECT_EQ(answer["filled"], 5) << answer.dump();
  EXPECT_EQ(answer["undo"], "Fill in form");
  const json values = values_of(id);
  EXPECT_EQ(values["price"], "1234.5");
  EXPECT_EQ(values["qty"], "2");
  EXPECT_EQ(values["total"], "2469");
  EXPECT_EQ(values["agree"], true);
  EXPECT_EQ(values["size"], "L");
  EXPECT_EQ(values["pick"], json({"a", "c"}));
  const json fields = call_json(session, "form_fields", {{"doc", id}})["fields"];
  EXPECT_EQ(fields[0]["display"], "1,234.50");

  EXPECT_EQ(call_json(session, "form_fill", {{"doc", id}, {"values", {{"qty", "3"}}}})["undo"], "Fill in qty");
  EXPECT_EQ(values_of(id)["total"], "3703.5");
  ASSERT_EQ(call_error(session, "edit_undo", {{"doc", id}}), "ok");
  EXPECT_EQ(values_of(id)["total"], "2469");

  const json reset = call_json(session, "form_reset", {{"doc", id}, {"fields", {"agree", "pick"}}});
  EXPECT_EQ(reset["undo"], "Clear form");
  EXPECT_EQ(values_of(id)["agree"], false);
  EXPECT_EQ(values_of(id)["pick"], json::array());
  EXPECT_EQ(values_of(id)["size"], "L");
}

// A character the field's font cannot draw is saved, and the answer says
// where the box shows ? instead.
TEST_F(FormFillToolsTest, UndrawableCharactersAreReported) {
  const std::uint64_t id = open("form.pdf", fill_form());
  const json answer = call_json(session, "form_fill", {{"doc", id}, {"values", {{"qty", "snow \u2603"}}}});
  ASSERT_TRUE(answer.contains("warnings")) << answer.dump();
  EXPECT_EQ(answer["warnings"], json({"form field qty (page 1) holds \"\u2603\" (U+2603), which its font can't "
                                      "draw: the value is saved, VEXA shows ? in its place, and other PDF viewers "
                                      "redraw the field from the value"}))
      << answer.dump();
  EXPECT_EQ(values_of(id)["qty"], "snow \u2603");
}

TEST_F(FormFillToolsTest, RefusedValuesChangeNothing) {
  const std::uint64_t id = open("form.pdf", fill_form());
  const json before = values_of(id);
  const std::vector<std::pair<json, std::string>> cases{
      {json{{"nobody", "x"}}, "there is no field named \"nobody\" (see form_fields)"},
      {json{{"qty", "1"}, {"nobody", "x"}}, "there is no field named \"nobody\" (see form_fields)"},
      {json{{"price", "twelve"}}, "The value entered does not match the format of the field [ price ]"},
      {json{{"qty", nullptr}},
       "qty: use a string (text, radio option, choice), true/false (check box) or an array (multi-select list)"},
      // A value of several fields at once names its field.
      {json{{"pick", {"a", 1}}}, "pick: list values must be strings"},
      {json::object(), "values is empty"},
      {json("x"), "values must be an object of field name → value"},
  };
  for (const auto& [values, message] : cases) {
    const std::string error = call_error(session, "form_fill", {{"doc", id}, {"values", values}});
    EXPECT_NE(error.find(message), std::string::npos) << values.dump() << ": " << error;
  }
  EXPECT_EQ(values_of(id), before);
  EXPECT_TRUE(undo_label(id).is_null());
}

// A JSON string is a text, true or false a check, an array a choice,
// whatever the field: each field kind then takes what it can, so an empty
// string turns a radio group off and true is no text.
TEST_F(FormFillToolsTest, EachJsonTypeIsOneKindOfValue) {
  const std::uint64_t id = open("form.pdf", fill_form());
  const struct {
    json value;
    std::string error;
  } refused[] = {
      {{{"qty", true}}, "\"qty\" is a Text field and can't take Check(true)"},
      {{{"qty", {"1", "2"}}}, "\"qty\" is a Text field and can't take Choice([\"1\", \"2\"])"},
      {{{"agree", {"Yes"}}}, "\"agree\" is a check box: use true or false"},
      {{{"size", true}}, "\"size\" is a radio group: choose one of its options"},
      {{{"pick", false}}, "\"pick\" is a List field and can't take Check(false)"},
  };
  for (const auto& c : refused) {
    const std::string error = call_error(session, "form_fill", {{"doc", id}, {"values", c.value}});
    EXPECT_NE(error.find(c.error), std::string::npos) << c.value.dump() << ": " << error;
  }
  EXPECT_TRUE(undo_label(id).is_null());

  call_json(session, "form_fill", {{"doc", id}, {"values", {{"size", "L"}, {"pick", "b"}}}});
  EXPECT_EQ(values_of(id)["size"], "L");
  EXPECT_EQ(values_of(id)["pick"], json({"b"}));
  call_json(session, "form_fill", {{"doc", id}, {"values", {{"size", ""}, {"pick", ""}}}});
  EXPECT_TRUE(values_of(id)["size"].is_null()) << values_of(id).dump();
  EXPECT_EQ(values_of(id)["pick"], json::array());
}

// A document without fields says so, whatever name is asked for.
TEST_F(FormFillToolsTest, ADocumentWithoutFieldsSaysSo) {
  const std::uint64_t id = open("plain.pdf", testing::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}));
  EXPECT_NE(call_error(session, "form_fill", {{"doc", id}, {"values", {{"Total", "1"}}}})
                .find("the document has no form fields"),
            std::string::npos);
}

// A fill after edits that changed the form's names finds its fields, and
// checks their fit, by the names the form has now.
TEST_F(FormFillToolsTest, AFillFindsTheFieldsByTheNamesTheFormHasNow) {
  struct Case {
    const char* what;
    std::vector<json> renames;  // form_set_props arguments, in order
    json values;
    std::string error;    // empty when the fill succeeds
    std::string warning;  // the start of the fit warning, if any
  };
  const std::string long_text(80, 'W');
  const std::vector<Case> cases = {
      {"renamed", {{{"field", "qty"}, {"name", "count"}}}, {{"count", "7"}}, "", ""},
      {"the old name", {{{"field", "qty"}, {"name", "count"}}}, {{"qty", "7"}},
       "there is no field named \"qty\"", ""},
      {"renamed twice", {{{"field", "qty"}, {"name", "count"}}, {{"field", "count"}, {"name", "n"}}},
       {{"n", "7"}, {"price", "2"}}, "", ""},
      {"the name freed and taken again", {{{"field", "qty"}, {"name", "count"}}, {{"field", "price"}, {"name", "qty"}}},
       {{"qty", "7"}}, "", ""},
      {"a value too long under the new name", {{{"field", "qty"}, {"name", "count"}}}, {{"count", long_text}}, "",
       "form field \"count\" (page 1): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t id = open("form.pdf", fill_form());
    // The form is read before the renames, so that each later read follows
    // an edit.
    (void)values_of(id);
    for (json rename : c.renames) {
      rename["doc"] = id;
      call_json(session, "form_set_props", rename);
    }
    if (!c.error.empty()) {
      const std::string error = call_error(session, "form_fill", {{"doc", id}, {"values", c.values}});
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    const json answer = call_json(session, "form_fill", {{"doc", id}, {"values", c.values}});
    EXPECT_EQ(answer["filled"], c.values.size()) << answer.dump();
    const json values = values_of(id);
    for (const auto& [name, value] : c.values.items()) EXPECT_EQ(values[name], value) << name;
    if (c.warning.empty()) {
      EXPECT_FALSE(answer.contains("warnings")) << answer.dump();
    } else {
      ASSERT_TRUE(answer.contains("warnings")) << answer.dump();
      EXPECT_TRUE(answer["warnings"].at(0).get<std::string>().starts_with(c.warning)) << answer.dump();
    }
  }
}

// A field whose validate script throws and one whose keystroke script
// loops, beside a plain field.
std::string judged_form() {
  const auto widget = [](std::string body) {
    return "<< /Type /Annot /Subtype /Widget " + body + " /DA (/Helv 10 Tf 0 g) >>";
  };
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] /DA (/Helv 10 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R] >>",
      widget(
          "/FT /Tx /T (thrower) /Rect [50 700 150 720] /AA << /V << /S /JavaScript /JS (throw 'bad';) >> >>"),
      widget("/FT /Tx /T (looper) /Rect [50 650 150 670] /AA << /K << /S /JavaScript /JS "
             "(while \\(true\\) {}) >> >>"),
      widget("/FT /Tx /T (plain) /Rect [50 600 150 620]"),
  });
}

// A form that tells of a value in a message box, as well as or instead of
// refusing it: the fill reports what the box said.
TEST_F(FormFillToolsTest, AFillReportsTheMessagesItsScriptsShowed) {
  const std::uint64_t id = open(
      "form.pdf",
      testing::make_pdf({
          "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DA (/Helv 10 Tf 0 g) >> >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (family) /Rect [50 700 150 720] /DA (/Helv 10 Tf 0 g) "
          "/AA << /V << /S /JavaScript /JS (if \\(/[0-9]/.test\\(event.value\\)\\) "
          "app.alert\\({cMsg: 'Letters only', cTitle: 'Validation Error'}\\);) >> >> >>",
      }));
  const json good = call_json(session, "form_fill", {{"doc", id}, {"values", {{"family", "Smith"}}}});
  EXPECT_FALSE(good.contains("warnings")) << good.dump();
  const json flagged = call_json(session, "form_fill", {{"doc", id}, {"values", {{"family", "Sm1th"}}}});
  EXPECT_EQ(flagged["warnings"],
            json({"the form's script showed a message (Validation Error): Letters only"}));
}

// A keystroke or validate script that fails or is stopped refuses the value
// and says why; one stopped for its time turns the form's scripts off, and
// the refusal says that too. Later fills tell that the scripts did not run.
TEST_F(FormFillToolsTest, AJudgingScriptThatFailsOrIsStoppedRefusesTheValue) {
  const std::uint64_t id = open("form.pdf", judged_form());
  EXPECT_EQ(
      call_error(session, "form_fill", {{"doc", id}, {"values", {{"thrower", "x"}}}}),
      "The value entered is not valid for the field [ thrower ] (its script failed: thrower (Validate): "
      "bad)");
  EXPECT_FALSE(session.find(id)->scripts_off);
  // A blank value is never refused: the field can be emptied.
  EXPECT_EQ(call_json(session, "form_fill", {{"doc", id}, {"values", {{"thrower", ""}}}})["filled"], 1);

  const std::string stopped = call_error(session, "form_fill", {{"doc", id}, {"values", {{"looper", "x"}}}});
  EXPECT_TRUE(
      stopped.starts_with("The value entered does not match the format of the field [ looper ] (its "
                          "script failed: looper (Keystroke): "))
      << stopped;
  EXPECT_TRUE(
      stopped.ends_with("; a script of this form ran too long, so the form's scripts are now off for "
                        "this document (reopen it to run them again)"))
      << stopped;
  EXPECT_TRUE(session.find(id)->scripts_off);
  EXPECT_EQ(values_of(id)["looper"], nullptr);

  const json later =
      call_json(session, "form_fill", {{"doc", id}, {"values", {{"thrower", "y"}, {"plain", "z"}}}});
  EXPECT_EQ(later["filled"], 2);
  EXPECT_EQ(later["warnings"],
            json({"the form's scripts are off for this document since one ran too long, so the keystroke and "
                  "validate scripts of \"thrower\" did not judge the value (reopen the document to run them "
                  "again)"}));
  EXPECT_EQ(values_of(id)["thrower"], "y");
}

TEST_F(FormFillToolsTest, PasswordValuesNeverReachASavedFile) {
  const std::uint64_t id = open("form.pdf", fill_form());
  call_json(session, "form_fill", {{"doc", id}, {"values", {{"pin", "s3cret-pin"}}}});
  for (const bool full : {false, true}) {
    const std::string path = full ? "full.pdf" : "form.pdf";
    json args{{"doc", id}, {"full", full}};
    if (full) args["path"] = path;
    ASSERT_EQ(call_error(session, "doc_save", args), "ok") << full;
    std::ifstream in(folder.path() / path, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(saved.empty()) << full;
    EXPECT_EQ(saved.find("s3cret-pin"), std::string::npos) << full;
    // Read back, the saved file holds no value for the field.
    const std::uint64_t reopened = open("copy.pdf", saved);
    for (const auto& field : session.find(reopened)->form()->fields) {
      if (field.name == "pin") {
        EXPECT_TRUE(field.values.empty()) << full;
      }
    }
    // Nor does any answer show it.
    EXPECT_TRUE(values_of(id).at("pin").is_null()) << full;
    call_json(session, "form_fill", {{"doc", id}, {"values", {{"pin", "s3cret-pin"}}}});
  }
}

// Saving writes no password value, yet the open document keeps the typed
// value: the session goes on from the saved file with the values put back,
// so a later save, an export or a script sees the form as the user left it.
TEST_F(FormFillToolsTest, ASaveKeepsTypedPasswordsInTheOpenDocument) {
  const std::uint64_t id = open("form.pdf", fill_form());
  call_json(session, "form_fill", {{"doc", id}, {"values", {{"pin", "s3cret-pin"}, {"qty", "4"}}}});
  const auto pin_values = [&] {
    for (const auto& field : session.find(id)->form()->fields) {
      if (field.name == "pin") return field.values;
    }
    return std::vector<std::string>{"<no field pin>"};
  };
  for (const bool full : {true, false}) {
    json args{{"doc", id}, {"full", full}};
    if (full) args["path"] = "full.pdf";
    ASSERT_EQ(call_error(session, "doc_save", args), "ok") << full;
    EXPECT_EQ(pin_values(), std::vector<std::string>{"s3cret-pin"}) << full;
    EXPECT_EQ(values_of(id).at("qty"), "4") << full;
    EXPECT_EQ(session.find(id)->dirty, false) << full;
    std::ifstream in(folder.path() / (full ? "full.pdf" : "form.pdf"), std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(saved.find("s3cret-pin"), std::string::npos) << full;
  }
}

}  // namespace
}  // namespace vexa::automation

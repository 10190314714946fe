/*
 * Drives the form and JavaScript tools of an automation session through their JSON interface and
 * compares the answers, error texts and undo labels with exact expectations. Tests build a small
 * PDF in memory, open it in the fixture's session and pass the returned id as `doc` in the calls
 * that follow. Successful calls go through `call_json` and refusals through `call_error`, while
 * `undo_label` shows whether a call recorded an edit. Steps inside a test share one session and
 * build on each other, so their order matters. A few checks read or set session state directly,
 * where a tool answer would hide it or could not produce it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/forms/script_tools.hpp"
#include "edit_test_support.hpp"
#include "engine/session.hpp"
#include "forms/fields/model.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// A push button "b" (4 0 R) and a text field "t" (5 0 R) on one page; the
// catalog holds `catalog` besides its form.
std::string script_form_document(std::string_view catalog = "", const std::vector<std::string>& extra = {}) {
  // Position decides the object number: the first string is object 1, so the references 2 0 R to 5
  // 0 R hold only while this order stays. The /Ff value 65536 is the PDF flag that makes the /Btn
  // field a push button; without it "b" would be a check box.
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> " + std::string(catalog) + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (b) /Rect [50 700 150 720] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /Rect [50 600 150 620] >>",
  };
  // Extra objects follow the five fixed ones, so the first is 6 0 R, the number a caller's
  // `catalog` text has to use.
  objects.insert(objects.end(), extra.begin(), extra.end());
  return testing::make_pdf(objects);
}

// Adds a lookup by field name to the shared session fixture, which supplies `session`, `open` and
// `undo_label`.
class FormScriptToolsTest : public test_support::ToolSessionTest {
 protected:
  // Asks `form_fields` afresh on each call, so the result shows the document after the latest edit
  // and not a copy kept from before it.
  json field(std::uint64_t id, std::string_view name) {
    const json fields = call_json(session, "form_fields", {{"doc", id}});
    for (const json& f : fields.at("fields")) {
      if (f.at("name") == name) return f;
    }
    // An unknown name gives JSON null. Indexing that null by key yields null again, so a
    // comparison with a real value fails instead of throwing.
    return nullptr;
  }
};

TEST_F(FormScriptToolsTest, AFieldScriptIsSetAndListedBack) {
  const std::uint64_t id = open("form.pdf", script_form_document());
  json answer =
      call_json(session, "form_set_script",
                {{"doc", id}, {"field", "t"}, {"event", "calculate"}, {"script", "event.value = 2 * 3;"}});
  // Comparing the whole object also catches a key that was added or dropped. Both lists are empty
  // because no script output was waiting on the document.
  EXPECT_EQ(answer, json({{"console", json::array()},
                          {"errors", json::array()},
                          {"event", "calculate"},
                          {"field", "t"},
                          {"truncated", false}}));
  EXPECT_EQ(undo_label(id), "Edit script of t");
  EXPECT_EQ(field(id, "t")["calculate"], json({{"script", "event.value = 2 * 3;"}}));
  // Giving "t" a calculate script also enters it in the calculation order; no separate call does
  // that.
  EXPECT_EQ(call_json(session, "form_calculation_order", {{"doc", id}})["calculation_order"], json({"t"}));

  // A button's Mouse Up script is set by the same tool but read back through `form_actions`, where
  // the event appears as the `trigger`.
  answer = call_json(session, "form_set_script",
                     {{"doc", id}, {"field", "b"}, {"event", "mouse_up"}, {"script", "this.print();"}});
  EXPECT_EQ(answer["event"], "mouse_up");
  EXPECT_EQ(call_json(session, "form_actions", {{"doc", id}, {"field", "b"}})["actions"],
            json({{{"javascript", "this.print();"}, {"trigger", "mouse_up"}}}));

  // A null script removes it, and the field leaves the calculation order.
  call_json(session, "form_set_script",
            {{"doc", id}, {"field", "t"}, {"event", "calculate"}, {"script", nullptr}});
  EXPECT_FALSE(field(id, "t").contains("calculate"));
  EXPECT_EQ(call_json(session, "form_calculation_order", {{"doc", id}})["calculation_order"], json::array());
  // Leaving `script` out removes the script just as an explicit null does.
  call_json(session, "form_set_script", {{"doc", id}, {"field", "b"}, {"event", "mouse_up"}});
  EXPECT_EQ(call_json(session, "form_actions", {{"doc", id}, {"field", "b"}})["actions"], json::array());
}

TEST_F(FormScriptToolsTest, TheScriptOutputLeftOnTheDocumentIsTaken) {
  const std::uint64_t id = open("form.pdf", script_form_document());
  // Output is planted directly on the document, in all four kinds, so the next edit finds
  // something to hand over without any script having to produce it.
  engine::FormEffects& left = session.find(id)->form_effects;
  left.console.push_back("earlier line");
  left.messages.push_back(js::Message{"a box is no error"});
  left.notices = {"t: the value is not valid", "a script failed"};
  left.once_keys.push_back("shown once");
  // The same arguments serve both calls, so the second answer can differ only through what the
  // first call took away.
  const json args = {{"doc", id}, {"field", "t"}, {"event", "keystroke"}, {"script", "1;"}};
  json answer = call_json(session, "form_set_script", args);
  // Only the console lines and the notices reach the answer, in their stored order. The message
  // box is not listed under `errors`, yet it is cleared with the rest.
  EXPECT_EQ(answer["console"], json({"earlier line"}));
  EXPECT_EQ(answer["errors"], json({"t: the value is not valid", "a script failed"}));
  // The whole output was taken: a second edit reports nothing again.
  EXPECT_EQ(session.find(id)->form_effects, engine::FormEffects{});
  answer = call_json(session, "form_set_script", args);
  EXPECT_EQ(answer["console"], json::array());
  EXPECT_EQ(answer["errors"], json::array());
}

TEST_F(FormScriptToolsTest, RefusalsChangeNothing) {
  // The script name tree is split: the catalog's /JavaScript node holds only /Kids, and object 6,
  // the one extra object, holds the script "a" with the source "1". Reading follows the kids,
  // while editing is refused.
  const std::uint64_t id = open("form.pdf", script_form_document("/Names << /JavaScript << /Kids [6 0 R] >> >>",
                                                          {"<< /Names [(a) << /JS (1) >>] >>"}));
  struct Case {
    std::string_view tool;
    json arguments;
    std::string message;
  };
  // Several rows are wrong in two ways at once and so fix the order of the checks. Document 99
  // with script 3 reports the script, so argument types are tested before the document is looked
  // up. Field "nobody" with event "blur" reports the field, so the field is looked up before the
  // event name is judged.
  const Case cases[] = {
      {"form_set_script",
       {{"doc", id}, {"field", "t"}, {"event", "format"}, {"script", 3}},
       "script must be a string"},
      {"form_set_script",
       {{"doc", 99}, {"field", "t"}, {"event", "format"}, {"script", 3}},
       "script must be a string"},
      {"form_set_script",
       {{"doc", id}, {"field", "t"}, {"event", "blur"}, {"script", "x"}},
       "unknown field event blur (keystroke, format, validate, calculate, mouse_up)"},
      {"form_set_script",
       {{"doc", id}, {"field", "nobody"}, {"event", "blur"}},
       "there is no field named \"nobody\""},
      {"form_set_script", {{"doc", id}, {"field", 1}, {"event", "format"}}, "field must be a string"},
      {"form_set_script", {{"doc", id}, {"field", "t"}, {"event", 1}}, "event must be a string"},
      {"form_set_script",
       {{"doc", 99}, {"field", "t"}, {"event", "format"}},
       "no open document with id 99 (see doc_list)"},
      {"js_set_document_script", {{"doc", 99}, {"name", "a"}, {"script", 4}}, "script must be a string"},
      {"js_set_document_script", {{"doc", id}, {"name", 4}}, "name must be a string"},
      {"js_set_document_script",
       {{"doc", id}, {"name", "a"}, {"script", "2"}},
       "the document's JavaScript name tree has kids; edit it with a full editor"},
      {"js_document_scripts", {{"doc", -1}}, "doc must be positive"},
  };
  // All rows run against the same session, so a change made by any refused call on this document
  // would still show in the checks after the loop.
  for (const Case& c : cases) {
    EXPECT_EQ(call_error(session, c.tool, c.arguments), c.message) << c.tool << " " << c.arguments.dump();
  }
  // A null label means that no edit was recorded.
  EXPECT_TRUE(undo_label(id).is_null());
  EXPECT_EQ(call_json(session, "js_document_scripts", {{"doc", id}}),
            json({{"script_count", 1},
                  {"scripts", {{{"bytes", 1}, {"name", "a"}, {"script", "1"}, {"truncated", false}}}},
                  {"truncated", false}}));
}

TEST_F(FormScriptToolsTest, DocumentScriptsAreSetListedAndDeleted) {
  const std::uint64_t id = open("form.pdf", script_form_document());
  EXPECT_EQ(call_json(session, "js_document_scripts", {{"doc", id}}),
            json({{"script_count", 0}, {"scripts", json::array()}, {"truncated", false}}));

  // Setting or deleting a script answers the list as js_document_scripts
  // gives it after the change.
  json answer = call_json(session, "js_set_document_script",
                          {{"doc", id}, {"name", "util"}, {"script", "function f() {}"}});
  // `bytes` counts the script source: "function f() {}" is 15 characters long.
  EXPECT_EQ(answer, json({{"script_count", 1},
                          {"scripts", {{{"bytes", 15}, {"name", "util"}, {"script", "function f() {}"}, {"truncated", false}}}},
                          {"truncated", false}}));
  EXPECT_EQ(undo_label(id), "Edit document JavaScript");
  answer =
      call_json(session, "js_set_document_script", {{"doc", id}, {"name", "a first"}, {"script", "var a;"}});
  // The answer to a set must equal a separate listing made right after it.
  EXPECT_EQ(answer, call_json(session, "js_document_scripts", {{"doc", id}}));
  EXPECT_EQ(answer["scripts"].size(), 2u);
  // Entries come back ordered by name, not by time of adding: "a first" was set second but stands
  // before "util".
  EXPECT_EQ(answer["scripts"][0]["name"], "a first");
  // Setting an existing name replaces its source. "util" keeps index 1 and grows from 15 to 16
  // bytes.
  answer = call_json(session, "js_set_document_script",
                     {{"doc", id}, {"name", "util"}, {"script", "function gh() {}"}});
  EXPECT_EQ(answer["scripts"][1],
            json({{"bytes", 16}, {"name", "util"}, {"script", "function gh() {}"}, {"truncated", false}}));
  // With a `name` the tool answers the bare entry, without the list and count around it.
  EXPECT_EQ(call_json(session, "js_document_scripts", {{"doc", id}, {"name", "util"}}),
            json({{"bytes", 16}, {"name", "util"}, {"script", "function gh() {}"}, {"truncated", false}}));

  // No `script` argument means delete, so only "a first" with its 6 bytes remains.
  answer = call_json(session, "js_set_document_script", {{"doc", id}, {"name", "util"}});
  EXPECT_EQ(answer, json({{"script_count", 1},
                          {"scripts", {{{"bytes", 6}, {"name", "a first"}, {"script", "var a;"}, {"truncated", false}}}},
                          {"truncated", false}}));
  EXPECT_EQ(undo_label(id), "Delete document JavaScript");
  EXPECT_EQ(call_error(session, "js_document_scripts", {{"doc", id}, {"name", "util"}}),
            "there is no document script named \"util\" (see js_document_scripts)");

  // `call_error` gives "ok" for a call that succeeds. The assertion stops the test here because
  // the checks below need "util" restored by the undo.
  ASSERT_EQ(call_error(session, "edit_undo", {{"doc", id}}), "ok");
  EXPECT_EQ(call_json(session, "js_document_scripts", {{"doc", id}})["scripts"].size(), 2u);

  // Deleting a script the document does not have is refused and records
  // nothing; an empty name is refused before anything is looked up.
  const json before_undo = undo_label(id);
  EXPECT_EQ(call_error(session, "js_set_document_script", {{"doc", id}, {"name", "none"}}),
            "there is no document script named \"none\" (see js_document_scripts)");
  EXPECT_EQ(call_error(session, "js_set_document_script", {{"doc", id}, {"name", ""}, {"script", "1"}}),
            "name must not be empty");
  // Both the document id and the name are wrong here; the name is reported, which shows that it is
  // checked first.
  EXPECT_EQ(call_error(session, "js_set_document_script", {{"doc", 99}, {"name", ""}}), "name must not be empty");
  EXPECT_EQ(undo_label(id), before_undo);
  EXPECT_EQ(call_json(session, "js_document_scripts", {{"doc", id}})["scripts"].size(), 2u);
}

// Whatever a script prints or a document holds, an answer stays small: a
// long result keeps its beginning and says how long it was, each list keeps
// its first entries and counts the rest, a long document script is listed
// by its beginning and fetched whole by its name.
TEST_F(FormScriptToolsTest, AnswersStayBounded) {
  const std::uint64_t id = open("form.pdf", script_form_document());
  // The result is 5,500,000 characters long, far over the 65,536 that the answer keeps.
  // `result_bytes` still gives the full length.
  json answer = call_json(session, "js_run", {{"doc", id}, {"script", "'z'.repeat(5500000)"}});
  EXPECT_EQ(answer["result"], std::string(65'536, 'z'));
  EXPECT_EQ(answer["result_bytes"], 5'500'000);
  EXPECT_EQ(answer["truncated"], true);
  EXPECT_FALSE(answer.contains("left_out")) << "no list was cut";

  // Alerts past the script host's own limit are missing from the answer too.
  answer = call_json(session, "js_run", {{"doc", id}, {"script", "for (var i = 0; i < 150; i++) app.alert('a' + i); 1"}});
  EXPECT_EQ(answer["alerts"].size(), 100u);
  EXPECT_EQ(answer["truncated"], true);
  // 150 alerts minus the 100 recorded leaves 50. No other list was cut, so `alerts` is the only
  // key.
  EXPECT_EQ(answer["left_out"], (json{{"alerts", 50}}));

  // The document's own script fills the lists before the caller's runs.
  const std::string flood =
      "for (var i = 0; i < 400; i++) { console.println(i + 'c'.repeat(5000)); app.alert('a'.repeat(5000));"
      " app.launchURL('https://example.org/' + 'u'.repeat(5000)); }";
  EXPECT_LT(call_json(session, "js_set_document_script", {{"doc", id}, {"name", "flood"}, {"script", flood}})
                .dump()
                .size(),
            1'048'576u);
  answer = call_json(session, "js_run", {{"doc", id}, {"script", "console.println('mine'); 1"}});
  EXPECT_LT(answer.dump().size(), 1'048'576u);
  // The caller's own result must survive even though the document script had already filled the
  // lists.
  EXPECT_EQ(answer["result"], "1");
  EXPECT_EQ(answer["truncated"], true);
  // Round 0 prints "0" followed by its run of "c", so this start shows that the cut drops the end
  // of the list and not its beginning.
  EXPECT_TRUE(answer["console"][0].get<std::string>().starts_with("0ccc"));
  // What the run made: 400 alerts (the script host records 100, then counts
  // the rest as left out), 402 console lines (the document's, the caller's
  // and the notice of the alerts left out) and 400 requests.
  const std::pair<const char*, std::size_t> made[] = {{"alerts", 400}, {"console", 402}, {"requests", 400}};
  // Only the sum is fixed, not where each list is cut. Since at most 100 alerts are recorded, at
  // least 300 of the 400 must be counted as left out.
  for (const auto& [list, count] : made) {
    const std::size_t kept = answer[list].size();
    EXPECT_GT(kept, 0u) << list;
    EXPECT_EQ(kept + answer["left_out"][list].get<std::size_t>(), count) << list;
  }

  // The source is 10 + 40,000 + 10 = 40,020 characters. The second statement lies past the 16,384
  // that a listing keeps, so only a fetch by name can show it.
  const std::string long_source = "var x = 1;" + std::string(40'000, ' ') + "var y = 2;";
  call_json(session, "js_set_document_script", {{"doc", id}, {"name", "long"}, {"script", long_source}});
  const json listed = call_json(session, "js_document_scripts", {{"doc", id}});
  ASSERT_EQ(listed["scripts"].size(), 2u);
  // "flood" sorts before "long", which puts the new script at index 1.
  const json& entry = listed["scripts"][1];
  EXPECT_EQ(entry["name"], "long");
  // `bytes` gives the full length even when the listed source is cut.
  EXPECT_EQ(entry["bytes"], long_source.size());
  EXPECT_EQ(entry["script"], long_source.substr(0, 16'384));
  EXPECT_EQ(entry["truncated"], true);
  EXPECT_EQ(call_json(session, "js_document_scripts", {{"doc", id}, {"name", "long"}})["script"],
            long_source);
}

TEST_F(FormScriptToolsTest, AScriptRunReportsWhatItDidAndAppliesItsChanges) {
  const std::uint64_t id = open("form.pdf", script_form_document());
  // One script touches a field, the console, alerts and each kind of request, so a single answer
  // shows how they are sorted into lists.
  const json answer = call_json(
      session, "js_run",
      {{"doc", id},
       {"script",
        "this.getField('t').value = 'typed'; console.println('hello'); app.alert('plain'); "
        "app.alert({cMsg: 'sure?', cTitle: 'Ask', nIcon: 2, nType: 3}); this.print(); this.pageNum = 0; "
        "app.launchURL('https://example.org/'); this.submitForm('https://example.org/in'); app.beep(0); "
        "app.execMenuItem('SaveAs'); app.execMenuItem('ShowHideThumbnails'); "
        "this.mailDoc(false, 'a@example.org'); app.execMenuItem('Quit'); app.execMenuItem('Close'); 6 * 7"}});
  // Requests stand in the order the script made them. Page numbers are converted: `pageNum` counts
  // from 0, so 0 becomes page 1. An alert given only text gets the "ok" button, the "error" icon
  // and a null title. Menu items with a request of their own, such as SaveAs, use it, and Quit and
  // Close are passed on by name. The last expression, 6 * 7, becomes the result as the string
  // "42".
  EXPECT_EQ(
      answer,
      json({{"alerts",
             {{{"buttons", "ok"}, {"icon", "error"}, {"message", "plain"}, {"title", nullptr}},
              {{"buttons", "yes_no_cancel"}, {"icon", "question"}, {"message", "sure?"}, {"title", "Ask"}}}},
            {"console", {"hello"}},
            {"document_errors", json::array()},
            {"error", nullptr},
            {"requests",
             {{{"print", true}},
              {{"page", 1}},
              {{"url", "https://example.org/"}},
              {{"submit", "https://example.org/in"}},
              {{"beep", true}},
              {{"save_as", true}},
              {{"panel", "pages"}},
              {{"mail", "a@example.org"}},
              {{"menu", "Quit"}},
              {{"menu", "Close"}}}},
            {"result", "42"},
            {"truncated", false}}));
  EXPECT_EQ(undo_label(id), "Run JavaScript");
  EXPECT_EQ(field(id, "t")["value"], "typed");
}

TEST_F(FormScriptToolsTest, APasswordFieldReadsAsHiddenInTheCallersScripts) {
  // The /Ff value 8192 marks a text field as a password in PDF. /V and /DV hold different texts,
  // so a leak of either can be told apart.
  const std::uint64_t id = open(
      "form.pdf", testing::make_pdf({
                      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>",
                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
                      "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 8192 /T (pw) /V (s3cr3t) /DV (d3f4ult) "
                      "/Rect [50 700 150 720] >>",
                      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /Rect [50 600 150 620] >>",
                  }));
  // Reads the values from the document's form model, because `form_fields` answers null for a
  // password's value. An unknown name gives an empty list, which matches none of the expectations
  // below.
  const auto stored = [&](std::string_view name) {
    for (const vexa::forms::Field& f : session.find(id)->form()->fields) {
      if (f.name == name) return f.values;
    }
    return std::vector<std::string>{};
  };
  // The script tries several ways out for the password: three properties printed to the console,
  // an alert, a copy into another field, and the result of the last expression.
  json answer =
      call_json(session, "js_run",
                {{"doc", id},
                 {"script",
                  "var f = this.getField('pw'); console.println(f.value + '|' + f.valueAsString + '|' + "
                  "f.defaultValue); app.alert('' + f.value); this.getField('t').value = 'copy' + f.value; "
                  "f.value"}});
  // Searching the whole serialized answer covers every list and key, including ones not checked by
  // name.
  EXPECT_EQ(answer.dump().find("s3cr3t"), std::string::npos) << answer.dump();
  EXPECT_EQ(answer.dump().find("d3f4ult"), std::string::npos) << answer.dump();
  // Three empty strings joined by two bars: each property reads as empty, not as null or a row of
  // asterisks.
  EXPECT_EQ(answer["console"], json({"||"}));
  EXPECT_EQ(answer["result"], "");
  // The run changed another field; the password is kept.
  EXPECT_EQ(stored("t"), std::vector<std::string>{"copy"});
  EXPECT_EQ(stored("pw"), std::vector<std::string>{"s3cr3t"});
  EXPECT_EQ(field(id, "pw")["value"], nullptr);
  // This also proves that the field was found, since the null value checked just before would come
  // from a missing field too.
  EXPECT_EQ(field(id, "pw")["password"], true);
  EXPECT_EQ(field(id, "t")["password"], false);

  // A value the script writes is set.
  call_json(session, "js_run", {{"doc", id}, {"script", "this.getField('pw').value = 'n3w';"}});
  EXPECT_EQ(stored("pw"), std::vector<std::string>{"n3w"});
}

TEST_F(FormScriptToolsTest, AFailingScriptIsReportedNotRefused) {
  // The document script fails as well, so the answer must keep its error apart from the one in the
  // caller's script.
  const std::uint64_t id =
      open("form.pdf",
           script_form_document("/Names << /JavaScript << /Names [(a) << /S /JavaScript /JS (nosuch();) >>] >> >>"));
  // The script assigns to "t" before it throws, which lets the last check show that this earlier
  // write is not applied. The tool call itself succeeds and carries the failure as data.
  const json answer = call_json(
      session, "js_run", {{"doc", id}, {"field", "b"}, {"script", "this.getField('t').value = 1; oops();"}});
  EXPECT_TRUE(answer["error"].is_string()) << answer.dump();
  EXPECT_EQ(answer["result"], nullptr);
  // Stops the test if the count is wrong, because the next line reads the first entry.
  ASSERT_EQ(answer["document_errors"].size(), 1u);
  EXPECT_TRUE(answer["document_errors"][0].get<std::string>().starts_with("document script 1: "));
  EXPECT_TRUE(undo_label(id).is_null()) << "a failed run changes no field";
}

TEST_F(FormScriptToolsTest, ScriptRunsAreRefusedBeforeTheyStart) {
  const std::uint64_t id = open("form.pdf", script_form_document());
  struct Case {
    json arguments;
    std::string message;
  };
  // In the first row both the document and the script are wrong, and the document is reported, the
  // reverse of the order in `form_set_script`. An absent script and one of the wrong type have
  // separate messages. The last two rows carry scripts that would change "t" if they ran.
  const Case cases[] = {
      {{{"doc", 99}, {"script", 1}}, "no open document with id 99 (see doc_list)"},
      {{{"doc", id}}, "js_run: missing argument script"},
      {{{"doc", id}, {"script", 1}}, "script must be a string"},
      {{{"doc", id}, {"script", "1"}, {"field", 2}}, "field must be a string"},
      // A field's run is its button's Mouse Up: no other field runs one.
      {{{"doc", id}, {"script", "this.getField('t').value = 1"}, {"field", "nobody"}},
       "there is no field named \"nobody\""},
      {{{"doc", id}, {"script", "this.getField('t').value = 1"}, {"field", "t"}},
       "\"t\" is not a push button: only a button's Mouse Up script can be run on a field"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call_error(session, "js_run", c.arguments), c.message) << c.arguments.dump();
  // Set on the session directly; the call after it is otherwise valid, so the setting alone causes
  // the refusal.
  session.javascript_off = true;
  EXPECT_EQ(call_error(session, "js_run", {{"doc", id}, {"script", "this.getField('t').value = 1"}}),
            "JavaScript is turned off (Preferences \u25b8 JavaScript)");
  // Covers the rows above and the switched-off run: any write to "t" that got through would have
  // left a label.
  EXPECT_TRUE(undo_label(id).is_null());
}

TEST_F(FormScriptToolsTest, JavaScriptSetting) {
  // A fresh session runs scripts, openings included, until they are
  // switched off; an absent or null `enabled` reads the setting.
  EXPECT_EQ(call_json(session, "js_enabled", json::object()), json({{"enabled", true}}));
  // The options for opening documents follow the same switch, so it also decides whether a newly
  // opened document may run its scripts.
  EXPECT_FALSE(session.open_options().javascript_off);
  EXPECT_EQ(call_json(session, "js_enabled", json{{"enabled", false}}), json({{"enabled", false}}));
  EXPECT_TRUE(session.open_options().javascript_off);
  // Asked while the setting is off, so the answer false shows that null neither turns scripts on
  // nor resets them to the default.
  EXPECT_EQ(call_json(session, "js_enabled", json{{"enabled", nullptr}}), json({{"enabled", false}}));
  EXPECT_EQ(call_json(session, "js_enabled", json{{"enabled", true}}), json({{"enabled", true}}));
  EXPECT_FALSE(session.javascript_off);
  // Numbers are not converted to booleans: 1 is refused, not taken as true.
  EXPECT_EQ(call_error(session, "js_enabled", json{{"enabled", 1}}), "enabled must be true or false");
}

}  // namespace
}  // namespace vexa::automation

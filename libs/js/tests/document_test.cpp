/*
 * Checks the members a document adds to the global object: finding fields, the current page,
 * requests such as printing or submitting, and fixed facts such as the page count. Most tests are
 * tables of scripts that go through run_doc, which starts a session with the same three-page
 * document and the same fields unless a test passes others. shown() then folds the outcome into
 * one text, so errors and results are compared alike. Requests are compared as lists, since a
 * script only asks for them. The last test removes the host state from an engine context to find
 * the members that need it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "js/globals.hpp"
#include "js/tests/support.hpp"

namespace vexa::js::globals {
namespace {

using testing::console_event;
using testing::fields_of;
using testing::kLoops;
using testing::kRecursion;
using testing::text_field;

// Page numbers start at 0: with three pages the last is 2, and current_page = 1 is what pageNum
// reads first. The empty Keywords entry shows that empty values still appear in `info`.
DocumentInfo three_pages() {
  DocumentInfo info;
  info.file_name = "tax return.pdf";
  info.info = {{"Title", "Return"}, {"Author", "Ada"}, {"Keywords", ""}};
  info.page_count = 3;
  info.current_page = 1;
  return info;
}

// Order and names matter to the tests. "a.b" stands before "a.c", so it is the first field of
// group "a"; "ab" begins with the same letter but is not in that group; "12" can be found with a
// number.
SharedFields group_fields() {
  return fields_of({text_field("total", "10"), text_field("a.b", "1"), text_field("a.c", "2"),
                    text_field("ab", "3"), text_field("12", "twelve")});
}

// The default arguments are evaluated anew for each call that omits them, so such a run gets
// freshly built fields.
ScriptOutcome run_doc(std::string_view script, SharedFields fields = group_fields(),
                      const DocumentInfo& info = three_pages()) {
  return run::start_session(script, console_event(), info, std::move(fields), {}, kLoops, kRecursion);
}

// An error hides any result. A missing result is shown as <undefined>, which keeps it apart from a
// script that returns an empty string.
std::string shown(const ScriptOutcome& outcome) {
  if (outcome.error) return *outcome.error;
  return outcome.result.value_or("<undefined>");
}

struct Case {
  std::string script;
  std::string expected;
};

// `fields` is passed on without being moved, because the loop needs it again for the next case.
void expect_cases(const std::vector<Case>& cases, SharedFields fields = group_fields()) {
  for (const Case& c : cases) EXPECT_EQ(shown(run_doc(c.script, fields)), c.expected) << c.script;
}

// ---- Finding fields ------------------------------------------------------------

TEST(Document, FindsFieldsByNameOrGroup) {
  // A name matches exactly, or as a group when a field begins with that name and a dot. So 'a'
  // finds a.b, while 'tot' and 'a.' find nothing, and case counts. By the same rule an empty name
  // looks for a leading dot and finds ".x". The argument is turned into text first, so 12 finds
  // "12", and an error thrown while doing so reaches the script.
  expect_cases({
      {"getField('total').name", "total"},
      {"getField('total').value", "10"},
      // A group without a field of its own gives its first field.
      {"getField('a').name", "a.b"},
      {"getField('a.c').name", "a.c"},
      {"getField('a.') === null", "true"},
      {"getField('Total') === null", "true"},
      {"getField('tot') === null", "true"},
      {"getField('missing') === null", "true"},
      {"getField() === null", "true"},
      {"getField(null) === null", "true"},
      {"getField(12).value", "twelve"},
      {"this.getField('total').name", "total"},
      {"getField({ toString() { throw new Error('no name'); } })", "Error: no name"},
  });
  // An exact name wins over a group listed before it.
  expect_cases({{"getField('a').value", "own"}, {"getField('').name", ".x"}},
               fields_of({text_field("a.b", "1"), text_field("a", "own"), text_field(".x", "dot")}));
  // With no fields at all, both lookups answer null and do not throw, even for index 0.
  expect_cases({{"[numFields, getField('') === null, getNthFieldName(0) === null].join()", "0,true,true"}},
               fields_of({}));
}

TEST(Document, NamesTheNthField) {
  // The index is cut to a whole number, so 1.9 gives field 1. Negative numbers and NaN count as 0,
  // but an index past the end gives null and is not pulled back to the last field: with five
  // fields, 4 gives "12" and 5 gives null. Assigning numFields is ignored without an error.
  expect_cases({
      {"getNthFieldName(0)", "total"},
      {"getNthFieldName(1.9)", "a.b"},
      {"getNthFieldName(4)", "12"},
      {"getNthFieldName(-1)", "total"},
      {"getNthFieldName(NaN)", "total"},
      {"getNthFieldName('x')", "total"},
      {"getNthFieldName()", "total"},
      {"getNthFieldName('2')", "a.c"},
      {"getNthFieldName(5) === null", "true"},
      {"getNthFieldName(1e30) === null", "true"},
      {"getNthFieldName(Infinity) === null", "true"},
      {"getNthFieldName({ valueOf() { throw new Error('no index'); } })", "Error: no index"},
      {"numFields", "5"},
      {"numFields = 9; numFields", "5"},
  });
}

// ---- Pages -------------------------------------------------------------------------

TEST(Document, MovesTheCurrentPageWithinTheDocument) {
  struct PageCase {
    std::string assigned;
    std::uint64_t page;
  };
  // An assigned number is cut to a whole one and then held between 0 and the last page: 100
  // becomes 2, -1 becomes 0 and 1.7 becomes 1. NaN becomes 0.
  const std::vector<PageCase> cases = {
      {"0", 0}, {"2", 2}, {"100", 2}, {"-1", 0}, {"NaN", 0}, {"1.7", 1}, {"'1'", 1}, {"1e30", 2}, {"null", 0},
  };
  for (const PageCase& c : cases) {
    const ScriptOutcome outcome = run_doc("pageNum = " + c.assigned + "; [pageNum, numPages].join()");
    EXPECT_EQ(shown(outcome), std::to_string(c.page) + ",3") << c.assigned;
    // The request carries the corrected page, not the assigned one, and is left even when the page
    // stays the same, as for 1.7 on page 1.
    EXPECT_EQ(outcome.requests, std::vector<HostRequest>{HostRequest::go_to_page(c.page)}) << c.assigned;
  }
  EXPECT_EQ(shown(run_doc("pageNum")), "1");

  // Without pages there is no last index to hold to, since 0 - 1 would fall below zero; the page
  // must come out as 0.
  DocumentInfo empty = three_pages();
  empty.page_count = 0;
  empty.current_page = 0;
  const ScriptOutcome outcome = run_doc("pageNum = 5; pageNum", group_fields(), empty);
  EXPECT_EQ(shown(outcome), "0");
  EXPECT_EQ(outcome.requests, std::vector<HostRequest>{HostRequest::go_to_page(0)});

  // The conversion comes before any change, so a throwing valueOf leaves both the page and the
  // request list as they were.
  const ScriptOutcome thrown = run_doc("try { pageNum = { valueOf() { throw 1; } } } catch (e) {} pageNum");
  EXPECT_EQ(shown(thrown), "1");
  EXPECT_TRUE(thrown.requests.empty());
}

// ---- Requests ------------------------------------------------------------------------

TEST(Document, LeavesResetPrintAndSubmitRequests) {
  struct RequestCase {
    std::string script;
    std::vector<HostRequest> requests;
  };
  // resetForm takes null or nothing as an empty list, an array as one name per element, and
  // anything else as a single name: 'total,ab' is not split, and aFields is not read. submitForm
  // does read a named cURL, inherited or not, but turns an array into the text "a,b". mailDoc
  // takes its recipient from the second argument or from cTo. The caught errors must leave no
  // request, not even for the elements converted before the failure.
  const std::vector<RequestCase> cases = {
      {"resetForm()", {HostRequest::reset_form({})}},
      {"resetForm(null)", {HostRequest::reset_form({})}},
      {"resetForm('total')", {HostRequest::reset_form({"total"})}},
      {"resetForm('total,ab')", {HostRequest::reset_form({"total,ab"})}},
      {"resetForm(['total', 'a', 7])", {HostRequest::reset_form({"total", "a", "7"})}},
      {"resetForm({ aFields: ['total'] })", {HostRequest::reset_form({"[object Object]"})}},
      {"print()", {HostRequest::print()}},
      {"print({ bUI: false }, 1, 2)", {HostRequest::print()}},
      {"submitForm('https://example.com/in')", {HostRequest::submit_form("https://example.com/in")}},
      {"submitForm({ cURL: 'https://example.com/o', cSubmitAs: 'PDF' })",
       {HostRequest::submit_form("https://example.com/o")}},
      {"submitForm({ cURL: 42 })", {HostRequest::submit_form("42")}},
      {"submitForm({})", {HostRequest::submit_form("")}},
      {"submitForm(Object.create({ cURL: 'inherited' }))", {HostRequest::submit_form("inherited")}},
      {"submitForm(['a', 'b'])", {HostRequest::submit_form("a,b")}},
      {"submitForm()", {HostRequest::submit_form("")}},
      {"submitForm(7)", {HostRequest::submit_form("7")}},
      {"calculateNow(); syncAnnotScan(); dirty(false)", {}},
      // Mailing is asked for, with the recipients the script named.
      {"mailDoc(true)", {HostRequest::mail_doc("")}},
      {"mailDoc(false, 'a@example.org', 'cc@example.org')", {HostRequest::mail_doc("a@example.org")}},
      {"mailDoc({ bUI: false, cTo: 'b@example.org', cSubject: 'Form' })",
       {HostRequest::mail_doc("b@example.org")}},
      {"try { submitForm({ get cURL() { throw 1; } }) } catch (e) {}", {}},
      {"try { resetForm(['a', { toString() { throw 1; } }]) } catch (e) {}", {}},
      {"var a = []; a.length = 1048577; try { resetForm(a) } catch (e) {}", {}},
  };
  for (const RequestCase& c : cases) {
    const ScriptOutcome outcome = run_doc(c.script);
    EXPECT_EQ(outcome.error, std::nullopt) << c.script;
    EXPECT_EQ(outcome.requests, c.requests) << c.script;
  }
  // 1,048,577 is one more than the longest array accepted. The length is refused although the
  // array holds no elements.
  expect_cases({
      {"var a = []; a.length = 1048577; resetForm(a)", "TypeError: array length exceeds 1048576"},
      // A reset is only asked for: the run still sees the values.
      {"resetForm(); getField('total').value", "10"},
      {"[resetForm(), print(), submitForm('u'), mailDoc(), calculateNow(), syncAnnotScan(), dirty()]"
       ".every(function (r) { return r === undefined; })",
       "true"},
  });
}

// ---- The document's facts and the shape of its members ------------------------------

TEST(Document, ShowsItsFactsAsFixedGlobals) {
  // The globals themselves are fixed, but the object behind `info` is not: changing Title works,
  // and Extra raises the key count from 3 to 4, while `info = null` is ignored. xfa_version exists
  // for every document here, but xfa_installed is not defined without XFA; typeof tolerates that
  // and a plain read throws. `dirty` is a function, so testing it as a condition is true whatever
  // the document's state.
  expect_cases({
      {"[numPages, documentFileName, xfa_version].join('|')", "3|tax return.pdf|3.5"},
      {"JSON.stringify(info)", R"({"Title":"Return","Author":"Ada","Keywords":""})"},
      {"info.Title = 'Changed'; info.Extra = 1; [info.Title, Object.keys(info).length].join()", "Changed,4"},
      {"numPages = 9; documentFileName = 'x'; xfa_version = 1; info = null;"
       " [numPages, documentFileName, xfa_version, typeof info].join()",
       "3,tax return.pdf,3.5,object"},
      {"['numPages', 'documentFileName', 'info', 'xfa_version'].map(function (name) {"
       " var d = Object.getOwnPropertyDescriptor(this, name); return [d.writable, d.enumerable, "
       "d.configurable];"
       " }, this).join('|')",
       "false,false,false|false,false,false|false,false,false|false,false,false"},
      {"typeof xfa_installed", "undefined"},
      {"xfa_installed", "ReferenceError: xfa_installed is not defined"},
      {"typeof dirty", "function"},
      {"dirty ? 'dirty' : 'clean'", "dirty"},
      {"[getField, getNthFieldName, resetForm, print, submitForm, mailDoc, calculateNow, syncAnnotScan, "
       "dirty]"
       ".map(function (f) { return f.name + f.length; }).join()",
       "getField1,getNthFieldName1,resetForm1,print1,submitForm1,mailDoc1,calculateNow0,syncAnnotScan0,"
       "dirty0"},
      {"this.getField === getField && this.numPages === numPages", "true"},
      {"var d = Object.getOwnPropertyDescriptor(this, 'pageNum'); [typeof d.get, typeof d.set].join()",
       "function,function"},
      {"typeof Object.getOwnPropertyDescriptor(this, 'numFields').set", "undefined"},
  });
  // Only has_xfa differs from the other runs, so this flag alone brings xfa_installed into being.
  DocumentInfo with_xfa = three_pages();
  with_xfa.has_xfa = true;
  EXPECT_EQ(shown(run_doc("[xfa_installed, xfa_version].join()", group_fields(), with_xfa)), "true,3.5");
}

// ---- Without a host state ---------------------------------------------------------

class DocumentWithoutHost : public testing::EngineFixture {};

// The members are installed first and the state cell is cleared after, so the calls reach real
// functions that then find no host. Reading numFields and both reading and assigning pageNum must
// throw too, as their getters and setters look for the same state.
TEST_F(DocumentWithoutHost, RefusesEveryMemberThatReachesTheHost) {
  const ScriptEvent event = console_event();
  JS::RootedObject event_object(cx());
  globals::Setup setup{event, &event_object};
  JS::RootedObject global(cx(), context_->global());
  ASSERT_TRUE(install_document(cx(), global, setup)) << pending_error();
  engine::set_data<host::StateCell>(cx(), nullptr);
  for (const std::string use : {"getField('x')", "getNthFieldName(0)", "resetForm()", "print()",
                                "submitForm('u')", "mailDoc()", "numFields", "pageNum", "pageNum = 1"})
    EXPECT_EQ(failure(use), "TypeError: the script host is not set up") << use;
  // Both calls return undefined, which join turns into empty text, so just the comma is left.
  EXPECT_EQ(host::value_text(cx(), eval("[calculateNow(), dirty()].join()")).value_or("?"), ",");
  // Puts the fixture's own cell back, so that whatever runs on this context after the test body
  // finds a host state again.
  engine::set_data<host::StateCell>(cx(), cell_.get());
}

}  // namespace
}  // namespace vexa::js::globals

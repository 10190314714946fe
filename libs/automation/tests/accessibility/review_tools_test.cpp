/*
 * Tests the tools around a manual accessibility review: saving decisions to a sidecar file and
 * loading them, comparing two open documents in a record or an HTML page, and fixing a rule. A
 * sidecar holds the SHA-256 of the document's current bytes, and this hash decides whether it may
 * be loaded or replaced, so edits and undo change the outcome. Some tests call the functions below
 * the tools directly, to reach checks on decisions, sidecars and records. The file tests also list
 * the folder afterwards, to show that refused or failed writes leave nothing behind.
 */
#include "automation/accessibility/review_tools.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "a11y/check.hpp"
#include "automation/accessibility/review_sidecar.hpp"
#include "automation/tool_result.hpp"
#include "edit_test_support.hpp"
#include "testing/outside_tools.hpp"
#include "testing/pdf_builder.hpp"
#include "testing/file_size_limit.hpp"

namespace vexa::automation {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::call_error;
using test_support::call_json;
using vexa::a11y::Rule;

// 20601 whole days after 1970-01-01 and 73600 seconds, which is 20:26:40 on that day.
constexpr std::int64_t kReviewClock = 1'780'000'000;  // 2026-05-28 in UTC
// Must be changed together with the clock above; sidecars and records carry it as their date.
constexpr std::string_view kToday = "2026-05-28";

// Views the text without copying, so the text must outlive the span. A temporary passed inside a
// call lives until that call's full expression ends, which is enough for hashing it.
std::span<const std::uint8_t> review_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class ReviewToolsTest : public test_support::ToolSessionTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, since it prepares the session whose clock is then fixed.
    ToolSessionTest::SetUp();
    session.clock = [] { return kReviewClock; };
  }
  std::string read(const std::string& name) { return test_support::read_file(folder.path() / name); }
  // Lists the direct children of the folder, so files in a subfolder show up as that folder's
  // name. Comparing the whole set also catches temporary files left by a write.
  std::set<std::string> entries() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.insert(entry.path().filename());
    return names;
  }
  // Saves without passing "replace", so a test that uses it also shows that the save needed no
  // permission.
  json save(const json& decisions, const std::string& path = "review.json", std::uint64_t doc = 1) {
    return call_json(session, "accessibility_review_save",
                     {{"doc", doc}, {"path", path}, {"decisions", decisions}});
  }
};

// ---- Refused arguments ----

TEST_F(ReviewToolsTest, RefusedArguments) {
  // Two documents of two pages, with ids 1 and 2, so that both sides of a comparison exist and
  // page 3 is out of range.
  open("a.pdf", testing::text_pages({"One", "Two"}));
  open("b.pdf", testing::text_pages({"One", "Two"}));
  struct Case {
    std::string_view tool;
    json arguments;
    std::string message;
  };
  // Zero is treated in two ways: "before" and "after" must be positive, while "doc" 0 passes the
  // sign check and is then not found. Comparisons word an unknown id without the hint at doc_list.
  // An unknown rule is quoted with escapes, so a line break appears as \n, while a known rule
  // without a fix is named by its title. A language of blanks counts as not given.
  const std::vector<Case> cases = {
      {"accessibility_review_record",
       {{"before", 0}, {"after", 2}, {"path", "r.json"}},
       "before must be positive"},
      {"accessibility_review_record",
       {{"before", -3}, {"after", 2}, {"path", "r.json"}},
       "before must be positive"},
      {"accessibility_review_record",
       {{"before", 1}, {"after", 0}, {"path", "r.json"}},
       "after must be positive"},
      {"accessibility_review_record",
       {{"before", "1"}, {"after", 2}, {"path", "r.json"}},
       "before must be an integer"},
      // The same id twice is refused before any document is looked for.
      {"accessibility_review_record",
       {{"before", 7}, {"after", 7}, {"path", "r.json"}},
       "before and after must be separate open documents"},
      {"accessibility_review_record",
       {{"before", 9}, {"after", 2}, {"path", "r.json"}},
       "no open document with id 9"},
      {"accessibility_review_html",
       {{"before", 1}, {"after", 8}, {"path", "r.html"}},
       "no open document with id 8"},
      {"accessibility_review_html",
       {{"before", 1}, {"after", 2}, {"path", "r.html"}, {"all", "yes"}},
       "all must be true or false"},
      {"accessibility_review_record", {{"before", 1}, {"after", 2}, {"path", 5}}, "path must be a string"},
      {"accessibility_review_record",
       {{"before", 1}, {"after", 2}, {"path", ""}},
       "the path is empty: name the file to write"},
      {"accessibility_review_save",
       {{"doc", -1}, {"path", "s.json"}, {"decisions", json::array()}},
       "doc must be positive"},
      {"accessibility_review_save",
       {{"doc", 9}, {"path", "s.json"}, {"decisions", json::array()}},
       "no open document with id 9 (see doc_list)"},
      {"accessibility_review_save",
       {{"doc", 1}, {"path", "s.json"}, {"decisions", "all"}},
       "decisions must be an array"},
      {"accessibility_review_save",
       {{"doc", 1},
        {"path", "s.json"},
        {"decisions", {{{"rule", "title"}, {"decision", "accepted"}, {"page", 3}}}}},
       "decision page is outside the document"},
      {"accessibility_review_save",
       {{"doc", 1}, {"path", 4}, {"decisions", json::array()}},
       "path must be a string"},
      {"accessibility_review_save",
       {{"doc", 1}, {"decisions", json::array()}},
       "accessibility_review_save: missing argument path"},
      {"accessibility_review_load",
       {{"doc", 9}, {"path", "s.json"}},
       "no open document with id 9 (see doc_list)"},
      {"accessibility_review_load", {{"doc", 1}, {"path", 3}}, "path must be a string"},
      {"accessibility_fix", {{"doc", 1}, {"rule", "Title"}}, "unknown rule \"Title\""},
      {"accessibility_fix", {{"doc", 1}, {"rule", "tab\norder"}}, "unknown rule \"tab\\norder\""},
      {"accessibility_fix", {{"doc", 1}, {"rule", 5}}, "rule must be a string"},
      {"accessibility_fix", {{"doc", -1}, {"rule", "title"}}, "doc must be positive"},
      {"accessibility_fix", {{"doc", 0}, {"rule", "title"}}, "no open document with id 0 (see doc_list)"},
      {"accessibility_fix", {{"doc", 1.5}, {"rule", "title"}}, "doc must be an integer"},
      {"accessibility_fix", {{"doc", 1}, {"rule", "title"}, {"value", 5}}, "value must be a string"},
      {"accessibility_fix",
       {{"doc", 1}, {"rule", "color-contrast"}},
       "\"Color contrast\" has no automatic fix"},
      {"accessibility_fix",
       {{"doc", 1}, {"rule", "tagged-pdf"}, {"value", "x"}},
       "\"Tagged PDF\" has no automatic fix"},
      {"accessibility_fix",
       {{"doc", 1}, {"rule", "primary-language"}, {"value", "  "}},
       "give the document language (for example en-US)"},
      {"accessibility_fix",
       {{"doc", 1}, {"rule", "primary-language"}},
       "give the document language (for example en-US)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call_error(session, c.tool, c.arguments), c.message) << c.tool << " " << c.arguments.dump();
  }
  // Nothing was written and no document changed.
  EXPECT_EQ(entries(), (std::set<std::string>{"a.pdf", "b.pdf"}));
  // The fix cases aim at document 1, so this is where an edit made before a refusal would show.
  EXPECT_TRUE(session.find(1)->undo_stack.empty());
  EXPECT_FALSE(session.find(1)->dirty);
}

// ---- Decisions ----

TEST(ReviewDecisions, EachDecisionIsCheckedInOrder) {
  // A note may have 4096 bytes; the cases below use this one as accepted and add a byte to have it
  // refused.
  const std::string long_note(4096, 'n');
  struct Case {
    json decisions;
    std::string message;  // empty: accepted
  };
  // The page count passed below is 3, so page 4 is outside, and so is the largest 64-bit number,
  // which must not wrap or turn negative. Null for page or note means the same as leaving it out:
  // the third tagged-pdf decision therefore repeats the first, while the one for page 1 is
  // separate. The JSON library reads a braced list of pairs that start with a string as an object,
  // so the extra braces around one decision make the array.
  const std::vector<Case> cases = {
      {json::object(), "decisions must be an array"},
      {nullptr, "decisions must be an array"},
      {{"accepted"}, "each decision must be an object"},
      {{{{"rule", "title"}, {"decision", "accepted"}, {"why", "x"}}}, "unknown decision property"},
      {{{{"decision", "accepted"}}}, "decision has an unknown rule"},
      {{{{"rule", "Title"}, {"decision", "accepted"}}}, "decision has an unknown rule"},
      {{{{"rule", 5}, {"decision", "accepted"}}}, "decision has an unknown rule"},
      {{{{"rule", "title"}}}, "decision status is required"},
      {{{{"rule", "title"}, {"decision", true}}}, "decision status is required"},
      {{{{"rule", "title"}, {"decision", "Accepted"}}}, "decision must be accepted, needs_work or skipped"},
      {{{{"rule", "title"}, {"decision", "accepted"}, {"page", 0}}}, "decision page is outside the document"},
      {{{{"rule", "title"}, {"decision", "accepted"}, {"page", 4}}}, "decision page is outside the document"},
      {{{{"rule", "title"}, {"decision", "accepted"}, {"page", 18446744073709551615u}}},
       "decision page is outside the document"},
      {{{{"rule", "title"}, {"decision", "accepted"}, {"page", -1}}}, "decision page must be positive"},
      {{{{"rule", "title"}, {"decision", "accepted"}, {"page", 1.5}}}, "decision page must be positive"},
      {{{{"rule", "title"}, {"decision", "accepted"}, {"page", "2"}}}, "decision page must be positive"},
      {{{{"rule", "title"}, {"decision", "accepted"}, {"note", 3}}}, "decision note must be text"},
      {{{{"rule", "title"}, {"decision", "accepted"}, {"note", long_note + "n"}}},
       "decision note exceeds 4096 bytes"},
      {{{{"rule", "tagged-pdf"}, {"decision", "accepted"}},
        {{"rule", "tagged-pdf"}, {"decision", "skipped"}, {"page", 1}},
        {{"rule", "tagged-pdf"}, {"decision", "needs_work"}, {"page", nullptr}}},
       "duplicate decision for a rule and page"},
      // The first fault ends the check.
      {{{{"rule", "nope"}, {"decision", "maybe"}}, "x"}, "decision has an unknown rule"},
      {{{{"rule", "tagged-pdf"}, {"decision", "accepted"}},
        {{"rule", "tagged-pdf"}, {"decision", "needs_work"}, {"page", 2}, {"note", long_note}},
        {{"rule", "title"}, {"decision", "skipped"}, {"page", nullptr}, {"note", nullptr}}},
       ""},
      {json::array(), ""},
  };
  for (const Case& c : cases) {
    // An accepted case gives an empty string, which matches its empty message.
    auto checked = accessibility_tools::review_decisions(c.decisions, 3);
    EXPECT_EQ(checked ? std::string() : checked.error(), c.message) << c.decisions.dump().substr(0, 200);
  }
  // Takes the last case but one, the accepted list of three decisions. A case added at the end of
  // the table would shift this index.
  auto normalised = accessibility_tools::review_decisions(cases[cases.size() - 2].decisions, 3);
  ASSERT_TRUE(normalised);
  ASSERT_EQ(normalised->size(), 3u);
  // The decision gave neither note nor page; in the normalised form both keys are present with
  // null.
  EXPECT_EQ((*normalised)[0].to_json(),
            (json{{"decision", "accepted"}, {"note", nullptr}, {"page", nullptr}, {"rule", "tagged-pdf"}}));
  EXPECT_EQ((*normalised)[1].to_json()["page"], 2);
  // The longest allowed note is kept whole, not cut.
  EXPECT_EQ((*normalised)[1].to_json()["note"].get<std::string>().size(), 4096u);
}

// ---- Reading sidecars ----

TEST(ReviewSidecar, FilesAreCheckedBeforeTheirDecisions) {
  // 64 hexadecimal digits satisfy the format check. No document is involved here, so the digest
  // need not match anything.
  const std::string hash(64, 'a');
  const auto sidecar = [&](const json& changes) {
    // A sidecar that is accepted as it stands, so each case differs from it by the one member it
    // changes.
    json value{
        {"date", "2026-01-01"}, {"decisions", json::array()}, {"pages", 2}, {"schema", 1}, {"sha256", hash}};
    for (const auto& [key, member] : changes.items()) {
      // Null removes the member, which gives a short way to write the cases of missing keys;
      // another value replaces or adds it.
      if (member.is_null()) {
        value.erase(key);
      } else {
        value[key] = member;
      }
    }
    return value.dump();
  };
  // 129 arrays inside each other: well-formed JSON, but too deep. It gets the message for
  // unreadable files, whereas the shallow "[]" gets as far as the missing hash.
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  struct Case {
    std::string bytes;
    std::string message;  // empty: accepted
  };
  // The checks run from the outside in: the file must parse, then hold a hash as text, then have
  // the right schema, page count and hash format, and then its decisions are read. Whole numbers
  // written as 1.0 or 2.0 are refused, since integers are required. Capital digits pass the format
  // check, and blanks around the object are allowed. The last case is used again after the loop
  // for its unknown key, so it has to stay last.
  const std::vector<Case> cases = {
      {"", "file is not an accessibility review sidecar"},
      {"not json", "file is not an accessibility review sidecar"},
      {sidecar(json::object()) + " x", "file is not an accessibility review sidecar"},
      {deep, "file is not an accessibility review sidecar"},
      {"[]", "review sidecar has no document hash"},
      {"{}", "review sidecar has no document hash"},
      {sidecar({{"sha256", 5}}), "review sidecar has no document hash"},
      {sidecar({{"sha256", nullptr}}), "review sidecar has no document hash"},
      {sidecar({{"pages", 0}}), "unsupported or invalid accessibility review sidecar"},
      {sidecar({{"pages", 2.0}}), "unsupported or invalid accessibility review sidecar"},
      {sidecar({{"pages", "2"}}), "unsupported or invalid accessibility review sidecar"},
      {sidecar({{"schema", 2}}), "unsupported or invalid accessibility review sidecar"},
      {sidecar({{"schema", 1.0}}), "unsupported or invalid accessibility review sidecar"},
      {sidecar({{"schema", nullptr}}), "unsupported or invalid accessibility review sidecar"},
      {sidecar({{"sha256", std::string(63, 'a')}}), "unsupported or invalid accessibility review sidecar"},
      {sidecar({{"sha256", std::string(63, 'a') + "g"}}),
       "unsupported or invalid accessibility review sidecar"},
      {sidecar({{"decisions", nullptr}}), "decisions must be an array"},
      // Decision pages are checked against the file's own page count.
      {sidecar({{"decisions", {{{"rule", "title"}, {"decision", "accepted"}, {"page", 3}}}}}),
       "decision page is outside the document"},
      {sidecar({{"decisions", {{{"rule", "title"}, {"decision", "accepted"}, {"page", 2}}}}}), ""},
      {sidecar({{"sha256", std::string(64, 'F')}}), ""},
      {" \n" + sidecar({{"reviewer", "QA"}}) + "\n\t ", ""},
  };
  for (const Case& c : cases) {
    auto loaded = accessibility_tools::review_sidecar_load(c.bytes);
    EXPECT_EQ(loaded ? std::string() : loaded.error().message(), c.message) << c.bytes.substr(0, 120);
    if (!loaded) {
      // An unusable file is reported as a failed call, not as some other kind of error.
      EXPECT_EQ(loaded.error().kind(), ToolError::Kind::Failed);
    }
  }
  // What loads is the file's object as parsed, unknown keys included.
  EXPECT_EQ(accessibility_tools::review_sidecar_load(cases.back().bytes)->at("reviewer"), "QA");
}

TEST(ReviewSidecar, HashAndEscapes) {
  // The digest of no bytes is the well-known one for empty input, and it fixes the output to
  // lower-case hexadecimal.
  EXPECT_EQ(accessibility_tools::sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The ampersand of an entity already in the text is escaped like any other, so "&lt;" becomes
  // "&amp;lt;" and is shown as it was typed. Escaping ampersands after the angle brackets would
  // spoil the entities just written.
  EXPECT_EQ(accessibility_tools::html_escape("a&lt; <b> \"c\" 'd' & e"),
            "a&amp;lt; &lt;b&gt; &quot;c&quot; &#39;d&#39; &amp; e");
}

// ---- Saving and loading ----

TEST_F(ReviewToolsTest, SidecarRoundTripTiesDecisionsToTheDocumentBytes) {
  // Documents 1 and 2 are made from the same pages and so have the same bytes; document 3 differs.
  // Loading one sidecar for the three shows that the bytes count and not the name or id.
  open("report.pdf", testing::text_pages({"One", "Two", "Three"}));
  open("copy.pdf", testing::text_pages({"One", "Two", "Three"}));
  open("other.pdf", testing::text_pages({"Other"}));
  // The rules are deliberately not in the tool's rule order: "title" must still be second in the
  // saved review. The note holds markup, which JSON keeps as plain text.
  const json decisions = {
      {{"rule", "tagged-content"}, {"decision", "needs_work"}, {"page", 2}, {"note", "<b>&"}},
      {{"rule", "title"}, {"decision", "accepted"}}};
  // The folder "reviews" does not exist yet; saving creates it.
  const json saved = save(decisions, "reviews/report.review.json");
  const json review = saved.at("review");
  EXPECT_EQ(saved.at("path"), (folder.path() / "reviews/report.review.json").string());
  EXPECT_EQ(review.at("date"), kToday);
  EXPECT_EQ(review.at("pages"), 3);
  EXPECT_EQ(review.at("schema"), 1);
  // The document has not been edited, so the hash of its current bytes equals the hash of the file
  // on disk.
  EXPECT_EQ(review.at("sha256"), accessibility_tools::sha256_hex(review_bytes(read("report.pdf"))));
  EXPECT_EQ(review.at("decisions")[1],
            (json{{"decision", "accepted"}, {"note", nullptr}, {"page", nullptr}, {"rule", "title"}}));
  // The file is the indented object, with no final line break.
  const std::string text = read("reviews/report.review.json");
  EXPECT_EQ(text, automation::json::to_pretty_text(review));
  // Keys are sorted and indented by two spaces, so the date comes first.
  EXPECT_TRUE(text.starts_with("{\n  \"date\": \"2026-05-28\",\n  \"decisions\": [\n    {\n"));

  const json loaded =
      call_json(session, "accessibility_review_load", {{"doc", 1}, {"path", "reviews/report.review.json"}});
  EXPECT_EQ(loaded.at("review"), review);
  EXPECT_EQ(loaded.at("path"), saved.at("path"));
  // Another document opened from the same bytes has the same hash.
  EXPECT_EQ(
      call_json(session, "accessibility_review_load", {{"doc", 2}, {"path", "reviews/report.review.json"}})
          .at("review"),
      review);
  // Document 3 has other bytes, so the sidecar is refused although it is well formed.
  EXPECT_EQ(
      call_error(session, "accessibility_review_load", {{"doc", 3}, {"path", "reviews/report.review.json"}}),
      "review sidecar belongs to a different PDF revision");
  // The same document saved again replaces its sidecar without `replace`.
  EXPECT_EQ(save(json::array(), "reviews/report.review.json").at("review").at("decisions"), json::array());
  // The last save went to the existing sidecar, and nothing else has appeared beside the
  // documents.
  EXPECT_EQ(entries(), (std::set<std::string>{"copy.pdf", "other.pdf", "report.pdf", "reviews"}));
}

TEST_F(ReviewToolsTest, TamperedSidecarsAreRefusedAndTheirPathsIgnored) {
  open("report.pdf", testing::text_pages({"One"}));
  // A valid sidecar for this document is the base of each altered one, so only the altered part
  // can cause the refusal.
  json review = save({{{"rule", "title"}, {"decision", "accepted"}}}).at("review");
  const std::string hash = review.at("sha256");
  // Writes the file directly, without the tool, which would refuse or normalise such content.
  const auto tamper = [&](const json& file) { folder.write("review.json", file.dump()); };

  // The right digest in capitals passes the format check but is not this
  // revision.
  json upper = review;
  std::string shouted = hash;
  // toupper is undefined for negative values, so the character is made unsigned first.
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper["sha256"] = shouted;
  tamper(upper);
  EXPECT_EQ(call_error(session, "accessibility_review_load", {{"doc", 1}, {"path", "review.json"}}),
            "review sidecar belongs to a different PDF revision");

  json wrong_pages = review;
  // The page count is 1 and the decision names page 2. The digest is the right one, so the refusal
  // comes from the decision.
  wrong_pages["pages"] = 1;
  wrong_pages["decisions"] = {{{"rule", "title"}, {"decision", "accepted"}, {"page", 2}}};
  tamper(wrong_pages);
  EXPECT_EQ(call_error(session, "accessibility_review_load", {{"doc", 1}, {"path", "review.json"}}),
            "decision page is outside the document");

  // Paths written into a sidecar are answered as data, never followed: the
  // file is read from, and written to, the path argument only.
  json with_paths = review;
  with_paths["path"] = "elsewhere/stolen.json";
  with_paths["document"] = "/etc/passwd";
  tamper(with_paths);
  const json loaded = call_json(session, "accessibility_review_load", {{"doc", 1}, {"path", "review.json"}});
  // The extra members come back as they were in the file, and the answer's own path below is still
  // the one from the call.
  EXPECT_EQ(loaded.at("review"), with_paths);
  EXPECT_EQ(loaded.at("path"), (folder.path() / "review.json").string());
  // The altered file still has the right hash, so it is replaced without "replace". The new
  // sidecar is built from the call alone, so the unknown members are gone.
  const json resaved = save(json::array());
  EXPECT_EQ(resaved.at("path"), (folder.path() / "review.json").string());
  EXPECT_FALSE(resaved.at("review").contains("path"));
  EXPECT_EQ(entries(), (std::set<std::string>{"report.pdf", "review.json"}));
}

TEST_F(ReviewToolsTest, OnlyASidecarOfThisRevisionIsReplacedWithoutBeingAsked) {
  open("report.pdf", testing::text_pages({"One"}));
  const json decisions = {{{"rule", "title"}, {"decision", "accepted"}}};
  // Kept as the review of the first revision, to be compared with the file and loaded again after
  // the undo.
  const json first = save(decisions).at("review");
  // An edit changes the document's bytes, and so its hash.
  EXPECT_EQ(
      call_json(session, "accessibility_fix", {{"doc", 1}, {"rule", "primary-language"}, {"value", "en"}})
          .at("rule"),
      "primary-language");
  // These arguments have no "replace" at all, to be tested beside an explicit false.
  const json args{{"doc", 1}, {"path", "review.json"}, {"decisions", decisions}};
  const auto with = [&](const json& replace) {
    json given = args;
    given["replace"] = replace;
    return given;
  };
  // The file is a proper sidecar but belongs to the bytes before the edit, so replacing it needs
  // permission. Without it a review of another revision would be lost unnoticed.
  EXPECT_EQ(call_error(session, "accessibility_review_save", args),
            "review sidecar belongs to a different PDF revision; pass replace: true to replace it");
  EXPECT_EQ(call_error(session, "accessibility_review_save", with(false)),
            "review sidecar belongs to a different PDF revision; pass replace: true to replace it");
  EXPECT_EQ(call_error(session, "accessibility_review_save", with("yes")), "replace must be true or false");
  EXPECT_EQ(call_error(session, "accessibility_review_load", {{"doc", 1}, {"path", "review.json"}}),
            "review sidecar belongs to a different PDF revision");
  // The refused saves above have not touched the file.
  EXPECT_EQ(read("review.json"), automation::json::to_pretty_text(first));
  // With permission the sidecar is replaced and now carries the hash of the edited document.
  const json second = call_json(session, "accessibility_review_save", with(true)).at("review");
  EXPECT_NE(second.at("sha256"), first.at("sha256"));
  EXPECT_EQ(read("review.json"), automation::json::to_pretty_text(second));
  // Undo brings the first revision's bytes back.
  ASSERT_TRUE(session.undo(1));
  // first.json has not been written yet. The file system's message may vary, so a part of it is
  // compared.
  EXPECT_NE(call_error(session, "accessibility_review_load", {{"doc", 1}, {"path", "first.json"}})
                .find("not found"),
            std::string::npos);
  // review.json now holds the second revision, so the first review goes to a file of its own. It
  // loads again because the undo restored the bytes its hash was taken from.
  folder.write("first.json", automation::json::to_pretty_text(first));
  EXPECT_EQ(
      call_json(session, "accessibility_review_load", {{"doc", 1}, {"path", "first.json"}}).at("review"),
      first);
}

TEST_F(ReviewToolsTest, WhatIsNotASidecarIsNeverReplaced) {
  open("report.pdf", testing::text_pages({"One"}));
  const json decisions = {{{"rule", "title"}, {"decision", "accepted"}}};
  folder.write("notes.txt", "hello");
  fs::create_directory(folder.path() / "folder.json");
  // The sidecar is stretched to exactly the size limit with blanks, which JSON allows after the
  // object, so size is the one thing that separates the next two files.
  std::string padded = automation::json::to_pretty_text(save(decisions, "big.json").at("review"));
  padded.resize(accessibility_tools::kMaxSidecarBytes, ' ');
  folder.write("full.json", padded);
  folder.write("over.json", padded + " ");
  struct Case {
    std::string path;
    std::string message;
  };
  // A text file, a folder, a sidecar one byte too long, and the open document itself.
  for (const Case& c : {Case{"notes.txt", "file is not an accessibility review sidecar"},
                        Case{"folder.json", "file is not an accessibility review sidecar"},
                        Case{"over.json", "file is not an accessibility review sidecar"},
                        Case{"report.pdf", "file is not an accessibility review sidecar"}}) {
    // "replace" gives permission to drop the sidecar of another revision. It does not extend to
    // files that are no sidecar, so both values give the same refusal.
    for (const bool replace : {false, true}) {
      EXPECT_EQ(call_error(session, "accessibility_review_save",
                           {{"doc", 1}, {"path", c.path}, {"decisions", decisions}, {"replace", replace}}),
                c.message)
          << c.path;
    }
  }
  EXPECT_EQ(read("notes.txt"), "hello");
  EXPECT_EQ(read("over.json"), padded + " ");
  // Exactly 1 MiB is still read.
  EXPECT_EQ(call_json(session, "accessibility_review_load", {{"doc", 1}, {"path", "full.json"}})
                .at("review")
                .at("pages"),
            1);
  // Loading keeps the same limit as saving: one byte more and the file is not taken as a sidecar.
  EXPECT_EQ(call_error(session, "accessibility_review_load", {{"doc", 1}, {"path", "over.json"}}),
            "file is not an accessibility review sidecar");
  // Loading names the folder as the cause, where saving over it gives the general message.
  EXPECT_EQ(call_error(session, "accessibility_review_load", {{"doc", 1}, {"path", "folder.json"}}),
            "folder.json: not a regular file");
}

// Records and pages go through the output layer's refusals: never over an
// open document's file, a pipe or a folder.
TEST_F(ReviewToolsTest, OutputsAreNeverWrittenOverDocumentsOrPipes) {
  // Documents 1 and 2 serve as the two sides of the comparison tools.
  open("original.pdf", testing::text_pages({"One"}));
  open("edited.pdf", testing::text_pages({"One"}));
  const std::string original = read("original.pdf");
  // Opening a pipe that has no writer would normally block the reader, so a tool has to look at
  // the kind of file before it opens it.
  ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
  fs::create_directory(folder.path() / "folder.html");
  const std::string shown = folder.path().string();
  struct Case {
    std::string tool;
    std::string path;
    std::string message;
  };
  // A comparison must not write over the file of an open document, even when that document is one
  // of its own two sides. For the pipe the message depends on the tool: the output layer names the
  // file, while saving a review first looks for a sidecar there.
  const std::vector<Case> cases = {
      {"accessibility_review_record", "original.pdf",
       shown + "/original.pdf is the file of open document 1; write to another path (doc_save saves a "
               "document over its own file)"},
      {"accessibility_review_html", "pipe", shown + "/pipe: not a regular file; refusing to replace it"},
      {"accessibility_review_html", "folder.html", shown + "/folder.html: is a folder, not a file"},
      {"accessibility_review_save", "pipe", "file is not an accessibility review sidecar"},
  };
  for (const Case& c : cases) {
    json args{{"path", c.path}};
    if (c.tool == "accessibility_review_save") {
      // "replace" is set so that the refusal can't be the one for a missing permission.
      args.update(json{{"doc", 1}, {"decisions", json::array()}, {"replace", true}});
    } else {
      args.update(json{{"before", 1}, {"after", 2}});
    }
    EXPECT_EQ(call_error(session, c.tool, args), c.message) << c.tool << " " << c.path;
  }
  // The contents and the kind of each target are checked after the refusals, and the folder has
  // gained no file.
  EXPECT_EQ(read("original.pdf"), original);
  EXPECT_TRUE(fs::is_fifo(folder.path() / "pipe"));
  EXPECT_EQ(entries(), (std::set<std::string>{"edited.pdf", "folder.html", "original.pdf", "pipe"}));
}

// While the process may write only a few bytes per file, every write fails
// part-way: the old file stays whole and no partial file is left beside it.
TEST_F(ReviewToolsTest, AFailedWriteLeavesTheOldFileAndNoPartialOne) {
  open("report.pdf", testing::text_pages({"One"}));
  open("copy.pdf", testing::text_pages({"One"}));
  const json first = save({{{"rule", "title"}, {"decision", "accepted"}}}).at("review");
  const std::string before = read("review.json");
  // With a note of 4096 bytes the new sidecar is far longer than the old one, so it can't fit
  // under the limit set below.
  const json longer = {{{"rule", "title"}, {"decision", "needs_work"}, {"note", std::string(4096, 'x')}}};
  // Declared outside the block, so that the messages are still there once the limit is lifted.
  std::string saving, recording;
  {
    // The limit holds for the life of this object and thus until the end of the block. It is the
    // old sidecar's size plus 16 bytes, too little for either new file.
    const testing::FileSizeLimit limit(before.size() + 16);
    // Without an active limit both writes would succeed and the test would show nothing.
    ASSERT_TRUE(limit.active());
    saving = call_error(session, "accessibility_review_save",
                        {{"doc", 1}, {"path", "review.json"}, {"decisions", longer}});
    // There is no old file for the record, so this covers the case in which a failed write must
    // leave no file at all.
    recording = call_error(session, "accessibility_review_record",
                           {{"before", 1}, {"after", 2}, {"path", "record.json"}});
  }
  // The writes themselves fail (EFBIG), after every check passed.
  EXPECT_NE(saving.find("File too large"), std::string::npos) << saving;
  EXPECT_NE(recording.find("File too large"), std::string::npos) << recording;
  // The old sidecar is compared byte for byte; writing into it directly would have cut or mixed
  // its content.
  EXPECT_EQ(read("review.json"), before);
  EXPECT_EQ(entries(), (std::set<std::string>{"copy.pdf", "report.pdf", "review.json"}));
  // With room again the same calls succeed.
  EXPECT_EQ(save(longer).at("review").at("decisions")[0].at("decision"), "needs_work");
}

// ---- Records ----

TEST_F(ReviewToolsTest, RecordComparesTheChecksOfTwoOpenDocuments) {
  // The same text gives the same bytes under two names, so the record must show equal hashes and
  // no changed rule.
  open("original.pdf", testing::text_pages({"Quarterly report"}));
  open("edited.pdf", testing::text_pages({"Quarterly report"}));
  const json same =
      call_json(session, "accessibility_review_record", {{"before", 1}, {"after", 2}, {"path", "same.json"}});
  // Refers into the answer, which lives until the end of the test.
  const json& record = same.at("record");
  EXPECT_EQ(same.at("path"), (folder.path() / "same.json").string());
  // The file holds the record alone; the path is part of the answer but not of the file.
  EXPECT_EQ(read("same.json"), automation::json::to_pretty_text(record));
  EXPECT_EQ(record.at("schema"), 1);
  EXPECT_EQ(record.at("date"), kToday);
  EXPECT_EQ(record.at("note"),
            "Automated checks cover only part of accessibility. Review remaining findings manually and "
            "validate the "
            "final PDF independently.");
  EXPECT_EQ(record.at("before").at("name"), "original.pdf");
  EXPECT_EQ(record.at("after").at("name"), "edited.pdf");
  EXPECT_EQ(record.at("before").at("sha256"), record.at("after").at("sha256"));
  EXPECT_EQ(record.at("changed"), json::array());
  // Every default rule once, in rule order, colour contrast left out; the
  // untagged text fails the tagged-content rule and so still needs review.
  std::vector<std::string> ids;
  for (const json& rule : record.at("rules")) ids.push_back(rule.at("rule"));
  std::vector<std::string> expected;
  // The expected ids come from the rule table itself, in its order, so a rule added there is
  // expected here as well.
  for (std::size_t i = 0; i < Rule::kCount; ++i) {
    if (Rule::at(i) != Rule::ColorContrast) expected.emplace_back(Rule::at(i).id());
  }
  EXPECT_EQ(ids, expected);
  const json& required = record.at("review_required");
  // A rule that did not change can still need review: tagged content failed before and fails
  // after.
  EXPECT_NE(std::ranges::find(required, json("tagged-content")), required.end()) << required;
  for (const json& rule : record.at("rules")) {
    if (rule.at("rule") == "tagged-content") {
      EXPECT_EQ(rule.at("after").at("status"), "failed");
      EXPECT_EQ(rule.at("after"), rule.at("before"));
    }
  }
  const json& summary = record.at("after").at("summary");
  EXPECT_EQ(summary.at("passed").get<int>() + summary.at("failed").get<int>() +
                summary.at("manual").get<int>() + summary.at("skipped").get<int>(),
            31);
  // Comparing reads the documents and adds no undo step to either.
  EXPECT_EQ(session.find(1)->undo_stack.size() + session.find(2)->undo_stack.size(), 0u);

  // `all` compares colour contrast too.
  const json all = call_json(session, "accessibility_review_record",
                             {{"before", 1}, {"after", 2}, {"path", "all.json"}, {"all", true}});
  EXPECT_EQ(all.at("record").at("rules").size(), 32u);
  // Colour contrast is eighth in rule order, so with "all" it appears at index 7 and not at the
  // end.
  EXPECT_EQ(all.at("record").at("rules")[7].at("rule"), "color-contrast");

  // Tagging the copy changes its bytes and its tagged-content outcome.
  call_json(session, "accessibility_autotag_apply", {{"doc", 2}});
  // The file from the first call is in the way, so this call passes "overwrite".
  const json tagged =
      call_json(session, "accessibility_review_record",
                {{"before", 1}, {"after", 2}, {"path", "same.json"}, {"overwrite", true}})
          .at("record");
  EXPECT_NE(tagged.at("before").at("sha256"), tagged.at("after").at("sha256"));
  // The hash is that of the edited document in memory, which has not been saved.
  EXPECT_EQ(tagged.at("after").at("sha256"), accessibility_tools::document_sha256(*session.find(2)));
  EXPECT_NE(std::ranges::find(tagged.at("changed"), json("tagged-content")), tagged.at("changed").end());
  for (const json& rule : tagged.at("rules")) {
    const bool listed =
        std::ranges::find(tagged.at("changed"), rule.at("rule")) != tagged.at("changed").end();
    // The list of changed rules holds a rule exactly when its two sides differ, so it is tested in
    // both directions for every rule.
    EXPECT_EQ(listed, rule.at("before") != rule.at("after")) << rule;
  }
  EXPECT_EQ(read("same.json"), automation::json::to_pretty_text(tagged));
}

TEST_F(ReviewToolsTest, HtmlPageEscapesEveryText) {
  // The name holds each of the five characters that html_escape replaces, and it reaches the page
  // through the record.
  const std::string name = "R&D <draft> \"x\" 'y'.pdf";
  open(name, testing::text_pages({"Quarterly report"}));
  open("edited.pdf", testing::text_pages({"Quarterly report"}));
  const json answer =
      call_json(session, "accessibility_review_html", {{"before", 1}, {"after", 2}, {"path", "review.html"}});
  const std::string page = read("review.html");
  // Drawing the answered record again gives the page on disk, so the tool adds nothing of its own
  // to the file.
  const auto drawn = accessibility_tools::review_html(answer.at("record"));
  ASSERT_TRUE(drawn) << drawn.error().message();
  EXPECT_EQ(page, *drawn);
  EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"));
  EXPECT_TRUE(page.ends_with("</p></main></body></html>\n"));
  EXPECT_NE(page.find("<p>Record created: 2026-05-28</p>\n<h2>Before and after</h2>"), std::string::npos);
  EXPECT_NE(
      page.find(
          "<tr><th scope=\"row\">Before</th><td>R&amp;D &lt;draft&gt; &quot;x&quot; &#39;y&#39;.pdf</td>"),
      std::string::npos);
  // The raw name must not appear anywhere else on the page either.
  EXPECT_EQ(page.find("<draft>"), std::string::npos);
  // Stays null if the rule is missing, and then at() throws and fails the test.
  json content;
  for (const json& rule : answer.at("record").at("rules")) {
    if (rule.at("rule") == "tagged-content") content = rule;
  }
  ASSERT_EQ(content.at("after").at("status"), "failed");
  const std::string findings = content.at("after").at("findings").dump();
  // The placeholder {0} puts the same number of findings on both sides, which goes with
  // "Unchanged" for a rule that failed twice.
  EXPECT_NE(page.find(fmt::format("<tr><th scope=\"row\">Tagged content</th><td>failed</td><td>{0}</td>"
                                  "<td>failed</td><td>{0}</td><td>Unchanged</td></tr>",
                                  findings)),
            std::string::npos);
  EXPECT_NE(page.find("<li>Tagged content</li>"), std::string::npos);

  // An id that names no rule is shown as itself, escaped.
  json record = answer.at("record");
  // Made by hand, since a real record holds known rules. The sides differ in status and count, so
  // the row must say "Changed".
  record["rules"] = {{{"rule", "<odd>"},
                      {"before", {{"findings", 0}, {"status", "passed"}}},
                      {"after", {{"findings", 2}, {"status", "failed"}}}}};
  record["review_required"] = {"<odd>"};
  const auto odd_page = accessibility_tools::review_html(record);
  ASSERT_TRUE(odd_page) << odd_page.error().message();
  const std::string& odd = *odd_page;
  EXPECT_NE(
      odd.find("<tr><th scope=\"row\">&lt;odd&gt;</th><td>passed</td><td>0</td><td>failed</td><td>2</td>"
               "<td>Changed</td></tr>"),
      std::string::npos);
  EXPECT_NE(odd.find("<li>&lt;odd&gt;</li>"), std::string::npos);

  // The parser check is extra and runs where xmllint is installed; the comparisons above don't
  // depend on it.
  if (testing::have_tool("xmllint")) {
    folder.write("odd.html", odd);
    for (const std::string file : {"review.html", "odd.html"}) {
      // The parser writes its complaints to the error stream, so that is joined to the output to
      // be read below.
      const auto [status, out] = testing::run_command(
          fmt::format("xmllint --html --noout '{}' 2>&1", (folder.path() / file).string()));
      EXPECT_EQ(status, 0) << out;
      // The HTML 4 parser knows no <main>; nothing else may be faulted.
      std::istringstream lines(out);
      // Every line that reports an error must be the one about <main>, so a tag left open or a
      // stray character fails the test.
      for (std::string line; std::getline(lines, line);) {
        if (line.find("error") != std::string::npos) {
          EXPECT_NE(line.find("Tag main invalid"), std::string::npos) << line;
        }
      }
    }
  }
}

TEST_F(ReviewToolsTest, HtmlPageRefusesARecordThatLacksATextOrCount) {
  open("before.pdf", testing::text_pages({"Quarterly report"}));
  open("after.pdf", testing::text_pages({"Quarterly report"}));
  // A record from the tool itself, so each case damages something that is really there.
  const json answer =
      call_json(session, "accessibility_review_record", {{"before", 1}, {"after", 2}, {"path", "r.json"}});
  const json whole = answer.at("record");
  // Two cases change the first rule, so there must be one.
  ASSERT_FALSE(whole.at("rules").empty());
  // The message names the missing field and not the side it belongs to: without the "before"
  // object it is "name" that is reported. A value of the wrong type counts as missing, and so does
  // a count that is negative or fractional.
  const struct {
    const char* label;
    std::function<void(json&)> damage;
    std::string missing;
  } cases[] = {
      {"no date", [](json& r) { r.erase("date"); }, "date"},
      {"a note that is no text", [](json& r) { r["note"] = 3; }, "note"},
      {"no before side", [](json& r) { r.erase("before"); }, "name"},
      {"no after hash", [](json& r) { r["after"].erase("sha256"); }, "sha256"},
      {"a negative count", [](json& r) { r["before"]["summary"]["failed"] = -1; }, "failed"},
      {"a fractional count", [](json& r) { r["after"]["summary"]["skipped"] = 1.5; }, "skipped"},
      {"a rule without its status", [](json& r) { r["rules"][0]["after"].erase("status"); }, "status"},
      {"a rule with findings as text", [](json& r) { r["rules"][0]["before"]["findings"] = "2"; },
       "findings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case damages a fresh copy, so the faults don't add up.
    json record = whole;
    c.damage(record);
    const auto page = accessibility_tools::review_html(record);
    // Ends the test if a page was drawn, because there would be no error to read.
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().message(), "review record is missing " + c.missing);
  }
  // The undamaged record is still drawn, so the refusals above come from the damage alone.
  EXPECT_TRUE(accessibility_tools::review_html(whole));
}

// ---- The fix ----

TEST_F(ReviewToolsTest, EachFixIsOneUndoableStepAndAnswersTheRulesStatus) {
  // The file name matters: the title fix is given no value and takes "Report" from it, without the
  // extension.
  open("Report.pdf", testing::text_pages({"One", "Two"}));
  struct Case {
    json arguments;
    std::string label;
  };
  // The order is undone backwards further down. The blanks around the language are there to be
  // trimmed.
  const std::vector<Case> cases = {
      {{{"doc", 1}, {"rule", "primary-language"}, {"value", " en-US "}}, "Change initial view"},
      {{{"doc", 1}, {"rule", "title"}}, "Set document title"},
      {{{"doc", 1}, {"rule", "tab-order"}}, "Set tab order"},
  };
  for (const Case& c : cases) {
    const json answer = call_json(session, "accessibility_fix", c.arguments);
    ASSERT_TRUE(answer.is_object()) << c.arguments;
    EXPECT_EQ(answer.at("rule"), c.arguments.at("rule"));
    // The test accepts any of the four outcomes, since it is about the form of the answer and the
    // undo step, not about whether the rule now passes.
    const std::set<std::string> words = {"passed", "failed", "manual", "skipped"};
    EXPECT_TRUE(words.contains(answer.at("status").get<std::string>())) << answer;
    EXPECT_EQ(answer.size(), 2u);
    // The label read after each fix is that of the newest step, so it must belong to the fix just
    // made.
    EXPECT_EQ(undo_label(1), c.label);
  }
  EXPECT_EQ(session.find(1)->undo_stack.size(), 3u);
  const json info = call_json(session, "doc_info", {{"doc", 1}});
  EXPECT_EQ(info.at("title"), "Report") << info.dump().substr(0, 400);

  // The page dictionaries now tab in structure order; undo takes the fixes
  // back one step each.
  const auto view_bytes = [&] {
    // The first test is for a failed read and the second for an empty pointer; in both cases the
    // text is empty.
    auto bytes = session.find(1)->view_bytes();
    return bytes && *bytes ? std::string((*bytes)->begin(), (*bytes)->end()) : std::string();
  };
  EXPECT_NE(view_bytes().find("/Tabs /S"), std::string::npos);
  // Takes back the tab order, the last fix, and leaves the other two in place.
  ASSERT_TRUE(session.undo(1));
  EXPECT_EQ(view_bytes().find("/Tabs /S"), std::string::npos);
  ASSERT_TRUE(session.undo(1));
  // The title fix also made viewers show the title, and its undo removes that setting. The
  // language from the first fix must still be there, trimmed to "en-US".
  EXPECT_EQ(view_bytes().find("/DisplayDocTitle true"), std::string::npos);
  EXPECT_NE(view_bytes().find("/Lang (en-US)"), std::string::npos);
  ASSERT_TRUE(session.undo(1));
  EXPECT_EQ(view_bytes().find("/Lang"), std::string::npos);
  // With the three steps undone the document hashes like the file on disk, so the fixes have left
  // no trace in its bytes.
  EXPECT_EQ(accessibility_tools::document_sha256(*session.find(1)), accessibility_tools::sha256_hex(review_bytes(read("Report.pdf"))));
}

}  // namespace
}  // namespace vexa::automation

// Action steps run on an open document, and the print readiness check of
// documents built for each finding.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/review/actions.hpp"
#include "engine/review/print_readiness.hpp"
#include "session_fixture.hpp"

namespace vexa::engine::review {
namespace {

TEST(ActionSteps, IdsArgumentsAndBuiltInActions) {
  struct Case {
    std::string id;
    ActionKind kind;
    bool keeps_arg;
  };
  // The order of the rows matters: the loop below compares each row with the entry of kActionKinds
  // at the same index. A new kind has to be inserted here at the place it has there.
  const Case cases[] = {
      {"recognize_text", ActionKind::RecognizeText, false},
      {"reduce_file_size", ActionKind::ReduceFileSize, false},
      {"remove_hidden_information", ActionKind::RemoveHiddenInformation, false},
      {"sanitize", ActionKind::Sanitize, false},
      {"flatten_comments", ActionKind::FlattenComments, false},
      {"flatten_fields", ActionKind::FlattenFields, false},
      {"add_watermark", ActionKind::AddWatermark, true},
      {"add_footer", ActionKind::AddFooter, true},
      {"add_header", ActionKind::AddHeader, true},
      {"set_title", ActionKind::SetTitle, true},
      {"detect_form_fields", ActionKind::DetectFormFields, false},
      {"run_javascript", ActionKind::RunJavascript, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const auto step = action_step_from_id(c.id, "argument");
    ASSERT_TRUE(step.has_value()) << c.id;
    EXPECT_EQ(step->kind, c.kind) << c.id;
    // The same argument is offered to each id. Kinds that take none drop it, so a stray argument
    // can't travel along in a step that would ignore it.
    EXPECT_EQ(step->arg, c.keeps_arg ? "argument" : "") << c.id;
    // The vocabulary lists the kinds in this order.
    EXPECT_EQ(kActionKinds[i].id, c.id);
  }
  // Ids are matched exactly: a change of case, a trailing space or an empty id yields no step.
  for (const char* id : {"Add_Footer", "SANITIZE", "", "sanitize "}) EXPECT_FALSE(action_step_from_id(id, "")) << id;

  const std::vector<ActionPreset> presets = action_presets();
  std::vector<std::string> names;
  for (const ActionPreset& preset : presets) {
    names.push_back(preset.name);
    EXPECT_TRUE(preset.built_in);
  }
  // The presets are compared as an ordered list because the checks below pick them by index, 2 for
  // the page numbers and 3 for the confidential mark.
  EXPECT_EQ(names, (std::vector<std::string>{"Prepare for Distribution", "Optimize Scanned Documents",
                                             "Add Page Numbers", "Mark as Confidential", "Sanitize Documents"}));
  ASSERT_EQ(presets[2].steps.size(), 1u);
  EXPECT_EQ(presets[2].steps[0].kind, ActionKind::AddFooter);
  // The placeholders are stored as typed; the preset does not fill in page numbers itself.
  EXPECT_EQ(presets[2].steps[0].arg, "Page <<1>> of <<n>>");
  EXPECT_EQ(presets[3].steps[0].arg, "CONFIDENTIAL");
}

// Runs the steps in order on the fixture's document, following a document
// that a step replaced; answers the log, or the first failure's text.
struct StepRun {
  // Filled by the steps as they run. After a failure it still holds the entries of the steps that
  // went before.
  std::vector<std::string> log;
  std::optional<std::string> failure;
  // The document the next step would work on, which differs from the fixture's id once a step has
  // replaced the document.
  std::uint64_t id = 0;
};

StepRun run_steps(test::SessionFixture& f, const std::vector<std::pair<std::string, std::string>>& steps) {
  StepRun run;
  run.id = f.id;
  for (const auto& [name, arg] : steps) {
    // An unknown name is recorded as a failure, but the step is dereferenced below all the same.
    // Pass ids from the vocabulary only.
    const auto step = action_step_from_id(name, arg);
    EXPECT_TRUE(step.has_value()) << name;
    auto ran = run_action_steps(f.session, run.id, *step, run.log);
    if (!ran) {
      run.failure = ran.error().fmt();
      break;
    }
    // The outer value says that the step succeeded, the inner optional that it produced a new
    // document. Without an inner id the document was edited in place and the id stays. Skipping
    // this line would send later steps to a document that may be gone.
    if (*ran) run.id = **ran;
  }
  return run;
}

TEST(ActionSteps, EditStepsLogTheirLabelsOrThatNothingWasToBeDone) {
  test::SessionFixture f(testing::text_pages({"one", "two"}));
  // The removal steps rewrite the file each time: they log their labels
  // even on a document that has nothing left to remove.
  const StepRun clean = run_steps(f, {{"sanitize", "ignored"}, {"sanitize", ""}, {"remove_hidden_information", ""}});
  ASSERT_FALSE(clean.failure) << *clean.failure;
  EXPECT_EQ(clean.log,
            (std::vector<std::string>{"Sanitize document", "Sanitize document", "Remove hidden information"}));

  const StepRun run = run_steps(f, {{"set_title", "Report"},
                                    {"add_footer", "Page <<1>> of <<n>>"},
                                    {"add_header", "Draft"},
                                    {"run_javascript", "throw new Error('boom');"},
                                    {"run_javascript", "var x = 1;"}});
  ASSERT_FALSE(run.failure) << *run.failure;
  // Asserted before the indexing below, so that a missing entry ends the test instead of reading
  // past the end of the log.
  ASSERT_EQ(run.log.size(), 5u);
  EXPECT_EQ(run.log[0], "Set document title");
  EXPECT_EQ(run.log[1], "Add footer");
  EXPECT_EQ(run.log[2], "Add header");
  // A script that throws does not fail its step; the run goes on.
  EXPECT_TRUE(run.log[3].starts_with("Run a JavaScript: ")) << run.log[3];
  EXPECT_NE(run.log[3].find("boom"), std::string::npos) << run.log[3];
  // A script that runs through logs the bare label; the colon and the text after it appear for the
  // one that threw.
  EXPECT_EQ(run.log[4], "Run a JavaScript");
  // Undo entries carry the label of the edit, which header and footer share, while the log tells
  // the two steps apart. The scripts that ran afterwards have left no entry on top of it.
  EXPECT_EQ(f.doc().undo_stack.back().label.text, "Add header & footer");

  // An empty footer is refused by the header and footer edit: the step
  // fails with its text and logs nothing.
  const StepRun empty = run_steps(f, {{"add_footer", ""}});
  EXPECT_EQ(empty.failure, "type the header or footer text first");
  EXPECT_TRUE(empty.log.empty());
}

TEST(ActionSteps, ReduceFileSizeReplacesTheDocumentForTheNextStep) {
  test::SessionFixture f(testing::text_pages({"one"}));
  const std::uint64_t first = f.id;
  // The second step is there to prove the hand-over: the original id is no longer in the session,
  // so setting the title can succeed only with the id that the first step answered.
  const StepRun run = run_steps(f, {{"reduce_file_size", ""}, {"set_title", "After"}});
  ASSERT_FALSE(run.failure) << *run.failure;
  ASSERT_EQ(run.log.size(), 2u);
  EXPECT_TRUE(run.log[0].starts_with("Reduce file size: ")) << run.log[0];
  // The entry has two parts joined by an arrow. The test checks the shape and leaves the figures
  // open, since they depend on how the file is written.
  EXPECT_NE(run.log[0].find(" \u2192 "), std::string::npos) << run.log[0];
  EXPECT_EQ(run.log[1], "Set document title");
  EXPECT_NE(run.id, first);
  EXPECT_EQ(f.session.find(first), nullptr);
  ASSERT_NE(f.session.find(run.id), nullptr);
  // The replacement gets a new id but goes by the same name as before.
  EXPECT_EQ(f.session.find(run.id)->display_name, "doc.pdf");
}

TEST(ActionSteps, Failures) {
  test::SessionFixture f(testing::text_pages({"one"}));
  std::vector<std::string> log;
  const ActionStep title{ActionKind::SetTitle, "x"};
  // The id is offset from the fixture's own, so the session does not hold it. The error comes back
  // before a label is logged.
  EXPECT_EQ(run_action_steps(f.session, f.id + 50, title, log).error().fmt(), "no such document");
  EXPECT_TRUE(log.empty());

  // With JavaScript off the script step fails instead of logging.
  Session off;
  // Switched off on a separate session before its document is opened, so the fixture's session
  // keeps its own setting.
  off.javascript_off = true;
  auto opened = off.open_document("doc.pdf", std::nullopt, testing::shared(testing::text_pages({"one"})));
  ASSERT_TRUE(opened.has_value());
  EXPECT_FALSE(run_action_steps(off, *opened, ActionStep{ActionKind::RunJavascript, "var x = 1;"}, log));
  EXPECT_TRUE(log.empty());
}

// ---- Print readiness ----

std::vector<std::string> finding_ids(const PrintReadiness& result) {
  std::vector<std::string> ids;
  for (const ReadinessFinding& finding : result.findings) ids.push_back(finding.id);
  return ids;
}

// Answers the first finding with that id, or null when there is none. The pointer leads into
// `result`, so keep the result in a variable while using it; a temporary would leave the pointer
// dangling.
const ReadinessFinding* finding_of(const PrintReadiness& result, std::string_view id) {
  for (const ReadinessFinding& finding : result.findings) {
    if (finding.id == id) return &finding;
  }
  return nullptr;
}

// The condition lands inside a PDF string in parentheses, so it must not contain unbalanced ones.
// The trailing space separates the entry from whatever follows it in the dictionary.
std::string intents(const std::string& condition) {
  return fmt::format(
      "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier ({}) >>] ", condition);
}

// Trim and bleed are 10 pt apart on all four sides, about 3.5 mm (10 / 72 * 25.4). That is above
// the 3 mm a press usually wants, so pages with these boxes raise no bleed finding and the tests
// see just their own subject.
constexpr const char* kTrimmed = "/MediaBox [0 0 612 792] /TrimBox [20 20 592 772] /BleedBox [10 10 602 782]";

TEST(PrintReadiness, HairlinesAreCountedAfterThePageMatrix) {
  // A 0.1 pt stroke, a 0.4 pt stroke drawn at half size, a zero-width
  // stroke, and a 1 pt stroke that holds.
  test::SessionFixture f(testing::one_page(
      "0.1 w 0 0 m 100 100 l S q 0.5 0 0 0.5 0 0 cm 0.4 w 0 0 m 10 10 l S Q 0 w 5 5 m 6 6 l S "
      "1 w 0 0 m 50 0 l S",
      kTrimmed));
  const PrintReadiness result = print_readiness(f.doc());
  ASSERT_EQ(result.pages.size(), 1u);
  // Three of the four strokes fall below 0.25 pt: 0.1, then 0.4 * 0.5 = 0.2, then the zero width,
  // which PDF draws as the thinnest line the device has. Without the matrix the second would count
  // as 0.4 and pass.
  EXPECT_EQ(result.pages[0].hairlines, 3u);
  const ReadinessFinding* hairline = finding_of(result, "hairline");
  ASSERT_NE(hairline, nullptr);
  EXPECT_EQ(hairline->severity, "warn");
  // Findings number pages from 1, while the page list is indexed from 0.
  EXPECT_EQ(hairline->page, 1u);
  EXPECT_EQ(hairline->message, "Page 1 strokes 3 lines thinner than 0.25 pt, which a press may not hold.");
  // 5 mm of bleed on every side: no bleed finding.
  EXPECT_EQ(finding_ids(result), std::vector<std::string>{"hairline"});

  // The counterpart: with the same boxes and a stroke that holds, the check finds nothing, so the
  // finding above comes from the strokes.
  test::SessionFixture fine(testing::one_page("1 w 0 0 m 50 0 l S", kTrimmed));
  EXPECT_TRUE(print_readiness(fine.doc()).findings.empty());
}

TEST(PrintReadiness, RgbColourIsReportedOnlyAgainstAPressCondition) {
  const std::string rgb_content = "1 0 0 rg 0 0 10 10 re f";
  struct Case {
    std::string condition;
    std::vector<std::string> ids;
  };
  // The same RGB content gives three results. A press condition reports the colour, a screen
  // profile reports the intent itself, and without an intent there is nothing to compare with.
  const Case cases[] = {
      {"Coated FOGRA39", {"rgb-on-press"}},
      {"sRGB IEC61966-2.1", {"output-intent"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    test::SessionFixture f(
        testing::one_page(rgb_content, kTrimmed, "<< >>", {}, c.condition.empty() ? "" : intents(c.condition)));
    const PrintReadiness result = print_readiness(f.doc());
    EXPECT_EQ(finding_ids(result), c.ids) << c.condition;
    // The text is checked where the finding exists; a finding missing from the press case has
    // already failed the comparison of ids above.
    if (const ReadinessFinding* rgb = finding_of(result, "rgb-on-press")) {
      EXPECT_EQ(rgb->message,
                "Page 1 draws RGB colour while the output intent (Coated FOGRA39) is a press condition; the press "
                "will convert it.");
      EXPECT_EQ(rgb->page, 1u);
    }
  }
  // Both a screen profile and a press condition: no intent finding.
  test::SessionFixture both(testing::one_page(
      "0 0 0 1 k 0 0 10 10 re f", kTrimmed, "<< >>", {},
      "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1) >> "
      "<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (Coated FOGRA39) >>] "));
  const PrintReadiness result = print_readiness(both.doc());
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(result.findings.empty()) << result.findings.front().message;
  // The intents are reported in the order of the array, the screen profile included although a
  // press condition stands beside it.
  EXPECT_EQ(result.output_intents, (std::vector<std::string>{"sRGB IEC61966-2.1", "Coated FOGRA39"}));
}

TEST(PrintReadiness, DegenerateImagePlacementsAreCountedAsUnknown) {
  // 10 by 10 pixels of 8-bit gray need exactly 100 bytes. The image is passed as an extra object
  // after the page's own, and the resources below refer to it as object 5.
  const std::string image = testing::stream(
      std::string(100, '\x80'),
      "/Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 8 ");
  test::SessionFixture f(
      testing::one_page("q 0 0 0 72 0 0 cm /Im1 Do Q", kTrimmed, "<< /XObject << /Im1 5 0 R >> >>", {image}));
  const PrintReadiness result = print_readiness(f.doc());
  // The placement is kept out of the measured images and counted apart, so that a meaningless
  // figure does not end up among the real ones.
  EXPECT_TRUE(result.images.empty());
  EXPECT_EQ(result.resolution_unknown, 1u);
  ASSERT_EQ(result.findings.size(), 1u);
  EXPECT_EQ(result.findings[0].id, "image-ppi-unknown");
  EXPECT_EQ(result.findings[0].severity, "info");
  EXPECT_EQ(result.findings[0].message,
            "The resolution of 1 image placement couldn't be measured (its placement matrix is degenerate or not "
            "finite).");
  EXPECT_NE(print_readiness_text(result).find("Images with unknown resolution: 1\n"), std::string::npos);
}

TEST(PrintReadiness, BoxesPerPageAndTheTrimSummary) {
  // Three pages: bleed equal to the trim, 3 mm of bleed, and no TrimBox.
  const double three_mm = 3 * 72 / 25.4;
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /TrimBox [10 10 190 190] /BleedBox [10 10 190 190] >>",
      fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /TrimBox [20 20 180 180] /BleedBox [{0} {0} "
                  "{1} {1}] >>",
                  20 - three_mm, 180 + three_mm),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
  });
  test::SessionFixture f(pdf);
  const PrintReadiness result = print_readiness(f.doc());
  ASSERT_EQ(result.pages.size(), 3u);
  // A box counts as set when the page has it, even where it equals the trim and leaves no bleed.
  EXPECT_TRUE(result.pages[0].bleed_set);
  // Compared with a tolerance, since the distance has gone from millimetres to points, through the
  // text of the PDF and back.
  EXPECT_NEAR(result.pages[1].tightest(), 3.0, 1e-6);
  EXPECT_FALSE(result.pages[2].trim_set);
  // The second page adds nothing, as its 3 mm are enough. The summary of pages without a TrimBox
  // comes before the finding on page 1, so the order does not simply follow the page numbers.
  ASSERT_EQ(result.findings.size(), 2u);
  EXPECT_EQ(result.findings[0].message, "1 of 3 pages have no TrimBox, so their bleed can't be measured.");
  EXPECT_EQ(result.findings[1].message,
            "Page 1 has 0.0 mm of bleed past the trim on its tightest side (a press usually wants about 3 mm). "
            "Nothing was added.");
  const std::string text = print_readiness_text(result);
  EXPECT_TRUE(text.starts_with("Print readiness (verification only; the file was not changed)\nOutput intent: none\n"))
      << text;
  // 200 pt are 200 / 72 * 25.4 = 70.56 mm, rounded to one decimal in the text.
  EXPECT_NE(text.find("Page 3: media 70.6 \u00d7 70.6 mm, no TrimBox\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Print checks:\n- [info] 1 of 3 pages"), std::string::npos) << text;
}

}  // namespace
}  // namespace vexa::engine::review

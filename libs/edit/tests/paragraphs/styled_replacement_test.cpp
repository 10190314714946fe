// Replacing a paragraph with styled text: the frame, the checks, and whole
// replacements read back through the page's runs and checked with the tools
// people read PDF with (text extraction, structure check).
#include "edit/paragraphs/styled_replacement.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "edit/page_content.hpp"
#include "edit/fonts/page_fonts.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "fonts/builtin_faces.hpp"
#include "fonts/shaping.hpp"
#include "testing/object_fixture.hpp"
#include "testing/outside_tools.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit::text_regions::styled {
namespace {

// The page has the regular faces and no bold or italic ones. A test that reads back Helvetica-Bold
// or Times-Italic therefore proves that the replacement added a font to the page.
const std::string kTwoFonts =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
    "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> >> >>";

// A two-line paragraph in Helvetica, a one-line one in Times, and a third
// paragraph further down.
const std::string kPage =
    "BT /F1 12 Tf 72 700 Td (Alpha beta gamma) Tj 0 -14 Td (delta epsilon) Tj ET\n"
    "BT /F2 12 Tf 72 600 Td (Serif words here) Tj ET\n"
    "BT /F1 12 Tf 72 400 Td (Other paragraph) Tj ET";

// Replacements change the document in place, so a test that edits successfully more than once
// opens a fresh one for each edit.
cos::Document page_document(const std::string& content = kPage) {
  return testing::objects::open(testing::one_page(content, "/MediaBox [0 0 612 792]", kTwoFonts));
}

// The two parts belong together, because `block.lines` are indexes into `runs`. Both describe the
// page as it was when read, so after a replacement they show the old state and must be read again
// for a further edit.
struct Picked {
  std::vector<PageTextRun> runs;
  TextBlock block;
};

// The paragraph whose text starts with `start`.
Picked pick(const cos::Document& doc, std::string_view start) {
  Picked p;
  auto runs = page_text_runs(doc, 0);
  EXPECT_TRUE(runs);
  if (runs) p.runs = *runs;
  auto blocks = page_paragraphs(doc, 0);
  // A helper that returns a value cannot use ASSERT, so each failure is recorded and whatever was
  // read so far is returned.
  EXPECT_TRUE(blocks);
  if (!blocks) return p;
  for (const auto& b : *blocks) {
    // The loop does not stop at a match, so the last paragraph with this start wins. The texts on
    // the test pages start differently enough for it not to matter.
    if (b.text.starts_with(start)) p.block = b;
  }
  // A paragraph that is not found leaves an empty block, which would otherwise be noticed later as
  // a refusal to replace it.
  EXPECT_FALSE(p.block.lines.empty()) << start;
  return p;
}

// Tests compare these bytes before and after a call to show that nothing changed. That relies on
// two saves of an untouched document being equal.
std::string saved(const cos::Document& doc) {
  auto bytes = cos::writer::save_full(doc, cos::SaveOptions{});
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The page's runs whose text contains `word`.
std::vector<PageTextRun> runs_with(const cos::Document& doc, std::string_view word) {
  std::vector<PageTextRun> out;
  auto runs = page_text_runs(doc, 0);
  EXPECT_TRUE(runs) << (runs ? "" : runs.error().fmt());
  if (!runs) return out;
  for (const auto& r : *runs) {
    // The word has to lie within one run. Text split over two runs is not found, so a count of 1
    // also says that the word was drawn in one piece.
    if (r.text.find(word) != std::string::npos) out.push_back(r);
  }
  return out;
}

// The page's joined content text.
std::string content_text(const cos::Document& doc) {
  auto entry = page_entry(doc, 0);
  EXPECT_TRUE(entry);
  auto pieces = read_page_content_default(doc, *entry);
  EXPECT_TRUE(pieces);
  // All content streams are joined in page order. A position in the result therefore tells what is
  // drawn earlier or later, also across streams.
  const auto joined = join_pieces(*pieces);
  return std::string(joined.bytes.begin(), joined.bytes.end());
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  // The search goes on one character after each match, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The file exists as long as the object does, so the object must outlive the command that reads
// the file.
class TempFile {
 public:
  // The process number keeps test programs running side by side apart, and the counter does the
  // same for several files within one program.
  explicit TempFile(const cos::Document& doc)
      : path_(std::filesystem::temp_directory_path() /
              fmt::format("vexa-styled-{}-{}.pdf", ::getpid(), counter_++)) {
    // The stream is a temporary and is destroyed at the end of this statement. That flushes and
    // closes the file before any tool opens it.
    std::ofstream(path_, std::ios::binary) << saved(doc);
  }
  ~TempFile() {
    // With an error code, remove reports a failure instead of throwing it, since an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  std::string path() const { return path_.string(); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

// The words a command (given the saved file's path) prints for the page,
// blanks, line breaks and bidirectional embedding marks folded to one blank.
std::string words_of(const cos::Document& doc, std::string_view command) {
  TempFile file(doc);
  // The command is known only at run time, so fmt::runtime is needed to use it as a format string.
  // Its {} takes the path, and the commands put single quotes around it.
  auto [status, printed] = testing::run_command(fmt::format(fmt::runtime(command), file.path()));
  EXPECT_EQ(status, 0) << command;
  std::string out;
  // The marks U+202A to U+202E are the three bytes E2 80 AA to E2 80 AE in UTF-8. The third byte
  // is compared as unsigned, because a plain char may be negative and would then never reach 0xAA.
  for (std::size_t i = 0; i < printed.size(); ++i) {
    // U+202A..U+202E, which pdftotext puts around right-to-left lines.
    if (printed.compare(i, 2, "\xE2\x80") == 0 && i + 2 < printed.size() &&
        static_cast<unsigned char>(printed[i + 2]) >= 0xAA &&
        static_cast<unsigned char>(printed[i + 2]) <= 0xAE) {
      // A blank takes the place of the mark, so the words on either side of it do not run
      // together.
      out += ' ';
      // Two bytes are skipped here and the third by the loop's own step.
      i += 2;
      continue;
    }
    out += printed[i];
  }
  std::string folded;
  for (const char c : out) {
    const bool blank = c == ' ' || c == '\n' || c == '\f' || c == '\r' || c == '\t';
    if (blank) {
      // A blank is added only after a character that is not one, which drops leading blanks and
      // joins runs of them: " a \n\n b" becomes "a b".
      if (!folded.empty() && folded.back() != ' ') folded += ' ';
    } else {
      folded += c;
    }
  }
  while (!folded.empty() && folded.back() == ' ') folded.pop_back();
  return folded;
}

// pdftotext's words of the page.
std::string extracted(const cos::Document& doc) {
  return words_of(doc, "pdftotext -q -enc UTF-8 '{}' - 2>/dev/null");
}

void expect_clean_structure(const cos::Document& doc) {
  TempFile file(doc);
  // Error output is merged in, so warnings and errors appear in the failure message.
  const auto [status, out] = testing::run_command(fmt::format("qpdf --check '{}' 2>&1", file.path()));
  // qpdf ends with a status other than 0 for warnings as well as for errors, so both fail the
  // check.
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
}

// There are three ways to ask for nothing: no text at all, the paragraph's own text, and its text
// in the form given to an editor. Each must succeed without a fallback font name and leave the
// saved bytes equal, so one document serves all three rounds.
TEST(StyledReplacement, NothingToDoChangesNothing) {
  cos::Document doc = page_document();
  const Picked p = pick(doc, "Alpha");
  const std::string before = saved(doc);
  for (const std::optional<std::string_view> text :
       {std::optional<std::string_view>(), std::optional<std::string_view>(p.block.text),
        std::optional<std::string_view>(p.block.editor_text)}) {
    auto result = apply_styled_text(doc, 0, p.block, p.runs, text, TextEditRequest{});
    ASSERT_TRUE(result) << result.error().fmt();
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(saved(doc), before);
  }
}

TEST(StyledReplacement, RefusalsLeaveTheDocumentAsItWas) {
  cos::Document doc = page_document();
  const Picked p = pick(doc, "Alpha");
  const std::string before = saved(doc);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::string text;
    TextEditRequest request;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({"overlapping ranges", "Hello world", {}, std::string(edit::msg::kStyleRangesInvalid)});
  // The ends are exclusive, so 0 to 3 and 2 to 5 share the character at 2.
  cases.back().request.ranges = {StyleRange{.start = 0, .end = 3}, StyleRange{.start = 2, .end = 5}};
  cases.push_back(
      {"range inside a character", "h\xC3\xA9llo", {}, std::string(edit::msg::kStyleRangesInvalid)});
  // Offsets count bytes. The accented letter takes bytes 1 and 2, so a range that ends at 2 would
  // cut it in half.
  cases.back().request.ranges = {StyleRange{.start = 0, .end = 2}};
  cases.push_back({"size above the limit", "Hello", {}, std::string(edit::msg::kStyleRangesInvalid)});
  // This is half a point over the greatest size accepted, 14'400, which the next test uses.
  cases.back().request.ranges = {StyleRange{.start = 0, .end = 2, .size = 14'400.5}};
  cases.push_back({"colour above 1", "Hello", {}, std::string(edit::msg::kStyleRangesInvalid)});
  cases.back().request.ranges = {
      StyleRange{.start = 0, .end = 2, .color = std::array<double, 3>{1.01, 0, 0}}};
  cases.push_back({"NaN size", "Hello", {}, std::string(msg::kFormattingNotFinite)});
  // A NaN or infinite value in the request itself has messages of its own, apart from the one for
  // ranges.
  cases.back().request.size = nan;
  cases.push_back({"infinite move", "Hello", {}, std::string(msg::kFrameNotFinite)});
  cases.back().request.offset = std::array<double, 2>{std::numeric_limits<double>::infinity(), 0};
  cases.push_back(
      {"too large", std::string(kMaxReplacementBytes + 1, 'a'), {}, std::string(msg::kTextTooLarge)});
  // Hebrew letters that no font of the page shows, without a fallback face.
  cases.push_back({"Hebrew without a face", "\xD7\x90\xD7\x91", {}, ""});
  for (const auto& c : cases) {
    auto result = apply_styled_text(doc, 0, p.block, p.runs, c.text, c.request);
    ASSERT_FALSE(result) << c.name;
    // An empty message means that any refusal will do, as for the Hebrew text.
    if (!c.message.empty()) {
      EXPECT_EQ(result.error().fmt(), c.message) << c.name;
    }
    // The check runs after each case, so a refusal that came too late, with part of the edit
    // already written, would show here. It also lets the cases share one document.
    EXPECT_EQ(saved(doc), before) << c.name;
  }
  // A block without lines has no run to take a font or position from, so it is refused even when
  // the text is fine.
  TextBlock empty = p.block;
  empty.lines.clear();
  auto result = apply_styled_text(doc, 0, empty, p.runs, "x", TextEditRequest{});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().fmt(), msg::kNoSourceRuns);
}

TEST(StyledReplacement, AcceptedRangeLimits) {
  // Each pair holds a size and a colour part, and together they cover both ends of the accepted
  // colour scale, 0 and 1.
  for (const auto& [size, color] : std::vector<std::pair<double, double>>{{14'400, 1.0}, {0.5, 0.0}}) {
    cos::Document doc = page_document();
    const Picked p = pick(doc, "Alpha");
    TextEditRequest request;
    // Given in reverse order, touching.
    request.ranges = {StyleRange{.start = 3, .end = 5, .color = std::array<double, 3>{color, 0, 0}},
                      StyleRange{.start = 0, .end = 3, .size = size}};
    // The ranges 0 to 3 and 3 to 5 touch without overlapping, since the end is exclusive. Their
    // order in the request does not matter.
    auto result = apply_styled_text(doc, 0, p.block, p.runs, "Hello", request);
    EXPECT_TRUE(result) << size << " " << (result ? "" : result.error().fmt());
  }
}

// Each word gets one kind of styling and is then found again by its text. This shows that the
// styles reach the right characters and do not spill over to the neighbours.
TEST(StyledReplacement, StyledRangesReadBack) {
  cos::Document doc = page_document();
  const Picked p = pick(doc, "Alpha");
  const std::string text = "Hello brave new world";
  TextEditRequest request;
  request.width = 400;  // one row
  // The offsets follow the words: Hello is 0 to 5, brave 6 to 11, new 12 to 15 and world 16 to 21.
  // The blanks between them belong to no range.
  request.ranges = {
      StyleRange{.start = 0, .end = 5, .font = FontStyle{true, FontFamily::Helvetica, false}},
      StyleRange{.start = 6, .end = 11, .color = std::array<double, 3>{1, 0, 0}},
      StyleRange{.start = 12, .end = 15, .size = 20},
      StyleRange{
          .start = 16, .end = 21, .font = FontStyle{false, FontFamily::Times, true}, .underline = true},
  };
  auto result = apply_styled_text(doc, 0, p.block, p.runs, text, request);
  ASSERT_TRUE(result) << result.error().fmt();

  const auto hello = runs_with(doc, "Hello");
  // A single run shows that the word was not broken up inside its range.
  ASSERT_EQ(hello.size(), 1u);
  EXPECT_EQ(hello[0].base_font, "Helvetica-Bold");
  EXPECT_TRUE(hello[0].bold);
  const auto brave = runs_with(doc, "brave");
  ASSERT_EQ(brave.size(), 1u);
  EXPECT_EQ(brave[0].color, (std::array<double, 3>{1, 0, 0}));
  const auto fresh = runs_with(doc, "new");
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_NEAR(fresh[0].size, 20, 1e-6);
  const auto world = runs_with(doc, "world");
  ASSERT_EQ(world.size(), 1u);
  EXPECT_EQ(world[0].base_font, "Times-Italic");
  // Unstyled words keep the paragraph's font, size and colour.
  for (const auto& r : runs_with(doc, "brave")) {
    EXPECT_EQ(r.base_font, "Helvetica");
    EXPECT_NEAR(r.size, 12, 1e-6);
  }
  // One underline, stroked under "world" only.
  const std::string content = content_text(doc);
  // The text searched for is the end of a line segment followed by the stroke operator, so each
  // match is one stroked line.
  EXPECT_EQ(occurrences(content, " l\nS\n"), 1u) << content;

  // The old words must be gone from both of the paragraph's lines.
  EXPECT_TRUE(runs_with(doc, "Alpha").empty());
  EXPECT_TRUE(runs_with(doc, "epsilon").empty());
  // The outside tools may be absent. The checks above need none of them and have already run, so
  // the skip loses just the second reading.
  if (!testing::have_tool("pdftotext") || !testing::have_tool("qpdf"))
    GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::string words = extracted(doc);
  EXPECT_NE(words.find("Hello brave new world"), std::string::npos) << words;
  EXPECT_NE(words.find("Serif words here"), std::string::npos) << words;
  EXPECT_NE(words.find("Other paragraph"), std::string::npos) << words;
  // A leftover of the old text could still be extracted even if it were covered on the page, so
  // each old word is looked for by itself.
  for (const char* old : {"Alpha", "beta", "gamma", "delta", "epsilon"}) {
    EXPECT_EQ(words.find(old), std::string::npos) << old << ": " << words;
  }
  expect_clean_structure(doc);
}

TEST(StyledReplacement, BoldAloneKeepsTheFamily) {
  cos::Document doc = page_document();
  const Picked p = pick(doc, "Serif");
  TextEditRequest request;
  // Only the weight is requested. The family has to come from the paragraph's own Times-Roman,
  // which makes the result Times-Bold and not a bold Helvetica.
  request.bold = true;
  auto result = apply_styled_text(doc, 0, p.block, p.runs, "Serif words again", request);
  ASSERT_TRUE(result) << result.error().fmt();
  const auto runs = runs_with(doc, "again");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].base_font, "Times-Bold");
}

TEST(StyledReplacement, ColouringOneWordKeepsTheOtherLine) {
  cos::Document doc = page_document();
  const Picked p = pick(doc, "Alpha");
  ASSERT_EQ(p.block.rows.size(), 2u);
  TextEditRequest request;
  // "epsilon" on the second line.
  const std::size_t at = p.block.editor_text.find("epsilon");
  ASSERT_NE(at, std::string::npos);
  // No new text is passed below, so the offsets refer to the block's `editor_text`. The word is 7
  // bytes long.
  request.ranges = {StyleRange{.start = at, .end = at + 7, .color = std::array<double, 3>{0, 0, 1}}};
  // Without a text the words stay as they are and the ranges alone decide what is redrawn.
  auto result = apply_styled_text(doc, 0, p.block, p.runs, std::nullopt, request);
  ASSERT_TRUE(result) << result.error().fmt();
  const std::string content = content_text(doc);
  // The first line's operations keep their bytes, inside the paragraph mark.
  EXPECT_NE(content.find("(Alpha beta gamma) Tj"), std::string::npos) << content;
  // The paragraph mark has to open before the kept line, so that the kept line and the redrawn one
  // belong to the same marked paragraph.
  EXPECT_LT(content.find("/P BMC"), content.find("(Alpha beta gamma) Tj")) << content;
  // The new text does not go inside the text object that keeps the first
  // line: it is closed before the new operations and reopened after them.
  const auto kept_show = content.find("(Alpha beta gamma) Tj");
  // The first q after the kept text is taken as the start of the new operations. PDF does not
  // allow q inside a text object, so an ET has to come before it.
  const auto first_q = content.find("q", kept_show);
  ASSERT_NE(first_q, std::string::npos);
  EXPECT_NE(content.find("ET", kept_show), std::string::npos);
  EXPECT_LT(content.find("ET", kept_show), first_q) << content;
  // The reopened text object must be closed again, so the last BT on the page has an ET after it.
  EXPECT_LT(content.rfind("BT"), content.rfind("ET")) << content;
  const auto eps = runs_with(doc, "epsilon");
  ASSERT_EQ(eps.size(), 1u);
  EXPECT_EQ(eps[0].color, (std::array<double, 3>{0, 0, 1}));
  // This word shares its line with the coloured one, so it is drawn anew as well and must appear
  // once, not twice.
  EXPECT_EQ(runs_with(doc, "delta").size(), 1u);
  EXPECT_EQ(runs_with(doc, "Alpha").size(), 1u);
  if (!testing::have_tool("pdftotext") || !testing::have_tool("qpdf"))
    GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::string words = extracted(doc);
  EXPECT_NE(words.find("Alpha beta gamma delta epsilon"), std::string::npos) << words;
  expect_clean_structure(doc);
}

TEST(StyledReplacement, WrappedTextReadsBackAsOneParagraph) {
  // The blanks dropped at each wrap come back when the rows are joined,
  // also two of them; a line feed stays a line break.
  const struct {
    std::string text;
    std::string flow;
  } cases[] = {
      {"one two three four five six seven eight nine ten",
       "one two three four five six seven eight nine ten"},
      {"wordy  wordy  wordy  wordy  wordy", "wordy  wordy  wordy  wordy  wordy"},
      {"one two three\nfour", "one two three\nfour"},
  };
  for (const auto& c : cases) {
    cos::Document doc = page_document();
    const Picked p = pick(doc, "Alpha");
    TextEditRequest request;
    // At 80 points these texts do not fit on one row, so the wrapping code has to run.
    request.width = 80;
    auto result = apply_styled_text(doc, 0, p.block, p.runs, c.text, request);
    ASSERT_TRUE(result) << result.error().fmt();
    auto blocks = page_paragraphs(doc, 0);
    ASSERT_TRUE(blocks);
    // The page is read again, and the paragraph is found by its first four characters, which each
    // text keeps on its first row.
    const auto it = std::ranges::find_if(
        *blocks, [&](const TextBlock& b) { return b.text.starts_with(c.text.substr(0, 4)); });
    ASSERT_NE(it, blocks->end()) << c.text;
    // More than one row proves that the text really was broken. Otherwise the comparison of the
    // joined text would show nothing.
    EXPECT_GT(it->rows.size(), 1u) << c.text;
    EXPECT_EQ(it->flow_text, c.flow) << c.text;
  }
}

TEST(StyledReplacement, InvisibleTextUnderAnImageGoesOnTop) {
  // Recognised text (invisible) drawn before the scanned image over it.
  const std::string image = testing::stream(
      "\x80",
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8");
  const std::string resources =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> "
      "/XObject << /Im1 5 0 R >> >>";
  // Mode 3 of Tr draws invisible text. The image covers x 50 to 350 and y 600 to 800, so new text
  // drawn at the old place in the drawing order would be hidden behind it.
  cos::Document doc = testing::objects::open(
      testing::one_page("BT 3 Tr /F1 12 Tf 72 700 Td (Hidden words) Tj ET q 300 0 0 200 50 600 cm /Im1 Do Q",
                        "/MediaBox [0 0 612 792]", resources, {image}));
  const Picked p = pick(doc, "Hidden");
  ASSERT_TRUE(p.block.invisible);
  auto result = apply_styled_text(doc, 0, p.block, p.runs, "Visible now", TextEditRequest{});
  ASSERT_TRUE(result) << result.error().fmt();
  const std::string content = content_text(doc);
  // The new words come after the image's Do, in a unit of their own.
  EXPECT_LT(content.find("/Im1 Do"), content.find("(Visible now)")) << content;
  EXPECT_EQ(content.find("Hidden words"), std::string::npos) << content;
  // Object 3 is the page. Its content started as a single stream and has to be an array now, with
  // the new unit as a stream of its own.
  const auto page = doc.resolve(cos::Object::reference(3, 0));
  ASSERT_TRUE(page && page->as_dictionary());
  const auto contents = doc.resolve(*page->as_dictionary()->get("Contents"));
  ASSERT_TRUE(contents && contents->as_array());
  EXPECT_GE(contents->as_array()->size(), 2u);
  if (!testing::have_tool("pdftotext") || !testing::have_tool("qpdf"))
    GTEST_SKIP() << "pdftotext or qpdf missing";
  // The whole extracted text is compared, so the old invisible words must not remain anywhere on
  // the page.
  EXPECT_EQ(extracted(doc), "Visible now");
  expect_clean_structure(doc);
}

// A page with the paragraphs "abc def" and "Other" in a simple TrueType
// font whose embedded program is the complete built-in face of `family`;
// none when this build has no such face.
std::optional<cos::Document> complete_face_document(std::string_view family) {
  const auto face = fonts::builtin_face(family, "Regular");
  if (!face) return std::nullopt;
  const std::string program(face->program.begin(), face->program.end());
  std::string base;
  // A blank would end a PDF name, so "Noto Sans Hebrew" becomes NotoSansHebrew.
  for (const char c : family) {
    if (c != ' ') base += c;
  }
  std::string widths;
  // This gives one width for each code from 32 to 126, matching /FirstChar and /LastChar. The
  // fixed value of 500 need not agree with the embedded program's own widths.
  for (int c = 32; c <= 126; ++c) widths += "500 ";
  // The font program is object 5, the number the first extra object gets on such a page. The image
  // in the test above is reached in the same way.
  const std::string fonts_entry = fmt::format(
      "<< /Font << /F1 << /Type /Font /Subtype /TrueType /BaseFont /{0} /Encoding /WinAnsiEncoding "
      "/FirstChar 32 /LastChar 126 /Widths [{1}] /FontDescriptor << /Type /FontDescriptor /FontName /{0} "
      "/Flags 32 /FontFile2 5 0 R >> >> >> >>",
      base, widths);
  return testing::objects::open(
      testing::one_page("BT /F1 12 Tf 72 700 Td (abc def) Tj ET\nBT /F1 12 Tf 72 400 Td (Other) Tj ET",
                        "/MediaBox [0 0 612 792]", fonts_entry, {testing::stream(program)}));
}

// The text of the page's paragraphs as this program reads them back.
std::string paragraphs_text(const cos::Document& doc) {
  std::string out;
  auto blocks = page_paragraphs(doc, 0);
  EXPECT_TRUE(blocks);
  if (!blocks) return out;
  for (const auto& b : *blocks) out += b.text + "\n";
  return out;
}

// The Latin letters and the Hebrew text use the same font program. The page needs no other face,
// and the paragraph's own one has to do the shaping.
TEST(StyledReplacement, HebrewIsShapedWithTheParagraphsCompleteFace) {
  auto loaded = complete_face_document("Noto Sans Hebrew");
  if (!loaded) GTEST_SKIP() << "this build has no Hebrew face";
  cos::Document& doc = *loaded;
  const Picked p = pick(doc, "abc");
  const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // shalom
  auto result = apply_styled_text(doc, 0, p.block, p.runs, hebrew, TextEditRequest{});
  ASSERT_TRUE(result) << result.error().fmt();
  const std::string content = content_text(doc);
  EXPECT_EQ(content.find("(abc def)"), std::string::npos) << content;
  const auto shown = runs_with(doc, hebrew);
  // The text is looked for in the order it was written, not the order seen on the page, and all of
  // it must be in one run.
  EXPECT_EQ(shown.size(), 1u);
  if (!testing::have_tool("pdftotext") || !testing::have_tool("qpdf"))
    GTEST_SKIP() << "pdftotext or qpdf missing";
  std::string words = extracted(doc);
  EXPECT_EQ(words.find("abc"), std::string::npos) << words;
  EXPECT_NE(words.find(hebrew), std::string::npos) << words;
  expect_clean_structure(doc);
}

// Text shaped with a complete face reads back in the order it was written,
// in this program and in pdftotext: right-to-left words (ligatures such as
// lam-alef included), numbers within them, and left-to-right Thai.
TEST(StyledReplacement, ShapedTextReadsBackInLogicalOrder) {
  // What pdftotext is expected to give back: the whole text; each word
  // (on a page that reads left to right it puts the words of a line in
  // the order they are seen); or nothing checked (it takes vowel marks
  // away from their letters).
  enum class Tool : std::uint8_t { Whole, Words, Unchecked };
  // A face that starts with a slash is a file to load onto the page. Any other name is a built-in
  // family that becomes the paragraph's own font.
  struct Case {
    const char* name;
    std::string face;  // a built-in family, or a font file loaded onto the page
    std::string text;
    Tool pdftotext;
  };
  const std::string arabic_file = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
  const std::string marhaba = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";
  const std::string salam = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";  // with lam-alef
  const std::vector<Case> cases = {
      {"Arabic", "Noto Sans Arabic", marhaba, Tool::Whole},
      {"Arabic with lam-alef", "Noto Sans Arabic", salam, Tool::Whole},
      {"Hebrew", "Noto Sans Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", Tool::Whole},
      {"Hebrew words", "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf",
       "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D", Tool::Whole},
      {"Arabic words", arabic_file,
       marhaba + " \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85 " + salam, Tool::Whole},
      {"Arabic with vowel marks", "Noto Sans Arabic",
       "\xD9\x85\xD9\x8E\xD8\xB1\xD9\x92\xD8\xAD\xD9\x8E\xD8\xA8\xD9\x8B\xD8\xA7", Tool::Unchecked},
      {"Arabic then a number", arabic_file, marhaba + " 2024", Tool::Words},
      {"a number then Arabic", arabic_file, "2024 " + marhaba, Tool::Words},
      {"Thai", "Noto Sans Thai", "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5",
       Tool::Whole},
  };
  const bool pdftotext = testing::have_tool("pdftotext");
  for (const auto& c : cases) {
    // The trace adds the name of the case to each failure inside the loop, where several checks
    // print only page text.
    SCOPED_TRACE(c.name);
    // A built-in face as the paragraph's own font, or a font file loaded
    // onto the page and asked for.
    std::optional<cos::Document> loaded;
    TextEditRequest request;
    if (c.face.starts_with('/')) {
      std::ifstream file(c.face, std::ios::binary);
      // A font file that is not installed skips its own case and not the whole test.
      if (!file) continue;
      const std::vector<std::uint8_t> program{std::istreambuf_iterator<char>(file),
                                              std::istreambuf_iterator<char>()};
      loaded = page_document(kPage);
      auto name = load_document_font(*loaded, 0, program);
      ASSERT_TRUE(name) << name.error().fmt();
      // Loading puts the font on the page, but the paragraph does not use it until the request
      // names the resource that was returned.
      request.font_resource = *name;
    } else {
      loaded = complete_face_document(c.face);
      if (!loaded) continue;
    }
    cos::Document& doc = *loaded;
    const Picked p = pick(doc, c.face.starts_with('/') ? "Serif" : "abc");
    // This is the start of the old text, which must no longer be extracted afterwards.
    const std::string replaced = c.face.starts_with('/') ? "Serif" : "abc";
    auto result = apply_styled_text(doc, 0, p.block, p.runs, c.text, request);
    EXPECT_TRUE(result) << result.error().fmt();
    // A failed case goes on to the next one, so one bad script does not hide the results of the
    // others.
    if (!result) continue;
    EXPECT_NE(paragraphs_text(doc).find(c.text), std::string::npos) << paragraphs_text(doc);
    if (!pdftotext || c.pdftotext == Tool::Unchecked) continue;
    const std::string words = extracted(doc);
    EXPECT_EQ(words.find(replaced), std::string::npos) << words;
    if (c.pdftotext == Tool::Whole) {
      EXPECT_NE(words.find(c.text), std::string::npos) << words;
      continue;
    }
    for (std::size_t at = 0; at < c.text.size();) {
      // For the last word the search finds no blank, and the minimum turns that into the end of
      // the text. In "ab 12" the words are 0 to 2 and 3 to 5, then `at` becomes 6 and the loop
      // ends.
      const std::size_t blank = std::min(c.text.find(' ', at), c.text.size());
      EXPECT_NE(words.find(c.text.substr(at, blank - at)), std::string::npos) << words;
      at = blank + 1;
    }
  }
}

// The glyphs drawn are those the complete face itself shapes the text into
// (its contextual forms), not the forms a face stripped of its substitution
// tables falls back to.
TEST(StyledReplacement, ShapedGlyphsAreTheCompleteFacesOwn) {
  const auto face = fonts::builtin_face("Noto Sans Arabic", "Regular");
  auto loaded = complete_face_document("Noto Sans Arabic");
  if (!face || !loaded) GTEST_SKIP() << "this build has no Arabic face";
  cos::Document& doc = *loaded;
  const Picked p = pick(doc, "abc");
  const std::string text = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";
  auto result = apply_styled_text(doc, 0, p.block, p.runs, text, TextEditRequest{});
  ASSERT_TRUE(result) << result.error().fmt();
  // The same text is shaped here directly with the same program, which gives the expected glyphs
  // independently of the replacement.
  const auto own = fonts::shape_text(face->program, text);
  ASSERT_TRUE(own) << own.error();
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(own->glyphs.empty());
  const std::string content = content_text(doc);
  std::size_t at = 0;
  for (const auto& g : own->glyphs) {
    // Glyphs are written as four hexadecimal digits, so glyph 65 is <0041>. Each search starts at
    // the previous match, which checks the order of the glyphs as well as their presence.
    at = content.find(fmt::format("<{:04X}>", g.glyph), at);
    ASSERT_NE(at, std::string::npos) << fmt::format("glyph {} in\n{}", g.glyph, content);
  }
}

TEST(StyledReplacement, CharactersNoPageFontShowsUseFallbackFonts) {
  cos::Document doc = page_document();
  const Picked p = pick(doc, "Alpha");
  // Greek, and an e with acute accent that the standard font shows.
  const std::string text = "Caf\xC3\xA9 \xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1";
  auto result = apply_styled_text(doc, 0, p.block, p.runs, text, TextEditRequest{});
  ASSERT_TRUE(result) << result.error().fmt();
  // The result carries the name of the fallback font that had to be used. When the page's own
  // fonts are enough it is empty.
  EXPECT_EQ(*result, std::optional<std::string>("Inter"));
  if (!testing::have_tool("pdftotext") || !testing::have_tool("qpdf"))
    GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::string words = extracted(doc);
  EXPECT_NE(words.find(text), std::string::npos) << words;
  EXPECT_EQ(words.find("Alpha"), std::string::npos) << words;
  expect_clean_structure(doc);
}

TEST(StyledReplacement, UnderlineOnlyRangeKeepsTheFont) {
  cos::Document doc = page_document();
  const Picked p = pick(doc, "Alpha");
  TextEditRequest request;
  // Bytes 6 to 10 are the word "beta". The range sets no font, size or colour, so these have to
  // come from the text it covers.
  request.ranges = {StyleRange{.start = 6, .end = 10, .underline = true}};
  auto result = apply_styled_text(doc, 0, p.block, p.runs, "Alpha beta gamma", request);
  ASSERT_TRUE(result) << result.error().fmt();
  const auto beta = runs_with(doc, "beta");
  ASSERT_EQ(beta.size(), 1u);
  EXPECT_EQ(beta[0].base_font, "Helvetica");
  const std::string content = content_text(doc);
  // One stroked line means that the words on either side are not underlined.
  EXPECT_EQ(occurrences(content, " l\nS\n"), 1u) << content;
}

TEST(StyledReplacement, TabsShowAsBlanks) {
  cos::Document doc = page_document();
  const Picked p = pick(doc, "Alpha");
  // Right-aligned, so a tab measured narrower than the blank it draws as
  // would push the line past the right edge.
  TextEditRequest request;
  request.align = TextAlign::Right;
  // The width is set so that the right edge is known in advance: the left side of the old box plus
  // 300.
  request.width = 300;
  auto result = apply_styled_text(doc, 0, p.block, p.runs, "left\tright", request);
  ASSERT_TRUE(result) << result.error().fmt();
  const auto shown = runs_with(doc, "right");
  ASSERT_EQ(shown.size(), 1u);
  // The last word has to end at that edge. If the measured and the drawn width of the tab
  // differed, the word would be off by the difference.
  EXPECT_NEAR(shown[0].bbox[2], p.block.rect[0] + 300, 0.5);
}

// The four pages show the same 12-point text at (72, 700) by different means. In the scaled one, 2
// x 36 = 72, 2 x 350 = 700 and 2 x 6 = 12. The same request must therefore give the same result on
// all of them.
TEST(StyledReplacement, MovedTextLandsAtTheOffsetInPageSpace) {
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"identity", "BT /F1 12 Tf 72 700 Td (Move me) Tj ET"},
      {"scaled", "q 2 0 0 2 0 0 cm BT /F1 6 Tf 36 350 Td (Move me) Tj ET Q"},
      {"translated", "q 1 0 0 1 10 20 cm BT /F1 12 Tf 62 680 Td (Move me) Tj ET Q"},
      {"text matrix", "BT /F1 1 Tf 12 0 0 12 72 700 Tm (Move me) Tj ET"},
  };
  for (const auto& c : cases) {
    cos::Document doc = page_document(c.content);
    const Picked p = pick(doc, "Move");
    ASSERT_FALSE(p.block.lines.empty()) << c.name;
    // This refers to the runs read before the edit, which are kept in `p`, so it still gives the
    // old origin afterwards.
    const PageTextRun& old = p.runs[p.block.lines.front()];
    TextEditRequest request;
    // The offset is 30 to the right and 40 down in page points, whatever matrix is in force. On
    // the scaled page that is 15 and 20 in the text's own space.
    request.offset = std::array<double, 2>{30, -40};
    auto result = apply_styled_text(doc, 0, p.block, p.runs, "Moved text", request);
    ASSERT_TRUE(result) << c.name << ": " << result.error().fmt();
    const auto moved = runs_with(doc, "Moved");
    ASSERT_EQ(moved.size(), 1u) << c.name;
    EXPECT_NEAR(moved[0].origin.x, old.origin.x + 30, 0.01) << c.name;
    EXPECT_NEAR(moved[0].origin.y, old.origin.y - 40, 0.01) << c.name;
    // The size read back is the one seen on the page, so it stays 12 even where the font is set at
    // 6 or 1.
    EXPECT_NEAR(moved[0].size, 12, 1e-6) << c.name;
    EXPECT_TRUE(runs_with(doc, "Move me").empty()) << c.name;
  }
}

TEST(StyledReplacement, CentredHeadingStaysCentred) {
  // A heading whose middle is the page's (306), over body text at x 72.
  cos::Document doc = page_document(
      "BT /F1 18 Tf 239.46 720 Td (Centred heading) Tj ET\n"
      "BT /F1 12 Tf 72 680 Td (Body text starts at the margin.) Tj ET\n"
      "BT /F1 12 Tf 72 600 Td (More body text at the margin.) Tj ET");
  const Picked p = pick(doc, "Centred");
  // The middle is taken before the edit. A shorter text laid out from the old left edge would have
  // its middle well to the left of it.
  const double middle = (p.block.rect[0] + p.block.rect[2]) / 2;
  ASSERT_NEAR(middle, 306, 1);
  auto result = apply_styled_text(doc, 0, p.block, p.runs, "Short", TextEditRequest{});
  ASSERT_TRUE(result) << result.error().fmt();
  const auto shown = runs_with(doc, "Short");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NEAR((shown[0].bbox[0] + shown[0].bbox[2]) / 2, middle, 1);
}

TEST(StyledReplacement, ReplacedWordsKeepTheLookOfTheTextAroundThem) {
  const std::string fonts =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
      "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >> >> >>";
  // "plain words " in Helvetica, then "bold words" in Helvetica-Bold on the
  // same line, and a second line in its own text object.
  cos::Document doc = testing::objects::open(
      testing::one_page("BT /F1 12 Tf 72 700 Td (plain words ) Tj /F3 12 Tf (bold words) Tj ET\n"
                        "BT /F1 12 Tf 72 686 Td (second line) Tj ET",
                        "/MediaBox [0 0 612 792]", fonts));
  const Picked p = pick(doc, "plain");
  ASSERT_EQ(p.block.rows.size(), 2u);
  // Both occurrences of "words" are replaced, each by a different word. The line feed keeps the
  // second line a line of its own, equal to the old one.
  auto result =
      apply_styled_text(doc, 0, p.block, p.runs, "plain text bold changed\nsecond line", TextEditRequest{});
  ASSERT_TRUE(result) << result.error().fmt();
  const struct {
    const char* word;
    const char* font;
  } expected[] = {{"text", "Helvetica"}, {"changed", "Helvetica-Bold"}, {"second", "Helvetica"}};
  // "text" takes the place of a word in the regular font and "changed" that of a word in the bold
  // one. Each must get the font of the text it replaces, not that of the paragraph's first run.
  for (const auto& e : expected) {
    const auto runs = runs_with(doc, e.word);
    ASSERT_EQ(runs.size(), 1u) << e.word;
    EXPECT_EQ(runs[0].base_font, e.font) << e.word;
  }
  EXPECT_TRUE(runs_with(doc, "words").empty());
}

// Mode 2 fills and strokes the letters, so the stroke colour is part of how the text looks. Both
// are graphics state, which new operations would lose unless they were written again.
TEST(StyledReplacement, NewTextKeepsTheRenderModeAndStrokeOfItsRun) {
  cos::Document doc = page_document("BT 2 Tr 0 0 1 RG /F1 12 Tf 72 700 Td (Outlined words) Tj ET");
  const Picked p = pick(doc, "Outlined");
  auto result = apply_styled_text(doc, 0, p.block, p.runs, "Outlined again", TextEditRequest{});
  ASSERT_TRUE(result) << result.error().fmt();
  const auto shown = runs_with(doc, "again");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].state.render_mode, 2);
  ASSERT_FALSE(shown[0].state.stroke_color.empty());
  // The stroke colour is kept as a list of operations, and the last of them is the one examined.
  // Its third operand is the blue part.
  const auto& stroke = shown[0].state.stroke_color.back();
  EXPECT_EQ(stroke.op, "RG");
  ASSERT_EQ(stroke.operands.size(), 3u);
  EXPECT_EQ(stroke.operands[2].as_number(), 1.0);
}

TEST(StyledReplacement, ChangedFirstLineKeepsTheSecond) {
  cos::Document doc = page_document();
  const Picked p = pick(doc, "Alpha");
  auto result =
      apply_styled_text(doc, 0, p.block, p.runs, "Alpha bet gamma\ndelta epsilon", TextEditRequest{});
  ASSERT_TRUE(result) << result.error().fmt();
  const std::string content = content_text(doc);
  // The second line keeps its bytes, including a Td that moves relative to the start of the first
  // line. The text position must still be set up at 700 before it, although the first line's own
  // text is gone.
  EXPECT_NE(content.find("0 -14 Td (delta epsilon) Tj"), std::string::npos) << content;
  EXPECT_EQ(content.find("(Alpha beta gamma)"), std::string::npos) << content;
  // The blank after "bet" keeps the search from matching the old word "beta".
  const auto changed = runs_with(doc, "bet ");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_NEAR(changed[0].origin.y, 700, 1e-6);
  const auto kept = runs_with(doc, "delta");
  ASSERT_EQ(kept.size(), 1u);
  // The kept line has to stay at 700 - 14 = 686. A lost starting position would show up here.
  EXPECT_NEAR(kept[0].origin.y, 686, 1e-6);
  if (!testing::have_tool("pdftotext") || !testing::have_tool("qpdf"))
    GTEST_SKIP() << "pdftotext or qpdf missing";
  EXPECT_NE(extracted(doc).find("Alpha bet gamma delta epsilon"), std::string::npos) << extracted(doc);
  expect_clean_structure(doc);
}

TEST(StyledReplacement, LineMovingShowsAreReplacedWhole) {
  // The second line is shown with "'", which also moves to the next line:
  // changing it rewrites the whole paragraph once.
  cos::Document doc = page_document(
      "BT /F1 12 Tf 14 TL 72 700 Td (First line here) Tj (Second line here) ' ET\n"
      "BT /F1 12 Tf 72 400 Td (Other paragraph) Tj ET");
  const Picked p = pick(doc, "First");
  // The page must be read as one paragraph with two rows, or the replacement below would not touch
  // the line shown with the quote operator.
  ASSERT_EQ(p.block.rows.size(), 2u);
  auto result =
      apply_styled_text(doc, 0, p.block, p.runs, "First line here\nSecond line THERE", TextEditRequest{});
  ASSERT_TRUE(result) << result.error().fmt();
  const std::string content = content_text(doc);
  // The first line is unchanged, yet it is redrawn with the rest. A count of 1 shows that it was
  // not both kept and drawn again.
  EXPECT_EQ(occurrences(content, "(First line here)"), 1u) << content;
  // None of the texts on the page contains an apostrophe, so any match would be the operator
  // itself.
  EXPECT_EQ(content.find("'"), std::string::npos) << content;
  EXPECT_EQ(runs_with(doc, "First").size(), 1u);
  EXPECT_EQ(runs_with(doc, "THERE").size(), 1u);
}

TEST(StyledReplacement, FrameWidth) {
  // Finding the frame only reads the document, so one constant page serves all the cases.
  const cos::Document doc = page_document();
  const Picked two = pick(doc, "Alpha");
  const Picked one = pick(doc, "Serif");
  auto entry = page_entry(doc, 0);
  ASSERT_TRUE(entry);
  struct Case {
    const char* name;
    // The cases refer to the blocks of `one` and `two` above, which outlive the list.
    const TextBlock& block;
    std::optional<double> width;
    std::optional<std::array<double, 2>> offset;
    double expected;
    bool text_changed = false;
  };
  const double two_width = two.block.rect[2] - two.block.rect[0];
  // A requested width is held between 1 and 14'400. Without a request a single unchanged line may
  // grow to 612 - 36 - 72 = 504, or 404 when it is moved 100 to the right. The move of 5 upwards
  // has no effect on the width.
  const std::vector<Case> cases = {
      {"requested", two.block, 200, std::nullopt, 200},
      {"too narrow", two.block, 0.5, std::nullopt, 1},
      {"too wide", two.block, 20'000, std::nullopt, 14'400},
      {"two lines keep their width", two.block, std::nullopt, std::nullopt, two_width},
      // Up to 36 points from the page's right edge (612), from x 72.
      {"one line may grow", one.block, std::nullopt, std::nullopt, 612 - 36 - 72},
      {"one line moved right", one.block, std::nullopt, std::array<double, 2>{100, 5}, 612 - 36 - 172},
      // New text wraps inside the old box.
      {"one line of new text", one.block, std::nullopt, std::nullopt, one.block.rect[2] - one.block.rect[0], true},
      {"one line of new text, moved", one.block, std::nullopt, std::array<double, 2>{100, 5},
       one.block.rect[2] - one.block.rect[0], true},
      {"two lines of new text", two.block, std::nullopt, std::nullopt, two_width, true},
  };
  for (const auto& c : cases) {
    TextEditRequest request;
    request.width = c.width;
    request.offset = c.offset;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    auto frame = paragraph_frame(doc, *entry, c.block, request, kInfinity, -kInfinity, c.text_changed);
    ASSERT_TRUE(frame) << c.name;
    EXPECT_NEAR(frame->width, c.expected, 1e-9) << c.name;
  }
}

TEST(StyledReplacement, ContextualRowsMustBeUniform) {
  const auto hebrew = [](std::uint64_t run, std::string font) {
    return std::vector<CharFont>{{run, U'\u05D0', font}, {run, U'\u05D1', font}};
  };
  // This row starts with two letters of run 0 in F1 and ends with a third from run 1 in F2, so
  // both the run and the font change within it.
  std::vector<CharFont> mixed = hebrew(0, "F1");
  mixed.push_back(CharFont{1, U'\u05D2', "F2"});
  // The same kind of mix in Latin letters is allowed, since they can be drawn one by one without
  // regard to their neighbours.
  std::vector<CharFont> latin_mixed = {{0, U'a', "F1"}, {1, U'b', "F2"}};
  struct Case {
    const char* name;
    std::vector<std::vector<CharFont>> rows;
    std::vector<bool> kept;
    bool ok;
  };
  // A kept row is not drawn anew, so its mix does not matter. In the last case there are two rows
  // and one flag, and the mixed row without a flag is accepted as well.
  const std::vector<Case> cases = {
      {"one run", {hebrew(0, "F1")}, {false}, true},
      {"two runs", {mixed}, {false}, false},
      {"two runs on a kept row", {mixed}, {true}, true},
      {"mixed Latin", {latin_mixed}, {false}, true},
      {"past the flags", {hebrew(0, "F1"), mixed}, {false}, true},
  };
  for (const auto& c : cases) {
    const auto result = check_contextual_rows(c.rows, c.kept);
    EXPECT_EQ(result.has_value(), c.ok) << c.name;
    if (!result) {
      EXPECT_EQ(result.error().fmt(), msg::kMixedContextualRow) << c.name;
    }
  }
}

}  // namespace
}  // namespace vexa::edit::text_regions::styled

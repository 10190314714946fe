// Reading shown text from content: fonts and writing modes, text showing
// with its spacing operators, matrices, marked content, ActualText, the
// graphics state carried into runs and the text budget.
#include "edit/text/text_interp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/content.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit::text::interp {
namespace {

using testing::objects::Obj;
using testing::objects::parse_dict;

// No /Widths here, so the advances the tests expect (A 667, space 278, o 556 thousandths) come
// from the reader's own metrics for this standard font. Replacing the font changes nearly all
// numbers below.
constexpr const char* kHelvetica =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// Stores a stream as generation 0 under the given number, so "number 0 R" in other objects reaches
// it. The dictionary text may hold entries of its own, such as /WMode or /UseCMap, which the
// writing mode tests rely on.
void put_stream(cos::Document& doc, std::uint32_t number, std::string_view dict, std::string_view data) {
  doc.set_object(
      number, 0,
      cos::Object::stream(cos::Stream::create(parse_dict(dict), cos::Bytes(data.begin(), data.end()))));
}

// A document whose object 1 is Helvetica; callers add more.
cos::Document base_document() { return testing::objects::document({{1, kHelvetica}}); }

// What one read leaves behind. The state is filled in even when runs holds an error, so a test can
// check what a failed read spent and what it rolled back.
struct Reading {
  std::expected<std::vector<TextRun>, Error> runs;
  InterpreterState state;
  std::vector<XObjectUse> uses;
};

// Parses the content and interprets it with a fresh font cache, so no font carries over between
// calls. The state is taken by value and handed back in the result; moving it into a second call
// continues where the first stopped. A null properties pointer switches ActualText off, also for
// dictionaries written inline in the content.
Reading read(const cos::Document& doc, std::string_view content_text,
             std::string_view resources = "<< /Font << /F1 1 0 R >> >>",
             const cos::Dictionary* properties = nullptr,
             InterpreterState state = InterpreterState::new_state()) {
  const auto parsed = content::parse(cos::as_bytes(content_text));
  FontCache cache;
  Reading r{{}, std::move(state), {}};
  // The position of an operation in parsed.operations, counted from 0, is the number that runs and
  // uses report back. The tests below count operators in the content string to get their expected
  // values.
  r.runs = interpret_text(doc, parsed.operations, parse_dict(resources), cache, r.state, &r.uses, properties);
  return r;
}

// Reads against the base document, so resources can refer to object 1 and nothing else.
// GoogleTest's ASSERT macros need a function returning void, so a failed read is reported with
// EXPECT and gives an empty vector; callers assert the size before they index.
std::vector<TextRun> runs_of(std::string_view content_text,
                             std::string_view resources = "<< /Font << /F1 1 0 R >> >>") {
  const auto doc = base_document();
  auto r = read(doc, content_text, resources);
  EXPECT_TRUE(r.runs.has_value()) << (r.runs ? "" : r.runs.error().fmt());
  return r.runs ? *r.runs : std::vector<TextRun>{};
}

std::vector<std::string> texts(const std::vector<TextRun>& runs) {
  std::vector<std::string> out;
  for (const auto& r : runs) out.push_back(r.text);
  return out;
}

TEST(TextInterp, ShowsSimpleFontText) {
  // The operations are BT 0, Tf 1, Td 2, Tj 3 and ET 4. The run therefore names operation 3 for
  // its show and operation 0 for the start of its text object, while text objects themselves are
  // counted from 1.
  const auto runs = runs_of("BT /F1 12 Tf 100 700 Td (Hello) Tj ET");
  ASSERT_EQ(runs.size(), 1u);
  const TextRun& r = runs[0];
  EXPECT_EQ(r.text, "Hello");
  EXPECT_EQ(r.code_count, 5u);
  EXPECT_EQ(r.operation, 3u);
  EXPECT_EQ(r.text_object, 1u);
  EXPECT_EQ(r.text_object_operation, 0u);
  EXPECT_EQ(r.font_resource, "F1");
  EXPECT_EQ(r.base_font, "Helvetica");
  EXPECT_TRUE(r.all_mapped);
  const content::Matrix moved = {1, 0, 0, 1, 100, 700};
  EXPECT_EQ(r.text_matrix, moved);
  // H e l l o in Helvetica: 722 + 556 + 222 + 222 + 556 thousandths.
  EXPECT_NEAR(r.advance, 2.278 * 12, 1e-9);
  // Td moved the line start to (100, 700) under an identity page matrix, so text space and page
  // space agree here. The end lies at 100 + 27.336.
  EXPECT_NEAR(r.origin.x, 100, 1e-9);
  EXPECT_NEAR(r.origin.y, 700, 1e-9);
  EXPECT_NEAR(r.end.x, 100 + 2.278 * 12, 1e-9);
  EXPECT_DOUBLE_EQ(r.size, 12);
  EXPECT_NEAR(r.bbox[0], 100, 1e-9);
  EXPECT_NEAR(r.bbox[2], 100 + 2.278 * 12, 1e-9);
  // The baseline is at 700; the box has to reach below it for descenders and above it for
  // ascenders.
  EXPECT_LT(r.bbox[1], 700);
  EXPECT_GT(r.bbox[3], 700);
  ASSERT_EQ(r.word_boxes.size(), 1u);
  EXPECT_EQ(r.word_boxes[0], r.bbox);
}


// A subset that gave code 32 to a letter ("k" here, its blank at code 3):
// the letter is drawn and counts in its word's box, as every other letter.
TEST(TextInterp, CodeThirtyTwoReadAsALetterIsAGlyphOfItsWord) {
  // The /Differences array gives code 3 the glyph name space and code 32 the name k. The \003 in
  // the content is a PDF octal escape, so the codes swap the roles they have in WinAnsi.
  const auto doc = testing::objects::document(
      {{1, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
           "/Differences [3 /space 32 /k] >> >>"}});
  auto r = read(doc, "BT /F1 10 Tf 100 700 Td (cloa \\003fell\\003ba ) Tj ET");
  ASSERT_TRUE(r.runs.has_value());
  ASSERT_EQ(r.runs->size(), 1u);
  const TextRun& run = (*r.runs)[0];
  EXPECT_EQ(run.text, "cloak fell bak");
  ASSERT_EQ(run.word_boxes.size(), 3u);
  // c l o a k: 500 + 222 + 556 + 556 + 500 thousandths; b a k ends the show.
  EXPECT_NEAR(run.word_boxes[0][0], 100, 1e-6);
  EXPECT_NEAR(run.word_boxes[0][2], 100 + 23.34, 1e-6);
  // The widths of b, a and k are 556 + 556 + 500 = 1612 thousandths, or 16.12 at 10 points. If the
  // closing code 32 were taken for a blank, the box would stop after the a at 11.12.
  EXPECT_NEAR(run.word_boxes[2][2] - run.word_boxes[2][0], 16.12, 1e-6);
  EXPECT_NEAR(run.bbox[2], run.word_boxes[2][2], 1e-6);
}
TEST(TextInterp, TextBeforeAnyFontMakesNoRunAndDoesNotMove) {
  // Without a font there are no widths to move by, so "lost" is skipped and A starts at x = 0, as
  // if the first Tj were not there.
  const auto runs = runs_of("BT (lost) Tj /F1 10 Tf (A) Tj ET");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].text, "A");
  EXPECT_NEAR(runs[0].origin.x, 0, 1e-12);
}

TEST(TextInterp, TjArraysTurnWideAdjustmentsIntoSpaces) {
  // The array text may begin with operators, as in "3.8 Tc [...]", because it is pasted between Tf
  // and TJ. The box count is checked apart from the text, since the two can disagree: a move back
  // of 500 leaves "AV" without a space and yet gives two boxes.
  struct Case {
    const char* array;
    const char* text;
    std::size_t boxes;
  };
  // A TJ number moves by minus its thousandths of the font size, so at 10 points -300 opens a gap
  // of 3 units. In the letter-spaced case 300 is the common spacing, and -900 leaves 600 beyond
  // it, which becomes a space. With 3.8 Tc a move of 380 takes back exactly the 3.8 units; between
  // the A and s of "(As)" no number stands, so the gap stays and reads as a space.
  const Case cases[] = {
      {"[(A) -300 (B)]", "A B", 2},
      {"[(A) -100 (B)]", "AB", 1},
      {"[-1000 (A)]", " A", 1},
      // Letter-spaced text: the common spacing is absorbed, only the clearly
      // wider gap becomes a space.
      {"[(H) -300 (e) -300 (l) -300 (l) -300 (o) -900 (W)]", "Hello W", 2},
      // A move back (kerning) never inserts a space.
      {"[(A) 500 (V)]", "AV", 2},
      {"[(A) ( ) (B)]", "A B", 2},
      // A leader's dots are spaced by their own rule, not as letters: they
      // stay words apart from each other and from the words they join.
      {"[(Intro) -314 (.) -190 (.) -190 (.) -190 (.) -190 (.) -190 (.) -190 (.) -190 (.) -190 (.) -190 (.) "
       "-190 (.) -314 (9)]",
       "Intro . . . . . . . . . . . 9", 13},
      {"[(.) -500 (.) -500 (.) -500 (.) -500 (.)]", ". . . . .", 5},
      // A tenth of the size and a little more sets a leader off from the
      // title and the number it joins, and a list item's number from its
      // text; elsewhere it stays inside a word.
      {"[(networks) -106 (.) -190 (.) -190 (.) -190 (.) -190 (.) -106 (17)]", "networks . . . . . 17", 7},
      {"[(16.) -110 (Link) -278 (to)]", "16. Link to", 3},
      {"[(16,) -110 (Link)]", "16,Link", 1},
      {"[(16.) -100 (Link)]", "16.Link", 1},
      // Spaced dots of an ellipsis stand apart from each other and from
      // what follows them at the same gap; one stop before a symbol, and a
      // leader's dots closer than a word gap, stay together.
      {"[(06.) -150 (.) -150 (.) -150 ($5.00)]", "06. . . $5.00", 4},
      {"[(so.) -120 (.) -120 (.) -120 (Then)]", "so. . . Then", 4},
      {"[(16.) -120 ($5)]", "16.$5", 1},
      {"[(.) -120 (.) -120 (.) -120 (.) -120 (.)]", ".....", 1},
      // Blanks drawn after the move set the words apart themselves.
      {"[(end.) -156 ( ) ( ) (The)]", "end.  The", 2},
      // Letters spaced wide by the character spacing and drawn together by
      // a move back between every two: where no move stands, a word gap.
      {"3.8 Tc [(As) 380 (e) 380 (c) 380 (t) 380 (i) 380 (o) 380 (n)]", "A section", 2},
      {"3.8 Tc [(A) 380 (s) 380 (e) 380 (c) 380 (t)]", "Asect", 1},
  };
  for (const Case& c : cases) {
    // The font is set before the case text, so a Tc in front of the array acts on the same 10
    // point font that scales the numbers.
    const auto runs = runs_of(fmt::format("BT /F1 10 Tf {} TJ ET", c.array));
    ASSERT_EQ(runs.size(), 1u) << c.array;
    EXPECT_EQ(runs[0].text, c.text) << c.array;
    EXPECT_EQ(runs[0].word_boxes.size(), c.boxes) << c.array;
  }
  // A show of only numbers or empty strings moves but makes no run.
  const auto runs = runs_of("BT /F1 10 Tf [-1000] TJ [()] TJ () Tj (A) Tj ET");
  ASSERT_EQ(runs.size(), 1u);
  // The first TJ moves by 1000 / 1000 * 10 = 10 units, and the two empty shows add nothing. The
  // move must be kept although it made no run, or A would start at 0.
  EXPECT_NEAR(runs[0].origin.x, 10, 1e-9);
}

TEST(TextInterp, SpacingAndLineOperators) {
  // A in Helvetica is 667 thousandths wide, the space 278.
  struct Case {
    const char* setup;
    double advance;  // of "A A" at 10 points
    double rise;
  };
  // "A A" measures 1.612 * 10 = 16.12. Character spacing is added after all three codes, the last
  // included (+3), and word spacing for the one space (+2). Tz scales the spacings along with the
  // glyphs: (16.12 + 3 + 2) * 2 = 42.24. A Tz without an operand leaves the scale as it was.
  const Case cases[] = {
      {"", (0.667 * 2 + 0.278) * 10, 0},
      {"50 Tz", (0.667 * 2 + 0.278) * 10 * 0.5, 0},
      {"1 Tc", (0.667 * 2 + 0.278) * 10 + 3, 0},
      {"2 Tw", (0.667 * 2 + 0.278) * 10 + 2, 0},
      {"1 Tc 2 Tw 200 Tz", ((0.667 * 2 + 0.278) * 10 + 3 + 2) * 2, 0},
      {"3 Ts", (0.667 * 2 + 0.278) * 10, 3},
      {"Tz", (0.667 * 2 + 0.278) * 10, 0},
  };
  for (const Case& c : cases) {
    const auto runs = runs_of(fmt::format("BT /F1 10 Tf {} (A A) Tj ET", c.setup));
    ASSERT_EQ(runs.size(), 1u) << c.setup;
    EXPECT_NEAR(runs[0].advance, c.advance, 1e-9) << c.setup;
    // No Td or Tm stands in these contents, so the height of the origin is the rise alone.
    EXPECT_NEAR(runs[0].origin.y, c.rise, 1e-9) << c.setup;
    EXPECT_NEAR(runs[0].end.x - runs[0].origin.x, c.advance, 1e-9) << c.setup;
  }

  // Line moves: T*, ' and " step down by the leading; TD sets it.
  const auto runs =
      runs_of("BT /F1 10 Tf 14 TL 100 700 Td (a) Tj T* (b) Tj (c) ' 2 1 (d) \" 0 -20 TD (e) Tj T* (f) Tj ET");
  ASSERT_EQ(runs.size(), 6u);
  // T* goes from 700 to 686 and the ' operator to 672, both by the leading of 14, and the \"
  // operator to 658. The TD then moves by -20 to 638 and makes 20 the new leading, so the last T*
  // lands on 618.
  const double ys[] = {700, 686, 672, 658, 638, 618};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(runs[i].origin.y, ys[i], 1e-9) << i;
    // Line moves count from the start of the current line and not from where the last show ended,
    // so x comes back to 100 although each letter moved the pen.
    EXPECT_NEAR(runs[i].origin.x, 100, 1e-9) << i;
  }
  // The \" operator takes word spacing first and character spacing second, and both stay set in
  // the state: \"2 1\" means 2 between words and 1 between characters.
  EXPECT_DOUBLE_EQ(runs[3].state.word_spacing, 2);
  EXPECT_DOUBLE_EQ(runs[3].state.char_spacing, 1);
  EXPECT_DOUBLE_EQ(runs[5].state.leading, 20);
}

TEST(TextInterp, MatricesPlaceTheRun) {
  // The text matrix is applied first and the page matrix after it: x = 2 * 5 + 10 = 20 and y = 2 *
  // 5 + 20 = 30. The doubled scale also turns the 10 point font into a size of 20.
  const auto runs = runs_of("2 0 0 2 10 20 cm BT /F1 10 Tf 1 0 0 1 5 5 Tm (A) Tj ET");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NEAR(runs[0].origin.x, 20, 1e-9);
  EXPECT_NEAR(runs[0].origin.y, 30, 1e-9);
  EXPECT_DOUBLE_EQ(runs[0].size, 20);
  EXPECT_NEAR(runs[0].end.x, 20 + 0.667 * 20, 1e-9);
  // The advance stays in text space.
  EXPECT_NEAR(runs[0].advance, 6.67, 1e-9);

  // Turned text: the local box runs along the baseline.
  const auto turned = runs_of("BT /F1 10 Tf 0 1 -1 0 50 50 Tm (A) Tj ET");
  ASSERT_EQ(turned.size(), 1u);
  // The matrix 0 1 -1 0 sends the text x axis up the page, so the 6.67 advance appears in y. In
  // the local box it is still the first axis, while in the page box it is the height.
  EXPECT_NEAR(turned[0].end.y, 50 + 6.67, 1e-9);
  EXPECT_NEAR(turned[0].local_box[2] - turned[0].local_box[0], 6.67, 1e-9);
  EXPECT_NEAR(turned[0].bbox[3] - turned[0].bbox[1], 6.67, 1e-9);
}

TEST(TextInterp, SaveAndRestoreCoverMatricesAndState) {
  const auto doc = base_document();
  // Font, matrix and fill colour are all set between q and Q. After the Q no font is selected, so
  // (B) makes no run, just like text before the first Tf.
  auto r = read(doc, "q 2 0 0 2 0 0 cm BT /F1 10 Tf 5 5 Td (A) Tj ET 0.5 g Q BT (B) Tj ET");
  ASSERT_TRUE(r.runs);
  ASSERT_EQ(r.runs->size(), 1u);  // the font went with Q
  const content::Matrix identity = {1, 0, 0, 1, 0, 0};
  EXPECT_EQ(r.state.graphics.ctm, identity);
  // An empty colour list means no colour operator is in force. The 0.5 g was set inside the saved
  // state, so Q has to take it away again.
  EXPECT_TRUE(r.state.graphics.fill_color.empty());
  EXPECT_FALSE(r.state.graphics.font.has_value());

  // A Q restores the text matrices that q saved, also inside a text object.
  auto inner = read(doc, "BT /F1 10 Tf 10 10 Td q 50 50 Td Q (A) Tj ET");
  ASSERT_TRUE(inner.runs);
  // The inner Td would put the letter at 60; the Q brings the text position back to 10.
  EXPECT_NEAR((*inner.runs)[0].origin.x, 10, 1e-9);
}

TEST(TextInterp, StacksAreCappedAndStayBalanced) {
  const auto doc = base_document();
  std::string content;
  // Far more saves than the cap allows, followed by a matrix change at the deepest level, so the
  // closing Q operators have a change to undo.
  for (int i = 0; i < 5000; ++i) content += "q ";
  content += "2 0 0 2 0 0 cm ";
  auto deep = read(doc, content);
  ASSERT_TRUE(deep.runs);
  EXPECT_EQ(deep.state.saved.size(), kMaxStackDepth);
  std::string closing;
  for (int i = 0; i < 5000; ++i) closing += "Q ";
  // The state goes from the first read into the second, so saves opened in one piece of content
  // can be closed in another. The 5000 Q operators must end with an empty stack and the starting
  // matrix.
  auto back = read(doc, closing, "<< /Font << /F1 1 0 R >> >>", nullptr, std::move(deep.state));
  ASSERT_TRUE(back.runs);
  EXPECT_TRUE(back.state.saved.empty());
  const content::Matrix identity = {1, 0, 0, 1, 0, 0};
  EXPECT_EQ(back.state.graphics.ctm, identity);

  // The outer P is opened before the 5000 spans and has to outlive them. Marks beyond the cap must
  // still be counted: if they were just dropped, the surplus EMC operators would close the P early
  // and B would lose its block. A BDC without a property operand opens a mark all the same.
  std::string marks = "/P BDC ";
  for (int i = 0; i < 5000; ++i) marks += "/Span BMC ";
  marks += "BT /F1 10 Tf (A) Tj ET ";
  for (int i = 0; i < 5000; ++i) marks += "EMC ";
  marks += "BT /F1 10 Tf (B) Tj ET EMC BT /F1 10 Tf (C) Tj ET";
  auto r = read(doc, marks);
  ASSERT_TRUE(r.runs);
  ASSERT_EQ(r.runs->size(), 3u);
  EXPECT_EQ((*r.runs)[0].block, std::optional<std::uint64_t>(0));
  EXPECT_EQ((*r.runs)[1].block, std::optional<std::uint64_t>(0));
  // The last EMC closes the P, so C stands in no block.
  EXPECT_EQ((*r.runs)[2].block, std::nullopt);
  EXPECT_TRUE(r.state.blocks.empty());
}

TEST(TextInterp, MarkedContentBlocksOptionalContentAndBreaks) {
  const auto doc = base_document();
  // Break marks are empty spans placed between text objects, and they take effect on the next run
  // that is shown. /N gives the number of soft breaks.
  auto r = read(doc,
                "/P <<>> BDC /Span BMC BT /F1 10 Tf (a) Tj ET EMC EMC "
                "/OC /L1 BDC BT /F1 10 Tf (b) Tj ET EMC "
                "/OC << /Type /OCMD >> BDC /OC /L2 BDC BT /F1 10 Tf (c) Tj ET EMC EMC "
                "/SVSoft << /N 2 >> BDC EMC BT /F1 10 Tf (d) Tj (e) Tj ET "
                "/SVHard BMC EMC BT /F1 10 Tf (f) Tj ET "
                "/SVSoft << /N -4 >> BDC EMC BT /F1 10 Tf (g) Tj ET");
  ASSERT_TRUE(r.runs);
  const auto& runs = *r.runs;
  ASSERT_EQ(runs.size(), 7u);
  EXPECT_EQ(runs[0].block, std::optional<std::uint64_t>(0));
  EXPECT_TRUE(runs[0].optional_content.empty());
  EXPECT_EQ(runs[1].block, std::nullopt);
  EXPECT_EQ(runs[1].optional_content, std::vector<std::string>{"L1"});
  // Optional content is listed from the outside in. An inline dictionary has no resource name, so
  // it is written as @ and the number of its BDC, which is operation 14 counting from the first
  // BDC as 0.
  EXPECT_EQ(runs[2].optional_content, (std::vector<std::string>{"@14", "L2"}));
  EXPECT_TRUE(runs[3].soft_break);
  EXPECT_EQ(runs[3].soft_break_count, 2u);
  // The break belongs to the first run after the mark. The second Tj of the same text object has
  // none, and its count goes back to the default of 1.
  EXPECT_FALSE(runs[4].soft_break);
  EXPECT_EQ(runs[4].soft_break_count, 1u);
  EXPECT_TRUE(runs[5].hard_break);
  EXPECT_FALSE(runs[5].soft_break);
  EXPECT_TRUE(runs[6].soft_break);
  // A count of -4 is not usable and is read as 1; it is also charged to the budget as 1.
  EXPECT_EQ(runs[6].soft_break_count, 1u);
  // SVSoft counts are charged: 2 + 1, plus one byte per letter.
  EXPECT_EQ(r.state.text_budget, kTextBudget - 3 - 7);
}

TEST(TextInterp, ActualTextReplacesTheShowsItSpans) {
  auto doc = base_document();
  // The BDC is operation 2, the two shows are 3 and 4, and the EMC is 5. The last span holds an
  // ActualText but no show, so it must not make a run, which leaves three.
  const std::string content =
      "BT /F1 10 Tf /Span << /ActualText (fi) >> BDC (f) Tj (i) Tj EMC ( x) Tj "
      "/Span /AT1 BDC (y) Tj EMC /Span << /ActualText (none) >> BDC EMC ET";
  // AT1 is found through this dictionary and not through the resources. Its string starts with the
  // byte order mark FEFF, so it is UTF-16 and holds the Hebrew letters 05D0 and 05D1.
  const cos::Dictionary properties = parse_dict("<< /AT1 << /ActualText <FEFF05D005D1> >> >>");
  auto with = read(doc, content, "<< /Font << /F1 1 0 R >> >>", &properties);
  ASSERT_TRUE(with.runs);
  ASSERT_EQ(with.runs->size(), 3u);
  const TextRun& r = (*with.runs)[0];
  EXPECT_EQ(r.text, "fi");
  EXPECT_TRUE(r.from_actual_text);
  EXPECT_FALSE(r.rtl_actual_text);
  EXPECT_EQ(r.code_count, 2u);
  // The merged run is anchored at the first show; the other operations it covers are the second
  // show (4) and the marks around both (2 and 5). Someone replacing the run has to deal with these
  // too.
  EXPECT_EQ(r.extra_operations, (std::vector<std::uint64_t>{4, 2, 5}));
  // The replaced text is a single word, but the boxes still follow the two shows.
  EXPECT_EQ(r.word_boxes.size(), 2u);
  EXPECT_NEAR(r.origin.x, r.bbox[0], 1e-12);
  EXPECT_NEAR(r.end.x, r.bbox[2], 1e-12);
  EXPECT_NEAR(r.advance, r.bbox[2] - r.bbox[0], 1e-9);
  const TextRun& hebrew = (*with.runs)[2];
  EXPECT_EQ(hebrew.text, "\u05d0\u05d1");
  EXPECT_TRUE(hebrew.rtl_actual_text);

  // The same content with no properties pointer: the inline ActualText is left unused as well, so
  // f and i come back as separate runs and y is read from its code.
  auto without = read(doc, content);
  ASSERT_TRUE(without.runs);
  EXPECT_EQ(texts(*without.runs), (std::vector<std::string>{"f", "i", " x", "y"}));
}

TEST(TextInterp, InvisibleTextAndRenderModes) {
  struct Case {
    const char* setup;
    std::int64_t mode;
  };
  // A mode of -1 marks an operand that is missing, not a number or not whole: 7.0 counts as 7, but
  // 3.5 does not count as 3. In all these cases, invisible mode 3 included, the letter still makes
  // a run.
  const Case cases[] = {{"3 Tr", 3}, {"3.5 Tr", -1}, {"Tr", -1}, {"7.0 Tr", 7}, {"(x) Tr", -1}};
  for (const Case& c : cases) {
    const auto runs = runs_of(fmt::format("BT /F1 10 Tf {} (A) Tj ET", c.setup));
    ASSERT_EQ(runs.size(), 1u) << c.setup;
    EXPECT_EQ(runs[0].state.render_mode, c.mode) << c.setup;
    EXPECT_EQ(runs[0].text, "A");
  }
}

TEST(TextInterp, GraphicsStateIsCarriedIntoRuns) {
  auto doc = base_document();
  // Compatible is an old name for the Normal blend mode, and /SMask /None takes away a mask set
  // earlier, so applying G1 after G2 has to undo both.
  doc.set_object(2, 0, testing::objects::parse("<< /BM /Compatible /ca 0.5 /CA 0.25 /SMask /None /LW 3 >>"));
  // The blend mode is an array with an unusable first entry, so the reader has to go on to
  // Multiply. /D pairs the dash array [4 2] with the phase 1.
  doc.set_object(
      3, 0,
      testing::objects::parse("<< /BM [5 /Multiply] /SMask << /S /Luminosity >> /LC 2 /D [[4 2] 1] >>"));
  std::string gs_entries = "/G1 2 0 R /G2 3 0 R";
  // Names X0 to X32 make 33 states, one more than the list of applied states keeps.
  for (int i = 0; i < 33; ++i) gs_entries += fmt::format(" /X{} << /ca 1 >>", i);
  const std::string resources = fmt::format("<< /Font << /F1 1 0 R >> /ExtGState << {} >> >>", gs_entries);
  auto r = read(doc,
                "/G1 gs /G2 gs /G1 gs 1 0 0 RG /CS0 cs 0.2 scn 0.3 scn 2 w [3 1] 0 d 1 J "
                "BT /F1 10 Tf (A) Tj ET",
                resources);
  ASSERT_TRUE(r.runs);
  ASSERT_EQ(r.runs->size(), 1u);
  const TextRun& run = (*r.runs)[0];
  EXPECT_EQ(run.blend_mode, "Normal");  // G1 applied last: Compatible
  EXPECT_FALSE(run.soft_mask.has_value());
  EXPECT_DOUBLE_EQ(run.fill_alpha, 0.5);
  EXPECT_DOUBLE_EQ(run.stroke_alpha, 0.25);
  // G1 is applied twice but listed once, at the place of its last use. Order matters because later
  // states override earlier ones, so G2 has to come first.
  ASSERT_EQ(run.state.ext_g_states.size(), 2u);
  EXPECT_EQ(run.state.ext_g_states[0].name, "G2");
  EXPECT_TRUE(run.state.ext_g_states[0].matrix.has_value());
  EXPECT_EQ(run.state.ext_g_states[1].name, "G1");
  // The direct operators come after the gs operators and win over them: 2 w over the /LW 3 of G1,
  // [3 1] 0 d over the dash of G2, and 1 J over its /LC 2.
  EXPECT_EQ(run.state.line_width, std::optional<double>(2));
  EXPECT_EQ(run.state.dash.array, (std::vector<double>{3, 1}));
  EXPECT_EQ(run.state.line_cap, 1);
  // The colour is kept as the operators needed to set it again: the cs that picks the space and
  // the latest scn. The 0.2 scn is replaced by the 0.3 scn and not added to the list.
  ASSERT_EQ(run.state.fill_color.size(), 2u);
  EXPECT_EQ(run.state.fill_color[0].op, "cs");
  EXPECT_EQ(run.state.fill_color[1].op, "scn");
  ASSERT_EQ(run.state.stroke_color.size(), 1u);

  auto g2 = read(doc, "/G2 gs BT /F1 10 Tf (A) Tj ET", resources);
  ASSERT_TRUE(g2.runs);
  EXPECT_EQ((*g2.runs)[0].blend_mode, "Multiply");
  EXPECT_TRUE((*g2.runs)[0].soft_mask.has_value());
  EXPECT_EQ((*g2.runs)[0].state.line_cap, 2);
  EXPECT_EQ((*g2.runs)[0].state.dash.array, (std::vector<double>{4, 2}));
  EXPECT_DOUBLE_EQ((*g2.runs)[0].state.dash.phase, 1);

  // The 33rd distinct ExtGState pushes out the oldest.
  std::string many;
  for (int i = 0; i < 33; ++i) many += fmt::format("/X{} gs ", i);
  auto m = read(doc, many, resources);
  // X0 was applied first and is dropped, which leaves X1 to X32 in the order of use.
  ASSERT_EQ(m.state.graphics.ext_g_states.size(), 32u);
  EXPECT_EQ(m.state.graphics.ext_g_states.front().name, "X1");
  EXPECT_EQ(m.state.graphics.ext_g_states.back().name, "X32");
}

TEST(TextInterp, ReadDash) {
  const auto doc = base_document();
  struct Case {
    const char* array;
    const char* phase;
    bool valid;
  };
  // The string is declared outside the table because one case keeps a pointer into it; it must
  // live until the loop is done. It holds 33 entries, one of the lengths that is refused.
  std::string long_array = "[";
  for (int i = 0; i < 33; ++i) long_array += "1 ";
  long_array += "]";
  // An empty array is valid and means a solid line. A missing phase, an entry that is no number
  // and a value that is no array all give no dash.
  const Case cases[] = {
      {"[3 1]", "0", true},    {"[]", "0", true}, {"[3 1]", nullptr, false},
      {"[3 (x)]", "0", false}, {"5", "0", false}, {long_array.c_str(), "0", false},
  };
  for (const Case& c : cases) {
    const auto array = testing::objects::parse(c.array);
    const auto phase = c.phase ? testing::objects::parse(c.phase) : cos::Object();
    // A missing phase is passed as a null pointer, not as a null object.
    EXPECT_EQ(read_dash(doc, array, c.phase ? &phase : nullptr).has_value(), c.valid) << c.array;
  }
}

TEST(TextInterp, TextBudgetStopsTheRead) {
  const auto doc = base_document();
  // The font size of 7 is a marker: the content sets 12, so finding 7 afterwards shows that the
  // graphics state went back to what the caller passed in.
  InterpreterState state = InterpreterState::new_state();
  state.text_budget = 4;
  state.graphics.font_size = 7;
  // "Hello" needs 5 bytes and the budget holds 4. When the read fails, the q and the BMC are still
  // open, so the checks below also show that neither leaks into the returned state.
  auto r = read(doc, "q 2 0 0 2 0 0 cm /P BMC BT /F1 12 Tf (Hello) Tj ET", "<< /Font << /F1 1 0 R >> >>",
                nullptr, std::move(state));
  ASSERT_FALSE(r.runs);
  EXPECT_EQ(r.runs.error().fmt(), "the page's text is too large to read");
  // The budget is the exception to the roll back: it stays used up, so a caller that goes on with
  // this state cannot read more text.
  EXPECT_EQ(r.state.text_budget, 0u);
  EXPECT_DOUBLE_EQ(r.state.graphics.font_size, 7);
  EXPECT_TRUE(r.state.saved.empty());
  EXPECT_TRUE(r.state.blocks.empty());

  // Soft breaks are charged by their count even when no text is shown: 6 against a budget of 5
  // fails.
  InterpreterState soft = InterpreterState::new_state();
  soft.text_budget = 5;
  auto s = read(doc, "/SVSoft << /N 6 >> BDC EMC", "<< >>", nullptr, std::move(soft));
  ASSERT_FALSE(s.runs);
  EXPECT_EQ(s.runs.error().fmt(), "the page's text is too large to read");

  // Repeating a long ActualText is charged each time it is read.
  const cos::Dictionary properties = parse_dict("<< /A << /ActualText (0123456789) >> >>");
  // Two readings cost 20 of the 25 bytes and the third would need 30. None of the spans holds a
  // show, so the charge falls due on reading the mark and not on making a run.
  InterpreterState at = InterpreterState::new_state();
  at.text_budget = 25;
  auto a =
      read(doc, "/Span /A BDC EMC /Span /A BDC EMC /Span /A BDC EMC", "<< >>", &properties, std::move(at));
  ASSERT_FALSE(a.runs);
}

TEST(TextInterp, DoUsesRecordTheState) {
  const auto doc = base_document();
  // The second Do has a string where a name belongs, so it records no use, but it still takes
  // number 2. With q as 3, the Im2 use is operation 4.
  auto r = read(doc, "2 0 0 2 0 0 cm /Fm1 Do (x) Do q /Im2 Do Q");
  ASSERT_TRUE(r.runs);
  ASSERT_EQ(r.uses.size(), 2u);
  EXPECT_EQ(r.uses[0].name, "Fm1");
  EXPECT_EQ(r.uses[0].operation, 1u);
  EXPECT_DOUBLE_EQ(r.uses[0].state.ctm[0], 2);
  EXPECT_EQ(r.uses[1].operation, 4u);
}

TEST(TextInterp, FontEntriesAndFallbacks) {
  auto doc = base_document();
  // A Type3 font whose /Name is SVHebrew is read as a fallback font. Its code 65 is named A
  // through /Differences, which is how the run gets its text.
  doc.set_object(
      2, 0,
      testing::objects::parse("<< /Type /Font /Subtype /Type3 /Name /SVHebrew /FontBBox [0 0 1 1] "
                              "/FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 65 /LastChar 65 "
                              "/Widths [500] /Encoding << /Differences [65 /A] >> /CharProcs << >> "
                              "/FontDescriptor << /FontName /SVHebrewFace >> >>"));
  // The same /Name on a Type1 font must not make it a fallback; the run then reports the
  // /BaseFont.
  doc.set_object(
      3, 0,
      testing::objects::parse("<< /Type /Font /Subtype /Type1 /Name /SVHebrew /BaseFont /Times-Roman >>"));
  // Bad is listed but is a number instead of a font dictionary, and Missing is not listed at all.
  // Both are read as Helvetica, while the run keeps the resource name from the content.
  const std::string resources = "<< /Font << /F1 1 0 R /T3 2 0 R /T1 3 0 R /Bad 7 >> >>";
  auto r =
      read(doc, "BT /T3 10 Tf (A) Tj /T1 10 Tf (A) Tj /Missing 10 Tf (A) Tj /Bad 10 Tf (A) Tj ET", resources);
  ASSERT_TRUE(r.runs);
  ASSERT_EQ(r.runs->size(), 4u);
  const auto& runs = *r.runs;
  EXPECT_EQ(runs[0].text, "A");
  EXPECT_EQ(runs[0].fallback_font, std::optional<std::string>(runs[0].base_font));
  EXPECT_EQ(runs[1].fallback_font, std::nullopt);
  EXPECT_EQ(runs[1].base_font, "Times-Roman");
  EXPECT_EQ(runs[2].base_font, "Helvetica");
  EXPECT_EQ(runs[2].fallback_font, std::nullopt);
  EXPECT_EQ(runs[3].base_font, "Helvetica");
  EXPECT_EQ(runs[2].font_resource, "Missing");
}

// Type0 fonts over a CIDFontType2 with a ToUnicode map of codes 1..3 to A..C.
void add_composite(cos::Document& doc, std::uint32_t number, std::string_view encoding,
                   std::string_view dw2) {
  // Takes two object numbers, the font's own and the next one for its ToUnicode map, so callers
  // have to leave a gap between fonts. The encoding is pasted in as written and may be a name or a
  // reference; dw2 goes into the descendant font and may be empty.
  put_stream(doc, number + 1, "<< >>",
             "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
             "1 begincodespacerange <0000> <FFFF> endcodespacerange "
             "1 beginbfrange <0001> <0003> <0041> endbfrange endcmap end end");
  doc.set_object(
      number, 0,
      testing::objects::parse(fmt::format(
          "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Mincho /Encoding {} /ToUnicode {} 0 R "
          "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Mincho "
          "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 {} >>] >>",
          encoding, number + 1, dw2)));
}

TEST(TextInterp, CompositeFontsWriteHorizontallyOrVertically) {
  auto doc = base_document();
  add_composite(doc, 10, "/Identity-H", "");
  add_composite(doc, 20, "/Identity-V", "/DW2 [880 -1000]");
  add_composite(doc, 30, "/Identity-V", "/DW2 [880 -500]");
  const std::string resources = "<< /Font << /H 10 0 R /V 20 0 R /W 30 0 R >> >>";

  // Codes are two bytes long, so the six bytes are three codes. At the default width of 1000 each
  // moves by 10 units.
  auto h = read(doc, "BT /H 10 Tf 100 100 Td <000100020003> Tj ET", resources);
  ASSERT_TRUE(h.runs);
  ASSERT_EQ(h.runs->size(), 1u);
  EXPECT_EQ((*h.runs)[0].text, "ABC");
  EXPECT_EQ((*h.runs)[0].code_count, 3u);
  EXPECT_FALSE((*h.runs)[0].state.vertical);
  EXPECT_NEAR((*h.runs)[0].advance, 30, 1e-9);

  auto v = read(doc, "BT /V 10 Tf 2 Tc 100 100 Td <000100020003> Tj ET", resources);
  ASSERT_TRUE(v.runs);
  ASSERT_EQ(v.runs->size(), 1u);
  const TextRun& run = (*v.runs)[0];
  EXPECT_EQ(run.text, "ABC");
  EXPECT_TRUE(run.state.vertical);
  // The second number of /DW2 is the vertical move in thousandths: -1000 becomes -1 in the state,
  // and the -500 of font W becomes -0.5.
  EXPECT_DOUBLE_EQ(run.state.vertical_advance, -1);
  // Each code moves down by 10 and up again by Tc.
  EXPECT_NEAR(run.advance, 3 * (-10 + 2), 1e-9);
  EXPECT_NEAR(run.end.y, 100 - 24, 1e-9);
  // The boxes are as wide as the glyphs' horizontal advance.
  EXPECT_NEAR(run.bbox[2] - run.bbox[0], 10, 1e-9);

  auto w = read(doc, "BT /W 10 Tf <0001> Tj ET", resources);
  ASSERT_TRUE(w.runs);
  EXPECT_DOUBLE_EQ((*w.runs)[0].state.vertical_advance, -0.5);
}

TEST(TextInterp, WritingModeOfEncodings) {
  auto doc = base_document();
  // Objects 50 to 59 set the mode in the dictionary, in the CMap body or in both. In the body the
  // last /WMode counts, and the body wins over the dictionary. 55 and 56 name each other as
  // parent, and 57 takes its mode from the CMap it uses.
  put_stream(doc, 50, "<< /WMode 1 >>", "");
  put_stream(doc, 51, "<< /WMode 2 >>", "");
  put_stream(doc, 52, "<< >>", "/WMode 1 def");
  put_stream(doc, 53, "<< >>", "/WMode 1 def /WMode 0 def");
  put_stream(doc, 54, "<< >>", "begincmap endcmap");
  put_stream(doc, 55, "<< /UseCMap 56 0 R >>", "");
  put_stream(doc, 56, "<< /UseCMap 55 0 R >>", "");
  put_stream(doc, 57, "<< >>", "/Identity-V usecmap");
  put_stream(doc, 58, "<< >>", "/WMode (x) def");
  put_stream(doc, 59, "<< /WMode 0 >>", "/WMode 1 def");
  // Chains of CMaps without a writing mode, 60..66 (seven) and 70..77 (eight).
  for (std::uint32_t i = 60; i < 67; ++i) {
    // The last CMap of the chain names no parent, so the walk ends there without finding a mode
    // and the text is horizontal.
    put_stream(doc, i, i < 66 ? fmt::format("<< /UseCMap {} 0 R >>", i + 1) : "<< >>", "");
  }
  // One link more than the chain above. Seven CMaps are accepted and eight are refused, so the two
  // chains pin the limit from both sides.
  for (std::uint32_t i = 70; i < 78; ++i) {
    put_stream(doc, i, i < 77 ? fmt::format("<< /UseCMap {} 0 R >>", i + 1) : "<< >>", "");
  }
  struct Case {
    std::string font;
    // A bool is the expected answer, true for vertical writing; a string is the expected error
    // message.
    std::variant<bool, std::string> expected;
  };
  auto type0 = [](std::string_view encoding) {
    return fmt::format("<< /Subtype /Type0 /Encoding {} >>", encoding);
  };
  // A predefined name is vertical when it ends in -V, while /V alone is read as horizontal. The
  // encoding counts for Type0 fonts alone: Identity-V on a Type1 font is ignored, and a Type0 font
  // without an encoding is horizontal.
  const Case cases[] = {
      {type0("/Identity-V"), true},
      {type0("/UniJIS-UCS2-V"), true},
      {type0("/Identity-H"), false},
      {type0("/V"), false},
      {"<< /Subtype /Type1 /Encoding /Identity-V >>", false},
      {"<< /Subtype /Type0 >>", false},
      {type0("50 0 R"), true},
      {type0("51 0 R"), std::string("the text writing mode is invalid")},
      {type0("52 0 R"), true},
      {type0("53 0 R"), false},
      {type0("54 0 R"), false},
      {type0("55 0 R"), std::string("the text encoding is cyclic")},
      {type0("57 0 R"), true},
      {type0("58 0 R"), std::string("the text writing mode is invalid")},
      {type0("59 0 R"), true},
      {type0("60 0 R"), false},
      {type0("70 0 R"), std::string("the text encoding is nested too deeply")},
      {type0("12"), std::string("the text encoding is invalid")},
  };
  for (const Case& c : cases) {
    const auto got = decode_font_encoding(doc, parse_dict(c.font));
    if (std::holds_alternative<bool>(c.expected)) {
      ASSERT_TRUE(got) << c.font << ": " << got.error().fmt();
      EXPECT_EQ(*got, std::get<bool>(c.expected)) << c.font;
    } else {
      ASSERT_FALSE(got) << c.font;
      EXPECT_EQ(got.error().fmt(), std::get<std::string>(c.expected)) << c.font;
    }
  }
}

TEST(TextInterp, UnreadableWritingModeTravelsWithTheRuns) {
  auto doc = base_document();
  // A /WMode of 2 cannot be read as a direction. That must not fail the read: the text still comes
  // from ToUnicode, the run is treated as horizontal, and the message is kept in its state for
  // whoever needs the writing mode.
  put_stream(doc, 51, "<< /WMode 2 >>", "");
  add_composite(doc, 10, "51 0 R", "");
  auto r = read(doc, "BT /C 10 Tf <00010002> Tj ET", "<< /Font << /C 10 0 R >> >>");
  ASSERT_TRUE(r.runs);
  ASSERT_EQ(r.runs->size(), 1u);
  EXPECT_EQ((*r.runs)[0].text, "AB");
  EXPECT_FALSE((*r.runs)[0].state.vertical);
  ASSERT_TRUE((*r.runs)[0].state.encoding_error);
  EXPECT_EQ(*(*r.runs)[0].state.encoding_error, "the text writing mode is invalid");
}

TEST(TextInterp, SubsetTrueTypeTextComesFromToUnicode) {
  auto doc = base_document();
  // Code 1 has its own entry and a later range: the range wins; codes 4 and
  // 5 have entries after the range that covers them: the entries win.
  put_stream(doc, 3, "<< >>",
             "begincmap 1 begincodespacerange <00> <FF> endcodespacerange "
             "1 beginbfchar <01> <0058> endbfchar "
             "1 beginbfrange <01> <05> <0048> endbfrange "
             "1 beginbfchar <05> <0021> endbfchar "
             "1 beginbfchar <04> <FB01> endbfchar endcmap");
  doc.set_object(2, 0,
                 testing::objects::parse("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Lato-Bold "
                                         "/FirstChar 1 /LastChar 5 /Widths [600 500 400 700 300] "
                                         "/ToUnicode 3 0 R >>"));
  auto r = read(doc, "BT /T 10 Tf <0102030405> Tj ET", "<< /Font << /T 2 0 R >> >>");
  ASSERT_TRUE(r.runs);
  ASSERT_EQ(r.runs->size(), 1u);
  const TextRun& run = (*r.runs)[0];
  EXPECT_EQ(run.text, "HIJ\ufb01!");
  EXPECT_EQ(run.base_font, "ABCDEF+Lato-Bold");
  // The font has no descriptor, so the weight can be told from the name alone.
  EXPECT_TRUE(run.bold);
  EXPECT_EQ(run.code_count, 5u);
  // The widths add up to 600 + 500 + 400 + 700 + 300 = 2500 thousandths, which is 25 at 10 points.
  EXPECT_NEAR(run.advance, 25, 1e-9);
}

TEST(TextInterp, CodesWithoutTextStillMakeBoxes) {
  auto doc = base_document();
  // There is neither an encoding nor a ToUnicode map, so codes 1 and 2 have widths but no text.
  doc.set_object(2, 0,
                 testing::objects::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Symbolic /FirstChar 1 "
                                         "/LastChar 2 /Widths [500 500] >>"));
  auto r = read(doc, "BT /S 10 Tf <0102> Tj ET", "<< /Font << /S 2 0 R >> >>");
  ASSERT_TRUE(r.runs);
  ASSERT_EQ(r.runs->size(), 1u);
  EXPECT_EQ((*r.runs)[0].code_count, 2u);
  EXPECT_FALSE((*r.runs)[0].all_mapped);
  ASSERT_EQ((*r.runs)[0].word_boxes.size(), 1u);
  // Two codes of 500 thousandths at 10 points are 10 units wide. The box rests on the widths and
  // has to be there although the codes could not be mapped.
  EXPECT_NEAR((*r.runs)[0].word_boxes[0][2] - (*r.runs)[0].word_boxes[0][0], 10, 1e-9);
}

TEST(TextInterp, SingleGlyphRunsGetTheirTypicalGap) {
  // One glyph per Tj, each placed 1 unit after the previous one ends
  // (o is 556 thousandths wide at 10 points).
  std::string content = "BT /F1 10 Tf";
  double x = 100;
  for (int i = 0; i < 5; ++i) {
    // Tm sets an absolute position, so the gap is exactly the 1 unit added to the width of the o
    // and does not build up from one show to the next.
    content += fmt::format(" 1 0 0 1 {} 100 Tm (o) Tj", x);
    x += 5.56 + 1;
  }
  content += " ET";
  const auto runs = runs_of(content);
  ASSERT_EQ(runs.size(), 5u);
  // The first run has no neighbour before it to measure from, so its gap stays 0 while the other
  // four get 1.
  EXPECT_DOUBLE_EQ(runs[0].typical_gap, 0);
  for (std::size_t i = 1; i < 5; ++i) EXPECT_NEAR(runs[i].typical_gap, 1, 1e-9) << i;

  // Nor do the dots of a leader, one per show.
  std::string leader = "BT /F1 10 Tf";
  // A dot is 2.78 wide and the step is 5, so the gaps are an even 2.22. They would pass as letter
  // spacing if dots were not left out.
  for (int i = 0; i < 6; ++i) leader += fmt::format(" 1 0 0 1 {} 100 Tm (.) Tj", 100 + 5 * i);
  leader += " ET";
  const auto dots = runs_of(leader);
  ASSERT_EQ(dots.size(), 6u);
  for (const auto& r : dots) EXPECT_DOUBLE_EQ(r.typical_gap, 0);

  // Two neighbour pairs are too few for a typical gap.
  const auto three = runs_of("BT /F1 10 Tf 100 100 Td (o) Tj 6.56 0 Td (o) Tj 6.56 0 Td (o) Tj ET");
  ASSERT_EQ(three.size(), 3u);
  // Three glyphs make two gaps, one short of the three that are needed; the five above make four.
  for (const auto& r : three) EXPECT_DOUBLE_EQ(r.typical_gap, 0);
}

TEST(TextInterp, TypicalGap) {
  struct Case {
    std::vector<double> values;
    double limit;
    double expected;
  };
  // Gaps above the limit, negative ones and NaN do not count. Of 1.2, 1.1, 1.3, 1.2 and 3.5 the
  // typical one is 1.2: the word space of 3.5 does not pull it up as an average would (1.66). With
  // a limit of 1.5 the last case keeps just 1 and 0.5, too few for a result.
  const Case cases[] = {
      {{1, 1}, 5, 0},
      {{2, 1, 2}, 5, 2},
      // Letter spacing with kerns, and a word space.
      {{1.2, 1.1, 1.3, 1.2, 3.5}, 5, 1.2},
      {{9, 9, 9}, 5, 0},
      {{-1, -1, -1}, 5, 0},
      {{NAN, NAN, NAN}, 5, 0},
      // Gaps that share no spacing: a kern, thin spaces after the commas
      // of a formula ("A, B, C"), no move at all.
      {{0, 1.82, 0.545, 1.81}, 5.45, 0},
      {{3, 1, 2}, 5, 0},
      {{5, 4, 3, 2, 1, 0.5}, 5, 0},
      {{5, 4, 3, 2, 1, 0.5}, 1.5, 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(typical_gap(c.values, c.limit), c.expected);
}

}  // namespace
}  // namespace vexa::edit::text::interp

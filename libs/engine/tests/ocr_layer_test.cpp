// The invisible text layer written over a page's word images (Helvetica or
// the layer's own Type 3 fonts), the removal of an earlier layer, the edit
// operation that writes it, and the editable output of visible text on
// blank pages; checked against pdftotext, pdftoppm and qpdf where they are
// installed.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "content/content.hpp"
#include "cos/document.hpp"
#include "cos/error.hpp"
#include "cos/utf8.hpp"
#include "engine/edit_op.hpp"
#include "engine/ocr/editable.hpp"
#include "engine/ocr/layer.hpp"
#include "pages/page_tree.hpp"
#include "session_fixture.hpp"
#include "testing/outside_tools.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine::ocr {
namespace {

using layer::StripRange;

// Builds an upright word with its lower-left corner at (x, y): across is the vector along the
// text, up the vector to the top of the box. Tests of turned words pass zero sizes and then set
// the two vectors by hand, because this helper cannot express a direction off the axes it uses.
PageWord word_box(std::string text, double x, double y, double w, double h) {
  PageWord word;
  word.text = std::move(text);
  word.engine = "test";
  word.origin = {x, y};
  word.across = {w, 0};
  word.up = {0, h};
  return word;
}

// The error text goes into the failure message, so a fixture that does not parse names its cause.
// The document is moved out, and the caller owns the model.
cos::Document open_model(const std::string& pdf) {
  auto opened = cos::Document::open(testing::shared(pdf));
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().fmt());
  return std::move(*opened);
}

// Undoes the stream's filters, with a limit of 1 << 30 bytes on the output. A stream that fails to
// decode records a failure and gives an empty string, so the calling test still goes on to its
// comparison.
std::string decoded(const cos::Stream& stream) {
  auto data = stream.decode(1 << 30);
  EXPECT_TRUE(data);
  return data ? std::string(data->begin(), data->end()) : std::string();
}

// Follows a reference to its object. A null value, as for a key that is absent, gives a default
// object, whose as_dictionary() the callers test before use. Keep the returned pointer in a local
// as long as a dictionary or array taken out of it is in use, since those are plain pointers into
// the object.
cos::ObjectPtr deref(const cos::Document& doc, const cos::Object* value) {
  return value ? doc.resolve(*value) : std::make_shared<const cos::Object>();
}

cos::Dictionary page_dict(const cos::Document& doc, std::size_t page = 0) {
  return pages::list(doc).at(page).dictionary;
}

// Reads both forms that /Contents may take, one reference or an array of them, and returns the ids
// in drawing order. A page without /Contents gives an empty list, and array items that are not
// references are passed over.
std::vector<cos::ObjectId> contents_ids(const cos::Document& doc, std::size_t page = 0) {
  // The local copy has to outlive the loop, because contents and array point into it.
  const cos::Dictionary dict = page_dict(doc, page);
  const cos::Object* contents = dict.get("Contents");
  std::vector<cos::ObjectId> ids;
  if (!contents) return ids;
  if (auto id = contents->as_reference()) ids.push_back(*id);
  if (const cos::Array* array = contents->as_array()) {
    for (const cos::Object& item : *array) {
      if (auto id = item.as_reference()) ids.push_back(*id);
    }
  }
  return ids;
}

// The data of the page's streams marked as recognised text, in order.
std::vector<std::string> ocr_layers(const cos::Document& doc, std::size_t page = 0) {
  std::vector<std::string> out;
  for (const cos::ObjectId& id : contents_ids(doc, page)) {
    const cos::ObjectPtr object = doc.get_object(id.number, id.generation);
    const cos::Stream* stream = object->as_stream();
    if (!stream) continue;
    // A layer is told by the /SVMark /OCR entry of its stream dictionary, not by the /OCR BMC
    // section inside its data. A page stream holding such a section but lacking the entry is
    // therefore not counted here.
    const cos::Object* mark = stream->dict.get("SVMark");
    if (mark && mark->is_name("OCR")) out.push_back(decoded(*stream));
  }
  return out;
}

// Looks up the /Font dictionary through /Resources, where either may be a direct value or a
// reference. If one is absent the result is an empty dictionary, so a test can ask for a font name
// without checking the levels above it.
cos::Dictionary page_fonts(const cos::Document& doc, std::size_t page = 0) {
  const cos::Dictionary dict = page_dict(doc, page);
  const cos::ObjectPtr resources = deref(doc, dict.get("Resources"));
  const cos::ObjectPtr fonts = resources->as_dictionary() ? deref(doc, resources->as_dictionary()->get("Font"))
                                                         : std::make_shared<const cos::Object>();
  return fonts->as_dictionary() ? *fonts->as_dictionary() : cos::Dictionary{};
}

// Keeps the order of the entries, so a comparison with a list of names checks the order of the
// keys as well as their presence.
std::vector<std::string> keys_of(const cos::Dictionary& dict) {
  std::vector<std::string> keys;
  for (const auto& entry : dict.entries()) keys.push_back(entry.key);
  return keys;
}

// A page that draws a grey picture over most of its area.
std::string image_page() {
  // An 8 by 8 picture with one byte per sample needs 64 bytes, and i * 4 runs from 0 to 252, which
  // still fits in a byte. The page draws it from (100, 400) to (500, 700), and tests that compare
  // renderings place their words over it.
  std::string samples;
  for (int i = 0; i < 64; ++i) samples.push_back(static_cast<char>(i * 4));
  return testing::one_page(
      "q 400 0 0 300 100 400 cm /Im1 Do Q", "/MediaBox [0 0 612 792]", "<< /XObject << /Im1 5 0 R >> >>",
      {testing::stream(samples,
                       "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                       "/BitsPerComponent 8 ")});
}

// ---- The content of one stream without an earlier layer ----

TEST(OcrLayerStrip, CutsMarkedSectionsAndInvisibleTextOnly) {
  // Each pair is an input and what must remain. A cut takes an operation with its operands but
  // leaves the spaces around it, hence the runs of spaces in the results: three text operations
  // removed after "3.0 Tr" leave four spaces. The Tr and Tf operators stay, since the text that
  // follows may depend on them.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // Invisible text of another program goes; visible text stays.
      {"BT /F1 9 Tf 3 Tr (hidden) Tj 0 Tr (shown) Tj ET", "BT /F1 9 Tf 3 Tr  0 Tr (shown) Tj ET"},
      {"BT 3.0 Tr [(a) 2 (b)] TJ (c) ' 1 2 (d) \" ET", "BT 3.0 Tr    ET"},
      // A mode set inside q ... Q does not reach past the Q.
      {"q BT 3 Tr ET Q BT (after) Tj ET", "q BT 3 Tr ET Q BT (after) Tj ET"},
      {"3 Tr q 0 Tr Q (x) Tj", "3 Tr q 0 Tr Q "},
      {"Q Q 3 Tr Q (x) Tj", "Q Q 3 Tr Q (x) Tj"},  // popping an empty stack gives 0
      // A marked /OCR section goes whole, nested sections included.
      {"/OCR BMC q BT 3 Tr (x) Tj ET Q EMC BT (y) Tj ET", " BT (y) Tj ET"},
      {"/OCR <</MCID 1>> BDC /Span BMC (a) Tj EMC (b) Tj EMC (c) Tj", " (c) Tj"},
      // An unclosed section runs to its last operation.
      {"(k) Tj /OCR BMC (a) Tj 1 0 0 1 0 0 cm", "(k) Tj  1 0 0 1 0 0 cm"},
      // Other sections and stray EMCs outside one are left alone.
      {"/P BMC (p) Tj EMC EMC (q) Tj", "/P BMC (p) Tj EMC EMC (q) Tj"},
      // Content that does not parse cleanly is kept as it is.
      {"3 Tr (a) Tj 5", "3 Tr (a) Tj 5"},
  };
  for (const auto& [input, output] : cases) {
    const cos::Bytes data(input.begin(), input.end());
    // Finding and cutting are separate steps: the first returns byte ranges into data, the second
    // copies what lies outside them. The ranges are valid for these very bytes and no others.
    const std::vector<StripRange> ranges = layer::layer_strip_ranges(data);
    const cos::Bytes kept = layer::layer_cut_ranges(data, ranges);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), output) << input;
  }
}

TEST(OcrLayerStrip, OverlappingAndOverlongRangesAreCutOnce) {
  const std::string text = "0123456789";
  const cos::Bytes data(text.begin(), text.end());
  // Ranges run from the first byte up to but not including the last. {1, 3} and {2, 5} overlap and
  // together take 1 to 4, {4, 4} is empty, and {8, 40} stops at the end of the data after taking 8
  // and 9. That leaves 0, 5, 6 and 7.
  const std::vector<StripRange> ranges = {{1, 3}, {2, 5}, {4, 4}, {8, 40}};
  const cos::Bytes kept = layer::layer_cut_ranges(data, ranges);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "0567");
}

// ---- Removing an earlier layer from a page ----

TEST(OcrLayerStrip, LeavesOutMarkedStreamsAndDanglingEntries) {
  // Objects are numbered from 1 in the order listed. /Contents thus names a marked layer (4), a
  // stream mixing a drawing with invisible text (5), a number with no object (9), a dictionary
  // that is no stream (6) and a plain stream (7).
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << >> "
      "/Contents [4 0 R 5 0 R 9 0 R 6 0 R 7 0 R] >>",
      testing::stream("BT 3 Tr (old) Tj ET", "/SVMark /OCR "),
      testing::stream("0 0 1 rg 0 0 10 10 re f BT 3 Tr (theirs) Tj ET"),
      "<< /Not /AStream >>",
      testing::stream("0 g 5 5 5 5 re f"),
  });
  cos::Document doc = open_model(pdf);
  ASSERT_TRUE(layer::strip_earlier_layer(doc, 0));
  // Stream 4 goes because of its mark, 9 because it leads nowhere and 6 because it holds no
  // content. The two that remain keep their numbers and their order, so the page paints as before.
  EXPECT_EQ(contents_ids(doc), (std::vector<cos::ObjectId>{{5, 0}, {7, 0}}));
  const cos::ObjectPtr rewritten = doc.get_object(5, 0);
  // Stream 5 is rewritten under its own number. Its invisible operation is gone, while the blue
  // rectangle and the text state around it remain.
  EXPECT_EQ(decoded(*rewritten->as_stream()), "0 0 1 rg 0 0 10 10 re f BT 3 Tr  ET");
  EXPECT_EQ(rewritten->as_stream()->dict.get_name("Filter"), "FlateDecode");
  // Stream 7 had nothing to strip: it is not stored again.
  EXPECT_FALSE(doc.is_in_overlay(7));

  // One stream kept becomes a plain reference.
  cos::Document single = open_model(testing::one_page("BT (x) Tj ET", "/MediaBox [0 0 200 200] /Contents [4 0 R 5 0 R]", "<< >>",
                                                      {testing::stream("BT 3 Tr (y) Tj ET", "/SVMark /OCR ")}));
  ASSERT_TRUE(layer::strip_earlier_layer(single, 0));
  // Stops the test when the entry is absent, as the next line dereferences it.
  ASSERT_NE(page_dict(single).get("Contents"), nullptr);
  EXPECT_EQ(page_dict(single).get("Contents")->as_reference(), (cos::ObjectId{4, 0}));
}

TEST(OcrLayerStrip, NothingToStripLeavesThePageAlone) {
  for (const std::string contents : {"/Contents [4 0 R]", ""}) {
    std::string pdf = testing::one_page("BT (x) Tj ET", "/MediaBox [0 0 200 200] " + contents);
    if (contents.empty()) {
      // A page without /Contents.
      pdf = testing::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
    }
    cos::Document doc = open_model(pdf);
    // The snapshot shows that nothing at all is stored when there is nothing to strip. Even the
    // array [4 0 R] stays an array here, although a strip that does remove something turns a
    // single remaining stream into a plain reference.
    const cos::Snapshot before = doc.snapshot();
    ASSERT_TRUE(layer::strip_earlier_layer(doc, 0));
    EXPECT_TRUE(doc.matches_snapshot(before)) << contents;
  }
  cos::Document doc = open_model(testing::one_page("BT (x) Tj ET"));
  // Pages are counted from 0, so index 1 is the first one beyond this one-page document.
  EXPECT_EQ(layer::strip_earlier_layer(doc, 1).error().fmt(), "OCR page does not exist");
}

// ---- Writing the layer ----

TEST(OcrTextLayer, WesternWordsGoOnTopInHelveticaAsOneUndoableStep) {
  test::SessionFixture f(image_page());
  // Taken before the edit, so that the undo at the end can be compared byte for byte with the file
  // as it was.
  const std::string original = f.bytes();
  const std::vector<PageWord> words = {word_box("Hello", 120, 650, 80, 20), word_box("wörld", 210, 650, 90, 20)};
  // The fields are the page index, the words and whether an earlier layer is replaced. Going
  // through the session rather than calling the layer code directly is what records the undo step
  // checked below.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::WriteTextLayer{0, words, false}));
  ASSERT_EQ(f.doc().undo_stack.size(), 1u);
  EXPECT_EQ(f.doc().undo_stack.back().label.text, "Recognize text");

  const cos::Document& model = *f.doc().object_model;
  const std::vector<std::string> layers = ocr_layers(model);
  ASSERT_EQ(layers.size(), 1u);
  // With words that Helvetica can show, the stored stream is exactly the writer's own output, with
  // nothing added around it.
  EXPECT_EQ(layers[0], ::vexa::ocr::write_text_content(words));
  // The ö is the single byte F6 of WinAnsi, not the two bytes of UTF-8. In the literal the escape
  // ends at the r, which is not a hexadecimal digit.
  EXPECT_NE(layers[0].find("(w\xF6rld) Tj"), std::string::npos);
  // The layer is the last thing the page draws.
  const cos::ObjectId last = contents_ids(model).back();
  EXPECT_TRUE(model.get_object(last.number, last.generation)->as_stream()->dict.get("SVMark")->is_name("OCR"));
  const cos::ObjectPtr helv = deref(model, page_fonts(model).get("SVHelv"));
  ASSERT_TRUE(helv->as_dictionary());
  EXPECT_EQ(helv->as_dictionary()->get_name("BaseFont"), "Helvetica");

  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(f.bytes(), original);
}

TEST(OcrTextLayer, WordsOutsideTheHelveticaSetTakeType3Fonts) {
  cos::Document doc = open_model(image_page());
  const std::vector<PageWord> words = {word_box("Hello", 100, 700, 50, 10), word_box("Привет", 200, 700, 60, 10),
                                       word_box("Hello", 300, 700, 0, 10), word_box("world", 100, 650, 50, 10)};
  ASSERT_TRUE(layer::write_text_layer(doc, 0, words, false));
  // The western words in Helvetica, the others in Type 3 fonts, in the
  // words' order (readers that follow the content read a line of both
  // scripts as it stands); codes follow the Type 3 words' characters in
  // order: П в е и р т.
  const std::vector<std::string> layers = ocr_layers(doc);
  ASSERT_EQ(layers.size(), 1u);
  // The expected text is put together from the western words alone. The writer answers one piece
  // per word, at the same index, so the zero-width word yields an empty piece instead of shifting
  // the ones after it.
  const std::vector<std::string> western =
      ::vexa::ocr::write_text_pieces(std::vector<PageWord>{words[0], words[2], words[3]});
  ASSERT_EQ(western.size(), 3u);
  EXPECT_EQ(western[1], "") << "a word without a width is left out";
  // Codes go by code point, not by first appearance: П в е и р т are 01 to 06, so Привет reads 01
  // 05 04 02 03 06. Its box is 60 wide, 10 for each of six characters, and a glyph advances half
  // the horizontal scale, which gives 20. The baseline stands a fifth of the height above the
  // box's bottom, 700 + 2 = 702. Helvetica has to be selected again before "world".
  EXPECT_EQ(layers[0], std::string(::vexa::ocr::kHelveticaLayerHeader) + western[0] +
                           "/SVOcr0 1 Tf\n20 0 0 10 200 702 Tm <010504020306> Tj\n/SVHelv 1 Tf\n" + western[2] +
                           std::string(::vexa::ocr::kLayerFooter));
  EXPECT_NE(western[0].find("(Hello) Tj"), std::string::npos);
  EXPECT_NE(western[2].find("(world) Tj"), std::string::npos);

  const cos::ObjectPtr font = deref(doc, page_fonts(doc).get("SVOcr0"));
  ASSERT_TRUE(font->as_dictionary());
  const cos::Dictionary& dict = *font->as_dictionary();
  // This pins the order of the keys too, so moving an entry in the font writer fails here.
  EXPECT_EQ(keys_of(dict), (std::vector<std::string>{"Type", "Subtype", "FontBBox", "FontMatrix", "FirstChar",
                                                     "LastChar", "Widths", "Encoding", "CharProcs", "Resources",
                                                     "ToUnicode", "FontDescriptor"}));
  EXPECT_EQ(dict.get_name("Subtype"), "Type3");
  // Codes start at 1, and code 0 is not given to a character. Six distinct characters make the
  // last code 6, and /Widths holds one entry per code.
  EXPECT_EQ(dict.get_integer("FirstChar"), 1);
  EXPECT_EQ(dict.get_integer("LastChar"), 6);
  const cos::Array& matrix = *dict.get("FontMatrix")->as_array();
  // The matrix's fraction is stored as a real and its zero as an integer, so the kind of number is
  // checked besides the value's place.
  EXPECT_EQ(matrix[0].kind(), cos::Kind::Real);
  EXPECT_EQ(matrix[1].kind(), cos::Kind::Integer);
  EXPECT_EQ(dict.get("Widths")->as_array()->size(), 6u);
  EXPECT_EQ((*dict.get("Widths")->as_array())[0].as_integer(), layer::kType3GlyphWidth);
  // The em box's ascent and descent, for readers that size text by them.
  const cos::ObjectPtr descriptor = deref(doc, dict.get("FontDescriptor"));
  ASSERT_TRUE(descriptor->as_dictionary());
  // 800 above and 200 below the baseline make an em box of 1000. The 200 is the same fifth by
  // which the text matrix lifts the baseline off the bottom of the box, so changing one without
  // the other moves the words in readers.
  EXPECT_EQ(descriptor->as_dictionary()->get_integer("Ascent"), 800);
  EXPECT_EQ(descriptor->as_dictionary()->get_integer("Descent"), -200);
  const cos::Array& differences = *dict.get("Encoding")->as_dictionary()->get("Differences")->as_array();
  // Seven items for six glyphs: the first is the code at which the names begin, followed by one
  // name per code.
  ASSERT_EQ(differences.size(), 7u);
  EXPECT_EQ(differences[0].as_integer(), 1);
  EXPECT_EQ(differences[6].as_name(), "g06");
  // Every glyph shares one procedure that draws nothing.
  const cos::Dictionary& procs = *dict.get("CharProcs")->as_dictionary();
  // Six entries for six characters, though they lead to the same object: a Type 3 font looks its
  // procedures up by glyph name, so each name in /Differences needs its own entry.
  ASSERT_EQ(procs.size(), 6u);
  const auto proc = procs.get_reference("g01");
  ASSERT_TRUE(proc);
  for (const auto& entry : procs.entries()) EXPECT_EQ(entry.value.as_reference(), proc) << entry.key;
  const cos::ObjectPtr proc_stream = doc.get_object(proc->number, proc->generation);
  EXPECT_EQ(decoded(*proc_stream->as_stream()), layer::kType3GlyphProcedure);
  // The procedure is stored as plain bytes, without a filter.
  EXPECT_FALSE(proc_stream->as_stream()->dict.contains("Filter"));

  const cos::ObjectPtr cmap = deref(doc, dict.get("ToUnicode"));
  const std::vector<char32_t> chars = {U'П', U'в', U'е', U'и', U'р', U'т'};
  EXPECT_EQ(decoded(*cmap->as_stream()), layer::type3_cmap(chars));
  // Code 01 must lead back to П, which is U+041F. This is the table readers use to turn the codes
  // into text for searching and copying, as the glyphs themselves show nothing.
  EXPECT_NE(layer::type3_cmap(chars).find("6 beginbfchar\n<01> <041F>\n"), std::string::npos);
  // The Helvetica resource is there too, as for every placed text.
  EXPECT_TRUE(page_fonts(doc).contains("SVHelv"));
}

TEST(OcrTextLayer, CmapBlocksAndCharactersBeyondTheBasicPlane) {
  // A character beyond U+FFFF is written as a UTF-16 surrogate pair. For U+1F600, 1F600 - 10000 =
  // F600; its upper ten bits are 3D and its lower ten 200, giving D83D and DE00.
  const std::string two = layer::type3_cmap(std::vector<char32_t>{U'A', 0x1F600});
  const std::string head =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (VEXA) /Ordering (Unicode) /Supplement 0 >> def\n"
      "/CMapName /VEXAOCR def\n/CMapType 2 def\n1 begincodespacerange\n<01> <FF>\nendcodespacerange\n";
  const std::string tail = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  // The two lengths check the expected text itself, so an accidental change to these literals is
  // noticed apart from a change in the writer.
  EXPECT_EQ(head.size(), 226u);
  EXPECT_EQ(tail.size(), 62u);
  EXPECT_EQ(two, head + "2 beginbfchar\n<01> <0041>\n<02> <D83DDE00>\nendbfchar\n" + tail);

  std::vector<char32_t> full;
  // One-byte codes from 01 to FF allow 255 characters in a font, and this fills one completely.
  // The last character is 0x400 + 254 = U+04FE under code FF.
  for (char32_t c = 0x400; c < 0x400 + 255; ++c) full.push_back(c);
  const std::string cmap = layer::type3_cmap(full);
  const std::regex blocks(R"((\d+) beginbfchar)");
  std::vector<std::string> sizes;
  for (auto it = std::sregex_iterator(cmap.begin(), cmap.end(), blocks); it != std::sregex_iterator(); ++it)
    sizes.push_back((*it)[1]);
  // A bfchar block may hold at most 100 entries, so 255 characters are split into 100, 100 and 55.
  EXPECT_EQ(sizes, (std::vector<std::string>{"100", "100", "55"}));
  EXPECT_NE(cmap.find("<FF> <04FE>\nendbfchar\n"), std::string::npos);
}

TEST(OcrTextLayer, ManyCharactersSplitIntoFontsUnderFreeNames) {
  // 300 distinct characters, on a page that already names a font SVOcr0.
  const std::string pdf = testing::one_page("BT /SVOcr0 9 Tf (own) Tj ET", "/MediaBox [0 0 612 792]",
                                            "<< /Font << /SVOcr0 5 0 R >> >>",
                                            {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"});
  cos::Document doc = open_model(pdf);
  std::vector<PageWord> words;
  std::string all;
  // The 300 characters run from U+0400 to U+052B. The first font takes 255 of them, up to U+04FE,
  // and the second the remaining 45 from U+04FF on.
  for (char32_t c = 0x400; c < 0x400 + 300; ++c) cos::append_utf8(all, c);
  words.push_back(word_box(all, 10, 10, 300, 10));
  // A word whose two characters lie in different fonts: two runs.
  words.push_back(word_box("\u04FE\u04FF", 100, 100, 20, 10));
  ASSERT_TRUE(layer::write_text_layer(doc, 0, words, false));

  const cos::Dictionary fonts = page_fonts(doc);
  // The page's own SVOcr0 must still be Courier, or its visible text would change. The new font
  // that wanted this name gets an x added, while the second font finds SVOcr1 free and takes it as
  // it is.
  EXPECT_EQ(deref(doc, fonts.get("SVOcr0"))->as_dictionary()->get_name("BaseFont"), "Courier");
  const cos::ObjectPtr first = deref(doc, fonts.get("SVOcr0x"));
  const cos::ObjectPtr second = deref(doc, fonts.get("SVOcr1"));
  ASSERT_TRUE(first->as_dictionary() && second->as_dictionary());
  EXPECT_EQ(first->as_dictionary()->get_integer("LastChar"), 255);
  EXPECT_EQ(second->as_dictionary()->get_integer("LastChar"), 45);
  const std::string layer_text = ocr_layers(doc).at(0);
  // U+04FE is the last code of the first font and U+04FF the first code of the second, so the word
  // is written as FF and then 01. Its box is 20 wide, which gives each run 10 and starts the
  // second at 100 + 10 = 110.
  EXPECT_NE(layer_text.find("/SVOcr0x 1 Tf\n20 0 0 10 100 102 Tm <FF> Tj\n/SVOcr1 1 Tf\n20 0 0 10 110 102 Tm <01> Tj\n"),
            std::string::npos)
      << layer_text;
  // The page's own text keeps its font.
  EXPECT_NE(decoded(*doc.get_object(4, 0)->as_stream()).find("/SVOcr0 9 Tf"), std::string::npos);
}

TEST(OcrTextLayer, EmptyWordListWritesAnEmptyLayer) {
  cos::Document doc = open_model(image_page());
  ASSERT_TRUE(layer::write_text_layer(doc, 0, {}, true));
  // An empty list is not an error: the marked section is still written, with invisible mode and
  // Helvetica set but no text shown. Replacing with an empty list thus leaves a layer stream on
  // the page.
  EXPECT_EQ(ocr_layers(doc), (std::vector<std::string>{"/OCR BMC\nq\nBT\n3 Tr\n/SVHelv 1 Tf\nET\nQ\nEMC\n"}));
}

TEST(OcrTextLayer, ZeroSizedWordsAreSkippedButTheirCharactersGetCodes) {
  cos::Document doc = open_model(image_page());
  // Codes are given out before words without a size are dropped. The ж takes code 01 although its
  // height is 0, so the я is written as 02.
  const std::vector<PageWord> words = {word_box("ж", 10, 10, 10, 0), word_box("я", 20, 10, 10, 10)};
  ASSERT_TRUE(layer::write_text_layer(doc, 0, words, false));
  // This layer has no Helvetica word and starts with the Type 3 header, after which the font is
  // selected explicitly.
  EXPECT_EQ(ocr_layers(doc).at(0), std::string(::vexa::ocr::kType3LayerHeader) +
                                       "/SVOcr0 1 Tf\n20 0 0 10 20 12 Tm <02> Tj\n" +
                                       std::string(::vexa::ocr::kLayerFooter));
  EXPECT_EQ(deref(doc, page_fonts(doc).get("SVOcr0"))->as_dictionary()->get_integer("LastChar"), 2);
}

TEST(OcrTextLayer, WordsOfALineInTheLayersOwnFontsAreParted) {
  // Two words of one line whose boxes touch (as a recogniser boxes a short
  // word right after another), and a word of the next line: a space glyph
  // (code 01, ToUnicode U+0020) parts the first two, a sixth of the height
  // wide, taken from the first word's width; none follows the line's end.
  cos::Document doc = open_model(image_page());
  // The characters of the three words and the space, sorted by code point, are space а д е и н т
  // ц, codes 01 to 08. Hence цена reads 08 04 06 02 and и is 05.
  const std::vector<PageWord> words = {word_box("цена", 10, 40, 40, 10), word_box("и", 50, 40, 10, 10),
                                       word_box("дата", 10, 20, 40, 10)};
  ASSERT_TRUE(layer::write_text_layer(doc, 0, words, false));
  const std::string text = ocr_layers(doc).at(0);
  // The space is a glyph run of its own, so it can be found by its text matrix ending followed by
  // code 01 alone. The second search makes sure that it occurs once, between the two touching
  // words.
  const std::size_t space = text.find("Tm <01> Tj");
  ASSERT_NE(space, std::string::npos) << text;
  EXPECT_EQ(text.find("Tm <01> Tj", space + 1), std::string::npos) << text;
  // The space lies between the two words' runs, and starts where the first
  // word, narrowed by a sixth of its height, now ends.
  EXPECT_LT(text.find("19.166666666666668 0 0 10 10 42 Tm <08040602> Tj"), space) << text;
  EXPECT_GT(text.find("<05> Tj"), space) << text;
  // A sixth of the height 10 is 1.6667. The first word shrinks from 40 to 38.3333, or 9.5833 for
  // each of four glyphs, which at half an em makes the scale 19.1667. The space starts at 10 +
  // 38.3333 = 48.3333, and its scale of 3.3333 covers the 1.6667 that was taken away.
  EXPECT_NE(text.find("3.3333333333333335 0 0 10 48.333333333333336 42 Tm <01> Tj"), std::string::npos) << text;
  const cos::ObjectPtr font = deref(doc, page_fonts(doc).get("SVOcr0"));
  EXPECT_EQ(font->as_dictionary()->get_integer("LastChar"), 8);
}

TEST(OcrTextLayer, ReplacingRemovesTheEarlierLayerKeepingItsFonts) {
  cos::Document doc = open_model(image_page());
  ASSERT_TRUE(layer::write_text_layer(doc, 0, {{word_box("Первый", 100, 500, 60, 10)}}, false));
  ASSERT_TRUE(layer::write_text_layer(doc, 0, {{word_box("Второй", 100, 500, 60, 10)}}, true));
  const std::vector<std::string> layers = ocr_layers(doc);
  ASSERT_EQ(layers.size(), 1u);
  // Stripping removes the earlier stream from the page but leaves its font in the resources. The
  // name SVOcr0 is therefore still taken when the second layer is written, and its font becomes
  // SVOcr0x.
  EXPECT_NE(layers[0].find("/SVOcr0x 1 Tf"), std::string::npos);
  EXPECT_TRUE(page_fonts(doc).contains("SVOcr0"));

  // Without replacing, both layers stay.
  ASSERT_TRUE(layer::write_text_layer(doc, 0, {{word_box("Third", 100, 500, 60, 10)}}, false));
  EXPECT_EQ(ocr_layers(doc).size(), 2u);
  // Replacing again leaves one layer, still drawn over the picture.
  ASSERT_TRUE(layer::write_text_layer(doc, 0, {{word_box("Fourth", 100, 500, 60, 10)}}, true));
  // The page held two layers before this call, one from a replacing write and one written beside
  // it. Replacing takes out both, not just the latest.
  ASSERT_EQ(ocr_layers(doc).size(), 1u);
  EXPECT_NE(ocr_layers(doc)[0].find("(Fourth) Tj"), std::string::npos);
}

TEST(OcrTextLayer, RefusalsAndMissingPages) {
  struct Case {
    std::string name;
    std::uint64_t page;
    std::vector<PageWord> words;
    bool replace;
    std::string error;
  };
  // One word over the limit, the smallest list that must be refused.
  std::vector<PageWord> too_many(::vexa::ocr::kMaxLayerWords + 1, word_box("a", 1, 1, 1, 1));
  // The message for a page that does not exist depends on the path taken: a Helvetica layer
  // without replacing reports the page counted from 1, so index 1 becomes "page 2", while
  // replacing and the Type 3 path give the OCR message.
  const std::vector<Case> cases = {
      {"too many words", 0, too_many, true, "OCR text layer is too large"},
      {"not finite", 0, {word_box("a", 1, 1, NAN, 1)}, true, "OCR text coordinates must be finite"},
      {"no page, replacing", 1, {word_box("a", 1, 1, 1, 1)}, true, "OCR page does not exist"},
      {"no page, Helvetica", 1, {word_box("a", 1, 1, 1, 1)}, false, "page 2 does not exist"},
      {"no page, Type 3", 1, {word_box("ж", 1, 1, 1, 1)}, false, "OCR page does not exist"},
  };
  // The page has both invisible text and a marked layer, so a strip would change it. With that,
  // the snapshot comparison proves that the words are checked before anything is removed.
  const std::string pdf = testing::one_page("BT 3 Tr (x) Tj ET", "/MediaBox [0 0 200 200]", "<< >>",
                                            {testing::stream("BT 3 Tr (old) Tj ET", "/SVMark /OCR ")});
  for (const Case& c : cases) {
    cos::Document doc = open_model(pdf);
    const cos::Snapshot before = doc.snapshot();
    auto written = layer::write_text_layer(doc, c.page, c.words, c.replace);
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error().fmt(), c.error) << c.name;
    // Only the cases that name the existing page are compared with the snapshot.
    if (c.page == 0) {
      EXPECT_TRUE(doc.matches_snapshot(before)) << c.name;
    }
  }
  // Through the session, the refusal leaves no step behind.
  test::SessionFixture f(pdf);
  auto refused = f.session.apply_edit(f.id, EditOp::WriteTextLayer{0, too_many, true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(), "OCR text layer is too large");
  EXPECT_TRUE(f.doc().undo_stack.empty());
}

// ---- What other readers make of the layer ----

struct TempFiles {
  std::filesystem::path dir;
  TempFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexa-ocr-layer-XXXXXX").string();
    // mkdtemp writes the folder's real name over the X characters in place, so it needs a buffer
    // of its own that it may change.
    dir = ::mkdtemp(pattern.data());
  }
  ~TempFiles() {
    // Uses the overload that reports through an error code, because an exception leaving a
    // destructor would end the whole test run.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
};

struct ToolWord {
  std::string text;
  // Here y grows downwards, so y0 is the top of the word and y1 its bottom, the reverse of PDF
  // user space.
  double x0, y0, x1, y1;  // from the page's top-left corner
};

std::vector<ToolWord> pdftotext_words(const std::string& file) {
  const auto [status, out] = testing::run_command(fmt::format("pdftotext -q -bbox '{}' -", file));
  EXPECT_EQ(status, 0);
  std::vector<ToolWord> words;
  // The groups are the four edges followed by the text, which is why group 5 is read first below.
  // The text is kept as the tool prints it, without turning escaped characters back.
  const std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), word); it != std::sregex_iterator(); ++it) {
    words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  }
  return words;
}

// The part of the intended box (user space x, y, w, h on a page `height`
// tall) that the tool's box covers.
double covered(const ToolWord& found, double x, double y, double w, double h, double height) {
  // Turns the box into the tool's frame. With y 600, h 24 and a page 792 tall, the top is 792 -
  // 600 - 24 = 168 and the bottom 192.
  const double top = height - y - h;
  const double ix = std::min(found.x1, x + w) - std::max(found.x0, x);
  const double iy = std::min(found.y1, top + h) - std::max(found.y0, top);
  // Both overlaps must be positive, otherwise two negative ones would multiply to a positive area.
  // The result is measured against the intended box, so it is at most 1, also when the found box
  // is larger.
  return ix > 0 && iy > 0 ? ix * iy / (w * h) : 0;
}

std::string render_pixels(const TempFiles& files, const std::string& pdf, const std::string& name) {
  const std::string file = files.write(name + ".pdf", pdf);
  // Without an output name pdftoppm writes the picture to standard output, so the returned string
  // is the image itself and two renderings can be compared directly. At 36 dots per inch a point
  // is half a pixel, which keeps the pictures small.
  const auto [status, out] = testing::run_command(fmt::format("pdftoppm -r 36 -gray '{}' 2>/dev/null", file));
  EXPECT_EQ(status, 0);
  return out;
}

TEST(OcrTextLayerTools, WordsAreFoundAtTheirBoxesAndThePageLooksTheSame) {
  if (!testing::have_tool("pdftotext") || !testing::have_tool("pdftoppm") || !testing::have_tool("qpdf")) {
    GTEST_SKIP() << "pdftotext, pdftoppm or qpdf is missing";
  }
  struct Case {
    std::string name;
    std::vector<PageWord> words;
  };
  const std::vector<Case> cases = {
      {"Helvetica", {word_box("Searchable", 120, 600, 150, 24), word_box("gypsy", 300, 600, 90, 24),
                     word_box("(1998)", 120, 450, 80, 18)}},
      {"Type 3", {word_box("Привет", 120, 600, 150, 24), word_box("мир", 300, 600, 90, 24),
                  word_box("Ωmega", 120, 450, 80, 18)}},
  };
  const TempFiles files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SessionFixture f(image_page());
    const std::string before = render_pixels(files, f.bytes(), "before");
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::WriteTextLayer{0, c.words, false}));
    const std::string once = f.bytes();
    const std::string file = files.write("once.pdf", once);
    EXPECT_EQ(testing::run_command(fmt::format("qpdf --check '{}' > /dev/null 2>&1", file)).first, 0);
    // The rendering must be identical to the one made before the edit, since invisible text may
    // not change a single pixel.
    EXPECT_EQ(render_pixels(files, once, "after"), before);

    const std::vector<ToolWord> found = pdftotext_words(file);
    // Equal counts show that no word was split, joined or read twice. The search by text below
    // then needs the texts within a case to differ from one another.
    ASSERT_EQ(found.size(), c.words.size());
    // Each word once, at its box (in the order pdftotext reads the page).
    for (const PageWord& w : c.words) {
      const auto it = std::find_if(found.begin(), found.end(), [&](const ToolWord& t) { return t.text == w.text; });
      ASSERT_NE(it, found.end()) << w.text;
      EXPECT_GT(covered(*it, w.origin.x, w.origin.y, w.across.x, w.up.y, 792), 0.6) << w.text;
    }

    // Recognising again with replacing leaves only the new words (placed
    // 100 points lower); without replacing, the earlier layer stays beside
    // the new one.
    std::vector<PageWord> lower = c.words;
    // User space grows upwards, so subtracting moves the words down the page, clear of the first
    // layer's places.
    for (PageWord& w : lower) w.origin.y -= 100;
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::WriteTextLayer{0, lower, true}));
    const std::vector<ToolWord> replaced = pdftotext_words(files.write("replaced.pdf", f.bytes()));
    ASSERT_EQ(replaced.size(), lower.size());
    for (const PageWord& w : lower) {
      const auto it =
          std::find_if(replaced.begin(), replaced.end(), [&](const ToolWord& t) { return t.text == w.text; });
      ASSERT_NE(it, replaced.end()) << w.text;
      EXPECT_GT(covered(*it, w.origin.x, w.origin.y, w.across.x, w.up.y, 792), 0.6) << w.text;
    }
    // Puts the words back at their first places beside the lowered ones, so the count must be
    // twice the list.
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::WriteTextLayer{0, c.words, false}));
    EXPECT_EQ(pdftotext_words(files.write("twice.pdf", f.bytes())).size(), 2 * c.words.size());
  }
}

TEST(OcrTextLayerTools, WordsInTheLayersOwnFontsAreAsTallAsTheirBoxesAndLinesStayApart) {
  // Three lines of small print set 12 points apart, each word boxed 9
  // points tall: readers must find each word at its own height (not two
  // or three times that, where the lines overlap and their words fuse)
  // and read the lines one by one, each whole.
  if (!testing::have_tool("pdftotext")) GTEST_SKIP() << "pdftotext is missing";
  const std::vector<std::vector<std::string>> lines = {
      {"Диагностическая", "карта", "транспортного"}, {"Жуковский", "адрес", "оператора"}, {"в", "реестре", "номер"}};
  std::vector<PageWord> words;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    double x = 100;
    for (const std::string& text : lines[l]) {
      // The width goes by characters, not bytes: a Cyrillic letter takes two bytes in UTF-8, and
      // text.size() would make these boxes twice as wide. The boxes are 4 points apart, and the
      // lines, 9 tall and 12 apart, leave 3 points between them.
      const double width = 5.0 * static_cast<double>(::vexa::ocr::decode_word_text(text).size());
      words.push_back(word_box(text, x, 600 - 12.0 * static_cast<double>(l), width, 9));
      x += width + 4;
    }
  }
  const TempFiles files;
  test::SessionFixture f(image_page());
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::WriteTextLayer{0, words, false}));
  const std::string file = files.write("small.pdf", f.bytes());
  const std::vector<ToolWord> found = pdftotext_words(file);
  ASSERT_EQ(found.size(), words.size());
  for (const ToolWord& w : found) {
    // A tolerance of one point tells a height of 9 from the 18 or 27 of words that would reach
    // into neighbouring lines.
    EXPECT_NEAR(w.y1 - w.y0, 9.0, 1.0) << w.text;
    const auto it = std::find_if(words.begin(), words.end(), [&](const PageWord& p) { return p.text == w.text; });
    ASSERT_NE(it, words.end()) << w.text;
    // The box's top and bottom are the word's: 792 - y is the top-left frame.
    EXPECT_NEAR(w.y1, 792 - it->origin.y, 1.0) << w.text;
  }
  // Run a second time without -bbox to get the text in reading order, which the list of boxes does
  // not show.
  const auto [status, text] = testing::run_command(fmt::format("pdftotext -q '{}' -", file));
  EXPECT_EQ(status, 0);
  EXPECT_NE(text.find("Диагностическая карта транспортного\nЖуковский адрес оператора\nв реестре номер\n"),
            std::string::npos)
      << text;
}

// ---- The editable output ----

render::PageInfo layer_page_info(float width, float height, std::uint16_t rotation) {
  // Width and height are those of the page as displayed, while x1 and y1 are its extent in user
  // space, so a quarter turn swaps them. For 792 by 612 at 90 degrees, x1 is 612 and y1 is 792.
  render::PageInfo info;
  info.x1 = rotation % 180 ? height : width;
  info.y1 = rotation % 180 ? width : height;
  info.width = width;
  info.height = height;
  info.rotation = rotation;
  return info;
}

TEST(OcrEditableOutput, WordsMoveOntoTheDisplayedPage) {
  // A word reading upright on a page shown turned: user space 612 × 792,
  // displayed 792 × 612.
  struct Case {
    std::uint16_t rotation;
    PageWord word;
    ::vexa::ocr::PagePoint origin, across, up;
  };
  // On a page turned by 90 degrees, (x, y) is shown at (y, 612 - x), so (300, 100) moves to (100,
  // 312). The vectors turn without the shift: across (0, 52.8) becomes (52.8, 0) and up (-10, 0)
  // becomes (0, 10).
  PageWord turned = word_box("Up", 300, 100, 0, 0);
  turned.across = {0, 52.8};
  turned.up = {-10, 0};
  // Negative sizes make a word that runs left and down in user space. At 180 degrees, (x, y) is
  // shown at (612 - x, 792 - y), which sends (500, 700) to (112, 92) and makes both vectors
  // positive. At 270 degrees the point becomes (792 - y, x), so (300, 700) goes to (92, 300).
  PageWord upside = word_box("Up", 500, 700, -40, -10);
  const std::vector<Case> cases = {
      {0, word_box("Up", 100, 200, 40, 10), {100, 200}, {40, 0}, {0, 10}},
      {90, turned, {100, 312}, {52.8, 0}, {0, 10}},
      {180, upside, {112, 92}, {40, 0}, {0, 10}},
      {270, [] { PageWord w = word_box("Up", 300, 700, 0, 0); w.across = {0, -52.8}; w.up = {10, 0}; return w; }(),
       {92, 300}, {52.8, 0}, {0, 10}},
  };
  for (const Case& c : cases) {
    // The page is described by its displayed size, so the quarter turns take 792 by 612 although
    // user space stays 612 by 792 in all four cases.
    const render::PageInfo page = c.rotation % 180 ? layer_page_info(792, 612, c.rotation) : layer_page_info(612, 792, c.rotation);
    const PageWord moved = move_word_onto_page(c.word, page);
    EXPECT_NEAR(moved.origin.x, c.origin.x, 1e-3) << c.rotation;
    EXPECT_NEAR(moved.origin.y, c.origin.y, 1e-3) << c.rotation;
    EXPECT_NEAR(moved.across.x, c.across.x, 1e-3) << c.rotation;
    EXPECT_NEAR(moved.across.y, c.across.y, 1e-3) << c.rotation;
    EXPECT_NEAR(moved.up.x, c.up.x, 1e-3) << c.rotation;
    EXPECT_NEAR(moved.up.y, c.up.y, 1e-3) << c.rotation;
    EXPECT_EQ(moved.text, "Up");
    EXPECT_EQ(moved.engine, "test");
  }
}

TEST(OcrEditableOutput, BlankPagesCarryTheFirstOutcomeOfEachPage) {
  const std::vector<render::PageInfo> pages = {layer_page_info(612, 792, 0), layer_page_info(792, 612, 90),
                                               layer_page_info(300, 200, 0)};
  PageWord turned = word_box("Turned", 300, 100, 0, 0);
  turned.across = {0, 80};
  turned.up = {-12, 0};
  // The outcomes are deliberately not in page order: the page field decides where the words go,
  // not the position in the list. Page 0 has two outcomes and takes the first, page 2 has none,
  // and page 7 lies beyond the three pages and is ignored.
  std::vector<PageOutcome> outcomes(4);
  outcomes[0].page = 1;
  outcomes[0].words = {turned};
  outcomes[1].page = 0;
  outcomes[1].words = {word_box("First", 100, 700, 60, 12)};
  outcomes[2].page = 0;
  outcomes[2].words = {word_box("Second", 100, 600, 60, 12)};
  outcomes[3].page = 7;  // beyond the document
  outcomes[3].words = {word_box("Gone", 100, 600, 60, 12)};
  auto built = editable_document(pages, outcomes);
  ASSERT_TRUE(built) << built.error();
  const cos::Document& doc = *built;
  ASSERT_EQ(pages::list(doc).size(), 3u);
  const cos::Dictionary turned_page = page_dict(doc, 1);
  const cos::Array& box = *turned_page.get("MediaBox")->as_array();
  // The new page takes the displayed size as its media box, so a turned page comes out wide.
  EXPECT_EQ(box[2].as_number(), 792);
  EXPECT_EQ(box[3].as_number(), 612);
  for (std::size_t i = 0; i < 3; ++i) {
    const cos::ObjectPtr helv = deref(doc, page_fonts(doc, i).get("SVHelv"));
    ASSERT_TRUE(helv->as_dictionary()) << i;
    // The font is present on the page without words as well. It has no widths or descriptor, as
    // Helvetica is one of the standard 14 fonts.
    EXPECT_EQ(keys_of(*helv->as_dictionary()), (std::vector<std::string>{"Type", "Subtype", "BaseFont", "Encoding"}));
    EXPECT_EQ(helv->as_dictionary()->get_name("Encoding"), "WinAnsiEncoding");
  }
  ASSERT_EQ(ocr_layers(doc, 0).size(), 1u);
  // The box of "First" is 12 tall: the size is 12 / 0.93 = 12.9032, and the baseline is 700 + 0.21
  // × 12.9032 = 702.7097. The Tz before it scales the text horizontally, and the text matrix
  // itself carries no scaling.
  EXPECT_NE(ocr_layers(doc, 0)[0].find(" Tz /SVHelv 12.9032 Tf 1 0 0 1 100 702.7097 Tm (First) Tj\nET"),
            std::string::npos)
      << ocr_layers(doc, 0)[0];
  EXPECT_EQ(ocr_layers(doc, 0)[0].find("Second"), std::string::npos);
  ASSERT_EQ(ocr_layers(doc, 1).size(), 1u);
  // The turned word starts at y 100 in user space, which is x 100 on the displayed page, and its
  // matrix is upright.
  EXPECT_NE(ocr_layers(doc, 1)[0].find("1 0 0 1 100 "), std::string::npos) << ocr_layers(doc, 1)[0];
  EXPECT_FALSE(page_dict(doc, 2).contains("Contents"));
}

TEST(OcrEditableOutput, Refusals) {
  const std::vector<render::PageInfo> pages = {layer_page_info(612, 792, 0)};
  std::vector<PageOutcome> empty(2);
  empty[1].page = 0;
  EXPECT_EQ(editable_document(pages, empty).error(),
            "the recognition found no words, so there is no editable text to write");
  // Skipped pages say why, as the searchable answer does, a reason's pages together.
  std::vector<PageOutcome> skipped(14);
  for (std::size_t i = 0; i < skipped.size(); ++i) {
    skipped[i].page = i;
    // Index 1 has no message, so page 2 is not mentioned. Twelve outcomes share the common reason,
    // pages 1 and 4 to 14: the answer names the first ten and counts pages 13 and 14 as "2 more".
    // The reasons come in the order in which they first occur.
    if (i != 1) skipped[i].message = i == 2 ? "the image is empty" : "the page already contains text";
  }
  EXPECT_EQ(
      editable_document(pages, skipped).error(),
      "the recognition found no words, so there is no editable text to write (pages 1, 4, 5, 6, 7, 8, 9, "
      "10, 11, 12 and 2 more were skipped: the page already contains text; page 3 was skipped: the image is "
      "empty)");
  std::vector<PageOutcome> bad(1);
  bad[0].words = {word_box("x", INFINITY, 1, 1, 1)};
  EXPECT_EQ(editable_document(pages, bad).error(), "OCR text coordinates must be finite");
  // Words beyond the page count too.
  std::vector<PageOutcome> many(2);
  // The two outcomes hold 70,000 words in all, and 30,000 of them are for a page index that the
  // one-page list does not have.
  many[0].words.assign(40'000, word_box("x", 1, 1, 1, 1));
  many[1].page = 5;
  many[1].words.assign(30'000, word_box("x", 1, 1, 1, 1));
  EXPECT_EQ(editable_document(pages, many).error(), "OCR text layer is too large");
  // A page too small to make.
  std::vector<PageOutcome> one(1);
  one[0].words = {word_box("x", 1, 1, 1, 1)};
  EXPECT_EQ(editable_document(std::vector<render::PageInfo>{layer_page_info(2, 2, 0)}, one).error(), "invalid page size");

  test::SessionFixture f(image_page());
  // An id one past the fixture's own, which the session does not know. The answer is an error
  // rather than a document.
  EXPECT_EQ(write_result(f.session, f.id + 1, one).error(), "no such document");
}

TEST(OcrEditableOutput, ResultReadsBackAsVisibleTextAtTheBoxes) {
  test::SessionFixture f(testing::one_page("q 400 0 0 300 100 100 cm 0.5 g 0 0 1 1 re f Q",
                                           "/MediaBox [0 0 612 792] /Rotate 90"));
  const std::string before = f.bytes();
  // This page has /Rotate 90, so a word that reads upright on the screen runs up the y axis in
  // user space.
  PageWord turned = word_box("Editable", 300, 100, 0, 0);
  turned.across = {0, 120};
  turned.up = {-20, 0};
  std::vector<PageOutcome> outcomes(1);
  outcomes[0].words = {turned, word_box("Früh", 200, 400, 0, 0)};
  outcomes[0].words[1].across = {0, 60};
  outcomes[0].words[1].up = {-16, 0};
  auto bytes = write_result(f.session, f.id, outcomes);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(f.bytes(), before);  // the open document is not changed

  // The result points to the bytes, hence the second dereference.
  const std::string pdf((*bytes)->begin(), (*bytes)->end());
  cos::Document doc = open_model(pdf);
  ASSERT_EQ(pages::list(doc).size(), 1u);
  // The turn has gone into the words' places and the page size. A /Rotate left on the new page
  // would turn it a second time.
  EXPECT_FALSE(page_dict(doc).contains("Rotate"));
  // The checks that need no outside tool are done by now, so they still count on a machine where
  // the rest is skipped.
  if (!testing::have_tool("pdftotext") || !testing::have_tool("qpdf")) GTEST_SKIP() << "pdftotext or qpdf is missing";
  const TempFiles files;
  const std::string file = files.write("editable.pdf", pdf);
  EXPECT_EQ(testing::run_command(fmt::format("qpdf --check '{}' > /dev/null 2>&1", file)).first, 0);
  std::vector<ToolWord> found = pdftotext_words(file);
  ASSERT_EQ(found.size(), 2u);
  // Sorted from left to right, so the checks below do not depend on the order in which the tool
  // lists the words.
  std::sort(found.begin(), found.end(), [](const ToolWord& a, const ToolWord& b) { return a.x0 < b.x0; });
  // Upright on the new 792 × 612 page: "Editable" from (100, 312), 120 wide
  // and 20 tall; "Früh" from (400, 412).
  EXPECT_EQ(found[0].text, "Editable");
  // The height passed is that of the new page, 612, not the 792 of the source. "Früh" goes from
  // (200, 400) to (400, 612 - 200) = (400, 412) by the same mapping.
  EXPECT_GT(covered(found[0], 100, 312, 120, 20, 612), 0.6);
  EXPECT_EQ(found[1].text, "Früh");
  EXPECT_GT(covered(found[1], 400, 412, 60, 16, 612), 0.6);
}

}  // namespace
}  // namespace vexa::engine::ocr

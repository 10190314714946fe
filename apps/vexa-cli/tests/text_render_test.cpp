// The text and render commands end to end, on small PDFs that the tests
// write into a temporary folder.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cli_support.hpp"
#include "run.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::cli {
namespace {

using testing::CapturingConsole;
using testing::Run;
using testing::run;

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A PDF whose pages each show one line of text in Helvetica; each page is
// `width` × `height` points.
std::string text_pdf(const Strings& page_texts, int width = 200, int height = 100) {
  return vexa::testing::text_pages(page_texts, width, height);
}

class TextRender : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vexa-cli-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

TEST_F(TextRender, TextSeparatesPagesWithFormFeeds) {
  const std::string three = file("three.pdf", text_pdf({"Alpha", "Beta", "Gamma"}));
  struct Case {
    Strings words;
    int code;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {{"text", three}, 0, "Alpha\n\f\nBeta\n\f\nGamma\n", ""},
      {{"text", three, "--page", "2"}, 0, "Beta\n", ""},
      {{"text", "--password", "secret", "--page", "+3", three}, 0, "Gamma\n", ""},
      {{"text", three, "--page", "3", "--page", "1"}, 1, "", "vexa-cli: text: --page may only be supplied once\n"},
      {{"text", three, "--page", "9"},
       1,
       "",
       "vexa-cli: text: --page: page 9 does not exist; the document has 3 pages\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.words);
    EXPECT_EQ(r.code, c.code) << c.words.back();
    EXPECT_EQ(r.out, c.out) << c.words.back();
    EXPECT_EQ(r.err, c.err) << c.words.back();
  }
}

// The page reached shows on standard error when it is a terminal and the
// text goes elsewhere; never on standard output, never into a pipe.
TEST_F(TextRender, TextShowsProgressOnATerminalOnly) {
  const std::string three = file("three.pdf", text_pdf({"Alpha", "Beta", "Gamma"}));
  for (const bool out_terminal : {false, true}) {
    testing::CapturingConsole console;
    console.err_terminal = true;
    console.out_terminal = out_terminal;
    ASSERT_EQ(main(std::vector<std::string>{"text", three}, console), 0) << console.err;
    EXPECT_EQ(console.out, "Alpha\n\f\nBeta\n\f\nGamma\n");
    EXPECT_EQ(console.err, out_terminal ? "" : "\rtext: page 1/3\x1b[K\r\x1b[K");
  }
  EXPECT_EQ(run({"text", three}).err, "");
}

TEST_F(TextRender, TextOfUnreadableAndEmptyDocuments) {
  auto not_pdf = run({"text", file("notes.pdf", "just some words\n")});
  EXPECT_EQ(not_pdf.code, 1);
  EXPECT_EQ(not_pdf.out, "");
  EXPECT_EQ(not_pdf.err, "vexa-cli: text: " + path("notes.pdf") + ": the file is not a readable PDF: not a PDF file (no %PDF- header)\n");

  // A page tree without pages: nothing to print, success; a named page fails.
  const std::string empty = file("empty.pdf", text_pdf({}));
  auto all = run({"text", empty});
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(all.out, "");
  auto one = run({"text", empty, "--page", "1"});
  EXPECT_EQ(one.code, 1);
  EXPECT_EQ(one.err, "vexa-cli: text: --page: page 1 does not exist; the document has 0 pages\n");
}

// A text field holding "Filled in" without an appearance stream, on the
// first of two pages whose content is "Page one" and "Page two".
std::string unfilled_form() {
  const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  return vexa::testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /DA (/Helv 12 Tf 0 g) >> >>",
       "<< /Type /Pages /Kids [4 0 R 7 0 R] /Count 2 >>", helvetica,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> >> "
       "/Contents 5 0 R "
       "/Annots [6 0 R] >>",
       vexa::testing::stream("BT /F1 12 Tf 10 150 Td (Page one) Tj ET"),
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Filled in) /Rect [10 50 200 80] >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> >> "
       "/Contents 8 0 R >>",
       vexa::testing::stream("BT /F1 12 Tf 10 150 Td (Page two) Tj ET")});
}

// A field's value shows in the text of its page as every viewer draws it,
// whether every page or that page alone is read.
TEST_F(TextRender, TextShowsFieldValuesThatHaveNoAppearance) {
  const std::string form = file("form.pdf", unfilled_form());
  auto all = run({"text", form});
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_NE(all.out.find("Filled in"), std::string::npos) << all.out;
  auto first = run({"text", form, "--page", "1"});
  EXPECT_NE(first.out.find("Filled in"), std::string::npos) << first.out;
  auto second = run({"text", form, "--page", "2"});
  EXPECT_EQ(second.out, "Page two\n");
}

// Two pages, "Alpha" and "Beta" in Helvetica, under a root whose /Count is
// `count`.
std::string counted_pdf(const std::string& count) {
  const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 3 0 R >> >> /Contents "
      "{} 0 R >>";
  return vexa::testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>",
       fmt::format("<< /Type /Pages /Kids [4 0 R 6 0 R] /Count {} >>", count), helvetica,
       fmt::format(fmt::runtime(page), 5), vexa::testing::stream("BT /F1 12 Tf 10 50 Td (Alpha) Tj ET"),
       fmt::format(fmt::runtime(page), 7), vexa::testing::stream("BT /F1 12 Tf 10 50 Td (Beta) Tj ET")});
}

// A /Count far beyond the pages the tree holds: every page is printed once,
// and the count is not taken as that many pages to read.
TEST_F(TextRender, TextReadsThePagesTheTreeHoldsWhateverItsCountSays) {
  for (const char* count : {"9999999999", "2000", "0"}) {
    auto r = run({"text", file("counted.pdf", counted_pdf(count))});
    EXPECT_EQ(r.code, 0) << count << ": " << r.err.substr(0, 200);
    EXPECT_EQ(r.out, "Alpha\n\f\nBeta\n") << count;
  }
}

// A root /Count other than the two pages the tree holds: one the renderer
// reads cut to 32 bits (4294967297 as 1, 4294967296 as none), a negative
// one, or one that is just wrong. Both pages render as in the file whose
// count is right, their text reads back, and a third page does not exist.
TEST_F(TextRender, RenderAndTextShowThePagesTheTreeHoldsWhateverItsRootCountSays) {
  const std::string sound = file("sound.pdf", counted_pdf("2"));
  for (const char* page : {"1", "2"}) {
    ASSERT_EQ(
        run({"render", sound, "--page", page, "--dpi", "72", "--out", path(fmt::format("sound{}.pam", page))})
            .code,
        0);
  }
  for (const char* count : {"4294967297", "4294967296", "-1", "10", "1", "2147483649"}) {
    SCOPED_TRACE(count);
    const std::string pdf = file(fmt::format("counted{}.pdf", count), counted_pdf(count));
    for (const char* page : {"1", "2"}) {
      const std::string out = path(fmt::format("counted{}-{}.pam", count, page));
      auto drawn = run({"render", pdf, "--page", page, "--dpi", "72", "--out", out});
      EXPECT_EQ(drawn.code, 0) << page << ": " << drawn.err;
      EXPECT_EQ(contents(out), contents(path(fmt::format("sound{}.pam", page)))) << page;
    }
    auto missing = run({"render", pdf, "--page", "3", "--out", path("three.png")});
    EXPECT_EQ(missing.code, 1);
    // The repair is told first, as every command tells it.
    EXPECT_TRUE(missing.err.starts_with("vexa-cli: render: " + pdf + ": warning: ")) << missing.err;
    EXPECT_TRUE(missing.err.ends_with("\nvexa-cli: render: --page: page 3 does not exist; the document has 2 pages\n"))
        << missing.err;
    // The renderer's limits are told for the page it draws.
    auto huge = run({"render", pdf, "--page", "2", "--dpi", "1e6", "--out", path("huge.png")});
    EXPECT_EQ(huge.code, 1);
    EXPECT_TRUE(
        huge.err.find("\nvexa-cli: render: --dpi 1e6 is beyond the renderer's limits for page 2") != std::string::npos)
        << huge.err;

    auto all = run({"text", pdf});
    EXPECT_EQ(all.code, 0) << all.err;
    EXPECT_EQ(all.out, "Alpha\n\f\nBeta\n");
    auto second = run({"text", pdf, "--page", "2"});
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, "Beta\n");
    auto third = run({"text", pdf, "--page", "3"});
    EXPECT_EQ(third.code, 1);
    EXPECT_TRUE(third.err.ends_with("\nvexa-cli: text: --page: page 3 does not exist; the document has 2 pages\n"))
        << third.err;
  }
}

// A one-page file whose page lives in an object stream that also claims to
// hold itself (its cross-reference stream puts object 5 in object 5). The
// object layer reads the page; the renderer, left to itself, reads none.
std::string self_holding_object_stream() {
  std::string out = "%PDF-1.5\n";
  std::vector<std::size_t> offsets(8, 0);
  auto add = [&](int number, const std::string& body) {
    offsets[number] = out.size();
    out += fmt::format("{} 0 obj\n{}\nendobj\n", number, body);
  };
  const std::string content = "BT /F1 12 Tf 20 100 Td (Salad) Tj ET";
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 6 0 R >> "
      ">> >>";
  const std::string second = "<< /Bogus true >>";
  const std::string header = fmt::format("3 0 5 {} ", page.size() + 1);
  const std::string data = header + page + " " + second + " ";
  add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  add(4, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  add(5, fmt::format("<< /Type /ObjStm /N 2 /First {} /Length {} >>\nstream\n{}\nendstream", header.size(),
                     data.size(), data));
  add(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const std::size_t xref = out.size();
  std::string rows;
  auto row = [&](int type, std::uint32_t field, std::uint16_t index) {
    rows.push_back(static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8) rows.push_back(static_cast<char>((field >> shift) & 0xFF));
    rows.push_back(static_cast<char>(index >> 8));
    rows.push_back(static_cast<char>(index & 0xFF));
  };
  row(0, 0, 65535);
  row(1, static_cast<std::uint32_t>(offsets[1]), 0);
  row(1, static_cast<std::uint32_t>(offsets[2]), 0);
  row(2, 5, 0);
  row(1, static_cast<std::uint32_t>(offsets[4]), 0);
  row(2, 5, 1);
  row(1, static_cast<std::uint32_t>(offsets[6]), 0);
  row(1, static_cast<std::uint32_t>(xref), 0);
  out += fmt::format("7 0 obj\n<< /Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R /Length {} >>\nstream\n",
                     rows.size());
  out += rows;
  out += fmt::format("\nendstream\nendobj\nstartxref\n{}\n%%EOF\n", xref);
  return out;
}

// One page of a sound tree has the generations of what it reads checked:
// its own objects and those its dictionary names, not the other pages'.
TEST_F(TextRender, OnePageToldOfTheGenerationDisagreementsOfWhatItReads) {
  std::string bytes = text_pdf({"Alpha", "Beta"});
  // The second page's contents (7 0 R) under a header of generation 1.
  const std::size_t at = bytes.find("\n7 0 obj");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 8, "\n7 1 obj");
  const std::string pdf = file("generation.pdf", bytes);
  const std::string told = "object 7: xref generation 0 disagrees with object header generation 1";
  struct Case {
    Strings args;
    bool warns;
  };
  const std::vector<Case> cases = {
      {{"text", pdf, "--page", "1"}, false},
      {{"render", pdf, "--page", "1", "--out", path("one.png")}, false},
      {{"text", pdf, "--page", "2"}, true},
      {{"render", pdf, "--page", "2", "--out", path("two.png")}, true},
      {{"text", pdf}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    auto r = run(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string line = fmt::format("vexa-cli: {}: {}: warning: {}\n", c.args[0], pdf, told);
    EXPECT_EQ(r.err.find(line) != std::string::npos, c.warns) << r.err;
  }
}

TEST_F(TextRender, EveryCommandReadsASelfHoldingObjectStreamAlike) {
  const std::string pdf = file("self.pdf", self_holding_object_stream());
  const auto info = run({"info", pdf});
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("\"pages\": 1,"), std::string::npos) << info.out;
  const auto text = run({"text", pdf});
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out, "Salad\n");
  const auto drawn = run({"render", pdf, "--out", path("self.png")});
  EXPECT_EQ(drawn.code, 0) << drawn.err;
  const auto checked = run({"check-one", pdf});
  EXPECT_NE(checked.out.find("\"status\":\"ok\""), std::string::npos) << checked.out;
  // An edit saved as an update would not read back on this file: it is
  // written in full, and says so.
  const auto edited = run({"edit", pdf, "--title", "T", "--out", path("edited.pdf")});
  EXPECT_EQ(edited.code, 0) << edited.err;
  EXPECT_EQ(edited.err, "vexa-cli: edit: " + pdf +
                            ": warning: the update does not read back on this file; it was written in full\n");
  EXPECT_EQ(run({"text", path("edited.pdf")}).out, "Salad\n");
}

// Damaged copies of a two-page file: cut off inside its last object, the
// second page's content (no cross-reference data, no trailer), and with a cross-reference table whose
// offsets all point a little past their objects. Every command reads them
// as the object layer repairs them: the same two pages, the same words, the
// same warnings.
TEST_F(TextRender, EveryCommandReadsADamagedFileTheSameWay) {
  const std::string sound = text_pdf({"Salad", "Potato"});
  const std::string cut = sound.substr(0, sound.rfind("endobj", sound.find("xref")) - 2);
  std::string shifted = sound;
  const std::regex offset("([0-9]{10}) 00000 n");
  std::string rewritten;
  auto at = std::sregex_iterator(sound.begin(), sound.end(), offset);
  std::size_t last = 0;
  for (; at != std::sregex_iterator(); ++at) {
    rewritten += sound.substr(last, at->position() - last);
    rewritten += fmt::format("{:010d} 00000 n", std::stoull((*at)[1]) + 9);
    last = at->position() + at->length();
  }
  shifted = rewritten + sound.substr(last);
  struct Case {
    std::string name, bytes, second_page;
  };
  for (const auto& [name, bytes, second_page] :
       {Case{"cut.pdf", cut, ""}, Case{"shifted.pdf", shifted, "Potato"}}) {
    SCOPED_TRACE(name);
    const std::string pdf = file(name, bytes);
    const auto info = run({"info", pdf});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("\"pages\": 2,"), std::string::npos) << info.out;
    const auto text = run({"text", pdf});
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.out, "Salad\n\f\n" + second_page + "\n");
    const auto second = run({"text", pdf, "--page", "2"});
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, second_page + "\n");
    const auto drawn = run({"render", pdf, "--page", "2", "--out", path("damaged.png")});
    EXPECT_EQ(drawn.code, 0) << drawn.err;
    const auto extracted = run({"extract", pdf, "--pages", "2-", "--out", path("damaged-p2.pdf")});
    EXPECT_EQ(extracted.code, 0) << extracted.err;
    EXPECT_EQ(run({"text", path("damaged-p2.pdf")}).out, second_page + "\n");
    // What the repair told info's report, text and render tell on standard
    // error, in one shape.
    const std::string warned = fmt::format("vexa-cli: text: {}: warning: ", pdf);
    if (info.out.find("\"warnings\": []") == std::string::npos) {
      EXPECT_TRUE(text.err.starts_with(warned)) << text.err;
      EXPECT_TRUE(drawn.err.starts_with(fmt::format("vexa-cli: render: {}: warning: ", pdf))) << drawn.err;
    }
  }
}

// A catalog without /Pages over two page objects: every command reads the
// two pages, in file order, and tells how they were found; a document
// session does the same, so extract gives the second page.
TEST_F(TextRender, EveryCommandFindsThePagesOfAFileWithoutAPageTree) {
  const std::string pdf = file(
      "untreed.pdf",
      vexa::testing::make_pdf({"<< /Type /Catalog >>",
                         "<< /Type /Page /MediaBox [0 0 200 100] /Resources << /Font << /F1 4 0 R >> >> "
                         "/Contents 3 0 R >>",
                         vexa::testing::stream("BT /F1 12 Tf 10 50 Td (Salad) Tj ET"),
                         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                         "<< /Type /Page /MediaBox [0 0 200 100] /Resources << /Font << /F1 4 0 R >> >> "
                         "/Contents 6 0 R >>",
                         vexa::testing::stream("BT /F1 12 Tf 10 50 Td (Potato) Tj ET")}));
  const std::string notice = "the page tree is missing; its 2 pages were found by scanning the file";
  const auto info = run({"info", pdf});
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("\"pages\": 2,"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find(notice), std::string::npos) << info.out;
  const auto text = run({"text", pdf});
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out, "Salad\n\f\nPotato\n");
  EXPECT_NE(text.err.find(notice), std::string::npos) << text.err;
  const auto drawn = run({"render", pdf, "--page", "2", "--out", path("untreed.png")});
  EXPECT_EQ(drawn.code, 0) << drawn.err;
  const auto checked = run({"check-one", pdf});
  EXPECT_NE(checked.out.find("\"pages\":2,"), std::string::npos) << checked.out;
  const auto extracted = run({"extract", pdf, "--pages", "2", "--out", path("untreed-p2.pdf")});
  EXPECT_EQ(extracted.code, 0) << extracted.err;
  EXPECT_NE(extracted.err.find(notice), std::string::npos) << extracted.err;
  EXPECT_EQ(run({"text", path("untreed-p2.pdf")}).out, "Potato\n");
  const auto combined = run({"combine", pdf, pdf, "--out", path("untreed-twice.pdf")});
  EXPECT_EQ(combined.code, 0) << combined.err;
  EXPECT_EQ(run({"text", path("untreed-twice.pdf")}).out, "Salad\n\f\nPotato\n\f\nSalad\n\f\nPotato\n");
}

// A file whose /Encrypt names a stream or an object that cannot be read
// gets one verdict from info, text and render: read as it is, with a
// warning, when its streams decode; refused as encrypted when they do not.
TEST_F(TextRender, OneVerdictOnAnEncryptEntryThatNamesNoDictionary) {
  const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 3 0 R >> >> /Contents "
      "5 "
      "0 R >>";
  std::string hex;
  for (const char c : std::string("BT /F1 12 Tf 10 50 Td (Potato) Tj ET")) hex += fmt::format("{:02X}", c);
  const std::string plain = vexa::testing::stream(hex + ">", "/Filter /ASCIIHexDecode ");
  const std::string cipher = vexa::testing::stream("not zlib data", "/Filter /FlateDecode ");
  auto pdf = [&](const std::string& content, const std::string& encrypt_object) {
    return vexa::testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", helvetica, page,
         content, encrypt_object},
        1, "/Encrypt 6 0 R /ID [<00112233445566778899aabbccddeeff> <00>]");
  };
  const std::string stream = vexa::testing::stream("", "/Filter /Standard /V 1 /R 2 ");
  const std::string unreadable = "<< /Filter /Standard /O (cut short";
  struct Case {
    std::string name;
    std::string pdf;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"a stream, plain streams", pdf(plain, stream), false},
      {"an unreadable object, plain streams", pdf(plain, unreadable), false},
      {"a stream, streams that do not decode", pdf(cipher, stream), true},
      {"an unreadable object, streams that do not decode", pdf(cipher, unreadable), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file("damaged.pdf", c.pdf);
    const auto info = run({"info", path});
    const auto text = run({"text", path});
    const auto drawn = run({"render", path, "--page", "1", "--out", this->path("page.png")});
    if (c.refused) {
      // One wording, the file named, in every command.
      const std::string refusal =
          ": " + path + ": encrypted documents are not supported (remove protection in a full PDF editor)\n";
      EXPECT_EQ(info.err, "vexa-cli: info" + refusal);
      EXPECT_EQ(text.err, "vexa-cli: text" + refusal);
      EXPECT_EQ(drawn.err, "vexa-cli: render" + refusal);
      for (const auto* r : {&info, &text, &drawn}) EXPECT_EQ(r->code, 1);
      continue;
    }
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("\"encrypted\": false"), std::string::npos);
    EXPECT_NE(info.out.find("instead of an encryption dictionary"), std::string::npos) << info.out;
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.out, "Potato\n");
    EXPECT_EQ(drawn.code, 0) << drawn.err;
  }
}

TEST_F(TextRender, TextStopsQuietlyWhenItsReaderGoesAway) {
  const std::string two = file("two.pdf", text_pdf({"One", "Two"}));
  auto r = run({"text", two}, std::make_error_code(std::errc::broken_pipe));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
}

std::uint32_t be32(const std::string& b, std::size_t at) {
  return (std::uint32_t{static_cast<std::uint8_t>(b[at])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(b[at + 1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(b[at + 2])} << 8) | static_cast<std::uint8_t>(b[at + 3]);
}
std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8) |
         (static_cast<std::uint8_t>(b[at + 2]) << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(b[at + 3])} << 24);
}

// The pixel size written in an image file of any of the four formats.
std::pair<std::uint32_t, std::uint32_t> image_size(const std::string& file) {
  if (file.starts_with("\x89PNG")) return {be32(file, 16), be32(file, 20)};
  if (file.starts_with("\xFF\xD8")) {
    // The first start-of-frame marker holds height and width.
    for (std::size_t at = 2; at + 9 < file.size();) {
      const auto marker = static_cast<std::uint8_t>(file[at + 1]);
      const std::size_t length =
          (static_cast<std::uint8_t>(file[at + 2]) << 8) | static_cast<std::uint8_t>(file[at + 3]);
      if (marker == 0xC0 || marker == 0xC2) {
        return {(static_cast<std::uint8_t>(file[at + 7]) << 8) | static_cast<std::uint8_t>(file[at + 8]),
                (static_cast<std::uint8_t>(file[at + 5]) << 8) | static_cast<std::uint8_t>(file[at + 6])};
      }
      at += 2 + length;
    }
    return {0, 0};
  }
  if (file.starts_with(std::string("II*\0", 4))) {
    const std::uint32_t directory = le32(file, 4);
    const std::size_t count = static_cast<std::uint8_t>(file[directory]);
    std::uint32_t width = 0, height = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t entry = directory + 2 + 12 * i;
      const std::uint32_t tag =
          static_cast<std::uint8_t>(file[entry]) | (static_cast<std::uint8_t>(file[entry + 1]) << 8);
      if (tag == 256) width = le32(file, entry + 8);
      if (tag == 257) height = le32(file, entry + 8);
    }
    return {width, height};
  }
  return {0, 0};
}

TEST_F(TextRender, RenderWritesEveryFormatAtTheRequestedSize) {
  const std::string pdf = file("page.pdf", text_pdf({"Hello"}, 144, 72));
  struct Case {
    std::string out, dpi;
    std::uint32_t width, height;
    std::string dpi_shown;
  };
  const std::vector<Case> cases = {
      {"a.png", "72", 144, 72, "72"},  {"b.PNG", "144", 288, 144, "144"},  {"c.jpg", "36", 72, 36, "36"},
      {"d.jpeg", "72", 144, 72, "72"}, {"e.tif", "72", 144, 72, "72"},     {"f.TIFF", "72", 144, 72, "72"},
      {"g.png", "", 192, 96, "96"},    {"h.png", "72.5", 145, 73, "72.5"}, {"i.png", "+18", 36, 18, "18"},
  };
  for (const auto& c : cases) {
    Strings words = {"render", pdf, "--out", path(c.out), "--password", "secret"};
    if (!c.dpi.empty()) words.insert(words.end(), {"--dpi", c.dpi});
    auto r = run(words);
    ASSERT_EQ(r.code, 0) << c.out << ": " << r.err;
    EXPECT_EQ(r.out, "");
    const std::regex report(
        fmt::format("rendered page 1 at {} dpi: {}×{} px in [0-9]+ ms\n", c.dpi_shown, c.width, c.height));
    EXPECT_TRUE(std::regex_match(r.err, report)) << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos);
    EXPECT_EQ(image_size(contents(path(c.out))), std::make_pair(c.width, c.height)) << c.out;
  }
}

TEST_F(TextRender, RenderWritesPamHeaderAndRawPixels) {
  const std::string pdf = file("page.pdf", text_pdf({"One", "Two"}, 100, 50));
  auto r = run({"render", pdf, "--page", "2", "--out", path("p.pam"), "--dpi", "72"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("rendered page 2 at 72 dpi: 100×50 px in ")) << r.err;
  const std::string header = "P7\nWIDTH 100\nHEIGHT 50\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  const std::string pam = contents(path("p.pam"));
  ASSERT_TRUE(pam.starts_with(header));
  EXPECT_EQ(pam.size(), header.size() + 4 * 100 * 50);
  // An opaque white page with some dark text.
  EXPECT_EQ(static_cast<std::uint8_t>(pam[header.size()]), 255);
  EXPECT_EQ(static_cast<std::uint8_t>(pam[header.size() + 3]), 255);
}

// A failed render writes nothing: a new name stays absent and an existing
// file keeps its bytes.
TEST_F(TextRender, RenderFailuresWriteNoFile) {
  const std::string pdf = file("page.pdf", text_pdf({"Hello"}, 144, 72));
  const std::string kept = file("kept.png", "old bytes");
  struct Case {
    Strings words;
    std::string out;
    std::regex err;
  };
  const std::vector<Case> cases = {
      // The limit is told in dots per inch, the value as typed: 8192 pixels
      // over the 2 inches of the longer side.
      {{"--dpi", "1e5"},
       path("new.png"),
       std::regex("vexa-cli: render: --dpi 1e5 is beyond the renderer's limits for page 1 \\(at most 4096 "
                  "dpi\\)\n")},
      {{"--dpi", "4096.01"},
       kept,
       std::regex("vexa-cli: render: --dpi 4096.01 is beyond .*\\(at most 4096 dpi\\)\n")},
      {{"--page", "3"},
       kept,
       std::regex("vexa-cli: render: --page: page 3 does not exist; the document has 1 page\n")},
  };
  for (const auto& c : cases) {
    Strings words = {"render", pdf, "--out", c.out};
    words.insert(words.end(), c.words.begin(), c.words.end());
    auto r = run(words);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(std::regex_match(r.err, c.err)) << r.err;
  }
  EXPECT_FALSE(fs::exists(path("new.png")));
  EXPECT_EQ(contents(kept), "old bytes");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);

  // A file that is no PDF fails as in every command; an existing output is
  // replaced whole on success.
  auto not_pdf = run({"render", file("x.pdf", "nonsense"), "--out", kept});
  EXPECT_EQ(not_pdf.code, 1);
  EXPECT_EQ(not_pdf.err, "vexa-cli: render: " + path("x.pdf") + ": the file is not a readable PDF: not a PDF file (no %PDF- header)\n");
  EXPECT_EQ(contents(kept), "old bytes");
  // The largest resolution the message names is drawn.
  ASSERT_EQ(run({"render", pdf, "--out", kept, "--dpi", "4096"}).code, 0);
  ASSERT_EQ(run({"render", pdf, "--out", kept}).code, 0);
  EXPECT_TRUE(contents(kept).starts_with("\x89PNG"));
  auto unwritable = run({"render", pdf, "--out", path("no/such/dir/a.png")});
  EXPECT_EQ(unwritable.code, 1);
  EXPECT_EQ(unwritable.err, "vexa-cli: render: --out " + path("no/such/dir/a.png") + ": the folder " +
                                path("no/such/dir") + " does not exist\n");
}

}  // namespace
}  // namespace vexa::cli

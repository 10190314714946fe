// Proofs that applied redaction leaves nothing behind: a token hidden in
// one place under a mark is absent from every decoded object of the saved
// file (qpdf), from its text (pdftotext, with and without boxes), and from
// earlier revisions; images under the mark are blanked (pdfimages) and the
// page looks the same outside the mark (pdftoppm). The tool-based checks
// skip when the tools are missing.
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/edit_op.hpp"
#include "engine/edit_warnings.hpp"
#include "engine/redaction/redaction.hpp"
#include "engine/session.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kToken = "HIDDENTOKEN";
// The mark: x 60..260, y 680..730.
const std::string kMark =
    "<< /Type /Annot /Subtype /Redact /Rect [60 680 260 730] /QuadPoints [60 730 260 730 60 680 260 680] "
    "/IC [0 0 0] >>";
const std::string kVisible = "BT /F1 12 Tf 72 300 Td (VISIBLEWORD) Tj ET\n";

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    pclose(pipe);
  }
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

fs::path temp_dir(const std::string& name) {
  const fs::path dir = fs::path(::testing::TempDir()) / fmt::format("redaction_proof_{}_{}", ::getpid(), name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A one-page document: page content `content` (the mark is annotation 4,
// `annots` further entries), resources `resources`, further objects from 6,
// `page` more entries of the page.
std::string page_document(const std::string& content, const std::string& resources,
                          const std::vector<std::string>& more = {}, const std::string& annots = "",
                          const std::string& catalog = "", const std::string& page = "") {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page + " /Resources << " +
          (resources.find("/Font") == std::string::npos ? "/Font << /F1 5 0 R >> " : "") + resources +
          " >> /Contents 20 0 R /Annots [4 0 R " + annots + "] /StructParents 0 >>",
      kMark,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  objects.insert(objects.end(), more.begin(), more.end());
  while (objects.size() < 19) objects.push_back("null");
  objects.push_back(testing::stream(content + kVisible));
  return testing::make_pdf(objects);
}

// Appends an update that changes the document information: the first
// revision stays in the file as it was.
std::string with_update(const std::string& pdf) {
  const std::size_t startxref = pdf.rfind("startxref");
  const std::string previous = pdf.substr(startxref + 10, pdf.find('\n', startxref + 10) - startxref - 10);
  const std::size_t size_at = pdf.find("/Size ", pdf.rfind("trailer"));
  const int size = std::stoi(pdf.substr(size_at + 6));
  std::string out = pdf;
  const std::size_t offset = out.size();
  out += std::to_string(size) + " 0 obj\n<< /Title (Second revision) >>\nendobj\n";
  const std::size_t xref = out.size();
  char line[32];
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
  out += "xref\n" + std::to_string(size) + " 1\n" + line;
  out += "trailer\n<< /Size " + std::to_string(size + 1) + " /Root 1 0 R /Info " + std::to_string(size) +
         " 0 R /Prev " + previous + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

struct Applied {
  std::string before;
  std::string after;
};

// Opens the file, applies the marks and saves: the bytes before and after.
Applied apply_and_save(const std::string& pdf) {
  test::SessionFixture f(pdf);
  auto done = f.session.apply_edit(f.id, EditOp::ApplyRedactions{std::nullopt});
  EXPECT_TRUE(done) << (done ? "" : done.error().fmt());
  auto saved = f.session.save_incremental(f.id);
  EXPECT_TRUE(saved) << (saved ? "" : saved.error().fmt());
  if (!saved) return {pdf, {}};
  return {pdf, std::string((*saved)->begin(), (*saved)->end())};
}

std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string file_id(const std::string& pdf) {
  const std::size_t at = pdf.rfind("/ID");
  return at == std::string::npos ? std::string() : pdf.substr(at, 80);
}

TEST(RedactionProof, TokenUnderTheMarkLeavesNoTraceWhereverItHides) {
  if (!have("qpdf") || !have("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext is missing";
  const std::string t(kToken);
  struct Case {
    std::string name;
    std::string pdf;
  };
  const std::vector<Case> cases = {
      {"page text", page_document("BT /F1 12 Tf 72 700 Td (" + t + ") Tj ET\n", "")},
      {"text in a form XObject",
       page_document("q 1 0 0 1 72 700 cm /Fm1 Do Q\n", "/XObject << /Fm1 6 0 R >>",
                     {testing::stream("BT /F1 12 Tf 0 0 Td (" + t + ") Tj ET",
                                      "/Type /XObject /Subtype /Form /BBox [0 -5 200 20] "
                                      "/Resources << /Font << /F1 5 0 R >> >> ")})},
      {"a Type 3 glyph",
       page_document(
           "BT /T3 20 Tf 72 700 Td (a) Tj ET\n", "/Font << /F1 5 0 R /T3 6 0 R >>",
           {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
            "/CharProcs << /" +
                t + " 7 0 R >> /Encoding << /Type /Encoding /Differences [97 /" + t +
                "] >> /FirstChar 97 /LastChar 97 /Widths [1000] /Resources << >> >>",
            testing::stream("1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f % " + t)})},
      {"a comment",
       page_document("", "",
                     {"<< /Type /Annot /Subtype /Text /Rect [80 690 100 710] /Contents (" + t + ") >>"},
                     "6 0 R")},
      {"a form field value", page_document("", "",
                                           {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (" + t +
                                            ") /DA (/Helv 12 Tf 0 g) /Rect [72 690 250 710] /P 3 0 R >>"},
                                           "6 0 R", "/AcroForm << /Fields [6 0 R] /DA (/Helv 12 Tf 0 g) >>")},
      {"ActualText and the structure tree",
       page_document(
           "/Span << /ActualText (" + t + ") /MCID 0 >> BDC BT /F1 12 Tf 72 700 Td (XYZ) Tj ET EMC\n", "",
           {"<< /Type /StructTreeRoot /K 7 0 R /ParentTree << /Nums [0 [7 0 R]] >> /ParentTreeNextKey 1 >>",
            "<< /Type /StructElem /S /P /P 6 0 R /Pg 3 0 R /K 0 /Alt (" + t + ") >>"},
           "", "/StructTreeRoot 6 0 R /MarkInfo << /Marked true >>")},
      {"an earlier revision", with_update(page_document("BT /F1 12 Tf 72 700 Td (" + t + ") Tj ET\n", ""))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.pdf.find(t), std::string::npos);
    const Applied result = apply_and_save(c.pdf);
    ASSERT_FALSE(result.after.empty());
    const fs::path dir = temp_dir("case");
    write_file(dir / "out.pdf", result.after);

    // Every object, every stream decoded.
    const std::string qdf =
        run("qpdf --qdf --object-streams=disable --decode-level=all '" + (dir / "out.pdf").string() + "' -");
    ASSERT_NE(qdf.find("VISIBLEWORD"), std::string::npos) << "qpdf could not read the result";
    EXPECT_EQ(qdf.find(t), std::string::npos);
    EXPECT_EQ(result.after.find(t), std::string::npos);
    const std::string text = run("pdftotext '" + (dir / "out.pdf").string() + "' -");
    EXPECT_NE(text.find("VISIBLEWORD"), std::string::npos);
    EXPECT_EQ(text.find(t), std::string::npos);
    const std::string boxes = run("pdftotext -bbox '" + (dir / "out.pdf").string() + "' -");
    EXPECT_EQ(boxes.find(t), std::string::npos);
    // A single revision with a new file identifier.
    EXPECT_EQ(count_of(result.after, "%%EOF"), 1u);
    EXPECT_NE(file_id(result.after), file_id(result.before));
  }
}

// A 2 x 2 grey image, every sample 0x80, drawn wholly under the mark.
std::string image_document() {
  return page_document("q 100 0 0 40 80 685 cm /Im1 Do Q\n", "/XObject << /Im1 6 0 R >>",
                       {testing::stream("80808080>",
                                        "/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                        "/ColorSpace /DeviceGray /BitsPerComponent 8 "
                                        "/Filter /ASCIIHexDecode ")});
}

// The samples of the one grey image pdfimages writes out of the file, or
// none when the file holds no image.
std::optional<std::string> image_samples(const std::string& pdf, const std::string& name) {
  const fs::path dir = temp_dir(name);
  write_file(dir / "out.pdf", pdf);
  run("pdfimages '" + (dir / "out.pdf").string() + "' '" + (dir / "img").string() + "'");
  for (const auto& entry : fs::directory_iterator(dir)) {
    const bool colour = entry.path().extension() == ".ppm";
    if (!colour && entry.path().extension() != ".pgm") continue;
    // The header of a binary PGM or PPM is three lines; the samples follow
    // (three a pixel in a PPM, equal for a grey image).
    const std::string image = read_file(entry.path());
    std::size_t at = 0;
    for (int line = 0; line < 3 && at != std::string::npos; ++line) at = image.find('\n', at) + 1;
    std::string samples;
    for (std::size_t i = at; i < image.size(); i += colour ? 3 : 1) samples.push_back(image[i]);
    return samples;
  }
  return std::nullopt;
}

TEST(RedactionProof, ImagesUnderTheMarkAreBlanked) {
  if (!have("pdfimages")) GTEST_SKIP() << "pdfimages is missing";
  // Wholly under the mark: nothing of its samples is left.
  const Applied whole = apply_and_save(image_document());
  ASSERT_FALSE(whole.after.empty());
  if (auto samples = image_samples(whole.after, "image_whole")) {
    EXPECT_EQ(samples->find('\x80'), std::string::npos) << "the image keeps its samples";
  }

  // A 4 x 1 image over x 0..400: the mark (x 60..260) covers the second
  // column whole and the fourth not at all.
  const Applied part = apply_and_save(page_document(
      "q 400 0 0 30 0 690 cm /Im1 Do Q\n", "/XObject << /Im1 6 0 R >>",
      {testing::stream("80808080>",
                       "/Type /XObject /Subtype /Image /Width 4 /Height 1 "
                       "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /ASCIIHexDecode ")}));
  ASSERT_FALSE(part.after.empty());
  const auto samples = image_samples(part.after, "image_part");
  ASSERT_TRUE(samples.has_value());
  ASSERT_EQ(samples->size(), 4u);
  EXPECT_NE((*samples)[1], '\x80');
  EXPECT_EQ((*samples)[3], '\x80');
}

TEST(RedactionEdits, TheApplyNamesThePagesWherePicturesWereBlankedOrTakenOut) {
  // Wholly under the mark: taken out; partly under it: blanked there.
  const std::string part = page_document(
      "q 400 0 0 30 0 690 cm /Im1 Do Q\n", "/XObject << /Im1 6 0 R >>",
      {testing::stream("80808080>", "/Type /XObject /Subtype /Image /Width 4 /Height 1 "
                                     "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /ASCIIHexDecode ")});
  struct Case {
    std::string pdf;
    EditFinding::Kind kind;
    const char* sentence;
  };
  const std::vector<Case> cases = {
      {image_document(), EditFinding::Kind::RemovedPictures,
       "the redaction took out whole the pictures under its marks on page 1"},
      {part, EditFinding::Kind::BlankedPictures, "the redaction blanked the pictures under its marks on page 1"},
  };
  for (const Case& c : cases) {
    test::SessionFixture f(c.pdf);
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::ApplyRedactions{std::nullopt}));
    const std::vector<EditFinding>& findings = f.doc().edit_findings;
    ASSERT_EQ(findings.size(), 1u) << c.sentence;
    EXPECT_EQ(findings[0].kind, c.kind);
    EXPECT_EQ(findings[0].pages, (std::vector<std::uint64_t>{0}));
    const auto sentences = review::finding_warnings(findings);
    ASSERT_EQ(sentences.size(), 1u);
    EXPECT_TRUE(sentences[0].starts_with(c.sentence)) << sentences[0];
  }
  // Text alone under the mark: nothing to say.
  test::SessionFixture plain(page_document("BT /F1 12 Tf 72 700 Td (AB) Tj ET\n", ""));
  ASSERT_TRUE(plain.session.apply_edit(plain.id, EditOp::ApplyRedactions{std::nullopt}));
  EXPECT_TRUE(plain.doc().edit_findings.empty());
}

// The page rendered as a binary PPM at 36 dpi.
std::string render(const std::string& pdf, const fs::path& dir, const std::string& name) {
  write_file(dir / (name + ".pdf"), pdf);
  run("pdftoppm -r 36 -f 1 -l 1 -singlefile '" + (dir / (name + ".pdf")).string() + "' '" +
      (dir / name).string() + "'");
  return read_file(dir / (name + ".ppm"));
}

// A 20 x 1 image over x 0..400, y 690..720: its columns are 20 points wide,
// so that the mark (x 60..260) covers columns 3 to 12 whole and meets no
// other. `mask` is the image's /SMask or /Mask entry.
std::string masked_image(const std::string& mask, const std::vector<std::string>& more) {
  std::vector<std::string> objects = {testing::stream(
      std::string(120, '8') + ">", "/Type /XObject /Subtype /Image /Width 20 /Height 1 /ColorSpace /DeviceRGB "
                                   "/BitsPerComponent 8 /Filter /ASCIIHexDecode " +
                                       mask + " ")};
  objects.insert(objects.end(), more.begin(), more.end());
  return page_document("q 0 1 0 rg 0 600 612 150 re f Q q 400 0 0 30 0 690 cm /Im1 Do Q\n",
                       "/XObject << /Im1 6 0 R >>", objects);
}

TEST(RedactionProof, PixelsOutsideTheMarkStayAsTheyWere) {
  if (!have("pdftoppm")) GTEST_SKIP() << "pdftoppm is missing";
  // Grey levels from 0x10 to 0xF0 across the 20 columns.
  std::string ramp;
  for (int i = 0; i < 20; ++i) ramp += fmt::format("{:02X}", 0x10 + i * 12);
  struct Case {
    std::string name;
    std::string pdf;
  };
  const std::vector<Case> cases = {
      {"a path wholly under the mark",
       page_document("q 0 0 1 rg 80 690 150 30 re f Q\nq 1 0 0 rg 300 500 100 100 re f Q\n", "")},
      // Paintings that reach under the mark keep what lies outside it.
      {"a page background", page_document("q 0.9 0.9 1 rg 0 0 612 792 re f Q\n", "")},
      {"a frame round the mark and a rule through it",
       page_document("q 0 0 1 RG 10 w 40 660 240 90 re S Q q 1 0 0 RG 2 w 0 705 m 612 705 l S Q\n", "")},
      {"a turned rounded frame",
       page_document("q 0.8 0.6 -0.6 0.8 300 500 cm 0 0.5 0 RG 4 w 20 0 m 280 0 l 300 0 300 20 300 20 c "
                     "300 180 l 300 200 280 200 280 200 c 20 200 l 0 200 0 180 0 180 c 0 20 l 0 0 20 0 20 0 c "
                     "h S Q\n",
                     "")},
      {"an even-odd ring with a hole over the mark",
       page_document("q 1 0.5 0 rg 20 640 400 120 re 50 670 240 70 re f* Q\n", "")},
      {"a shading", page_document("q 0 0 612 792 re W n /Sh1 sh Q\n", "/Shading << /Sh1 6 0 R >>",
                                  {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 0] "
                                   "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"})},
      {"an image with a soft mask",
       masked_image("/SMask 7 0 R", {testing::stream(ramp + ">", "/Type /XObject /Subtype /Image /Width 20 "
                                                                  "/Height 1 /ColorSpace /DeviceGray "
                                                                  "/BitsPerComponent 8 /Filter /ASCIIHexDecode ")})},
      {"an image with a stencil mask",
       masked_image("/Mask 7 0 R", {testing::stream("A5A5A0>", "/Type /XObject /Subtype /Image /Width 20 "
                                                              "/Height 1 /ImageMask true /Filter /ASCIIHexDecode ")})},
      {"an image with a colour key", masked_image("/Mask [0 0 0 0 0 0]", {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Applied result = apply_and_save(c.pdf);
    ASSERT_FALSE(result.after.empty());
    const fs::path dir = temp_dir("pixels");
    const std::string before = render(result.before, dir, "before");
    const std::string after = render(result.after, dir, "after");
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(before.size(), after.size());
    // P6 width height 255: 612 x 792 points at 36 dpi = 306 x 396 pixels.
    const std::size_t width = 306, height = 396;
    const std::size_t header = before.size() - width * height * 3;
    std::size_t changed_outside = 0, blue_inside = 0;
    for (std::size_t y = 0; y < height; ++y) {
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t at = header + (y * width + x) * 3;
        // Page points of the pixel centre; the mark with a 2-point margin.
        const double px = (x + 0.5) * 2, py = 792 - (y + 0.5) * 2;
        const bool inside = px > 58 && px < 262 && py > 678 && py < 732;
        if (inside) {
          if (static_cast<unsigned char>(after[at + 2]) > 200 && static_cast<unsigned char>(after[at]) < 50)
            ++blue_inside;
          continue;
        }
        // A rounding step of the antialiasing is allowed.
        for (int k = 0; k < 3; ++k)
          if (std::abs(static_cast<unsigned char>(before[at + k]) - static_cast<unsigned char>(after[at + k])) >
              3) {
            ++changed_outside;
            break;
          }
      }
    }
    EXPECT_EQ(changed_outside, 0u);
    EXPECT_EQ(blue_inside, 0u);
  }
}

// A page whose /UserUnit is below 1 is shown at unit 1, as a page without
// one; the marks there are applied and checked like anywhere else.
TEST(RedactionEdits, MarksApplyWhateverTheUserUnit) {
  for (const char* unit : {"0.5", "0.9", "1.25", "2"}) {
    SCOPED_TRACE(unit);
    // OTHER lies where a check taking the unit as 0.5 would see it under the mark.
    const std::string pdf = page_document(
        "BT /F1 12 Tf 72 700 Td (" + std::string(kToken) + ") Tj ET BT /F1 12 Tf 150 600 Td (OTHER) Tj ET\n", "",
        {}, "", "", std::string("/UserUnit ") + unit);
    test::SessionFixture f(pdf);
    auto done = f.session.apply_edit(f.id, EditOp::ApplyRedactions{std::nullopt});
    ASSERT_TRUE(done) << done.error().fmt();
    auto saved = f.session.save_incremental(f.id);
    ASSERT_TRUE(saved) << saved.error().fmt();
    const std::string after((*saved)->begin(), (*saved)->end());
    EXPECT_EQ(after.find(kToken), std::string::npos);
    if (have("pdftotext")) {
      const fs::path dir = temp_dir("unit");
      write_file(dir / "out.pdf", after);
      const std::string text = run("pdftotext '" + (dir / "out.pdf").string() + "' -");
      EXPECT_NE(text.find("OTHER"), std::string::npos);
      EXPECT_EQ(text.find(kToken), std::string::npos);
    }
  }
}

TEST(RedactionCheck, GlyphsLeftUnderAMarkFailTheEdit) {
  // The check on its own: the model still shows the word under a mark.
  const std::string pdf = page_document("BT /F1 12 Tf 72 700 Td (AB) Tj ET\n", "");
  test::SessionFixture f(pdf);
  const cos::Document& model = *f.doc().object_model;
  EditContext context;
  EXPECT_TRUE(verify_applied_redactions(model, context));  // no marks: nothing to check
  redact::RedactionMark mark;
  mark.page = 0;
  mark.areas = {{60, 680, 260, 730}};
  context.applied_marks.push_back(mark);
  auto checked = verify_applied_redactions(model, context);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind(), Error::Kind::Redact);
  EXPECT_EQ(
      checked.error().value(),
      "redaction could not be verified: 2 item(s) were still found under the marks, so nothing was changed");

  // A mark over empty space finds nothing; one beyond the page list cannot be read.
  context.applied_marks[0].areas = {{400, 100, 500, 200}};
  EXPECT_TRUE(verify_applied_redactions(model, context));
  context.applied_marks[0].page = 5;
  auto outside = verify_applied_redactions(model, context);
  ASSERT_FALSE(outside);
  EXPECT_NE(outside.error().value().find("page 6 has content that can't be read"), std::string::npos);
}

TEST(RedactionEdits, ApplyInsideABatchIsCheckedAndRemovingMarksForcesAFullSave) {
  const std::string pdf = page_document("BT /F1 12 Tf 72 700 Td (BATCHWORD) Tj ET\n", "");
  {
    test::SessionFixture f(pdf);
    ASSERT_TRUE(f.session.apply_edit(
        f.id, EditOp::Batch{"Redact", {EditOp::ApplyRedactions{std::vector<std::uint64_t>{0}}}}));
    EXPECT_EQ(f.bytes().find("BATCHWORD"), std::string::npos);
    EXPECT_TRUE(f.doc().object_model->needs_full_save);
  }
  {
    test::SessionFixture f(pdf);
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RemoveRedactionMarks{}));
    EXPECT_TRUE(f.doc().object_model->needs_full_save);
    EXPECT_NE(f.bytes().find("BATCHWORD"), std::string::npos);
    EXPECT_EQ(f.bytes().find("/Redact"), std::string::npos);
    auto again = f.session.apply_edit(f.id, EditOp::ApplyRedactions{std::nullopt});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().value(), "there are no redaction marks to apply");
  }
}

// Two applies in one batch, each drawing overlay text over its mark: the
// check afterwards knows both overlays and finds nothing of its own.
TEST(RedactionEdits, OverlaysOfEveryApplyInABatchAreKnownToTheCheck) {
  const std::string mark =
      "<< /Type /Annot /Subtype /Redact /Rect [60 680 260 730] /QuadPoints [60 730 260 730 60 680 260 680] "
      "/IC [0 0 0] /OverlayText (REDACTED) >>";
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> ";
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
      page + "/Contents 8 0 R /Annots [4 0 R] >>",
      mark,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      page + "/Contents 9 0 R /Annots [7 0 R] >>",
      mark,
      testing::stream("BT /F1 12 Tf 72 700 Td (FIRSTWORD) Tj ET\n" + kVisible),
      testing::stream("BT /F1 12 Tf 72 700 Td (SECONDWORD) Tj ET\n" + kVisible),
  });
  test::SessionFixture f(pdf);
  auto done =
      f.session.apply_edit(f.id, EditOp::Batch{"Redact",
                                               {EditOp::ApplyRedactions{std::vector<std::uint64_t>{0}},
                                                EditOp::ApplyRedactions{std::vector<std::uint64_t>{1}}}});
  ASSERT_TRUE(done) << done.error().value();
  const std::string bytes = f.bytes();
  EXPECT_EQ(bytes.find("FIRSTWORD"), std::string::npos);
  EXPECT_EQ(bytes.find("SECONDWORD"), std::string::npos);
}

}  // namespace
}  // namespace vexa::engine

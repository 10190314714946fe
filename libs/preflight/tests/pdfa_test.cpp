/*
 * Checks the PDF/A checker and the conversion against PDFs assembled as text. Most cases start
 * from a conforming Fixture, change one thing, and pass through build, findings_of and clauses,
 * which turn the findings into a short string to compare. Other tests write their objects by hand
 * or edit a font program to reach page boxes, CMaps, stream syntax and glyphs. The conversion
 * tests open one document, convert it in place and then check and identify that same document
 * again. Object numbers tie the pieces together: build uses 1 to 7, and a fixture's own objects
 * begin at 8.
 */
#include "preflight/pdfa.hpp"

#include <fmt/format.h>
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>
#include <vector>

#include "fonts/builtin_faces.hpp"
#include "preflight/identify.hpp"
#include "preflight/pdfa_rules.hpp"
#include "preflight/srgb_profile.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::preflight {
namespace {

// Letter case, spaces and a "PDF/A", "pdfa" or "a" before the digit don't matter, but the rest
// must name 2b or 3b. Hence "1b" and "2u" give no level, and so does "pdfx2b", although it ends in
// a good word.
TEST(PdfaLevel, ParsesTheLevelWords) {
  struct Case {
    std::string text;
    std::optional<PdfaLevel> level;
  };
  const std::vector<Case> cases = {
      {"2b", PdfaLevel::A2b},   {"PDF/A-2B", PdfaLevel::A2b}, {"a2b", PdfaLevel::A2b},
      {"PDF/A-3B", PdfaLevel::A3b}, {"pdfa3b", PdfaLevel::A3b},  {"3 b", PdfaLevel::A3b},
      {"1b", std::nullopt},     {"2u", std::nullopt},         {"", std::nullopt},
      {"pdfx2b", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_level(c.text), c.level);
  }
  EXPECT_EQ(level_name(PdfaLevel::A3b), "PDF/A-3b");
}

// What a fixture changes in an otherwise conforming one-page PDF/A-2b file.
struct Fixture {
  // Raw PDF text placed inside the catalog dictionary. A case that supplies its own /Metadata or
  // /OutputIntents here also turns off the matching flag below, or the key would stand in the
  // catalog twice.
  std::string catalog_extra;
  std::string page_extra;
  std::string resources;
  std::string content = "0 0 m 10 10 l S";
  // Objects from 8 on.
  std::vector<std::string> extra;
  // Turning this or intent off drops the catalog's reference, not the object. The numbers of the
  // later objects therefore hold in every fixture.
  bool metadata = true;
  bool intent = true;
  std::string header = testing::kBinaryHeader;
  std::string info;
  // Goes into the trailer as written, so a case can give an array of the wrong length or with
  // elements of the wrong type.
  std::string id = "[<0102> <0102>]";
  std::string after_eof;
};

// A copy the caller may edit, as the version 5 case does, without touching the built-in profile.
std::string profile_bytes() {
  const auto profile = srgb_profile();
  return std::string(reinterpret_cast<const char*>(profile.data()), profile.size());
}

// The part is what the XMP claims, separate from the level the file is later checked for. The
// claim counts only while the fixture's metadata flag keeps object 3 in the catalog.
std::string build(const Fixture& f, std::uint8_t part = 2) {
  const std::string xmp = pdfa_detail::write_xmp({}, part);
  // The order fixes the object numbers: 1 catalog, 2 page tree, 3 metadata, 4 output intent, 5 its
  // profile, 6 page, 7 content. The first extra object is thus 8, and the fixtures write their
  // references by that count. An object inserted here would shift them all.
  std::vector<std::string> objects = {
      fmt::format("<< /Type /Catalog /Pages 2 0 R {} {} {}>>", f.metadata ? "/Metadata 3 0 R" : "",
                  f.intent ? "/OutputIntents [4 0 R]" : "", f.catalog_extra),
      "<< /Type /Pages /Kids [6 0 R] /Count 1 >>",
      testing::stream(xmp, "/Type /Metadata /Subtype /XML "),
      "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) /DestOutputProfile 5 0 R >>",
      testing::stream(profile_bytes(), "/N 3 "),
      fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 7 0 R /Resources << {} >> {}>>",
                  f.resources, f.page_extra),
      testing::stream(f.content),
  };
  objects.insert(objects.end(), f.extra.begin(), f.extra.end());
  // The bytes for after_eof are joined on once the file is assembled, so they follow the
  // end-of-file marker and leave the offsets before it as they were.
  return testing::assemble_pdf(objects, "/Root 1 0 R /ID " + f.id + " " + f.info, f.header) + f.after_eof;
}

cos::Document open_pdf(const std::string& text) {
  auto document = cos::Document::open(cos::ByteBuffer::make(text.begin(), text.end()));
  EXPECT_TRUE(document) << (document ? "" : document.error().fmt());
  return std::move(*document);
}

// When the check itself fails this returns an empty list, which would look like a conforming file.
// The EXPECT before it is what makes the test fail then.
std::vector<PdfaFinding> findings_of(const std::string& text, PdfaLevel level = PdfaLevel::A2b) {
  const cos::Document document = open_pdf(text);
  auto found = check_pdfa(document, level);
  EXPECT_TRUE(found);
  return found ? *found : std::vector<PdfaFinding>{};
}

// Order and number of findings are part of the result, since each one adds its own entry: two
// findings of one clause read "6.9+ 6.9+ ". The space after each entry belongs to the expected
// text too.
std::string clauses(const std::vector<PdfaFinding>& findings) {
  std::string out;
  for (const PdfaFinding& finding : findings) {
    out += fmt::format("{}{}{} ", finding.clause, finding.fixable ? "+" : "-", finding.page ? "p" : "");
  }
  return out;
}

// A format string whose {} takes the annotation's /F flags. Its appearance is object 9, so a
// fixture must list this annotation first, as object 8, and kForm right after it.
const std::string kAnnot = "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 9 0 R >> {} >>";
const std::string kForm = testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 10 10] ");
// The colour space is DeviceCMYK by name, so whether the image conforms depends on the resources
// in force where it is drawn. The cases below vary just that.
const std::string kCmykImage = testing::stream(
    "\x00\x00\x00\xff", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceCMYK ");
// A Type 3 font drawing "a" with the glyph of object 8.
const std::string kType3Font =
    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 0] /CharProcs << /a 8 0 R >> "
    "/Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [10] /Resources << >> >>";

// Each case breaks one rule: the clauses found, each with "+" when the
// conversion can mend it, "-" when not, and "p" when tied to a page.
TEST(CheckPdfa, EachRuleByItsClause) {
  struct Case {
    std::string name;
    Fixture fixture;
    std::string expected;
    PdfaLevel level = PdfaLevel::A2b;
  };
  // Applies an edit to a fresh conforming fixture and returns it by value, so no case sees the
  // changes of another.
  auto with = [](auto edit) {
    Fixture f;
    edit(f);
    return f;
  };
  // The first case is the baseline: it must yield nothing, or the other expectations would carry
  // its findings as well. A case that expects an empty string marks the near side of a rule, next
  // to one that breaks it. The integer case uses 4294967296, which is 2 to the 32nd and above the
  // largest signed 32-bit value, 2147483647.
  const std::vector<Case> cases = {
      {"a conforming file", Fixture{}, ""},
      {"a header line with more than the version", with([](Fixture& f) { f.header = "%PDF-1.7 \n%\xE2\xE3\xCF\xD3\n"; }),
       "6.1.2+ "},
      {"no binary comment", with([](Fixture& f) { f.header = "%PDF-1.7\n"; }), "6.1.2+ "},
      {"an empty file identifier", with([](Fixture& f) { f.id = "[<> <>]"; }), "6.1.3+ "},
      {"one empty half of the identifier", with([](Fixture& f) { f.id = "[<0102> ()]"; }), "6.1.3+ "},
      {"an identifier of one string", with([](Fixture& f) { f.id = "[<0102>]"; }), "6.1.3+ "},
      {"an identifier that is no string", with([](Fixture& f) { f.id = "[<0102> 7]"; }), "6.1.3+ "},
      {"data after the end-of-file marker", with([](Fixture& f) { f.after_eof = "junk\n"; }), "6.1.3+ "},
      {"a second line end after the marker", with([](Fixture& f) { f.after_eof = "\r\n"; }), "6.1.3+ "},
      {"an external stream", with([](Fixture& f) {
         // The thumbnail entry is a plain way to make object 8 part of the document without
         // drawing it. The finding belongs to the stream object, so it carries no "p".
         f.page_extra = "/Thumb 8 0 R";
         // An /F key in a stream dictionary says that the data lies in another file, which a
         // self-contained file can't have.
         f.extra = {testing::stream("", "/F (data.bin) ")};
       }),
       "6.1.7.1- "},
      {"LZW data", with([](Fixture& f) {
         f.page_extra = "/Thumb 8 0 R";
         f.extra = {testing::stream("", "/Filter /LZWDecode ")};
       }),
       "6.1.7.2- "},
      {"an integer beyond 32 bits", with([](Fixture& f) { f.catalog_extra = "/Big 4294967296"; }), "6.1.13- "},
      {"a DocMDP signature as allowed", with([](Fixture& f) {
         f.catalog_extra = "/Perms << /DocMDP 8 0 R >>";
         // This signature has a byte range, and its reference carries no digest entries. The next
         // two cases each change one of these.
         f.extra = {"<< /Type /Sig /ByteRange [0 10 20 30] /Reference [<< /Type /SigRef /TransformMethod /DocMDP >>] >>"};
       }),
       ""},
      {"a DocMDP signature reference with a digest", with([](Fixture& f) {
         f.catalog_extra = "/Perms << /DocMDP 8 0 R >>";
         // The digest sits in the second reference, which isn't the DocMDP one, so the check has
         // to go through the whole /Reference array.
         f.extra = {"<< /Type /Sig /ByteRange [0 10 20 30] /Reference [<< /Type /SigRef /TransformMethod /DocMDP >> "
                    "<< /Type /SigRef /TransformMethod /FieldMDP /DigestValue <ba3b> >>] >>"};
       }),
       "6.1.12- "},
      {"a DocMDP signature without a byte range", with([](Fixture& f) {
         f.catalog_extra = "/Perms << /DocMDP 8 0 R >>";
         f.extra = {"<< /Type /Sig /Reference [<< /Type /SigRef /TransformMethod /DocMDP >>] >>"};
       }),
       "6.1.12- "},
      {"two intents sharing one profile object", with([](Fixture& f) {
         // Without this the catalog would hold two /OutputIntents arrays. Objects 4 and 5 stay in
         // the file and are used by the new array.
         f.intent = false;
         f.catalog_extra = "/OutputIntents [4 0 R 8 0 R]";
         f.extra = {"<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) /DestOutputProfile 5 0 R >>"};
       }),
       ""},
      {"two intents with equal profiles in two objects", with([](Fixture& f) {
         f.intent = false;
         f.catalog_extra = "/OutputIntents [4 0 R 8 0 R]";
         // The profile in object 9 has the same bytes as object 5, yet the case fails: the intents
         // must refer to one and the same object, and equal content isn't enough.
         f.extra = {"<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) /DestOutputProfile 9 0 R >>",
                    testing::stream(profile_bytes(), "/N 3 ")};
       }),
       "6.2.3- "},
      {"an output profile of ICC version 5", with([](Fixture& f) {
         f.intent = false;
         f.catalog_extra = "/OutputIntents [8 0 R]";
         std::string profile = profile_bytes();
         // Byte 8 of an ICC header is the major version. The rest of the profile stays as it was,
         // so the version alone causes the finding.
         profile[8] = 5;
         f.extra = {"<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) /DestOutputProfile 9 0 R >>",
                    testing::stream(profile, "/N 3 ")};
       }),
       "6.2.3- "},
      {"CMYK under an RGB intent", with([](Fixture& f) { f.content = "0 0 0 1 k 0 0 10 10 re f"; }), "6.2.4.3-p "},
      {"RGB under an RGB intent", with([](Fixture& f) { f.content = "1 0 0 rg 0 0 10 10 re f"; }), ""},
      {"a CMYK image drawn where DefaultCMYK stands in", with([](Fixture& f) {
         // DefaultCMYK in the page's resources replaces DeviceCMYK for what the page's content
         // paints, so the image no longer depends on the device.
         f.resources = "/ColorSpace << /DefaultCMYK [/ICCBased 9 0 R] >> /XObject << /Im0 8 0 R >>";
         f.content = "q 10 0 0 10 0 0 cm /Im0 Do Q";
         // The default space's profile is an empty stream with four components. That it stands in
         // is enough here; its data isn't judged.
         f.extra = {kCmykImage, testing::stream("", "/N 4 ")};
       }),
       ""},
      {"a CMYK image drawn without a default space", with([](Fixture& f) {
         f.resources = "/XObject << /Im0 8 0 R >>";
         // The page's own content draws the image, so the finding is tied to the page. The form
         // and thumbnail cases below lack that "p".
         f.content = "q 10 0 0 10 0 0 cm /Im0 Do Q";
         f.extra = {kCmykImage};
       }),
       "6.2.4.3-p "},
      {"a CMYK image drawn by a form without a default space", with([](Fixture& f) {
         // The page's default doesn't reach into the form's own resources.
         f.resources = "/ColorSpace << /DefaultCMYK [/ICCBased 9 0 R] >> /XObject << /Fm0 10 0 R >>";
         f.content = "/Fm0 Do";
         // The objects are 8 the image, 9 the default space's profile and 10 the form. The form
         // has its own /Resources without a /ColorSpace, so the image is drawn there as plain
         // DeviceCMYK.
         f.extra = {kCmykImage, testing::stream("", "/N 4 "),
                    testing::stream("/Im0 Do", "/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                                               "/Resources << /XObject << /Im0 8 0 R >> >> ")};
       }),
       "6.2.4.3- "},
      {"a CMYK image no content draws", with([](Fixture& f) {
         // An image that nothing draws has no default space to stand in for it, so it is judged by
         // its own colour space.
         f.page_extra = "/Thumb 8 0 R";
         f.extra = {kCmykImage};
       }),
       "6.2.4.3- "},
      {"a d0 Type 3 glyph painting in CMYK", with([](Fixture& f) {
         f.resources = fmt::format("/Font << /T0 {} >>", kType3Font);
         f.content = "BT /T0 10 Tf (a) Tj ET";
         // A glyph that begins with d0 brings its own colours, so the k operator in it really
         // paints in CMYK and counts against the RGB intent.
         f.extra = {testing::stream("10 0 d0 0 0 0 1 k 0 0 10 10 re f")};
       }),
       "6.2.4.3- "},
      {"a d1 Type 3 glyph whose CMYK is ignored", with([](Fixture& f) {
         f.resources = fmt::format("/Font << /T0 {} >>", kType3Font);
         f.content = "BT /T0 10 Tf (a) Tj ET";
         // With d1 the glyph is only a shape, painted in the colour of the text around it. Colour
         // operators after d1 have no effect, so the same k that failed above is no finding here.
         f.extra = {testing::stream("10 0 0 0 10 10 d1 0 0 0 1 k 0 0 10 10 re f")};
       }),
       ""},
      {"gray without an intent", with([](Fixture& f) {
         // Gray depends on the device when no intent describes it. The finding is fixable, as the
         // intent the conversion adds covers gray; the CMYK case has the same clause but stays
         // unfixable.
         f.intent = false;
         f.content = "0.5 g 0 0 10 10 re f";
       }),
       "6.2.4.3+p "},
      {"a transfer function", with([](Fixture& f) { f.resources = "/ExtGState << /G0 << /TR /Identity >> >>"; }),
       "6.2.5- "},
      {"an interpolated image", with([](Fixture& f) {
         // The page lists the image in its resources but never draws it. Interpolation is judged
         // on the image dictionary itself, so that is enough.
         f.resources = "/XObject << /Im0 8 0 R >>";
         f.extra = {testing::stream("\xff", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                                            "/ColorSpace /DeviceRGB /Interpolate true ")};
       }),
       "6.2.8.1+ "},
      {"a PostScript XObject", with([](Fixture& f) {
         f.resources = "/XObject << /P0 8 0 R >>";
         f.extra = {testing::stream("", "/Type /XObject /Subtype /PS ")};
       }),
       "6.2.9.3- "},
      {"an unknown blend mode", with([](Fixture& f) { f.resources = "/ExtGState << /G0 << /BM /Glow >> >>"; }),
       "6.2.10- "},
      {"transparency without an intent", with([](Fixture& f) {
         // A constant alpha of 0.5 makes the page transparent, and with no output intent there is
         // no colour space to blend in. Adding an intent mends it, unlike the unknown blend mode
         // above.
         f.intent = false;
         f.resources = "/ExtGState << /G0 << /ca 0.5 >> >>";
       }),
       "6.2.10+p "},
      {"a font that isn't embedded", with([](Fixture& f) {
         // The content shows no text. Being listed in the page's resources is enough for this
         // finding, even for one of the standard fonts.
         f.resources = "/Font << /F0 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
       }),
       "6.2.11.4.1- "},
      // The form's default resources offer fonts; only what renders counts.
      {"fonts only offered by the form's default resources", with([](Fixture& f) {
         f.catalog_extra = "/AcroForm << /Fields [] /DR << /Font << /Helv 8 0 R "
                           "/ZaDb << /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >> >> >> >>";
         f.extra = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
       }),
       ""},
      {"default resources that are objects of their own", with([](Fixture& f) {
         f.catalog_extra = "/AcroForm << /Fields [] /DR 8 0 R >>";
         // The same offer as before, but behind three references: /DR is object 8, its /Font
         // dictionary 9 and the font 10. The exemption has to follow them and not just look at
         // direct values.
         f.extra = {"<< /Font 9 0 R >>", "<< /Helv 10 0 R >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
       }),
       ""},
      {"a default-resources font that the page uses too", with([](Fixture& f) {
         f.catalog_extra = "/AcroForm << /Fields [] /DR << /Font << /Helv 8 0 R >> >> >>";
         // The page names the same object 8 that the default resources offer. A use elsewhere ends
         // the exemption, so the font is reported, and once only.
         f.resources = "/Font << /F0 8 0 R >>";
         f.extra = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
       }),
       "6.2.11.4.1- "},
      {"a composite font whose descendant has no program", with([](Fixture& f) {
         f.resources = "/Font << /F0 8 0 R >>";
         // The program of a composite font belongs to its descendant, so the check goes from 8 to
         // the descendant 9 and its descriptor 10, which has no font file entry.
         f.extra = {"<< /Type /Font /Subtype /Type0 /BaseFont /K /Encoding /Identity-H /DescendantFonts [9 0 R] >>",
                    "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /K /CIDSystemInfo << /Registry (Adobe) "
                    "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 10 0 R >>",
                    "<< /Type /FontDescriptor /FontName /K /Flags 4 >>"};
       }),
       "6.2.11.4.1- "},
      {"a movie annotation", with([](Fixture& f) {
         f.page_extra = "/Annots [8 0 R]";
         // The print flag (4) and an appearance are both given, so the subtype is the one thing
         // left to object to.
         f.extra = {"<< /Type /Annot /Subtype /Movie /Rect [0 0 10 10] /F 4 /AP << /N 9 0 R >> >>", kForm};
       }),
       "6.3.1-p "},
      {"an annotation that doesn't print", with([](Fixture& f) {
         f.page_extra = "/Annots [8 0 R]";
         // Flags of 0 lack the print bit. The conversion can set it, hence the "+".
         f.extra = {fmt::format(fmt::runtime(kAnnot), "/F 0"), kForm};
       }),
       "6.3.2+p "},
      {"a hidden annotation", with([](Fixture& f) {
         f.page_extra = "/Annots [8 0 R]";
         // 6 is print (4) plus hidden (2). The print rule is therefore met and only hiding is
         // reported, which the conversion leaves alone.
         f.extra = {fmt::format(fmt::runtime(kAnnot), "/F 6"), kForm};
       }),
       "6.3.2-p "},
      {"an annotation without appearance", with([](Fixture& f) {
         f.page_extra = "/Annots [8 0 R]";
         f.extra = {"<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 >>"};
       }),
       "6.3.3-p "},
      {"a form that asks for redrawing", with([](Fixture& f) { f.catalog_extra = "/AcroForm << /Fields [] /NeedAppearances true >>"; }),
       "6.4.1- "},
      {"an XFA form", with([](Fixture& f) { f.catalog_extra = "/AcroForm << /Fields [] /XFA 8 0 R >>"; f.extra = {testing::stream("<xdp/>")}; }),
       "6.4.2+ "},
      {"JavaScript on opening", with([](Fixture& f) { f.catalog_extra = "/OpenAction << /S /JavaScript /JS (app.alert(1)) >>"; }),
       "6.5.1+ "},
      {"a launch link", with([](Fixture& f) {
         f.page_extra = "/Annots [8 0 R]";
         // A link needs no appearance, so leaving out /AP adds no 6.3.3 finding, in contrast to
         // the square above. The finding is for the action and carries no page.
         f.extra = {"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 4 /A << /S /Launch /F (x.exe) >> >>"};
       }),
       "6.5.1+ "},
      {"page actions", with([](Fixture& f) { f.page_extra = "/AA << /O << /S /GoTo /D [6 0 R /Fit] >> >>"; }),
       "6.5.2+p "},
      {"no metadata", with([](Fixture& f) { f.metadata = false; }), "6.6.2.1+ 6.6.4+ "},
      {"information the metadata lacks", with([](Fixture& f) {
         f.info = "/Info 8 0 R";
         // The packet was written from an empty map, so it has no title to match this one.
         f.extra = {"<< /Title (Report) >>"};
       }),
       "6.6.3+ "},
      {"an XMP packet header with an encoding", with([](Fixture& f) {
         // Object 3 is left unreferenced so that the edited packet in object 8 can take its place.
         f.metadata = false;
         f.catalog_extra = "/Metadata 8 0 R";
         std::string xmp = pdfa_detail::write_xmp({}, 2);
         // The attribute goes into the packet's opening instruction, before begin=. The properties
         // stay readable, so the identification still holds and 6.6.4 isn't reported along with
         // it.
         xmp.insert(xmp.find("begin="), "encoding=\"UTF-8\" ");
         f.extra = {testing::stream(xmp, "/Type /Metadata /Subtype /XML ")};
       }),
       "6.6.2.1+ "},
      {"a 2b file checked for 3b", Fixture{}, "6.6.4+ ", PdfaLevel::A3b},
      {"an embedded file without its relationship in 3b", with([](Fixture& f) {
         f.catalog_extra = "/Names << /EmbeddedFiles << /Names [(a.txt) 8 0 R] >> >> /AF [8 0 R]";
         // The file specification is complete but for /AFRelationship, and the catalog's /AF
         // already names it, so the missing key alone causes the finding. The #2F in the subtype
         // is the PDF escape for a slash, which gives text/plain.
         f.extra = {"<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 9 0 R >> >>",
                    testing::stream("hello", "/Type /EmbeddedFile /Subtype /text#2Fplain ")};
       }),
       "6.8- ", PdfaLevel::A3b},
      {"an associated embedded file in 3b", with([](Fixture& f) {
         f.catalog_extra = "/Names << /EmbeddedFiles << /Names [(a.txt) 8 0 R] >> >> /AF [8 0 R]";
         f.extra = {"<< /Type /Filespec /F (a.txt) /UF (a.txt) /AFRelationship /Source /EF << /F 9 0 R >> >>",
                    testing::stream("hello", "/Type /EmbeddedFile /Subtype /text#2Fplain ")};
       }),
       "", PdfaLevel::A3b},
      {"an embedded file no /AF array names in 3b", with([](Fixture& f) {
         // Here the relationship is given and /AF is missing instead. Part 3 asks for both.
         f.catalog_extra = "/Names << /EmbeddedFiles << /Names [(a.txt) 8 0 R] >> >>";
         f.extra = {"<< /Type /Filespec /F (a.txt) /UF (a.txt) /AFRelationship /Source /EF << /F 9 0 R >> >>",
                    testing::stream("hello", "/Type /EmbeddedFile /Subtype /text#2Fplain ")};
       }),
       "6.8- ", PdfaLevel::A3b},
      {"an embedded file that isn't PDF/A in 2b", with([](Fixture& f) {
         // At level 2b an embedded file has to be PDF/A itself, and "hello" is not even a PDF. The
         // same content passes for 3b above once it is associated.
         f.catalog_extra = "/Names << /EmbeddedFiles << /Names [(a.txt) 8 0 R] >> >>";
         f.extra = {"<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 9 0 R >> >>",
                    testing::stream("hello", "/Type /EmbeddedFile ")};
       }),
       "6.8- "},
      {"an unnamed optional content configuration", with([](Fixture& f) {
         // Two things are wrong in /D, so two findings are expected: it has no /Name, and it holds
         // an /AS array, though an empty one.
         f.catalog_extra = "/OCProperties << /OCGs [8 0 R] /D << /ON [8 0 R] /AS [] >> >>";
         f.extra = {"<< /Type /OCG /Name (Layer) >>"};
       }),
       "6.9+ 6.9+ "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This looks the case up by its name, so renaming it in the table would break it. It must
    // claim part 2 while being checked for 3b. The other cases claim the part of their own level,
    // which keeps the identification rule quiet.
    const std::uint8_t part = c.name == "a 2b file checked for 3b" ? 2 : level_part(c.level);
    EXPECT_EQ(clauses(findings_of(build(c.fixture, part), c.level)), c.expected);
  }
}

// The stream syntax is read from the file itself: each case is one stream
// object as written, drawn as the page's thumbnail.
TEST(CheckPdfa, StreamKeywordsLineEndsAndLength) {
  struct Case {
    std::string name;
    // The first entry becomes object 8, the stream. A second entry becomes object 9, the number
    // that an indirect /Length refers to.
    std::vector<std::string> objects;
    std::string expected;
  };
  // The data must be exactly /Length bytes, followed by a line end and endstream. "hello" CR LF
  // thus passes with length 5, where CR LF is the line end, and with 6, where CR is data and LF
  // the line end. With length 3 the bytes "lo" stand where the line end should be. After the word
  // stream, LF or CR LF will do, but not CR alone.
  const std::vector<Case> cases = {
      {"LF after both keywords", {"<< /Length 5 >>\nstream\nhello\nendstream"}, ""},
      {"CR LF after both keywords", {"<< /Length 5 >>\nstream\r\nhello\r\nendstream"}, ""},
      {"data ending in CR before LF", {"<< /Length 6 >>\nstream\nhello\r\nendstream"}, ""},
      {"an indirect length that is right", {"<< /Length 9 0 R >>\nstream\nhello\nendstream", "5"}, ""},
      {"a space before the line end", {"<< /Length 5 >>\nstream \nhello\nendstream"}, "6.1.7.1- "},
      {"CR alone after stream", {"<< /Length 5 >>\nstream\rhello\nendstream"}, "6.1.7.1- "},
      {"no line end before endstream", {"<< /Length 5 >>\nstream\nhelloendstream"}, "6.1.7.1- "},
      {"a length too long", {"<< /Length 9 >>\nstream\nhello\nendstream"}, "6.1.7.1- "},
      {"a length too short", {"<< /Length 3 >>\nstream\nhello\nendstream"}, "6.1.7.1- "},
      {"an indirect length that is wrong", {"<< /Length 9 0 R >>\nstream\nhello\nendstream", "8"}, "6.1.7.1- "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.page_extra = "/Thumb 8 0 R";
    f.extra = c.objects;
    EXPECT_EQ(clauses(findings_of(build(f))), c.expected);
  }
}

// The boundaries are checked as each page has them: a page's own box
// overrides the one its parent gives.
TEST(CheckPdfa, PageBoundariesWithinTheSizeLimits) {
  struct Case {
    std::string name;
    std::string parent_boxes;
    std::string page_boxes;
    std::string expected;
  };
  // A side may measure from 3 to 14400 units, both included: 3 by 14400 passes, while 2 and 14401
  // fail. Corners may come in either order, so [100 100 0 0] counts as 100 by 100. A small parent
  // box is harmless when the page gives its own.
  const std::vector<Case> cases = {
      {"boxes within the limits", "", "/CropBox [0 0 3 14400] /TrimBox [10 10 20 20]", ""},
      {"a crop box too small", "", "/CropBox [0 0 2 2]", "6.1.13-p "},
      {"a trim box too wide", "", "/TrimBox [0 0 14401 100]", "6.1.13-p "},
      {"an art box given corner last", "", "/ArtBox [100 100 0 0]", ""},
      {"an inherited crop box too small", "/CropBox [0 0 2 2]", "", "6.1.13-p "},
      {"an inherited media box too large", "/MediaBox [0 0 20000 20000]", "/CropBox [0 0 50 50]", "6.1.13-p "},
      {"a page overriding its parent's box", "/CropBox [0 0 2 2]", "/CropBox [0 0 50 50]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string xmp = pdfa_detail::write_xmp({}, 2);
    // The page gets its own media box only when the parent gives none. Otherwise it would override
    // the 20000 unit box and the inherited case would test nothing.
    const std::string media = c.parent_boxes.find("MediaBox") == std::string::npos ? "/MediaBox [0 0 100 100]" : "";
    // Written out here because build has no way to add entries to the page tree node. The numbers
    // 1 to 6 match those of build, and the page has no content stream.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R /OutputIntents [4 0 R] >>",
        fmt::format("<< /Type /Pages /Kids [6 0 R] /Count 1 {} >>", c.parent_boxes),
        testing::stream(xmp, "/Type /Metadata /Subtype /XML "),
        "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) /DestOutputProfile 5 0 R >>",
        testing::stream(profile_bytes(), "/N 3 "),
        fmt::format("<< /Type /Page /Parent 2 0 R {} {} /Resources << >> >>", media, c.page_boxes),
    };
    EXPECT_EQ(clauses(findings_of(testing::assemble_pdf(objects, "/Root 1 0 R /ID [<0102> <0102>] "))), c.expected);
  }
}

// A Type 0 font's embedded CMap, with its last mapping as given.
TEST(CheckPdfa, CMapCidsWithinTheLimit) {
  struct Case {
    std::string name;
    std::string mappings;
    std::string expected;
  };
  // The largest CID is 65535, and a range is judged by its last code. <0000> to <00ff> is 256
  // codes, so a start of 65280 ends at 65280 + 255 = 65535 and passes, while 65281 ends at 65536
  // and fails. The third case puts a good range first, so the check can't stop there.
  const std::vector<Case> cases = {
      {"a range ending at the limit", "1 begincidrange <0000> <00ff> 65280 endcidrange", ""},
      {"a range passing the limit", "1 begincidrange <0000> <00ff> 65281 endcidrange", "6.1.13- "},
      {"a range starting past the limit", "2 begincidrange <0000> <00ff> 0 <3f00> <3fff> 65536 endcidrange",
       "6.1.13- "},
      {"a single code past the limit", "1 begincidchar <0041> 70000 endcidchar", "6.1.13- "},
      {"a notdef range past the limit", "1 beginnotdefrange <0000> <0001> 65535 endnotdefrange", "6.1.13- "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.resources = "/Font << /F0 << /Type /Font /Subtype /Type0 /BaseFont /K /Encoding 8 0 R /DescendantFonts [9 0 R] >> >>";
    // The objects are 8 the CMap, 9 the descendant font, 10 its descriptor and 11 an empty font
    // program. The program entry is there so that the font counts as embedded, and as the page
    // shows no text, no glyph is looked up in it.
    f.extra = {testing::stream(fmt::format("/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                                           "1 begincodespacerange <0000> <ffff> endcodespacerange {} "
                                           "endcmap CMapName currentdict /CMap defineresource pop end end",
                                           c.mappings),
                               "/Type /CMap /CMapName /K-H /CIDSystemInfo << /Registry (A) /Ordering (B) /Supplement 0 >> "),
               "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /K /FontDescriptor 10 0 R >>",
               "<< /Type /FontDescriptor /FontName /K /Flags 4 /FontFile2 11 0 R >>", testing::stream("")};
    EXPECT_EQ(clauses(findings_of(build(f))), c.expected);
  }
}

// An unknown family fails the test and gives an empty string, for which glyph_for then finds no
// glyph.
std::string face_bytes(std::string_view family) {
  const auto face = fonts::builtin_face(family, "Regular");
  EXPECT_TRUE(face.has_value()) << family;
  return face ? std::string(reinterpret_cast<const char*>(face->program.data()), face->program.size()) : std::string();
}

// The glyph a program's Unicode map gives a character (0 for none).
std::uint32_t glyph_for(const std::string& program, char32_t c) {
  // Any failure along the way leaves the result at 0, the same as a missing character, and the
  // caller asserts that it isn't 0. The face reads straight from the program's bytes and is
  // released before the library it belongs to.
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::uint32_t glyph = 0;
  if (FT_Init_FreeType(&library) == 0) {
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(program.data()),
                           static_cast<FT_Long>(program.size()), 0, &face) == 0) {
      glyph = FT_Get_Char_Index(face, c);
      FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
  }
  return glyph;
}

// Font files store numbers with the highest byte first: 01 02 reads as 258. The cast to an
// unsigned byte keeps a value of 80 or more (hex) from being sign-extended over the higher bits.
// Up to four bytes fit the result.
std::uint32_t read_be(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

// A copy of a TrueType program in which one glyph has no outline data:
// its loca entry ends where it starts (the next glyph then starts there).
std::string with_empty_glyph(std::string program, std::uint32_t glyph) {
  std::size_t head = 0, loca = 0;
  // The number of tables is at offset 4 and the directory starts at 12, with 16 bytes per record:
  // the tag comes first and the table's offset 8 bytes in.
  for (std::size_t i = 0; i < read_be(program, 4, 2); ++i) {
    const std::string tag = program.substr(12 + i * 16, 4);
    if (tag == "head") head = read_be(program, 12 + i * 16 + 8, 4);
    if (tag == "loca") loca = read_be(program, 12 + i * 16 + 8, 4);
  }
  EXPECT_NE(loca, 0u);
  // The field at offset 50 of head tells how loca is stored: 0 means two-byte entries, otherwise
  // they have four bytes.
  const int size = read_be(program, head + 50, 2) == 0 ? 2 : 4;
  // A glyph's length is the next loca entry minus its own, so copying its entry over the next
  // makes it 0: offsets 100 and 140 become 100 and 100. The replacement has the same size, so no
  // table moves and the directory stays right.
  program.replace(loca + (glyph + 1) * size, size, program.substr(loca + glyph * size, size));
  return program;
}

// Text shown in an embedded font whose program may lack the glyphs it
// selects: simple TrueType and OpenType fonts by their encoding's names,
// composite TrueType fonts by CID.
TEST(CheckPdfa, EmbeddedProgramsDefineTheShownGlyphs) {
  const std::string hebrew = face_bytes("Noto Sans Hebrew");
  const std::string inter = face_bytes("Inter");
  const std::uint32_t alef = glyph_for(hebrew, U'\u05D0');
  const std::uint32_t space = glyph_for(hebrew, U' ');
  // Without these two glyphs the hollow copies would empty glyph 0 instead, and the cases built on
  // them would prove nothing.
  ASSERT_NE(alef, 0u);
  ASSERT_NE(space, 0u);
  const std::string hollow_alef = with_empty_glyph(hebrew, alef);
  const std::string hollow_space = with_empty_glyph(hebrew, space);
  struct Case {
    std::string name;
    std::string font;     // object 8, the font dictionary
    std::string program;  // object 10
    // Extra entries for the program's stream dictionary. They also choose the descriptor's key
    // further down: empty means a TrueType program, anything else the OpenType one.
    std::string program_entries;
    std::string content;
    std::string expected;
  };
  // Code 65 (A) is mapped to uni05D0, the alef the program has, and 66 (B) to uni4E00, which it
  // lacks. The text (A) is therefore good and (AB) is not. The {} takes the widths.
  const std::string truetype =
      "<< /Type /Font /Subtype /TrueType /BaseFont /Hebrew /FirstChar 32 /LastChar 66 /Widths [{}] "
      "/Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [65 /uni05D0 /uni4E00] >> "
      "/FontDescriptor 9 0 R >>";
  // One width for each code from /FirstChar 32 to /LastChar 66, 35 in all. The two bounds have to
  // change together with the font dictionary.
  const std::string widths = [] {
    std::string out;
    for (int i = 32; i <= 66; ++i) out += "500 ";
    return out;
  }();
  const std::string simple = fmt::format(fmt::runtime(truetype), widths);
  const std::string opentype = fmt::format(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Inter /FirstChar 65 /LastChar 66 /Widths [500 500] "
      "/Encoding << /Type /Encoding /Differences [65 /A /uni4E00] >> /FontDescriptor 9 0 R >>");
  // Identity-H reads two bytes per code and uses them as the CID, and the descendant's identity
  // map makes the CID the glyph index. A case can thus write a glyph's index straight into the
  // shown string as four hex digits.
  const std::string composite = "<< /Type /Font /Subtype /Type0 /BaseFont /Hebrew /Encoding /Identity-H "
                                "/DescendantFonts [11 0 R] >>";
  // Text in render mode 3 is invisible and needs no glyphs, but the mode is part of the graphics
  // state, so Q brings back visible text and the second (B) counts. An empty outline is right for
  // a space and wrong for a letter. In the composite font (#) is a single byte, half a code, and
  // is reported. FFF0 is 65520, beyond the glyphs the program has.
  const std::vector<Case> cases = {
      {"a glyph by its Unicode name", simple, hebrew, "", "BT /F0 10 Tf (A) Tj ET", ""},
      {"a character the program lacks", simple, hebrew, "", "BT /F0 10 Tf (AB) Tj ET", "6.2.11.4.1-p "},
      {"a lacking glyph in a TJ array", simple, hebrew, "", "BT /F0 10 Tf [(A) 10 (B)] TJ ET", "6.2.11.4.1-p "},
      {"a lacking glyph in invisible text", simple, hebrew, "", "BT 3 Tr /F0 10 Tf (B) Tj ET", ""},
      {"invisibility ends with its graphics state", simple, hebrew, "",
       "q BT 3 Tr /F0 10 Tf (B) Tj ET Q BT /F0 10 Tf (B) Tj ET", "6.2.11.4.1-p "},
      {"a code the encoding names nothing for", simple, hebrew, "", "BT /F0 10 Tf (\\001) Tj ET", "6.2.11.4.1-p "},
      {"an empty outline for a letter", simple, hollow_alef, "", "BT /F0 10 Tf (A) Tj ET", "6.2.11.4.1-p "},
      {"an empty outline for a space", simple, hollow_space, "", "BT /F0 10 Tf (A ) Tj ET", ""},
      {"an OpenType glyph by name", opentype, inter, "/Subtype /OpenType ", "BT /F0 10 Tf (A) Tj ET", ""},
      {"an OpenType glyph name the program lacks", opentype, inter, "/Subtype /OpenType ",
       "BT /F0 10 Tf (AB) Tj ET", "6.2.11.4.1-p "},
      {"a CID within the program", composite, hebrew, "", fmt::format("BT /F0 10 Tf <{:04X}> Tj ET", alef), ""},
      {"a CID past the program's glyphs", composite, hebrew, "", "BT /F0 10 Tf <FFF0> Tj ET", "6.2.11.4.1-p "},
      {"a string ending within a code", composite, hebrew, "",
       fmt::format("BT /F0 10 Tf <{:04X}> Tj (#) Tj ET", alef), "6.2.11.4.1-p "},
      {"an empty outline for a letter in a composite font", composite, hollow_alef, "",
       fmt::format("BT /F0 10 Tf <{:04X}> Tj ET", alef), "6.2.11.4.1-p "},
      {"an empty outline for a space in a composite font", composite, hollow_space, "",
       fmt::format("BT /F0 10 Tf <{:04X}> Tj ET", space), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.resources = "/Font << /F0 8 0 R >>";
    f.content = c.content;
    const char* file_key = c.program_entries.empty() ? "FontFile2" : "FontFile3";
    // The order gives 8 the font, 9 the descriptor, 10 the program and 11 the descendant. The
    // simple fonts don't refer to 11; it stays in the list so that one layout serves both kinds.
    f.extra = {c.font, fmt::format("<< /Type /FontDescriptor /FontName /X /Flags 32 /{} 10 0 R >>", file_key),
               testing::stream(c.program, c.program_entries),
               "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Hebrew /CIDToGIDMap /Identity "
               "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 9 0 R >>"};
    const auto found = findings_of(build(f));
    // The first finding's message is printed on a mismatch, since the clause string alone doesn't
    // tell which glyph or code was at fault.
    EXPECT_EQ(clauses(found), c.expected) << (found.empty() ? "" : found[0].message);
  }
}

TEST(CheckPdfa, NamesTheFontAndItsRule) {
  Fixture f;
  f.resources = "/Font << /F0 8 0 R >>";
  f.extra = {"<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FontDescriptor 9 0 R >>",
             "<< /Type /FontDescriptor /FontName /Arial /Flags 32 >>"};
  const auto found = findings_of(build(f));
  // Stops the test here when nothing was found, as the lines below read the first element.
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].object, "Arial");
  // The rule's fixed sentence is compared word for word, so rewording it in the rule table has to
  // be matched here.
  EXPECT_EQ(found[0].rule, "A font isn't embedded");
  EXPECT_EQ(found[0].clause, "6.2.11.4.1");
}

// A plain file with everything conversion mends broken at once.
Fixture mendable() {
  Fixture f;
  f.header = "%PDF-1.7\n";
  f.id = "[<> <>]";
  f.metadata = false;
  f.intent = false;
  // Red and gray are both covered by the sRGB intent the conversion adds. CMYK is left out on
  // purpose, because it would stay as a finding that can't be mended.
  f.content = "1 0 0 rg 0 0 10 10 re f 0.5 g";
  // An opening script, a script name tree, an XFA form, an unnamed optional content configuration
  // and additional actions. The XFA reference must stay 13, in step with the list of extra objects
  // below.
  f.catalog_extra =
      "/OpenAction << /S /JavaScript /JS (x) >> /Names << /JavaScript << /Names [] >> >> "
      "/AcroForm << /Fields [] /XFA 13 0 R >> /OCProperties << /OCGs [] /D << /AS [] >> >> /AA << >>";
  f.page_extra = "/Annots [8 0 R 10 0 R] /AA << >>";
  f.resources = "/XObject << /Im0 11 0 R >>";
  f.info = "/Info 12 0 R";
  // In order: 8 the square with its print flag missing, 9 its appearance, 10 the launch link, 11
  // the interpolated image, 12 the document information and 13 the XFA data. The title has an
  // octal escape for é, an ampersand and angle brackets, so it tests both the text decoding and
  // the XML escaping.
  f.extra = {fmt::format(fmt::runtime(kAnnot), "/F 0"), kForm,
             "<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] /A << /S /Launch /F (x.exe) >> >>",
             testing::stream("\xff\x00\x00", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                                             "/ColorSpace /DeviceRGB /Interpolate true "),
             "<< /Title (Caf\\351 & <notes>) /Author (A. Writer) /CreationDate (D:20240102030405+01'00') >>",
             testing::stream("<xdp/>")};
  return f;
}

TEST(ConvertToPdfa, MendedFileVerifiesClean) {
  for (const PdfaLevel level : {PdfaLevel::A2b, PdfaLevel::A3b}) {
    SCOPED_TRACE(level_name(level));
    // The part given is 0, but it has no effect: the fixture turns its metadata off, so the packet
    // isn't in the catalog.
    cos::Document document = open_pdf(build(mendable(), 0));
    auto before = check_pdfa(document, level);
    ASSERT_TRUE(before);
    ASSERT_FALSE(before->empty());
    // Guards the fixture itself. One finding that can't be mended would make the empty list of
    // remaining findings impossible, and this names the clauses before that happens.
    EXPECT_TRUE(std::all_of(before->begin(), before->end(), [](const PdfaFinding& f) { return f.fixable; }))
        << clauses(*before);
    // The conversion changes the document in place, which is why the same object is checked and
    // identified again below.
    auto converted = convert_to_pdfa(document, level);
    ASSERT_TRUE(converted);
    EXPECT_EQ(clauses(converted->remaining), "");
    EXPECT_FALSE(converted->changes.empty());
    // A separate run of the checker, so the test doesn't rest on the conversion's own list of what
    // remains.
    auto after = check_pdfa(document, level);
    ASSERT_TRUE(after);
    EXPECT_EQ(clauses(*after), "");
    auto declared = identify(document);
    ASSERT_TRUE(declared);
    ASSERT_TRUE(declared->pdfa);
    EXPECT_EQ(declared->pdfa->part, level_part(level));
    EXPECT_EQ(declared->pdfa->conformance, "B");
    // Exactly one intent is expected: the one the conversion added, under the name that goes with
    // the built-in profile.
    EXPECT_EQ(declared->output_intents, std::vector<std::string>{std::string(kSrgbCondition)});
  }
}

TEST(ConvertToPdfa, WritesTheInformationIntoTheMetadata) {
  cos::Document document = open_pdf(build(mendable(), 0));
  ASSERT_TRUE(convert_to_pdfa(document, PdfaLevel::A2b));
  // The catalog is resolved after the conversion, so that it shows the new /Metadata entry.
  const auto catalog = document.resolve_dictionary(cos::Object::reference(*document.root_id()));
  const auto xml = pdfa_detail::catalog_xmp(document, *catalog);
  ASSERT_TRUE(xml);
  const auto values = pdfa_detail::xmp_values(*xml);
  ASSERT_TRUE(values);
  // The PDF byte 351 (octal) has become é in UTF-8, C3 A9, and the ampersand and brackets come
  // back as plain characters after being written and read as XML.
  EXPECT_EQ(values->at(fmt::format("{}|title", pdfa_detail::kXmpDc)), "Caf\xC3\xA9 & <notes>");
  EXPECT_EQ(values->at(fmt::format("{}|creator", pdfa_detail::kXmpDc)), "A. Writer");
  // Made from D:20240102030405+01'00': the fields get their separators, and the zone's apostrophes
  // give way to a colon.
  EXPECT_EQ(values->at(fmt::format("{}|CreateDate", pdfa_detail::kXmpBasic)), "2024-01-02T03:04:05+01:00");
}

TEST(ConvertToPdfa, ListsWhatItCannotMendAndClaimsNothing) {
  // A file that claims PDF/A-2b but uses a font it doesn't embed and CMYK.
  Fixture f;
  // The conversion can supply the missing intent, but an sRGB one doesn't cover CMYK, so that
  // finding remains.
  f.intent = false;
  f.content = "0 0 0 1 k 0 0 10 10 re f";
  f.resources = "/Font << /F0 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
  cos::Document document = open_pdf(build(f, 2));
  auto converted = convert_to_pdfa(document, PdfaLevel::A2b);
  ASSERT_TRUE(converted);
  // The 6.6.4 entry is a result of the other two: with findings left the file may not claim the
  // level, so the identification is missing and is listed as not mended.
  EXPECT_EQ(clauses(converted->remaining), "6.2.4.3-p 6.2.11.4.1- 6.6.4- ");
  // Looked up by its clause because it isn't the first finding; the CMYK one comes before it.
  const auto font = std::find_if(converted->remaining.begin(), converted->remaining.end(),
                                 [](const PdfaFinding& finding) { return finding.clause == "6.2.11.4.1"; });
  ASSERT_NE(font, converted->remaining.end());
  EXPECT_EQ(font->object, "Helvetica");
  // The false claim is gone with the old metadata.
  auto declared = identify(document);
  ASSERT_TRUE(declared);
  EXPECT_FALSE(declared->pdfa);
}

// Missing parts of a date take their lowest value, so "D:2024" becomes the first of January at
// midnight, with no zone made up for it. Text that is no date gives nothing.
TEST(PdfaMetadata, DatesAndText) {
  EXPECT_EQ(pdfa_detail::xmp_date("D:20240102030405Z"), "2024-01-02T03:04:05Z");
  EXPECT_EQ(pdfa_detail::xmp_date("D:2024"), "2024-01-01T00:00:00");
  EXPECT_FALSE(pdfa_detail::xmp_date("yesterday"));
  // The length of 7 is given so that the string takes in its closing zero byte, where a plain
  // literal would end before it. The zero is dropped, and CR LF and the lone CR each turn into one
  // LF.
  EXPECT_EQ(pdfa_detail::xml_text(std::string("a\r\nb\rc\0", 7)), "a\nb\nc");
}

}  // namespace
}  // namespace vexa::preflight

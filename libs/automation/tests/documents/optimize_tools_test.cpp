/*
 * Exercises the reading of image options, the choice of PDF version and the two tools that write
 * smaller copies of an open document. The plain tests call the parsers directly with small JSON
 * values. The fixture tests open a generated PDF in a session, call a tool by name and compare its
 * JSON answer with the files in the test folder. Error messages are compared whole, so rewording
 * one in the tools means changing it here too.
 */
#include "automation/documents/optimize_tools.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation::documents {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// The standard preset's colour settings.
const ImageOptions kStandard{150, 225, optimize::kJpeg, 60, true};
// The members are target ppi, the ppi above which images are resampled, compression, quality and
// downsampling. Quality 80 differs from the standard 60, so a case can tell a quality kept from
// the preset from one that was reset.
const ImageOptions kMobile{96, 144, optimize::kJpeg, 80, true};

// Values of the wrong type fall back to the preset and numbers out of range are limited, both
// without an error. Only an unknown compression name fails the read.
TEST(OptimizeImageOptions, ColourAndGreyAreReadLeniently) {
  // A null member stands for an argument that is not given at all; the loop turns it into an empty
  // argument object.
  struct Case {
    const char* name;
    json member;
    ImageOptions preset;
    ImageOptions expected;
  };
  // The target is limited first and the threshold then raised to meet it: ppi 3000 becomes 2400,
  // and above_ppi 100, now below the target, becomes 2400 as well. With ppi 5 the target rises to
  // 9 while the preset's 225 stays. Quality counts only beside a compression: 90 alone changes
  // nothing, and jpeg without a quality gives 60 even under mobile's 80. The fractional 75.5 also
  // ends at 60.
  const std::vector<Case> cases = {
      {"absent", nullptr, kStandard, kStandard},
      {"not an object", "high", kStandard, kStandard},
      {"ppi raised to the least", {{"ppi", 5}}, kStandard, {9, 225, optimize::kJpeg, 60, true}},
      {"both limited",
       {{"ppi", 3000}, {"above_ppi", 100}},
       kStandard,
       {2400, 2400, optimize::kJpeg, 60, true}},
      {"threshold raised to the target",
       {{"ppi", 300}, {"above_ppi", 200}},
       kStandard,
       {300, 300, optimize::kJpeg, 60, true}},
      {"quality 0 is 1",
       {{"compression", "jpeg"}, {"quality", 0}},
       kStandard,
       {150, 225, optimize::kJpeg, 1, true}},
      {"quality above 100",
       {{"compression", "jpeg"}, {"quality", 250}},
       kStandard,
       {150, 225, optimize::kJpeg, 100, true}},
      {"fractional quality",
       {{"compression", "jpeg"}, {"quality", 75.5}},
       kStandard,
       {150, 225, optimize::kJpeg, 60, true}},
      {"quality without compression", {{"quality", 90}}, kStandard, kStandard},
      {"jpeg without quality under mobile",
       {{"compression", "jpeg"}},
       kMobile,
       {96, 144, optimize::kJpeg, 60, true}},
      {"flate", {{"compression", "flate"}}, kStandard, {150, 225, optimize::kZip, 60, true}},
      {"zip",
       {{"compression", "zip"}, {"downsample", false}},
       kStandard,
       {150, 225, optimize::kZip, 60, false}},
      {"retain", {{"compression", "retain"}}, kStandard, {150, 225, optimize::kRetain, 60, true}},
      {"wrong types ignored", {{"ppi", "300"}, {"downsample", 1}, {"compression", 3}}, kStandard, kStandard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json args = c.member.is_null() ? json::object() : json{{"color", c.member}};
    auto read = image_options(args, "color", c.preset);
    // The result is dereferenced below, so a failed read has to end the test here, with its error
    // text.
    ASSERT_TRUE(read) << read.error().fmt();
    EXPECT_EQ(*read, c.expected);
  }
  // Compression names are case-sensitive, and this is the one colour or grey input here that is
  // refused rather than ignored.
  auto upper = image_options(json{{"gray", {{"compression", "JPEG"}}}}, "gray", kStandard);
  ASSERT_FALSE(upper);
  EXPECT_EQ(upper.error().fmt(), "unknown compression \"JPEG\" (jpeg, zip, retain)");
}

// Unlike colour and grey, a wrong type or an unknown key is an error here. Numbers of the right
// type are still limited instead of refused.
TEST(OptimizeImageOptions, BlackAndWhiteIsReadStrictly) {
  // The expected values below rest on these defaults: a case that gives no resolution expects 300
  // and 450, and one that gives no downsample expects true.
  const ImageOptions defaults = optimize::Options{}.mono;
  struct Case {
    const char* name;
    json mono;
    // Without a value the read must fail with the message below; with one, the message is not
    // looked at.
    std::optional<ImageOptions> expected;
    std::string message;
  };
  // The limits match those for colour: ppi 1 becomes 9 while the threshold stays at 450, and
  // above_ppi 100 under a ppi of 600 is raised to 600. Quality is 0 throughout, since black and
  // white has no such key and naming it is an error.
  const std::vector<Case> cases = {
      {"g4 spelled short", {{"compression", "g4"}}, ImageOptions{300, 450, optimize::kCcittG4, 0, true}, ""},
      {"jbig2 with resolutions",
       {{"compression", "jbig2"}, {"ppi", 600}, {"above_ppi", 100}, {"downsample", false}},
       ImageOptions{600, 600, optimize::kJbig2, 0, false},
       ""},
      {"retain, limited",
       {{"compression", "retain"}, {"ppi", 1}},
       ImageOptions{9, 450, optimize::kRetain, 0, true},
       ""},
      {"not an object", "x", std::nullopt,
       "mono must be an object: { downsample, ppi, above_ppi, compression: ccitt_g4|jbig2|retain }"},
      {"unknown key",
       {{"quality", 1}},
       std::nullopt,
       "unknown mono key \"quality\" (downsample, ppi, above_ppi, compression)"},
      {"ppi as text", {{"ppi", "300"}}, std::nullopt, "mono ppi must be a number, not \"300\""},
      {"downsample as number",
       {{"downsample", 1}},
       std::nullopt,
       "mono downsample must be true or false, not 1"},
      {"unknown compression",
       {{"compression", "fax"}},
       std::nullopt,
       "unknown mono compression \"fax\" (ccitt_g4, jbig2, retain)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = mono_options(json{{"mono", c.mono}}, defaults);
    if (c.expected) {
      ASSERT_TRUE(read) << read.error().fmt();
      EXPECT_EQ(*read, *c.expected);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().fmt(), c.message);
    }
  }
  // Both zoom and alpha are unknown. The JSON library keeps object keys sorted, so alpha is met
  // first although it was written last.
  EXPECT_EQ(unknown_mono_key(json{{"ppi", 1}, {"zoom", 2}, {"alpha", 3}}), "alpha");
  EXPECT_EQ(unknown_mono_key(json{{"ppi", 1}}), std::nullopt);
}

TEST(OptimizeVersions, TheGreaterOfHeaderAndCatalog) {
  // Builds a PDF without pages whose catalog carries the given version as a name, then reads that
  // version back from the bytes.
  const auto catalog = [](const std::string& version) {
    return catalog_version(
        testing::shared(testing::make_pdf({"<< /Type /Catalog /Pages 2 0 R /Version /" + version + " >>",
                                           "<< /Type /Pages /Kids [] /Count 0 >>"})));
  };
  EXPECT_EQ(catalog("2.0"), "2.0");
  // A version that is not recognised counts as absent, and so does data that cannot be opened as a
  // PDF; neither is an error.
  EXPECT_EQ(catalog("1.10"), std::nullopt);
  EXPECT_EQ(catalog("0.9"), std::nullopt);
  EXPECT_EQ(catalog_version(testing::shared("not a pdf")), std::nullopt);
  EXPECT_EQ(effective_version("1.7", "2.0"), "2.0");
  // A catalog entry can raise the header's version but not lower it. When one of the two is
  // missing the other decides, and without either there is no version.
  EXPECT_EQ(effective_version("1.7", "1.5"), "1.7");
  EXPECT_EQ(effective_version(std::nullopt, "1.6"), "1.6");
  EXPECT_EQ(effective_version(std::nullopt, std::nullopt), std::nullopt);
}

// A page drawing text in two identical Helvetica fonts, with a thumbnail,
// XMP metadata and a named destination nothing in the file refers to.
std::string reducible_pdf(const std::string& catalog_extra = "") {
  // Twenty equal lines give the content stream enough repetition to compress well. They use F1
  // only, so F2 is a resource the page never draws with.
  std::string text;
  for (int line = 0; line < 20; ++line) text += "BT /F1 12 Tf 10 50 Td (Hello again) Tj ET\n";
  // References go by position in this list, counted from 1: the page is 3, its content 4, the
  // fonts 5 and 6, the thumbnail 7 and the metadata 8. An object inserted before the end shifts
  // the numbers written in the others. The extra text lands inside the catalog dictionary, so it
  // must be whole key and value pairs.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Names << /Dests << /Names [(far) [3 0 R /Fit]] >> >> /Metadata 8 0 "
      "R " +
          catalog_extra + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> "
      "/Contents 4 0 R /Thumb 7 0 R >>",
      testing::stream(text),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      testing::stream(std::string(64, 'x'),
                      "/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 "),
      testing::stream("<x/>", "/Type /Metadata /Subtype /XML "),
  });
}

class OptimizeTools : public test_support::ToolSessionTest {
 protected:
  // The base class has to set up its session first; the clock is replaced afterwards with a fixed
  // one, so that no result depends on when the test runs.
  void SetUp() override {
    ToolSessionTest::SetUp();
    session.clock = [] { return std::int64_t{1'780'000'000}; };
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(folder.path() / name); }
};

TEST_F(OptimizeTools, WithoutOptionsEveryKeyIsAnsweredAndTheCopyWritten) {
  const std::uint64_t doc = open("a.pdf", reducible_pdf());
  const json answer = call_json(session, "doc_optimize", {{"doc", doc}, {"path", "out/small.pdf"}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  // Keys come out of the answer sorted, so this list must stay in alphabetical order. A member
  // added to the answer has to be added here as well.
  const std::vector<std::string> expected = {
      "alternate_images",   "bytes_after",        "bytes_before",  "discarded",           "fragments_merged",
      "image_bytes_after",  "image_bytes_before", "images",        "images_recompressed", "images_refused",
      "images_resampled",   "invalid_bookmarks",  "invalid_links", "lzw_streams",         "merged_images",
      "merged_objects",     "object_streams",     "path",          "pdf_version",         "refused_images",
      "streams_compressed", "tags_removed",       "thumbnails",    "unreferenced_dests",  "unused_xobjects"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(answer.at("path"), (folder.path() / "out/small.pdf").string());
  EXPECT_EQ(answer.at("object_streams"), true);
  EXPECT_EQ(answer.at("pdf_version"), "1.7");
  EXPECT_EQ(answer.at("thumbnails"), 1);
  // The two Helvetica fonts are equal, which guarantees one merge; the lower bound leaves room for
  // further ones.
  EXPECT_GE(answer.at("merged_objects").get<int>(), 1);
  // The name "far" has no reference, yet the count is 0 because removing such names must be asked
  // for.
  EXPECT_EQ(answer.at("unreferenced_dests"), 0);
  EXPECT_EQ(answer.at("discarded"), json::array());
  const std::string written = test_support::read_file(folder.path() / "out/small.pdf");
  EXPECT_EQ(answer.at("bytes_after"), written.size());
  EXPECT_EQ(answer.at("bytes_before"), reducible_pdf().size());
  // The written copy opens, and keeps the name nothing in the file refers to.
  auto reopened = cos::Document::open(testing::shared(written));
  ASSERT_TRUE(reopened);
  // Walks from the root through the catalog to the destination names. Each step is dereferenced
  // unchecked, so a missing dictionary is not reported as a normal test failure.
  const cos::Dictionary catalog = *reopened->resolve_dictionary(cos::Object::reference(*reopened->root_id()));
  const cos::Dictionary names = *reopened->resolve_dictionary(*catalog.get("Names"));
  const cos::Dictionary dests = *reopened->resolve_dictionary(*names.get("Dests"));
  EXPECT_NE(testing::objects::written(dests).find("(far)"), std::string::npos);
}

// A CMYK picture drawn at 5760 ppi stays as it is, and the answer says so
// and why.
TEST_F(OptimizeTools, ImagesLeftAboveTheirResolutionAreListed) {
  // The matrix draws 400 samples across 5 points and 8 samples down 0.1 point. At 72 points to the
  // inch that is 400 * 72 / 5 = 5760 ppi across and 8 * 72 / 0.1 = 5760 down. The data holds four
  // bytes a pixel, one for each CMYK component.
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /XObject << /Im 5 0 R >> >> "
      "/Contents 4 0 R >>",
      testing::stream("q 5 0 0 0.1 10 10 cm /Im Do Q"),
      testing::stream(std::string(400 * 8 * 4, 'x'),
                      "/Type /XObject /Subtype /Image /Width 400 /Height 8 /ColorSpace /DeviceCMYK "
                      "/BitsPerComponent 8 "),
  });
  const std::uint64_t doc = open("cmyk.pdf", pdf);
  const json answer = call_json(session, "doc_optimize", {{"doc", doc}, {"path", "out.pdf"}});
  EXPECT_EQ(answer.at("images_refused"), 1);
  EXPECT_EQ(answer.at("images_resampled"), 0);
  EXPECT_EQ(
      answer.at("refused_images"),
      json::parse(R"([{"object": 5, "ppi": 5760, "reason": "its colour space is neither grey nor RGB"}])"));
}

TEST_F(OptimizeTools, OptionsChangeTheRun) {
  const std::uint64_t doc = open("a.pdf", reducible_pdf());
  struct Case {
    const char* name;
    json extra;
    json expected;  // members the answer must hold
  };
  // Object streams arrived with PDF 1.5, so compatibility 1.4 wins over an explicit request for
  // them. A version may carry spaces and the PDF prefix, and retain may be in capitals. In the
  // mobile case "high" is not an object, so the colour settings stay those of the preset and the
  // call still succeeds.
  const std::vector<Case> cases = {
      {"PDF 1.4 writes no object streams",
       {{"compatibility", "1.4"}, {"object_streams", true}},
       {{"object_streams", false}, {"pdf_version", "1.4"}}},
      {"a spelled-out version", {{"compatibility", "  PDF 1.5 "}}, {{"pdf_version", "1.5"}}},
      {"retain in capitals", {{"compatibility", "RETAIN"}}, {{"pdf_version", "1.7"}}},
      {"thumbnails kept", {{"discard_thumbnails", false}}, {{"thumbnails", 0}}},
      {"unreferenced names removed on request",
       {{"remove_unreferenced_dests", true}},
       {{"unreferenced_dests", 1}}},
      {"metadata discarded",
       {{"discard", {"metadata"}}},
       {{"discarded", json::array({{{"category", "metadata"}, {"count", 1}}})}}},
      {"mobile preset with options",
       {{"preset", "mobile"}, {"color", "high"}, {"mono", {{"compression", "jbig2"}}}},
       {{"images_refused", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json args = c.extra;
    args["doc"] = doc;
    args["path"] = "out.pdf";
    // Every case writes to the same path, so from the second one on a file is already there.
    args["overwrite"] = true;
    const json answer = call_json(session, "doc_optimize", args);
    // Only the members a case names are compared; the rest of the answer may change freely.
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(answer.at(key), value) << key;
  }
}

TEST_F(OptimizeTools, RefusalsWriteNothing) {
  const std::uint64_t doc = open("a.pdf", reducible_pdf());
  // The DocMDP entry under the catalog's permissions is what makes this document count as signed;
  // the signature contents are a mere filler byte.
  const std::uint64_t signed_doc =
      open("s.pdf", reducible_pdf("/Perms << /DocMDP << /Type /Sig /Contents <00> >> >>"));
  struct Case {
    const char* name;
    json args;
    std::string message;
  };
  // Preset names are case-sensitive, unlike retain in the test above. One unknown discard category
  // refuses the whole call, even after a valid one.
  const std::vector<Case> cases = {
      {"negative doc", {{"doc", -1}}, "doc must be positive"},
      {"unknown doc", {{"doc", 99}}, "no open document with id 99 (see doc_list)"},
      {"preset in capitals", {{"preset", "Mobile"}}, "unknown preset \"Mobile\" (standard, mobile)"},
      {"unknown version",
       {{"compatibility", "1.3"}},
       "unknown compatibility \"1.3\" (retain, 1.4, 1.5, 1.6, 1.7, 2.0)"},
      {"colour compression in capitals",
       {{"color", {{"compression", "JPEG"}}}},
       "unknown compression \"JPEG\" (jpeg, zip, retain)"},
      {"mono key",
       {{"mono", {{"quality", 50}}}},
       "unknown mono key \"quality\" (downsample, ppi, above_ppi, compression)"},
      {"mono ppi text", {{"mono", {{"ppi", "300"}}}}, "mono ppi must be a number, not \"300\""},
      {"switch not boolean", {{"merge_fragments", "yes"}}, "merge_fragments must be true or false"},
      {"discard not an array", {{"discard", "metadata"}}, "discard must be an array"},
      {"discard in capitals",
       {{"discard", {"metadata", "Metadata"}}},
       "unknown discard category \"Metadata\""},
      {"signed",
       {{"doc", signed_doc}},
       "this document is signed: rewriting it would invalidate its signatures (save it incrementally "
       "instead)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json args = c.args;
    // Cases about the document bring their own id; the others get the unsigned one, so that only
    // the argument under test can cause the refusal.
    if (!args.contains("doc")) args["doc"] = doc;
    args["path"] = "refused.pdf";
    EXPECT_EQ(call_error(session, "doc_optimize", args), c.message);
    // The name is shared by all cases, so a file written by one would make the later ones fail
    // too.
    EXPECT_FALSE(exists("refused.pdf"));
  }
}

// A copy is never written over an open document, the one it is made of
// included, nor over a pipe.
TEST_F(OptimizeTools, CopiesNeverReplaceOpenDocuments) {
  const std::string pdf = reducible_pdf();
  const std::uint64_t doc = open("a.pdf", pdf);
  const std::uint64_t other = open("b.pdf", pdf);
  // Without the pipe in place the path would simply be free and the copy would be written, so the
  // test stops if it cannot be made.
  ASSERT_EQ(::mkfifo((folder.path() / "pipe.pdf").c_str(), 0600), 0);
  const std::string f = folder.path().string();
  const std::string refusal = "; write to another path (doc_save saves a document over its own file)";
  // Both tools must refuse in the same words, whether the target is the source document itself or
  // another open one.
  for (const char* tool : {"doc_optimize", "doc_reduce"}) {
    SCOPED_TRACE(tool);
    EXPECT_EQ(call_error(session, tool, {{"doc", doc}, {"path", "b.pdf"}}),
              f + "/b.pdf is the file of open document " + std::to_string(other) + refusal);
    EXPECT_EQ(call_error(session, tool, {{"doc", doc}, {"path", "a.pdf"}}),
              f + "/a.pdf is the file of open document " + std::to_string(doc) + refusal);
    EXPECT_EQ(call_error(session, tool, {{"doc", doc}, {"path", "pipe.pdf"}}),
              f + "/pipe.pdf: not a regular file; refusing to replace it");
  }
  // Comparing the bytes shows that the refusals came before anything was written to either file.
  EXPECT_EQ(test_support::read_file(folder.path() / "a.pdf"), pdf);
  EXPECT_EQ(test_support::read_file(folder.path() / "b.pdf"), pdf);
}

TEST_F(OptimizeTools, ReductionWritesOnlyASmallerCopy) {
  const std::uint64_t doc = open("a.pdf", reducible_pdf());
  const json reduced = call_json(session, "doc_reduce", {{"doc", doc}, {"path", "small.pdf"}});
  EXPECT_EQ(reduced.at("written"), true);
  EXPECT_EQ(reduced.at("bytes_before"), reducible_pdf().size());
  // The repeated text and the twin fonts leave enough to save that a smaller copy is certain to be
  // possible.
  EXPECT_LT(reduced.at("bytes_after").get<std::uint64_t>(), reduced.at("bytes_before").get<std::uint64_t>());
  EXPECT_GE(reduced.at("merged_objects").get<int>(), 1);
  EXPECT_EQ(reduced.at("images_refused"), 0);
  const std::string small = test_support::read_file(folder.path() / "small.pdf");
  EXPECT_EQ(reduced.at("bytes_after"), small.size());

  // The reduced copy cannot be made smaller again: the target keeps what
  // it held.
  const std::uint64_t again = open("again.pdf", small);
  folder.write("kept.pdf", "old contents");
  // Overwriting is allowed here, so the old contents can survive only because the result was not
  // smaller. That outcome is a normal answer with written set to false, not an error.
  const json second = call_json(session, "doc_reduce", {{"doc", again}, {"path", "kept.pdf"}, {"overwrite", true}});
  EXPECT_EQ(second.at("written"), false);
  EXPECT_EQ(second.at("path"), (folder.path() / "kept.pdf").string());
  EXPECT_EQ(test_support::read_file(folder.path() / "kept.pdf"), "old contents");
  // The open document is as it was.
  EXPECT_FALSE(session.find(doc)->compute_dirty());
}

}  // namespace
}  // namespace vexa::automation::documents

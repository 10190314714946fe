/*
 * Runs the optimise job on small PDFs built in memory and checks the written file, the report and
 * the state of the open document afterwards. A job goes through prepare_optimize and then
 * apply_optimize, or through optimize_preset or optimize_default, which take the session and
 * document id and answer the finished outcome. The written bytes are searched raw for names such
 * as /ObjStm, or opened again and walked from the catalog. Several tests run more than one job on
 * a single fixture, which works because a run leaves the open document as it was; the first test
 * checks that by file bytes and by object overlay.
 */
#include "engine/edits/optimize_job.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/filter.hpp"
#include "pages/page_tree.hpp"
#include "session_fixture.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine::files {
namespace {

using test::SessionFixture;

// Content data in LZW form, as older writers stored it.
std::string lzw(const std::string& data) {
  // A failed encoding is recorded but does not end the test: the caller goes on with an empty
  // string, so its later checks on the stream fail as well.
  auto encoded = filters::encode(filters::FilterKind::LZWDecode, {}, cos::as_bytes(data));
  EXPECT_TRUE(encoded);
  return encoded ? std::string(cos::as_chars(*encoded)) : std::string();
}

// One page drawing text in two identical Helvetica fonts (5, 6) from an
// unencoded stream and an LZW one, with a thumbnail (7), XMP metadata (9),
// a named destination nothing refers to (10) and a text field whose value
// sits on the field (12) above its widget (13). `form_extra` goes into the
// form dictionary.
// Text that Flate stores smaller than LZW (the optimiser keeps an LZW
// stream that it would not).
std::string lzw_text() {
  std::string text;
  // This text draws with /F2 while the unencoded stream of reducible_pdf draws with /F1, so both
  // fonts are in use on the page when the job merges them.
  for (int line = 0; line < 8; ++line) text += "BT /F2 12 Tf 10 20 Td (there) Tj ET\n";
  return text;
}

// Objects are numbered by their position in the list, starting at 1 with the catalog, and the
// references inside the strings rely on that. Inserting or moving an entry shifts the numbers
// after it: the LZW stream is the eighth entry, hence "8 0 R" in /Contents. Add new objects at the
// end, or renumber the references.
std::string reducible_pdf(const std::string& form_extra = "", const std::string& catalog_extra = "") {
  std::string text;
  for (int line = 0; line < 8; ++line) text += "BT /F1 12 Tf 10 50 Td (Hello again) Tj ET\n";
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 10 0 R >> /Metadata 9 0 R /AcroForm 11 0 R " +
          catalog_extra + ">>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> "
      "/Contents [4 0 R 8 0 R] /Thumb 7 0 R /Annots [13 0 R] >>",
      testing::stream(text),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      testing::stream("x", "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "),
      testing::stream(lzw(lzw_text()), "/Filter /LZWDecode "),
      testing::stream("<x/>", "/Type /Metadata /Subtype /XML "),
      "<< /Names [(far) [3 0 R /Fit]] >>",
      "<< /Fields [12 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> " + form_extra + " >>",
      "<< /FT /Tx /T (name) /V (Ada) /Kids [13 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 12 0 R /P 3 0 R /Rect [10 10 90 30] >>",
  });
}

std::string text_of(const SharedFile& bytes) { return std::string(cos::as_chars(bytes->view())); }

// Answers an empty new document when the bytes don't open, so a helper can return a value where an
// ASSERT could not be used. The failure is already recorded with the error's text by then.
cos::Document reopen(const SharedFile& bytes) {
  auto document = cos::Document::open(bytes);
  EXPECT_TRUE(document) << (document ? "" : document.error().fmt());
  return document ? std::move(*document) : cos::Document::create();
}

// The catalog of a reopened file.
cos::Dictionary catalog_of(const cos::Document& document) {
  // The document must have a root id, since it is dereferenced unchecked. A root that does not
  // resolve to a dictionary gives an empty one, so lookups on it find nothing instead of throwing.
  return document.resolve_dictionary(cos::Object::reference(*document.root_id())).value_or(cos::Dictionary{});
}

// The named-destination tree of a written file as the writer writes it.
std::string dest_tree(const SharedFile& bytes) {
  const cos::Document written = reopen(bytes);
  const cos::Dictionary catalog = catalog_of(written);
  const cos::Object* names = catalog.get("Names");
  if (!names) return "<none>";
  const std::optional<cos::Dictionary> dict = written.resolve_dictionary(*names);
  const cos::Object* dests = dict ? dict->get("Dests") : nullptr;
  return dests ? testing::objects::written(*written.resolve(*dests)) : "<none>";
}

TEST(OptimizeJob, ReductionCleansUpAndMergesWithoutChangingTheOpenDocument) {
  SessionFixture fixture(reducible_pdf());
  const std::string before = fixture.bytes();
  // This is a copy of the model, not a reference to it, so that the overlays can be compared after
  // the run. The bytes alone would not show a change made to the objects in memory.
  const cos::Document model_before = *fixture.doc().object_model;

  auto outcome = optimize_preset(fixture.session, fixture.id, default_optimize_options(), {});
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  EXPECT_EQ(outcome->report.thumbnails, 1U);
  EXPECT_EQ(outcome->report.lzw_streams, 1U);
  EXPECT_GE(outcome->report.streams_compressed, 1U);
  EXPECT_GE(outcome->merged_objects, 1U);  // the second Helvetica
  EXPECT_TRUE(outcome->sanitized.empty());
  // The dictionary of an object stream is itself written in plain text, so a raw search of the
  // file finds its /ObjStm type without parsing.
  EXPECT_NE(text_of(outcome->bytes).find("/ObjStm"), std::string::npos);

  const cos::Document written = reopen(outcome->bytes);
  const std::vector<pages::PageEntry> listed = pages::list(written);
  ASSERT_EQ(listed.size(), 1U);
  const cos::Dictionary& page = listed[0].dictionary;
  EXPECT_FALSE(page.contains("Thumb"));
  const cos::Dictionary fonts =
      written.resolve_dictionary(*written.resolve_dictionary(*page.get("Resources"))->get("Font")).value();
  // Merging shows as both font names pointing at one object. Comparing the references matters
  // here: the two font dictionaries were equal from the start, so comparing their contents would
  // pass without a merge.
  EXPECT_EQ(fonts.get("F1")->as_reference(), fonts.get("F2")->as_reference());
  const cos::ObjectPtr contents = written.resolve(*page.get("Contents"));
  ASSERT_NE(contents->as_array(), nullptr);
  for (const cos::Object& part : *contents->as_array()) {
    const cos::ObjectPtr stream = written.resolve(part);
    ASSERT_NE(stream->as_stream(), nullptr);
    // /Filter may be a single name or an array of names. Searching its written form covers both
    // shapes, and the two checks together ask that LZW is gone and that Flate took its place.
    EXPECT_EQ(testing::objects::written(stream->as_stream()->dict.get("Filter")).find("LZW"),
              std::string::npos);
    EXPECT_NE(testing::objects::written(stream->as_stream()->dict.get("Filter")).find("FlateDecode"),
              std::string::npos);
  }
  // The field's value is on its widget too; the destination nothing in the
  // file refers to stays for links from outside.
  const cos::ObjectPtr annots = written.resolve(*page.get("Annots"));
  ASSERT_NE(annots->as_array(), nullptr);
  const cos::Dictionary widget = written.resolve_dictionary(annots->as_array()->front()).value();
  EXPECT_EQ(testing::objects::written(widget.get("V")), "(Ada)");
  EXPECT_NE(dest_tree(outcome->bytes).find("(far)"), std::string::npos);

  EXPECT_EQ(fixture.bytes(), before);
  std::vector<std::uint32_t> changed;
  // Collects the numbers of the objects whose overlay entries differ between the model now and the
  // copy taken before the run. An empty list means that the job worked on objects of its own.
  fixture.doc().object_model->overlay().differences(model_before.overlay(), changed);
  EXPECT_TRUE(changed.empty());

  // The default run starts from the same unchanged document, so it has to find the same duplicates
  // as the preset run above.
  auto reduced = optimize_default(fixture.session, fixture.id);
  ASSERT_TRUE(reduced) << reduced.error().fmt();
  EXPECT_EQ(reduced->merged_objects, outcome->merged_objects);
  EXPECT_EQ(reduced->images_refused, 0U);
}

TEST(OptimizeJob, ObjectStreamsFollowTheSwitchAndTheVersion) {
  struct Case {
    const char* name;
    optimize::Compatibility level;
    bool object_streams;
    bool expect_streams;
    std::string header;
  };
  // Object streams came with PDF 1.5. The 1.4 case therefore expects none although its switch is
  // on, while 1.6 allows them. "Retain" keeps the header of the source, 1.7, and then the switch
  // alone decides.
  const Case cases[] = {
      {"retain", optimize::Compatibility::Retain, true, true, "%PDF-1.7"},
      {"switched off", optimize::Compatibility::Retain, false, false, "%PDF-1.7"},
      {"PDF 1.4", optimize::Compatibility::V1_4, true, false, "%PDF-1.4"},
      {"PDF 1.6", optimize::Compatibility::V1_6, true, true, "%PDF-1.6"},
  };
  SessionFixture fixture(reducible_pdf());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    optimize::Options options = default_optimize_options();
    options.compatibility = c.level;
    options.object_streams = c.object_streams;
    // The choice between switch and version is already settled in the prepared job's save options,
    // before the job runs. Checking it here and again in the written text tells a wrong decision
    // from a writer that ignores it.
    auto job = prepare_optimize(fixture.session, fixture.id, options, {});
    ASSERT_TRUE(job);
    EXPECT_EQ(job->save_options.object_streams, c.expect_streams);
    EXPECT_TRUE(job->save_options.mod_date.has_value());
    // The job is moved into the call and must not be used afterwards, so the checks on its save
    // options have to come first.
    auto outcome = apply_optimize(std::move(*job), {});
    ASSERT_TRUE(outcome) << outcome.error().fmt();
    const std::string text = text_of(outcome->bytes);
    EXPECT_EQ(text.find("/ObjStm") != std::string::npos, c.expect_streams);
    EXPECT_TRUE(text.starts_with(c.header)) << text.substr(0, 8);
  }
}

// The data as a zlib stream of one stored (uncompressed) block, which
// compressing again would shorten.
std::string stored_zlib(const std::string& data) {
  // The first two bytes are the zlib header. The third opens a deflate block that is marked as the
  // last one and as stored, after which the length must follow on a byte boundary.
  std::string out = "\x78\x01\x01";
  const auto size = static_cast<std::uint16_t>(data.size());
  // A stored block gives its length and then the complement of it, both low byte first. The 20
  // lines of 42 characters used below make 840 bytes, 0x0348, written as 48 03 and then B7 FC. The
  // length has 16 bits, so data must stay below 65536 bytes.
  for (const std::uint16_t half : {size, static_cast<std::uint16_t>(~size)}) {
    out.push_back(static_cast<char>(half & 0xff));
    out.push_back(static_cast<char>(half >> 8));
  }
  out += data;
  // Adler-32 of the uncompressed data, which ends a zlib stream: `a` sums the bytes from 1 and `b`
  // sums the values `a` takes. For the single byte "a" (97) both end at 98, giving 0x00620062.
  std::uint32_t a = 1, b = 0;
  for (const unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // The checksum goes out high byte first, unlike the block length above. A decoder that checks it
  // would reject the stream if the order were swapped.
  for (const std::uint32_t sum = (b << 16) | a; const int shift : {24, 16, 8, 0})
    out.push_back(static_cast<char>((sum >> shift) & 0xff));
  return out;
}

// A run with every switch off and every image class kept stores every
// stream as it was: no Flate stream compressed again, no metadata padding
// cut, no font program cut down or shared.
TEST(OptimizeJob, ARunWithEverySwitchOffKeepsEveryStreamAsStored) {
  std::string text;
  for (int line = 0; line < 20; ++line) text += "BT /F1 12 Tf 10 50 Td (Hello again) Tj ET\n";
  const std::string content = stored_zlib(text);
  // The 400 spaces are the padding that XMP packets carry for editing in place. They give a
  // metadata pass something to cut, so the search for the whole packet at the end would notice it.
  const std::string packet = "<?xpacket begin=\"\" id=\"x\"?><x:xmpmeta/>\n" + std::string(400, ' ') +
                             "<?xpacket end=\"w\"?>";
  SessionFixture fixture(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 6 0 R >> >> "
      "/Contents 4 0 R >>",
      testing::stream(content, "/Filter /FlateDecode "),
      testing::stream(packet, "/Type /Metadata /Subtype /XML "),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  }));
  optimize::Options options;
  // The loop goes over pointers so that the settings inside `options` are changed; a loop over
  // copies would leave the three image classes as they were.
  for (optimize::ImageSettings* images : {&options.color, &options.gray, &options.mono}) {
    images->downsample = false;
    images->compression = optimize::kRetain;
  }
  options.merge_fragments = options.discard_thumbnails = options.discard_alternate_images = false;
  options.flate_unencoded = options.object_streams = options.lzw_to_flate = false;
  options.remove_invalid_links = false;
  auto job = prepare_optimize(fixture.session, fixture.id, options, {});
  ASSERT_TRUE(job);
  auto outcome = apply_optimize(std::move(*job), {});
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  const std::string written = text_of(outcome->bytes);
  // Looks for the complete encoded stream, header and checksum included. Decoding and comparing
  // the text would not do, because a stream compressed again decodes to the same text.
  EXPECT_NE(written.find(content), std::string::npos);
  EXPECT_NE(written.find(packet), std::string::npos);
}

// A file that claims PDF/A-1 keeps the claim true: that part of the
// standard forbids object streams, whatever the switch says.
TEST(OptimizeJob, APdfA1FileIsWrittenWithoutObjectStreams) {
  const std::string xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"1\" "
      "pdfaid:conformance=\"B\"/></rdf:RDF></x:xmpmeta>";
  for (const std::string part : {"1", "2"}) {
    SCOPED_TRACE(part);
    std::string packet = xmp;
    // The six characters of `part="` are skipped to reach the digit, which is replaced alone. For
    // "1" the packet stays the same; for "2" it claims PDF/A-2, which allows object streams and so
    // shows that the claimed part, and not the mere presence of a claim, turns them off.
    packet.replace(packet.find("part=\"1\"") + 6, 1, part);
    SessionFixture fixture(testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
        testing::stream(packet, "/Type /Metadata /Subtype /XML "),
    }));
    auto outcome = optimize_preset(fixture.session, fixture.id, default_optimize_options(), {});
    ASSERT_TRUE(outcome) << outcome.error().fmt();
    const bool streams = part != "1";
    EXPECT_EQ(outcome->object_streams, streams);
    EXPECT_EQ(text_of(outcome->bytes).find("/ObjStm") != std::string::npos, streams);
  }
}

TEST(OptimizeJob, SanitisingReportsOnlyWhatItRemoved) {
  using redact::SanitizeCategory;
  struct Case {
    const char* name;
    std::vector<SanitizeCategory> discard;
    redact::sanitize::Report expected;
    bool metadata_kept;
  };
  // An asked category that finds nothing is left out of the report instead of being listed with a
  // count of 0: the attachments case expects an empty report because the document has none.
  const std::vector<Case> cases = {
      {"nothing asked", {}, {}, true},
      {"nothing to remove", {SanitizeCategory::Attachments}, {}, true},
      {"metadata", {SanitizeCategory::Metadata}, {{SanitizeCategory::Metadata, 1}}, false},
  };
  SessionFixture fixture(reducible_pdf());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so removing metadata in one run must not reach the open
    // document. The check after the loop confirms that it did not.
    auto outcome = optimize_preset(fixture.session, fixture.id, default_optimize_options(), c.discard);
    ASSERT_TRUE(outcome) << outcome.error().fmt();
    EXPECT_EQ(outcome->sanitized, c.expected);
    EXPECT_EQ(catalog_of(reopen(outcome->bytes)).contains("Metadata"), c.metadata_kept);
  }
  // The open document still has its metadata.
  EXPECT_TRUE(catalog_of(*fixture.doc().object_model).contains("Metadata"));
}

// Every stream of the written file decoded, one after the other.
std::string decoded_streams(const SharedFile& bytes) {
  const cos::Document written = reopen(bytes);
  std::string text;
  for (const std::uint32_t number : written.object_numbers()) {
    const cos::ObjectPtr object = written.get_object(number, written.overlay_generation(number));
    // Objects that aren't streams are passed over, and a stream that doesn't decode adds nothing
    // to the text. A search for missing words thus speaks for the decoded streams alone, which is
    // why the caller also looks for a word that must be there.
    if (const cos::Stream* stream = object->as_stream())
      if (auto data = stream->decode(1 << 24)) text.append(data->begin(), data->end());
  }
  return text;
}

TEST(OptimizeJob, AppliedRedactionMarksArePassedByTheCheck) {
  // The mark spans y 690 to 720 and x from 62 to 272, so it covers the word drawn at (72, 700) and
  // leaves the one at (72, 300) alone. Moving either text or the mark changes which word should
  // survive.
  SessionFixture fixture(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 4 0 R /Annots [6 0 R] >>",
      testing::stream("BT /F1 12 Tf 72 700 Td (SECRETWORD) Tj ET\nBT /F1 12 Tf 72 300 Td (KEEPWORD) Tj ET\n"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Annot /Subtype /Redact /Rect [62 690 272 720] /QuadPoints [62 720 272 720 62 690 272 690] "
      "/IC [0 0 0] /OverlayText (OVERLAYWORD) /DA (/Helv 12 Tf 1 1 1 rg) /P 3 0 R >>",
  }));
  const redact::SanitizeCategory marks[] = {redact::SanitizeCategory::RedactionMarks};
  auto outcome = optimize_preset(fixture.session, fixture.id, default_optimize_options(), marks);
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  EXPECT_EQ(outcome->sanitized, (redact::sanitize::Report{{redact::SanitizeCategory::RedactionMarks, 1}}));
  // The overlay text the mark leaves is the redaction's own, not a leak
  // (drawn as the codes of its embedded face).
  const std::string text = decoded_streams(outcome->bytes);
  // The three searches belong together: the covered word is gone, the word outside the mark is
  // kept, and the overlay was drawn. The last name does not occur in the source PDF, so the run
  // itself must have written it.
  EXPECT_EQ(text.find("SECRETWORD"), std::string::npos);
  EXPECT_NE(text.find("KEEPWORD"), std::string::npos);
  EXPECT_NE(text.find("/SVRedact"), std::string::npos);
}

TEST(OptimizeJob, UnreferencedDestinationsGoOnlyWhenAsked) {
  SessionFixture fixture(reducible_pdf());
  optimize::Options options = default_optimize_options();
  // The first test finds "(far)" still in place after a run with the default options, which rests
  // on this switch being off by default.
  EXPECT_FALSE(options.remove_unreferenced_dests);
  options.remove_unreferenced_dests = true;
  auto outcome = optimize_preset(fixture.session, fixture.id, options, {});
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  EXPECT_EQ(outcome->report.unreferenced_dests, 1U);
  EXPECT_EQ(dest_tree(outcome->bytes).find("(far)"), std::string::npos);
}

TEST(OptimizeJob, RefusesBeforeCopyingAnything) {
  SessionFixture plain(reducible_pdf());
  // The /DocMDP entry under /Perms in the catalog is what makes this document count as signed; no
  // signature field is needed for the refusal.
  SessionFixture signed_form(reducible_pdf("", "/Perms << /DocMDP << /Type /Sig /Contents <00> >> >>"));
  SessionFixture read_only(reducible_pdf());
  // Without an object model there is nothing to edit. The reason set next is the text that the
  // expected message carries after its colon.
  read_only.doc().object_model.reset();
  read_only.doc().read_only_reason = "it was opened read-only";
  struct Case {
    const char* name;
    // Held by reference, so the fixtures have to outlive the table. The id is a separate member
    // because the first case pairs a sound session with an id it does not hold.
    SessionFixture& fixture;
    std::uint64_t id;
    std::string message;
  };
  const Case cases[] = {
      {"unknown id", plain, 99, "no such document"},
      {"signed", signed_form, signed_form.id,
       "this document is signed: rewriting it would invalidate its signatures (save it incrementally "
       "instead)"},
      {"read-only", read_only, read_only.id, "this document can't be edited: it was opened read-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The refusal comes from the prepare step, so no job exists that could be applied.
    // optimize_default must give the same message, which keeps both ways into the job in
    // agreement.
    auto job = prepare_optimize(c.fixture.session, c.id, default_optimize_options(), {});
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error().fmt(), c.message);
    auto reduced = optimize_default(c.fixture.session, c.id);
    ASSERT_FALSE(reduced);
    EXPECT_EQ(reduced.error().fmt(), c.message);
  }
}

TEST(OptimizeJob, TheHookSeesEveryStageAndCanCancelAtEach) {
  SessionFixture fixture(reducible_pdf());
  std::vector<std::uint8_t> seen;
  auto job = prepare_optimize(fixture.session, fixture.id, default_optimize_options(), {});
  ASSERT_TRUE(job);
  // The hook is called with the number of the stage reached, and its answer decides whether the
  // run goes on. Answering true throughout records the full sequence.
  auto done = apply_optimize(std::move(*job), [&](std::uint8_t stage) {
    seen.push_back(stage);
    return true;
  });
  ASSERT_TRUE(done) << done.error().fmt();
  ASSERT_GE(seen.size(), 4U);
  EXPECT_EQ(seen.front(), kStageBeforeSanitizing);
  EXPECT_NE(std::ranges::find(seen, 2), seen.end());  // after the optimiser's image pass
  // The merge comes after the optimiser, so the last two stages are fixed. The number of stages
  // between them and the first is left open; the test asks for four or more in total.
  EXPECT_EQ(seen[seen.size() - 2], kStageOptimized);
  EXPECT_EQ(seen.back(), kStageMerged);

  // The literal needs its type spelled out, because a braced list in a range loop must hold
  // elements of one type and the constants are std::uint8_t.
  for (const std::uint8_t stop : {kStageBeforeSanitizing, std::uint8_t{2}, kStageOptimized, kStageMerged}) {
    // A std::uint8_t would be printed as a character, so the stage is widened to int for a
    // readable trace.
    SCOPED_TRACE(int{stop});
    // Applying consumes the job, so a new one is prepared for each stage to stop at.
    auto again = prepare_optimize(fixture.session, fixture.id, default_optimize_options(), {});
    ASSERT_TRUE(again);
    // Answers false at one stage and true before it, so the run must get that far and then end.
    // Stopping at kStageMerged shows that even the last call can still cancel and yields an error,
    // not an outcome.
    auto cancelled = apply_optimize(std::move(*again), [&](std::uint8_t stage) { return stage != stop; });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().fmt(), "cancelled");
  }
}

}  // namespace
}  // namespace vexa::engine::files

// Opening files: the header, completing an index from object headers, the
// encryption and catalog checks, the rebuild with its choice of trailer, the
// /Size rules, and the empty document.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "cos/document.hpp"
#include "cos/file_bytes.hpp"
#include "cos/generation_check.hpp"
#include "cos/xref.hpp"
#include "document_fixture.hpp"
#include "testing/cpu_time.hpp"

namespace vexa::cos {
namespace {

using fixture::Pdf;

constexpr std::string_view kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
constexpr std::string_view kPages = "<< /Type /Pages /Kids [] /Count 0 >>";

const std::string kRebuilt = "rebuilt cross-reference index from {} object headers";
const std::string kNoCatalog =
    "cross-reference data does not lead to a valid catalog; rebuilding from object headers";
const std::string kNoEncrypt =
    "the trailer names an /Encrypt dictionary that does not exist; reading the file as unencrypted";

std::string rebuilt(std::size_t count) { return fmt::format(fmt::runtime(kRebuilt), count); }

// The warning for a chain that cannot be read.
std::string unreadable(const Pdf& pdf, std::uint64_t header_offset = 0) {
  std::vector<std::string> ignored;
  auto chain = document::reader::read_chain(*pdf.bytes(), header_offset, Document::kMaxDecodeLimit, ignored);
  EXPECT_FALSE(chain.has_value());
  return fmt::format("cross-reference data unreadable ({}); rebuilding from object headers",
                     chain ? std::string() : chain.error().fmt());
}

// A minimal sound file: catalog 1, page tree 2, then `more` objects.
Pdf sound(std::string_view start = "%PDF-1.7\n") {
  Pdf pdf(start);
  pdf.object(1, kCatalog);
  pdf.object(2, kPages);
  return pdf;
}

Document open_ok(const Pdf& pdf, std::uint64_t limit = Document::kMaxDecodeLimit) {
  auto doc = Document::open(pdf.bytes(), limit);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().fmt());
  return doc ? std::move(*doc) : Document::create();
}

TEST(OpenHeader, SoundFile) {
  Pdf pdf = sound();
  pdf.object(3, "(three)", 1);
  pdf.table(" /Root 1 0 R");
  Document doc = open_ok(pdf, 300);
  EXPECT_EQ(doc.version, "1.7");
  EXPECT_EQ(doc.header_offset, 0u);
  EXPECT_EQ(doc.decode_limit, 300u);
  EXPECT_TRUE(doc.warnings().empty()) << ::testing::PrintToString(doc.warnings());
  EXPECT_EQ(doc.revisions().size(), 1u);
  EXPECT_EQ(doc.root_id(), (ObjectId{1, 0}));
  EXPECT_EQ(doc.next_number, 4u);
  EXPECT_EQ(doc.get_object(2, 0)->as_dictionary()->get_integer("Count"), 0);
  EXPECT_EQ(doc.get_object(3, 1)->as_string()->bytes, "three");
  EXPECT_TRUE(doc.header_objects().empty());
  EXPECT_EQ(open_ok(pdf, UINT64_MAX).decode_limit, Document::kMaxDecodeLimit);
}

TEST(OpenHeader, HeaderWindowAndObjectFallback) {
  // Offsets written relative to the header, or as absolute positions.
  auto with_junk = [](std::size_t junk, bool relative) {
    std::string start(junk, 'x');
    if (junk > 0) start.back() = '\n';
    Pdf pdf = sound(start + "%PDF-1.6\n");
    pdf.table(" /Root 1 0 R", {}, relative ? junk : 0);
    return pdf;
  };
  for (bool relative : {false, true}) {
    SCOPED_TRACE(relative);
    const Document doc = open_ok(with_junk(1019, relative));
    EXPECT_EQ(doc.header_offset, 1019u);
    EXPECT_EQ(doc.version, "1.6");
    // Relative offsets are the chain's own repair, with its own warning.
    EXPECT_EQ(doc.warnings().size(), relative ? 1u : 0u) << ::testing::PrintToString(doc.warnings());
    ASSERT_EQ(doc.revisions().size(), 1u);
    EXPECT_EQ(doc.revisions()[0].relative_to_header, relative);
    EXPECT_EQ(doc.get_object(2, 0)->as_dictionary()->get_name("Type"), "Pages");
  }
  {
    const Document doc = open_ok(with_junk(1020, false));
    EXPECT_EQ(doc.header_offset, 0u);
    EXPECT_EQ(doc.version, "1.4");
    EXPECT_EQ(doc.warnings(),
              (std::vector<std::string>{"the %PDF- header is missing; reading the file as PDF 1.4"}));
  }
  // Without a header, " obj" must begin at byte 4092 at the latest.
  for (std::size_t at : {4092u, 4093u}) {
    SCOPED_TRACE(at);
    std::string start(at - 3, 'x');  // "1 0 obj": " obj" begins 3 bytes after the "1"
    start.back() = '\n';
    Pdf pdf = Pdf(start);
    pdf.object(1, kCatalog);
    pdf.object(2, kPages);
    pdf.table(" /Root 1 0 R");
    ASSERT_EQ(pdf.text.find(" obj"), at);
    auto doc = Document::open(pdf.bytes());
    if (at == 4092) {
      ASSERT_TRUE(doc.has_value());
      EXPECT_EQ(doc->version, "1.4");
    } else {
      EXPECT_EQ(doc.error(), Error::not_pdf());
    }
  }
}

TEST(OpenHeader, VersionTexts) {
  struct Case {
    std::string header;
    std::string version;
  };
  const std::vector<Case> cases = {
      {"%PDF-1.10\n", "1.1"},
      {"%PDF-2.0\n", "2.0"},
      {"%PDF-   \n", ""},
      {"%PDF-\n1x\n", "1x"},
      {"%PDF-\xff"
       "1.\n",
       "\xef\xbf\xbd"
       "1."},
      {"%PDF-\xc2\xa0"
       "1\n",
       "1"},
      {"%PDF-1\r", "1\r1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    Pdf pdf = sound(c.header);
    pdf.table(" /Root 1 0 R");
    EXPECT_EQ(open_ok(pdf).version, c.version);
  }
}

TEST(OpenHeader, TinyFiles) {
  EXPECT_EQ(Document::open(ByteBuffer::make()).error(), Error::not_pdf());
  EXPECT_EQ(Document::open(nullptr).error(), Error::not_pdf());
  auto bytes = [](std::string_view s) { return ByteBuffer::make(s.begin(), s.end()); };
  EXPECT_EQ(Document::open(bytes("obj")).error(), Error::not_pdf());
  EXPECT_EQ(Document::open(bytes(" obj")).error(), Error::syntax("no objects found", 0));
  EXPECT_EQ(Document::open(bytes("%PDF-")).error(), Error::syntax("no objects found", 0));
}

TEST(OpenRepair, RebuildAfterAnUnreadableChain) {
  Pdf pdf = sound();
  pdf.object(7, "(old seven)");
  pdf.object(7, "(new seven)");
  pdf.raw("trailer << /Root 1 0 R /Size 8 >>\n%%EOF\n");
  const Document doc = open_ok(pdf);
  EXPECT_EQ(doc.warnings(), (std::vector<std::string>{unreadable(pdf), rebuilt(3)}));
  EXPECT_EQ(doc.xref().lookup(7, doc.source()), XrefEntry::in_file(pdf.offsets[7], 0));
  EXPECT_EQ(doc.get_object(7, 0)->as_string()->bytes, "new seven");
  EXPECT_TRUE(doc.revisions().empty());
  EXPECT_EQ(doc.next_number, 8u);
}

TEST(OpenRepair, RebuildWhenTheChainLeadsToNoCatalog) {
  Pdf pdf = sound();
  pdf.object(3, "<< /Type /Font >>");
  pdf.object_stream(4, {{5, "(five)"}, {1, "(shadowed by the header of 1)"}});
  pdf.table(" /Root 3 0 R");
  pdf.raw("trailer << /Root 1 0 R /Info 5 0 R >>\n");
  const Document doc = open_ok(pdf);
  EXPECT_EQ(doc.warnings(), (std::vector<std::string>{kNoCatalog, rebuilt(5)}));
  EXPECT_EQ(doc.xref().lookup(5, doc.source()), XrefEntry::in_stream(4, 0));
  EXPECT_EQ(doc.xref().lookup(1, doc.source()), XrefEntry::in_file(pdf.offsets[1], 0));
  EXPECT_EQ(doc.get_object(5, 0)->as_string()->bytes, "five");
  EXPECT_EQ(doc.root_id(), (ObjectId{1, 0}));
  EXPECT_TRUE(doc.trailer.contains("Info"));
}

TEST(OpenRepair, TrailerCandidates) {
  struct Case {
    std::string name;
    std::vector<std::string> trailers;  // appended in order after the objects
    std::string expected;               // the rebuilt trailer
  };
  const std::vector<Case> cases = {
      {"the later of two catalogs wins",
       {"<< /Root 1 0 R /Which 1 >>", "<< /Root 1 0 R /Which 2 >>"},
       "<< /Root 1 0 R /Which 2 >>"},
      {"a catalog beats a later plain dictionary",
       {"<< /Root 1 0 R /Which 1 >>", "<< /Root 3 0 R /Which 2 >>"},
       "<< /Root 1 0 R /Which 1 >>"},
      {"a plain dictionary is still a candidate",
       {"<< /Root 3 0 R /Which 1 >>"},
       "<< /Root 3 0 R /Which 1 >>"},
      {"a missing root is no candidate", {"<< /Root 9 0 R /Which 1 >>"}, "<< /Root 1 0 R >>"},
      {"no trailer: the lowest catalog", {}, "<< /Root 1 0 R >>"},
      {"/Root must be a reference",
       {"<< /Root << /Type /Catalog >> >>", "(not a dictionary)"},
       "<< /Root 1 0 R >>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pdf pdf = sound();
    pdf.object(3, "<< /Plain true >>");
    pdf.object(4, kCatalog);
    for (const std::string& t : c.trailers) pdf.raw("trailer\n" + t + "\n");
    const Document doc = open_ok(pdf);
    EXPECT_EQ(doc.trailer, *fixture::parse(c.expected).as_dictionary());
    EXPECT_EQ(doc.warnings().back(), rebuilt(4));
  }
}

TEST(OpenRepair, TrailerFromACrossReferenceStream) {
  Pdf pdf = sound();
  pdf.object(3, "<< /Title (t) >>");
  pdf.raw("trailer << /Root 1 0 R /Which (earlier) >>\n");
  pdf.stream(4,
             " /Type /XRef /Size 5 /W [1 2 1] /Index [0 5] /Root 1 0 R /Info 3 0 R /ID [<01> <02>] /Prev 99"
             " /XRefStm 7 /Filter /ASCIIHexDecode /DecodeParms << /Columns 4 >>",
             "00");
  const Document doc = open_ok(pdf);
  EXPECT_EQ(doc.trailer,
            *fixture::parse("<< /Size 5 /Root 1 0 R /Info 3 0 R /ID [<01> <02>] >>").as_dictionary());
}

TEST(OpenRepair, IndexCompletedFromObjectHeaders) {
  struct Case {
    std::string name;
    std::string fourth;  // the table line of object 4, or nothing
    bool added;
  };
  for (const Case& c : std::vector<Case>{{"object 4 left out", "", true},
                                         {"object 4 listed as free", "4 1\n0000000000 00001 f \n", false}}) {
    SCOPED_TRACE(c.name);
    // The table says "0 4" but its lines belong to objects 1 to 4: object 0
    // is in use, and the file's object 4 is left out.
    Pdf pdf = sound();
    pdf.object(3, "(three)");
    pdf.object(4, "(four)");
    const std::uint64_t at = pdf.text.size();
    pdf.raw("xref\n0 4\n");
    for (std::uint32_t n = 1; n <= 4; ++n) pdf.raw(fmt::format("{:010} 00000 n \n", pdf.offsets[n]));
    pdf.raw(c.fourth);
    pdf.raw(fmt::format("trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", at));
    const Document doc = open_ok(pdf);
    const auto entry = doc.xref().lookup(4, doc.source());
    ASSERT_TRUE(entry.has_value());
    if (c.added) {
      EXPECT_EQ(doc.warnings(),
                (std::vector<std::string>{
                    "the cross-reference data leaves out 1 objects the file contains; located "
                    "them by their object headers"}));
      EXPECT_EQ(*entry, XrefEntry::in_file(pdf.offsets[4], 0));
      EXPECT_EQ(doc.get_object(4, 0)->as_string()->bytes, "four");
    } else {
      EXPECT_EQ(entry->kind, XrefEntry::kFree);
      EXPECT_TRUE(doc.get_object(4, 0)->is_null());
    }
    EXPECT_EQ(doc.header_objects().size(), 4u) << "the header map is kept";
    EXPECT_EQ(doc.get_object(1, 0)->as_dictionary()->get_name("Type"), "Catalog")
        << "object 1 is found through the header map";
  }
}

// A newest section whose /Prev names itself leaves the older sections
// unread: the objects only they list are found by their headers, and those
// inside an object stream so found through the stream.
TEST(OpenRepair, ObjectsAChainLoopLeavesUnreadAreLocated) {
  Pdf pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object_stream(5, {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}});
  pdf.object(3, "<< /Type /Page /Parent 2 0 R >>");
  pdf.table(" /Root 1 0 R");
  // The update: a new catalog and page 3, in a table of their own whose
  // /Prev is its own offset.
  const std::uint64_t catalog = pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /Lang (en) >>");
  const std::uint64_t page = pdf.object(3, "<< /Type /Page /Parent 2 0 R /Rotate 90 >>");
  const std::uint64_t at = pdf.text.size();
  pdf.raw(
      fmt::format("xref\n0 2\n0000000000 65535 f \n{:010} 00000 n \n3 1\n{:010} 00000 n \n", catalog, page));
  pdf.raw(fmt::format("trailer\n<< /Size 6 /Root 1 0 R /Prev {} >>\nstartxref\n{}\n%%EOF\n", at, at));
  const Document doc = open_ok(pdf);
  EXPECT_EQ(
      doc.warnings(),
      (std::vector<std::string>{
          fmt::format("cross-reference chain loops at offset {}; stopped", at),
          "the cross-reference chain stopped before its older sections; located 2 objects it did not reach "
          "by their object headers"}));
  EXPECT_EQ(doc.get_object(2, 0)->as_dictionary()->get_name("Type"), "Pages")
      << "found inside object stream 5";
  EXPECT_EQ(doc.get_object(3, 0)->as_dictionary()->get_integer("Rotate"), 90) << "the newest page stands";
  EXPECT_TRUE(doc.get_object(1, 0)->as_dictionary()->contains("Lang")) << "the newest catalog stands";
  EXPECT_TRUE(doc.revisions().empty()) << "no update is appended to a chain that loops";
  EXPECT_TRUE(doc.needs_full_save);
}

// An /Encrypt that names no encryption dictionary is damage, read past
// with a warning, unless it names a stream or an unreadable object in a file
// whose streams do not decode: those are ciphertext, and the file is refused.
TEST(OpenCheck, EncryptRules) {
  const std::string stream_named =
      "the trailer's /Encrypt names a stream instead of an encryption dictionary, and the file's streams "
      "read as plain data; reading the file as unencrypted";
  const std::string unreadable_named =
      "the trailer's /Encrypt names an object that cannot be read instead of an encryption dictionary, and "
      "the file's streams read as plain data; reading the file as unencrypted";
  enum class Streams { None, Plain, Cipher };
  struct Case {
    std::string name;
    std::string encrypt;
    bool refused;
    bool rebuild = false;  // the trailer comes from a rebuild
    Streams streams = Streams::None;
    std::string warning = kNoEncrypt;
  };
  const std::vector<Case> cases = {
      {"reference to nothing", " /Encrypt 9 0 R", false},
      {"integer", " /Encrypt 0", false},
      {"name", " /Encrypt /Standard", false},
      {"reference to an integer", " /Encrypt 4 0 R", false},
      {"direct dictionary", " /Encrypt << /Filter /Standard >>", true},
      {"reference to a dictionary", " /Encrypt 3 0 R", true},
      {"reference to a dictionary, plain streams", " /Encrypt 3 0 R", true, false, Streams::Plain},
      {"reference to a stream", " /Encrypt 5 0 R", false, false, Streams::None, stream_named},
      {"reference to a stream, plain streams", " /Encrypt 5 0 R", false, false, Streams::Plain, stream_named},
      {"reference to a stream, streams that do not decode", " /Encrypt 5 0 R", true, false, Streams::Cipher},
      {"reference to an unreadable object", " /Encrypt 6 0 R", false, false, Streams::None, unreadable_named},
      {"reference to an unreadable object, streams that do not decode", " /Encrypt 6 0 R", true, false,
       Streams::Cipher},
      {"direct dictionary in a rebuilt trailer", " /Encrypt << /Filter /Standard >>", true, true},
      {"reference to nothing in a rebuilt trailer", " /Encrypt 9 0 R", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pdf pdf = sound();
    pdf.object(3, "<< /Filter /Standard >>");
    pdf.object(4, "7");
    pdf.stream(5, "", "x");
    pdf.object(7, "(seven)");  // object 6 is listed, at an offset where nothing is
    if (c.streams == Streams::Plain) pdf.stream(8, " /Filter /ASCIIHexDecode", "48656C6C6F>");
    // Bytes that no zlib stream starts with, as ciphertext would be.
    if (c.streams == Streams::Cipher) pdf.stream(8, " /Filter /FlateDecode", "not zlib data");
    if (c.rebuild) {
      pdf.raw("trailer\n<< /Root 1 0 R" + c.encrypt + " >>\n");
    } else {
      pdf.table(" /Root 1 0 R" + c.encrypt, {{6, 1}});
    }
    auto doc = Document::open(pdf.bytes());
    if (c.refused) {
      EXPECT_EQ(doc.error(), Error::encrypted());
      continue;
    }
    ASSERT_TRUE(doc.has_value()) << doc.error().fmt();
    EXPECT_FALSE(doc->trailer.contains("Encrypt"));
    EXPECT_EQ(std::count(doc->warnings().begin(), doc->warnings().end(), c.warning), 1)
        << ::testing::PrintToString(doc->warnings());
    // Only a stream or an unreadable object there makes the renderer read
    // the file otherwise, until a full save writes it without the entry.
    EXPECT_EQ(doc->needs_full_save, c.warning != kNoEncrypt);
  }
}

TEST(OpenCheck, GenerationDisagreementsAreReported) {
  Pdf pdf = sound();
  pdf.object(3, "(three)", 1);
  pdf.table(" /Root 1 0 R", {{3, 0}});
  pdf.text.replace(pdf.text.find("0000000000 00001 n"), 18, fmt::format("{:010} 00000 n", pdf.offsets[3]));
  const Document doc = open_ok(pdf);
  EXPECT_EQ(
      doc.warnings(),
      (std::vector<std::string>{"object 3: xref generation 0 disagrees with object header generation 1"}));
  EXPECT_EQ(doc.get_object(3, 1)->as_string()->bytes, "three");
  EXPECT_EQ(doc.get_object(3, 0)->as_string()->bytes, "three");
}

// A sound file of `objects` null objects whose cross-reference table gives
// generation 0 to objects 3 and the last, which their headers call 1.
Pdf mismatched_generations(std::uint32_t objects) {
  Pdf pdf = sound();
  const std::uint32_t last = objects - 1;
  for (std::uint32_t n = 3; n <= last; ++n) pdf.object(n, "null", n == 3 || n == last ? 1 : 0);
  pdf.generations[3] = pdf.generations[last] = 0;
  return pdf;
}

// A file of many objects has its generations checked beside the reads that
// follow the opening: its warnings are the same, in the same places, as a
// small file's, whether asked for, added to or never read.
TEST(OpenCheck, GenerationWarningsKeepTheirPlace) {
  for (const std::uint32_t objects : {10u, 6000u}) {
    SCOPED_TRACE(objects);
    Pdf pdf = mismatched_generations(objects);
    const std::uint32_t last = objects - 1;
    pdf.table(" /Root 1 0 R /Encrypt 999999 0 R", {}, 0, "4294967295");
    const std::vector<std::string> expected = {
        kNoEncrypt,
        "object 3: xref generation 0 disagrees with object header generation 1",
        fmt::format("object {}: xref generation 0 disagrees with object header generation 1", last),
        "exhausted trailer /Size; new objects use unused object numbers",
    };
    { const auto dropped = Document::open(pdf.bytes()); }
    const Document doc = open_ok(pdf);
    Document copy = doc;
    copy.push_warning("added");
    EXPECT_EQ(doc.warnings(), expected);
    std::vector<std::string> added = expected;
    added.push_back("added");
    EXPECT_EQ(copy.warnings(), added);
  }
}

// A file mapped from the disk has its object headers read through the file,
// many at a time, rather than through the mapping: its generation warnings
// are those of the same bytes in memory, in the same order. The cases
// cross the batches the headers are read in, headers far apart and close
// together, pieces of the file longer than one read, the report limit, and
// offsets relative to a header after junk (sought a second time that far
// on).
TEST(OpenCheck, MappedFilesGiveTheGenerationWarningsOfTheirBytes) {
  char pattern[] = "/tmp/vexa-open-mapped-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  struct Case {
    std::uint32_t objects;
    std::uint32_t every;  // each object whose number is a multiple disagrees
    std::size_t padding;  // bytes of comment after each object
    std::size_t junk;     // bytes before the header, offsets relative to it
    std::size_t disagreements;
  };
  const Case cases[] = {
      {10, 3, 0, 0, 3},    {6000, 1000, 0, 0, 5},  {40'000, 5000, 0, 0, 7}, {400, 1, 0, 0, 257},
      {300, 7, 9000, 0, 42}, {300, 7, 3000, 0, 42}, {3000, 500, 0, 600, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.objects << " objects, junk " << c.junk << ", padding " << c.padding);
    Pdf pdf = sound(std::string(c.junk, '\n') + "%PDF-1.7\n");
    const std::string padding = c.padding > 0 ? "%" + std::string(c.padding - 1, 'p') + "\n" : "";
    for (std::uint32_t n = 3; n < c.objects; ++n) {
      pdf.object(n, "null", n % c.every == 0 ? 1 : 0);
      pdf.raw(padding);
      if (n % c.every == 0) pdf.generations[n] = 0;
    }
    pdf.table(" /Root 1 0 R", {}, c.junk);
    const Document in_memory = open_ok(pdf);
    const auto path = dir / "mapped.pdf";
    std::ofstream(path, std::ios::binary) << pdf.text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto mapped = map_file_bytes(fd, std::uint64_t{1} << 30);
    ::close(fd);
    ASSERT_TRUE(mapped.has_value());
    auto doc = Document::open(*mapped);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->warnings(), in_memory.warnings());
    const auto disagreements = std::count_if(doc->warnings().begin(), doc->warnings().end(), [](const auto& w) {
      return w.find("disagree") != std::string::npos;
    });
    EXPECT_EQ(static_cast<std::size_t>(disagreements), c.disagreements);
  }
  std::filesystem::remove_all(dir);
}

// The rows of a cross-reference stream are checked subsection by
// subsection, in the order of their numbers, as far as its data go: a row
// the data do not hold is not checked.
TEST(OpenCheck, GenerationsOfAStreamsSubsectionsInTheirOrder) {
  Pdf pdf = sound();
  for (std::uint32_t n : {3u, 4u, 7u, 8u, 9u, 10u}) pdf.object(n, "null", n == 4 || n == 8 || n == 10 ? 1 : 0);
  const std::uint64_t at = pdf.text.size();
  std::string rows;
  // Index [0 5 7 5]: the data end after object 9's row.
  for (std::uint32_t k : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 9u}) {
    const std::uint64_t offset = k == 0 ? 0 : pdf.offsets[k];
    rows += static_cast<char>(k == 0 ? 0 : 1);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((offset >> shift) & 0xff);
    rows += static_cast<char>(k == 9 ? 1 : 0);
  }
  pdf.stream(11, " /Type /XRef /Size 12 /W [1 4 1] /Index [0 5 7 5] /Root 1 0 R", rows);
  pdf.raw(fmt::format("startxref\n{}\n%%EOF\n", at));
  const Document doc = open_ok(pdf);
  std::vector<std::string> disagreements;
  for (const std::string& w : doc.warnings()) {
    if (w.find("disagrees") != std::string::npos) disagreements.push_back(w);
  }
  EXPECT_EQ(disagreements,
            (std::vector<std::string>{"object 4: xref generation 0 disagrees with object header generation 1",
                                      "object 8: xref generation 0 disagrees with object header generation 1",
                                      "object 9: xref generation 1 disagrees with object header generation 0"}));
}

// An opening under GenerationsOnRead leaves the check to the objects read:
// small and large files alike (the large one's check runs beside the reads
// otherwise), and the other warnings stay as they were.
TEST(OpenCheck, GenerationsCheckedOnlyForTheObjectsRead) {
  for (const std::uint32_t objects : {10u, 6000u}) {
    SCOPED_TRACE(objects);
    Pdf pdf = mismatched_generations(objects);
    const std::uint32_t last = objects - 1;
    pdf.table(" /Root 1 0 R /Encrypt 999999 0 R", {});
    std::optional<Document> doc;
    {
      const GenerationsOnRead on_read;
      auto opened = Document::open(pdf.bytes());
      ASSERT_TRUE(opened.has_value());
      doc = std::move(*opened);
    }
    EXPECT_EQ(doc->warnings(), (std::vector<std::string>{kNoEncrypt}));
    const std::vector<std::uint32_t> read = {1, last, 2, last, 999999};
    EXPECT_EQ(generation_warnings(*doc, read),
              (std::vector<std::string>{
                  fmt::format("object {}: xref generation 0 disagrees with object header generation 1", last)}));
    // The scope has ended: the next opening checks the whole file again.
    EXPECT_EQ(open_ok(pdf).warnings().size(), 3u);
  }
}

// The file of an update opens with the warnings a plain opening gives it,
// whether the earlier file's generations all agreed (only the update's
// section is checked again), disagreed, or the bytes are another file's;
// small files and those whose check runs beside the reads alike.
TEST(OpenCheck, UpdateOpensWithTheWarningsOfAPlainOpening) {
  struct Case {
    const char* name;
    bool earlier_disagrees;
    bool other_file;
  };
  for (const std::uint32_t objects : {10u, 6000u}) {
    for (const Case& c : {Case{"agreeing", false, false}, Case{"disagreeing", true, false},
                          Case{"another file", false, true}}) {
      SCOPED_TRACE(fmt::format("{} objects, {}", objects, c.name));
      Pdf pdf = sound();
      for (std::uint32_t n = 3; n < objects; ++n) pdf.object(n, "null", c.earlier_disagrees && n == 4 ? 1 : 0);
      if (c.earlier_disagrees) pdf.generations[4] = 0;
      const std::uint64_t first = pdf.table(" /Root 1 0 R");
      const Document earlier = open_ok(pdf);
      EXPECT_EQ(earlier.generations_agree(), !c.earlier_disagrees);
      // The update writes object 3 again under a header that disagrees.
      pdf.object(3, "(again)", 1);
      pdf.generations[3] = 0;
      pdf.table(fmt::format(" /Root 1 0 R /Prev {}", first));
      const Document plain = open_ok(pdf);
      Pdf other = sound();
      other.table(" /Root 1 0 R");
      const Document stranger = open_ok(other);
      auto update = Document::open_update(pdf.bytes(), c.other_file ? stranger : earlier);
      ASSERT_TRUE(update.has_value());
      EXPECT_EQ(update->warnings(), plain.warnings());
      EXPECT_FALSE(update->generations_agree());
      std::vector<std::string> expected = {"object 3: xref generation 0 disagrees with object header generation 1"};
      if (c.earlier_disagrees) expected.push_back("object 4: xref generation 0 disagrees with object header generation 1");
      EXPECT_EQ(plain.warnings(), expected);
      EXPECT_EQ(update->generation_disagreements(), expected);
    }
  }
}

// Ends the file with an uncompressed cross-reference stream, object `n`,
// over the objects recorded so far, and its startxref; returns its offset.
std::uint64_t xref_stream(Pdf& pdf, std::uint32_t n, std::string_view entries) {
  const std::uint64_t at = pdf.text.size();
  std::string rows;
  for (std::uint32_t k = 0; k <= n; ++k) {
    const bool listed = k == n || pdf.offsets.contains(k);
    const std::uint64_t offset = k == n ? at : listed ? pdf.offsets[k] : 0;
    rows += static_cast<char>(listed ? 1 : 0);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((offset >> shift) & 0xff);
    rows += '\0';
  }
  pdf.stream(n, fmt::format(" /Type /XRef /Size {} /W [1 4 1]{}", n + 1, entries), rows);
  pdf.raw(fmt::format("startxref\n{}\n%%EOF\n", at));
  return at;
}

// The reading of an update takes over the sections of the earlier file's
// chain, whose bytes it shares, where that chain was read without a
// warning; the update then reads as a plain opening reads it. An earlier
// chain that warned, or another file's, is read again, so that its
// warnings stay.
TEST(OpenCheck, UpdateTakesOverTheEarlierChainOnlyWhenItReadQuietly) {
  struct Case {
    const char* name;
    bool stream;       // the earlier section is a cross-reference stream
    bool renumbered;   // the earlier table warns: numbered from 1, with object 0's entry first
    bool other_file;
    bool taken_over;   // seen for streams, whose decoded rows are shared
  };
  for (const Case& c : {Case{"quiet stream", true, false, false, true},
                        Case{"stream of another file", true, false, true, false},
                        Case{"quiet table", false, false, false, true},
                        Case{"table that warned", false, true, false, false}}) {
    SCOPED_TRACE(c.name);
    Pdf pdf = sound();
    pdf.object(3, "(three)");
    std::uint64_t first = 0;
    if (c.stream) {
      first = xref_stream(pdf, 4, " /Root 1 0 R");
    } else {
      first = pdf.table(" /Root 1 0 R");
      if (c.renumbered) pdf.text.replace(first, 7, "xref\n1 ");
    }
    const Document earlier = open_ok(pdf);
    ASSERT_NE(earlier.xref().sections(), nullptr);
    EXPECT_EQ(earlier.xref().sections()->quiet, !c.renumbered);
    Pdf other = pdf;
    other.text.replace(other.text.find("(three)"), 7, "(THREE)");
    const Document stranger = open_ok(other);
    pdf.object(3, "(again)");
    pdf.table(fmt::format(" /Root 1 0 R /Prev {}", first));
    const Document plain = open_ok(pdf);
    auto update = Document::open_update(pdf.bytes(), c.other_file ? stranger : earlier);
    ASSERT_TRUE(update.has_value());
    EXPECT_EQ(update->warnings(), plain.warnings());
    EXPECT_EQ(update->revisions(), plain.revisions());
    EXPECT_EQ(update->trailer, plain.trailer);
    for (std::uint32_t n = 0; n <= 5; ++n) {
      EXPECT_EQ(update->xref().lookup(n, *pdf.bytes()), plain.xref().lookup(n, *pdf.bytes())) << n;
    }
    EXPECT_EQ(update->get_object(3, 0)->as_string()->bytes, "again");
    const Xref::Sections* sections = update->xref().sections();
    ASSERT_NE(sections, nullptr);
    ASSERT_EQ(sections->sections.size(), 2u);
    EXPECT_EQ(sections->quiet, plain.xref().sections()->quiet);
    if (c.stream) {
      const XrefPart& before = earlier.xref().sections()->sections.front().primary;
      EXPECT_EQ(sections->sections[1].primary.data == before.data, c.taken_over);
    }
  }
}

// The file of an update keeps, from the earlier document's cache, the
// objects it has where the earlier file had them, so that they are not
// parsed again: not those the update wrote again, not streams, and none
// when a read of the earlier file searched it for an object's header, or
// when the earlier document is another file's.
TEST(OpenCheck, UpdateKeepsTheCachedObjectsItLeftWhereTheyWere) {
  struct Case {
    const char* name;
    bool searched;  // the earlier file's entry of object 6 is wrong: its read searches the file
    bool other_file;
    bool kept;
  };
  for (const Case& c : {Case{"plain", false, false, true}, Case{"searched", true, false, false},
                        Case{"another file", false, true, false}}) {
    SCOPED_TRACE(c.name);
    Pdf pdf = sound();
    pdf.object(3, "(three)");
    pdf.object(4, "<< /Kids [ 3 0 R ] /Name /Four >>");
    pdf.stream(5, "", "data");
    pdf.object(6, "(six)");
    std::map<std::uint32_t, std::uint64_t> wrong;
    if (c.searched) wrong[6] = pdf.offsets[6] + 3;
    const std::uint64_t first = pdf.table(" /Root 1 0 R", wrong);
    const Document earlier = open_ok(pdf);
    Pdf other = pdf;
    const Document stranger = open_ok(other.raw("% another file\n"));
    const Document& before = c.other_file ? stranger : earlier;
    std::map<std::uint32_t, ObjectPtr> read;
    for (std::uint32_t n = 3; n <= 6; ++n) read[n] = before.get_object(n, 0);
    ASSERT_EQ(read[6]->as_string()->bytes, "six");
    pdf.object(3, "(again)");
    pdf.table(fmt::format(" /Root 1 0 R /Prev {}", first), wrong);
    auto update = Document::open_update(pdf.bytes(), before);
    ASSERT_TRUE(update.has_value());
    EXPECT_EQ(update->get_object(3, 0)->as_string()->bytes, "again");
    const ObjectPtr four = update->get_object(4, 0);
    EXPECT_EQ(*four, *read[4]);
    EXPECT_EQ(four == read[4], c.kept);
    const ObjectPtr five = update->get_object(5, 0);
    EXPECT_NE(five, read[5]);
    ASSERT_NE(five->as_stream(), nullptr);
    EXPECT_EQ(five->as_stream()->data.bytes().size(), 4u);
    EXPECT_EQ(update->get_object(6, 0)->as_string()->bytes, "six");
  }
}

TEST(OpenCheck, SizeAndHighestNumber) {
  const std::string kExhausted = "exhausted trailer /Size; new objects use unused object numbers";
  struct Case {
    std::string size;
    std::uint32_t next;
    bool warns;
  };
  const std::vector<Case> cases = {
      {"10000000000.0", 4294967295u, true},
      {"4294967295", 4294967295u, true},
      {"4294967294", 4294967294u, false},
      {"12.5", 4, false},
      {"-3", 4, false},
      {"(20)", 4, false},
      {"20", 20, false},
      {"2", 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Pdf pdf = sound();
    pdf.object(3, "3");
    pdf.table(" /Root 1 0 R", {}, 0, c.size);
    const Document doc = open_ok(pdf);
    EXPECT_EQ(doc.next_number, c.next);
    EXPECT_EQ(doc.warnings(), c.warns ? std::vector<std::string>{kExhausted} : std::vector<std::string>{});
  }
}

// An index of one table reads its entries from the rows it kept: a number
// is found as an index of the same objects in the Map form finds it.
TEST(OpenIndex, OneTableFindsWhatTheMapFormFinds) {
  struct Case {
    std::string name;
    std::string subsections;  // {1}, {2}, {3}: rows locating those objects
    std::vector<std::uint32_t> unlisted;
  };
  const std::vector<Case> cases = {
      {"one subsection from 0", "0 5\n0000000000 65535 f \n{1}{2}{3}0000000000 00001 f \n", {}},
      {"one subsection from 1", "1 3\n{1}{2}{3}", {}},
      {"one subsection from 1, short of the last object", "1 2\n{1}{2}", {3}},
      {"subsections with a gap", "0 2\n0000000000 65535 f \n{1}3 1\n{3}", {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pdf pdf = sound();
    pdf.object(3, "(three)", 1);
    const auto row = [&](std::uint32_t n) {
      return fmt::format("{:010} {:05} n \n", pdf.offsets.at(n), pdf.generations.at(n));
    };
    const std::uint64_t at = pdf.text.size();
    pdf.raw("xref\n" + fmt::format(fmt::runtime(c.subsections), 0, row(1), row(2), row(3)));
    pdf.raw(fmt::format("trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", at));
    const Document doc = open_ok(pdf);
    XrefMap listed = pdf.entries();
    for (const std::uint32_t n : c.unlisted) listed.erase(n);
    const Document by_map = pdf.document(listed);
    for (std::uint32_t n = 0; n < 6; ++n) {
      for (std::uint16_t g = 0; g < 2; ++g) {
        EXPECT_EQ(doc.has_object(n, g), by_map.has_object(n, g)) << n << " " << g;
        EXPECT_EQ(*doc.get_object(n, g), *by_map.get_object(n, g)) << n << " " << g;
      }
    }
  }
}

TEST(OpenCheck, ObjectNumber4294967295IsDropped) {
  Pdf pdf = sound();
  pdf.raw("4294967295 0 obj (last) endobj\n");
  pdf.raw("trailer << /Root 1 0 R >>\n");
  const Document doc = open_ok(pdf);
  EXPECT_EQ(doc.warnings(), (std::vector<std::string>{unreadable(pdf), rebuilt(3),
                                                      "skipped exhausted xref object number 4294967295"}));
  EXPECT_FALSE(doc.xref().lookup(4294967295u, doc.source()).has_value());
  EXPECT_TRUE((*doc.load_object(4294967295u))->is_null()) << "no copy loaded during the rebuild survives";
  EXPECT_EQ(doc.next_number, 3u);
}

TEST(OpenRepair, RefusedRebuilds) {
  Pdf no_catalog;
  no_catalog.object(1, "<< /Type /Pages >>");
  EXPECT_EQ(Document::open(no_catalog.bytes()).error(), Error::syntax("no document catalog found", 0));
  Pdf no_objects;
  no_objects.raw("1 0 ob\n trailer << /Root 1 0 R >>");
  EXPECT_EQ(Document::open(no_objects.bytes()).error(), Error::syntax("no objects found", 0));
}

TEST(OpenScan, ObjectHeaders) {
  struct Case {
    std::string text;
    std::vector<ObjectHeader> headers;
  };
  const std::vector<Case> cases = {
      {"7 0 obj", {{0, 7, 0, 7}}},
      {"x 7 70000 obj", {{2, 7, 0, 13}}},
      {"4294967296 0 obj 5 0 obj", {{17, 5, 0, 24}}},
      {"4294967295 65535 obj", {{0, 4294967295u, 65535, 20}}},
      {"a7 0 obj +7 0 obj 7 +0 obj", {}},
      {">7 0 obj\n8 % c\n 1 obj", {{1, 7, 0, 8}, {9, 8, 1, 21}}},
      {"7 0 obj<<>> 8 0 objx 9 0 obj", {{0, 7, 0, 7}, {21, 9, 0, 28}}},
      {"1 2 0 obj", {{2, 2, 0, 9}}},
      {"007 00 obj", {{0, 7, 0, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(scan_object_headers(as_bytes(c.text)), c.headers);
  }
}

TEST(OpenNew, EmptyDocument) {
  Document doc = Document::create();
  EXPECT_EQ(doc.version, "1.7");
  EXPECT_EQ(doc.decode_limit, 1'073'741'824u);
  EXPECT_EQ(doc.header_offset, 0u);
  EXPECT_TRUE(doc.revisions().empty());
  EXPECT_TRUE(doc.warnings().empty());
  EXPECT_EQ(doc.trailer, *fixture::parse("<< /Root 2 0 R >>").as_dictionary());
  EXPECT_EQ(*doc.get_object(1, 0), fixture::parse("<< /Type /Pages /Kids [] /Count 0 >>"));
  EXPECT_EQ(*doc.get_object(2, 0), fixture::parse("<< /Type /Catalog /Pages 1 0 R >>"));
  EXPECT_EQ(doc.object_numbers(), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(doc.add_object(Object::null()), (ObjectId{3, 0}));
  EXPECT_FALSE(Document::create().matches_snapshot(doc.snapshot()))
      << "each new document has its own identity";
}

}  // namespace
}  // namespace vexa::cos

namespace vexa::cos {
namespace {

TEST(OpenHostile, BodiesThatNeverEndCostOnePass) {
  // Thousands of object headers whose values never end (an open string, an
  // open dictionary, nested open arrays): each value is read no further than
  // the next header, so the rebuild stays linear instead of reading to the end
  // of the file for every object.
  for (const char* opener : {"(", "<<", "["}) {
    std::string text = "%PDF-1.4\n";
    for (int i = 1; i <= 20000; ++i) text += fmt::format("{} 0 obj {}\n", i, opener);
    text += "%%EOF\n";
    auto bytes = ByteBuffer::make(text.begin(), text.end());
    // Processor time, which a loaded machine does not stretch.
    const double start = ::vexa::testing::process_cpu_seconds();
    auto doc = Document::open(bytes);
    const double seconds = ::vexa::testing::process_cpu_seconds() - start;
    ASSERT_FALSE(doc.has_value()) << opener;
    EXPECT_EQ(doc.error().fmt(), "syntax error at byte 0: no document catalog found") << opener;
#ifdef VEXA_SANITIZED
    constexpr double kLimit = 40.0;  // instrumented debug build
#else
    constexpr double kLimit = 2.0;  // reading every body to the end took minutes
#endif
    EXPECT_LT(seconds, kLimit) << opener;
  }
}

}  // namespace
}  // namespace vexa::cos

// Full and incremental saves: the files written read back (here and, when
// it is installed, in qpdf) with the same objects, the incremental update
// keeps the original bytes in front, and a save never changes the document
// it saves.
#include "cos/save_writer.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cos/writer.hpp"
#include "document_fixture.hpp"

namespace vexa::cos {
namespace {

using fixture::Pdf;

// A fixed date for mod_date, so that the bytes of a dated save can be compared exactly.
constexpr std::string_view kDate = "D:20240102030405Z";

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

SharedBuffer shared(const Bytes& bytes) { return ByteBuffer::make(bytes); }

// A failed open is recorded and an empty new document returned, so the test goes on with something
// valid. The message after << is evaluated only when the check fails, so error() is not called on
// a result that holds a document.
Document open_ok(SharedBuffer bytes) {
  auto doc = Document::open(std::move(bytes));
  EXPECT_TRUE(doc.has_value()) << doc.error().fmt();
  return doc ? std::move(*doc) : Document::create();
}

// Unwraps the result of a save. On failure the error is recorded and empty bytes are returned,
// which the caller's later checks then have to cope with.
Bytes saved(const std::expected<Bytes, Error>& result) {
  EXPECT_TRUE(result.has_value()) << result.error().fmt();
  return result ? *result : Bytes{};
}

// The size is compared first because std::equal with three iterators reads as many bytes as the
// prefix has, which would run past the end of a shorter file.
bool starts_with(const Bytes& bytes, const Bytes& prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Runs "qpdf --check" over the bytes; does nothing when qpdf is absent.
// `tolerated`, when given, is a warning text qpdf may give (exit status 3).
void expect_qpdf_accepts(const Bytes& bytes, std::string_view label, std::string_view tolerated = {}) {
  // Being static, the probe runs once per process and later calls reuse its answer.
  static const bool available = std::system("qpdf --version > /dev/null 2>&1") == 0;
  if (!available) return;
  // One folder per test process, removed when the process ends.
  static const struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / fmt::format("vexa-save-test-{}", ::getpid());
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      // The overload with an error code reports file system errors through it instead of throwing;
      // an exception leaving a destructor would end the process.
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } folder;
  static int counter = 0;
  const auto path = folder.path / fmt::format("{}.pdf", counter++);
  {
    // The stream lives in a block of its own so that it is flushed and closed before qpdf opens
    // the file.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::string output;
  // Standard error is folded into the pipe, so that warnings and errors land in the output that is
  // searched below and shown on failure.
  FILE* pipe = ::popen(fmt::format("qpdf --check '{}' 2>&1", path.string()).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  // The output is read to its end before pclose waits for the process; otherwise qpdf could block
  // on a full pipe.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = ::pclose(pipe);
  std::filesystem::remove(path);
  bool accepted = status == 0;
  // Exit status 3 means that qpdf gave warnings but no errors. It is accepted only with a
  // tolerated text given, and then a single WARNING line without that text turns the result back
  // to a failure. WIFEXITED comes first because WEXITSTATUS has a meaning only after a normal
  // exit.
  if (!accepted && !tolerated.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 3) {
    accepted = true;
    for (std::size_t at = output.find("WARNING"); at != std::string::npos;
         at = output.find("WARNING", at + 1)) {
      // If the last line has no line feed, find returns npos; npos - at is then still at least as
      // long as what remains, and substr takes the rest of the output.
      const std::string line = output.substr(at, output.find('\n', at) - at);
      accepted = accepted && line.find(tolerated) != std::string::npos;
    }
  }
  EXPECT_TRUE(accepted) << label << ": qpdf --check\n" << output;
}

// Compares two object graphs, references followed in each document.
class GraphCompare {
 public:
  // Keeps references, not copies: both documents must outlive the comparison.
  GraphCompare(const Document& a, const Document& b) : a_(a), b_(b) {}

  void same(const Object& x, const Object& y, const std::string& path) {
    // The pair is recorded before its objects are compared, which is what ends the recursion on a
    // cycle such as 6 <-> 7. Pairs are kept rather than single numbers because a full save
    // renumbers: the same object of one document met against a different one of the other must
    // still be compared.
    if (auto rx = x.as_reference(), ry = y.as_reference(); rx && ry) {
      if (!seen_.insert({key(*rx), key(*ry)}).second) return;
    }
    const ObjectPtr vx = a_.resolve(x);
    const ObjectPtr vy = b_.resolve(y);
    // Kinds are compared after resolving, so a reference on one side may match a direct value on
    // the other, and a reference to a deleted object matches a written null.
    if (vx->kind() != vy->kind()) {
      ADD_FAILURE() << path << ": " << kind_name(vx->kind()) << " became " << kind_name(vy->kind());
      return;
    }
    switch (vx->kind()) {
      case Kind::Array: {
        const Array& ix = *vx->as_array();
        const Array& iy = *vy->as_array();
        // A fatal failure returns from this call only, which keeps iy[i] within range; the calls
        // further up carry on with the rest of the graph.
        ASSERT_EQ(ix.size(), iy.size()) << path;
        for (std::size_t i = 0; i < ix.size(); ++i) same(ix[i], iy[i], fmt::format("{}[{}]", path, i));
        break;
      }
      case Kind::Dictionary:
        same_dictionary(*vx->as_dictionary(), *vy->as_dictionary(), path);
        break;
      case Kind::Stream:
        same_dictionary(vx->as_stream()->dict, vy->as_stream()->dict, path);
        EXPECT_EQ(as_chars(vx->as_stream()->data.bytes()), as_chars(vy->as_stream()->data.bytes())) << path;
        break;
      case Kind::String:
        // Only the bytes count, not the hex flag: the writer may choose another form for a string
        // than the one it was read from.
        EXPECT_EQ(vx->as_string()->bytes, vy->as_string()->bytes) << path;
        break;
      default:
        EXPECT_TRUE(Object::equals(*vx, *vy)) << path;
    }
  }

 private:
  // Packs the generation into the low 16 bits, so 3 1 becomes 3 * 65536 + 1 = 196609. The number
  // is widened to 64 bits before the shift, or the upper half of a large 32-bit number would be
  // lost.
  static std::uint64_t key(ObjectId id) { return std::uint64_t{id.number} << 16 | id.generation; }

  void same_dictionary(const Dictionary& x, const Dictionary& y, const std::string& path) {
    const Object null;
    for (const auto& entry : x.entries()) {
      if (entry.key == "Length") continue;  // the writer writes the true length
      // An entry missing from y is compared as null, since in PDF a null value and an absent entry
      // mean the same. A dangling reference may thus be written as null or left out.
      const Object* other = y.get(entry.key);
      same(entry.value, other ? *other : null, path + "/" + entry.key);
    }
    // The reverse direction checks keys only, as the values of shared keys were compared above.
    // Here a new key fails even if its value is null.
    for (const auto& entry : y.entries()) {
      EXPECT_TRUE(x.contains(entry.key) || entry.key == "Length") << path << " gained /" << entry.key;
    }
  }

  const Document& a_;
  const Document& b_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen_;
};

// Compares what /Root and /Info reach, with one set of seen pairs for both. Objects that nothing
// refers to and other trailer entries, such as /ID, /Size and /Prev, are not looked at, so tests
// that care about them check them on their own.
void expect_same_document(const Document& expected, const Document& actual) {
  GraphCompare compare(expected, actual);
  for (std::string_view key : {"Root", "Info"}) {
    const Object* x = expected.trailer.get(key);
    const Object* y = actual.trailer.get(key);
    ASSERT_EQ(x != nullptr, y != nullptr) << key;
    if (x) compare.same(*x, *y, std::string(key));
  }
}

// A small file: catalog, page tree with one page and its content stream, a
// reference cycle (6 <-> 7), a reference to the free number 9, an object
// nothing refers to (8), and the information dictionary 10.
Pdf base_pdf(std::string_view start = "%PDF-1.7\n") {
  Pdf pdf(start);
  // Tests rely on the order in /Extra: its second element is the reference to the free number 9,
  // and its first and third lead to a string and an array of mixed values.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /Extra [3 0 R 9 0 R 11 0 R] /Loop 6 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [5 0 R] /Count 1 >>");
  pdf.object(3, "(three \\(3\\))");
  pdf.stream(4, "", "0 0 m 10 10 l S");
  pdf.object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
  pdf.object(6, "<< /Next 7 0 R /R 3.25 >>");
  pdf.object(7, "<< /Back 6 0 R /Name /A#20B /Secret (seven) >>");
  pdf.object(8, "(unreferenced eight)");
  pdf.object(10, "<< /Producer (fixture) >>");
  pdf.object(11, "[1 2.5 /N (s) true null]");
  // The cross-reference table is not written yet, so a caller can still add objects, such as 12 to
  // 14 for the identifier tests, and choose its own trailer before it calls table().
  return pdf;
}

// The highest object number is 11, which is why updates to this file start from /Size 12.
Bytes base_file(std::string_view start = "%PDF-1.7\n") {
  Pdf pdf = base_pdf(start);
  pdf.table(" /Root 1 0 R /Info 10 0 R");
  return Bytes(pdf.text.begin(), pdf.text.end());
}

// Replaces object 3, adds a stream and a dictionary the catalog refers to,
// and deletes object 7 (which object 6 still refers to).
void change(Document& doc) {
  ASSERT_TRUE(doc.replace_object(3, 0, Object::string("three replaced")).has_value());
  Dictionary stream_dict;
  stream_dict.set("Subtype", Object::name("Test"));
  const ObjectId stream =
      doc.add_object(Object::stream(Stream::create(std::move(stream_dict), {'n', 'e', 'w'})));
  Dictionary added;
  added.set("Data", Object::reference(stream));
  added.set("Label", Object::string("added"));
  const ObjectId added_id = doc.add_dictionary(std::move(added));
  // The edit is made on a clone, so the catalog held by the document stays as it was until
  // replace_object puts the new one in its place.
  Object catalog = doc.get_object(1, 0)->clone();
  catalog.as_dictionary()->set("Added", Object::reference(added_id));
  ASSERT_TRUE(doc.replace_object(1, 0, std::move(catalog)).has_value());
  doc.delete_object(7, 0);
}

Dictionary dict_of_entries(std::vector<std::pair<std::string, Object>> entries) {
  Dictionary dict;
  for (auto& [key, value] : entries) dict.set(key, std::move(value));
  return dict;
}

SaveOptions options(bool object_streams = false) {
  SaveOptions o;
  o.object_streams = object_streams;
  return o;
}

// ---------------------------------------------------------------------------
// Full save

TEST(SaveFull, NewDocumentLayout) {
  const Document doc = Document::create();
  SaveOptions o = options();
  o.mod_date = std::string(kDate);
  const std::string out = text(saved(writer::save_full(doc, o)));

  // Objects are numbered in the order they are met: /Root first, then /Info, then what the catalog
  // refers to. The catalog is object 2 in a created document and becomes 1 here. The two header
  // lines take 9 + 6 bytes, so object 1 starts at offset 15.
  const std::string body =
      "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"
      "1 0 obj\n<</Type /Catalog/Pages 3 0 R>>\nendobj\n"
      "2 0 obj\n<</ModDate (D:20240102030405Z)>>\nendobj\n"
      "3 0 obj\n<</Type /Pages/Kids []/Count 0>>\nendobj\n";
  ASSERT_EQ(out.substr(0, body.size()), body);
  const std::size_t id_at = out.find("/ID [<");
  ASSERT_NE(id_at, std::string::npos);
  // The identifier is computed, so its value is taken from the output: 6 skips "/ID [<", and 16
  // bytes make 32 digits. The tail then demands the same value twice, and the digits are checked
  // last.
  const std::string id = out.substr(id_at + 6, 32);
  // A table entry is exactly 20 bytes including its line end, hence the space before each line
  // feed. The table starts where the body ends, so startxref equals the body's size.
  const std::string tail = fmt::format(
      "xref\n0 4\n0000000000 65535 f \n{:010} 00000 n \n{:010} 00000 n \n{:010} 00000 n \n"
      "trailer\n<</Root 1 0 R/Info 2 0 R/ID [<{}> <{}>]/Size 4>>\nstartxref\n{}\n%%EOF\n",
      body.find("1 0 obj"), body.find("2 0 obj"), body.find("3 0 obj"), id, id, body.size());
  EXPECT_EQ(out.substr(body.size()), tail);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
  expect_qpdf_accepts(Bytes(out.begin(), out.end()), "new document");
}

TEST(SaveFull, ChangedDocumentReadsBackInBothForms) {
  for (bool object_streams : {false, true}) {
    SCOPED_TRACE(object_streams ? "object streams" : "table");
    Document doc = open_ok(shared(base_file()));
    change(doc);
    // The snapshot covers the objects; the trailer is compared separately below. Both together
    // show that neither the date nor the renumbering leaks into the document being saved.
    const Snapshot before = doc.snapshot();
    const Dictionary trailer_before = doc.trailer;

    SaveOptions o = options(object_streams);
    o.mod_date = std::string(kDate);
    const Bytes out = saved(writer::save_full(doc, o));
    EXPECT_EQ(out, saved(writer::save_full(doc, o))) << "same document and options, same bytes";
    EXPECT_TRUE(doc.matches_snapshot(before)) << "the saved document is unchanged";
    EXPECT_EQ(doc.trailer, trailer_before);
    expect_qpdf_accepts(out, object_streams ? "full, object streams" : "full, table");

    const Document back = open_ok(shared(out));
    EXPECT_TRUE(back.warnings().empty()) << back.warnings().front();
    EXPECT_EQ(back.version, "1.7");
    EXPECT_EQ(back.revisions().size(), 1u);
    // The date is set on a copy, since the saved file differs from the document by just that
    // entry. The copy must not share the change with doc, which the check for ModDate on the
    // caller's dictionary would show.
    Document expected = doc;
    writer::set_mod_date(expected, o);
    expect_same_document(expected, back);
    // The new information dictionary of the saved file holds the date; the
    // caller's does not.
    EXPECT_EQ(back.resolve_dictionary(*back.trailer.get("Info"))->get("ModDate")->as_string()->bytes, kDate);
    EXPECT_FALSE(doc.resolve_dictionary(*doc.trailer.get("Info"))->contains("ModDate"));

    // Ten objects are written, numbered 1..10 without gaps; 7 (deleted), 8
    // (unreferenced) and 9 (free) are not.
    const std::string s = text(out);
    EXPECT_EQ(s.find("seven"), std::string::npos);
    EXPECT_EQ(s.find("unreferenced"), std::string::npos);
    const auto numbers = back.object_numbers();
    const std::uint32_t streams = object_streams ? 2 : 0;  // one object stream, one xref stream
    // The ten are 1 to 6, 10 and 11 of the original file plus the stream and the dictionary added
    // by change(). With object streams two more numbers follow for the containers.
    ASSERT_EQ(numbers.size(), 10u + streams);
    for (std::uint32_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], i + 1);
    // The deleted object's reference, and the reference to the free number,
    // are written as null.
    const auto catalog = back.resolve_dictionary(*back.trailer.get("Root"));
    const auto loop = back.resolve_dictionary(*catalog->get("Loop"));
    const Object* next = loop->get("Next");
    // The writer may leave the entry out or write it as null. Inside an array only null will do,
    // because dropping the element would move the ones after it.
    EXPECT_TRUE(!next || next->is_null());
    EXPECT_TRUE((*catalog->get("Extra")->as_array())[1].is_null());
  }
}

TEST(SaveFull, HeaderVersion) {
  struct Case {
    std::string version;
    bool object_streams;
    std::string header;
  };
  // Object streams came with PDF 1.5, so a lower version is raised for them and a higher one kept.
  // Only the first three characters count, so 1.45 becomes 1.4; when those are not digit, point,
  // digit, the header falls back to 1.7.
  const std::vector<Case> cases = {
      {"1.4", false, "%PDF-1.4\n"},
      {"1.4", true, "%PDF-1.5\n"},
      {"1.7", true, "%PDF-1.7\n"},
      {"2.0", true, "%PDF-2.0\n"},
      {"1.45", false, "%PDF-1.4\n"},
      // Anything but digit.digit would break the header line.
      {"", false, "%PDF-1.7\n"},
      {"1", false, "%PDF-1.7\n"},
      {"1\r1", false, "%PDF-1.7\n"},
      {"x.y", true, "%PDF-1.7\n"},
      {"1.\n", false, "%PDF-1.7\n"},
      {"\xef\xbf\xbd", false, "%PDF-1.7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Document doc = Document::create();
    doc.version = c.version;
    const std::string out = text(saved(writer::save_full(doc, options(c.object_streams))));
    EXPECT_EQ(out.substr(0, c.header.size()), c.header);
  }
}

TEST(SaveFull, ObjectStreamsAreClosedAtHundredObjectsOrEightMebibytes) {
  struct Case {
    std::string name;
    std::vector<std::size_t> sizes;  // string lengths of the objects added
    std::vector<std::uint32_t> per_stream;
  };
  // The catalog and the page tree come first in both cases. 250 strings make 252 objects, split
  // 100 + 100 + 52. With 3 MiB strings the first stream takes those two and two strings, 6 MiB;
  // the third would bring it to 9 MiB and so goes into a second stream.
  const std::vector<Case> cases = {
      {"250 small", std::vector<std::size_t>(250, 4), {100, 100, 52}},
      {"three of 3 MiB", std::vector<std::size_t>(3, 3u << 20), {4, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = Document::create();
    Array refs;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      const auto letter = static_cast<char>('a' + i % 26);
      refs.push_back(Object::reference(doc.add_object(Object::string(std::string(c.sizes[i], letter)))));
    }
    Object catalog = doc.get_object(2, 0)->clone();
    catalog.as_dictionary()->set("Many", Object::array(std::move(refs)));
    doc.set_object(2, 0, std::move(catalog));

    const Bytes out = saved(writer::save_full(doc, options(true)));
    const Document back = open_ok(shared(out));
    // Objects 1..N (catalog, pages, the strings), then the object streams,
    // then the cross-reference stream; /Size one more.
    const auto objects = static_cast<std::uint32_t>(c.sizes.size() + 2);
    const auto streams = static_cast<std::uint32_t>(c.per_stream.size());
    // For the 250 strings: objects 1 to 252, object streams 253 to 255, the cross-reference stream
    // 256, and therefore /Size 257.
    EXPECT_EQ(back.trailer.get_integer("Size"), std::int64_t{objects + streams + 2});
    std::vector<std::uint32_t> counts(streams, 0);
    for (std::uint32_t n = 1; n <= objects; ++n) {
      const auto entry = back.xref().lookup(n, back.source());
      ASSERT_TRUE(entry && entry->kind == XrefEntry::kInStream) << n;
      ASSERT_GT(entry->stream, objects);
      ASSERT_LE(entry->stream, objects + streams);
      // Going through the numbers in ascending order, the position within a stream must count up
      // from 0 without gaps. Stream 253 of the first case has index 253 - 252 - 1 = 0 in counts.
      EXPECT_EQ(entry->position, counts[entry->stream - objects - 1]++) << n;
    }
    EXPECT_EQ(counts, c.per_stream);
    // The containers themselves, the cross-reference stream included, must lie directly in the
    // file: a stream cannot be stored in an object stream.
    for (std::uint32_t n = objects + 1; n <= objects + streams + 1; ++n) {
      const auto entry = back.xref().lookup(n, back.source());
      EXPECT_TRUE(entry && entry->kind == XrefEntry::kInFile) << n;
    }
    expect_same_document(doc, back);
    if (c.sizes.size() > 100) expect_qpdf_accepts(out, c.name);
  }
}

TEST(SaveFull, GenerationsOfReferences) {
  // Object 3's cross-reference entry says generation 0, its header 1: both
  // are accepted and become the same new reference; generation 2 is not.
  Pdf pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /A [3 0 R 3 1 R 3 2 R 4 0 R 4 1 R] >>");
  pdf.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  pdf.object(3, "(three)", 1);
  pdf.object(4, "(four)");
  // The offset 0 passed for object 3 makes its entry easy to find in the text. It is then
  // overwritten with the true offset and generation 0. Both texts are 18 characters long, so
  // nothing after them moves and startxref stays right.
  pdf.table(" /Root 1 0 R", {{3, 0}});
  pdf.text.replace(pdf.text.find("0000000000 00001 n"), 18, fmt::format("{:010} 00000 n", pdf.offsets[3]));
  const Document doc = open_ok(pdf.bytes());

  for (bool object_streams : {false, true}) {
    const Bytes out = saved(writer::save_full(doc, options(object_streams)));
    const Document back = open_ok(shared(out));
    const auto catalog = back.resolve_dictionary(*back.trailer.get("Root"));
    const Array& a = *catalog->get("A")->as_array();
    ASSERT_EQ(a.size(), 5u);
    // The five references 3 0, 3 1, 3 2, 4 0 and 4 1 become 3 0, 3 0, null, 4 0 and null. Object 4
    // has generation 0 in both places, so 4 1 finds nothing.
    EXPECT_EQ(a[0].as_reference(), (ObjectId{3, 0}));
    EXPECT_EQ(a[1].as_reference(), (ObjectId{3, 0}));
    EXPECT_TRUE(a[2].is_null());
    EXPECT_EQ(a[3].as_reference(), (ObjectId{4, 0}));
    EXPECT_TRUE(a[4].is_null());
    EXPECT_EQ(back.get_object(3, 0)->as_string()->bytes, "three");
    // The object stream form adds two numbers, one for the object stream and one for the
    // cross-reference stream.
    EXPECT_EQ(back.object_numbers().size(), object_streams ? 6u : 4u);
    expect_qpdf_accepts(out, "generations");
  }
}

TEST(SaveFull, InformationDictionaryAndModificationDate) {
  struct Case {
    std::string name;
    std::string info;               // trailer entries
    bool has_info;                  // the saved trailer has /Info
    std::vector<std::string> keys;  // of the saved information dictionary
  };
  // A date needs an information dictionary that can be written as an object. A direct dictionary
  // or a number is replaced by a new one holding just the date, so /Producer (direct) is not
  // carried over. A reference to a free number gets no date at all.
  const std::vector<Case> cases = {
      {"reference to a dictionary", " /Info 10 0 R", true, {"Producer", "ModDate"}},
      {"reference to a free number", " /Info 9 0 R", false, {}},
      {"no /Info", "", true, {"ModDate"}},
      {"direct dictionary", " /Info << /Producer (direct) >>", true, {"ModDate"}},
      {"a number", " /Info 12", true, {"ModDate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pdf pdf = base_pdf();
    pdf.table(" /Root 1 0 R" + c.info);
    const Document doc = open_ok(pdf.bytes());
    SaveOptions o;
    o.mod_date = std::string(kDate);
    for (bool full : {true, false}) {
      SCOPED_TRACE(full ? "full" : "incremental");
      const Bytes out = saved(full ? writer::save_full(doc, o) : writer::save_incremental(doc, o));
      const Document back = open_ok(shared(out));
      if (!c.has_info) {
        // The full save leaves the reference out; the update keeps the
        // trailer as it is.
        EXPECT_EQ(back.trailer.contains("Info"), !full);
        EXPECT_EQ(text(out).find("ModDate"), std::string::npos);
        continue;
      }
      ASSERT_TRUE(back.trailer.get("Info")->as_reference());
      const auto info = back.resolve_dictionary(*back.trailer.get("Info"));
      std::vector<std::string> keys;
      for (const auto& entry : info->entries()) keys.push_back(entry.key);
      // The order is compared as well: a new ModDate goes behind the entries already there.
      EXPECT_EQ(keys, c.keys);
      EXPECT_EQ(info->get("ModDate")->as_string()->bytes, kDate);
    }
    // Without a date, /Info is left as it is.
    const Document plain = open_ok(shared(saved(writer::save_full(doc, {}))));
    // In a full save without a date the reference to a dictionary survives, while the free
    // reference, the direct dictionary and the number are left out of the trailer.
    EXPECT_EQ(plain.trailer.contains("Info"), c.info == " /Info 10 0 R");
  }
}

TEST(SaveFull, FileIdentifier) {
  auto id_of = [](const Document& doc) {
    const Object* id = doc.trailer.get("ID");
    std::vector<std::string> out;
    if (id && id->as_array()) {
      for (const Object& e : *id->as_array()) out.push_back(e.as_string() ? e.as_string()->bytes : "?");
    }
    return out;
  };
  struct Case {
    std::string name;
    std::string trailer;
    std::vector<std::string> id;  // empty: a computed identifier
  };
  // An existing identifier is kept only as an array of two elements, with references resolved on
  // both levels: 12 leads to an array whose second element leads to (x). An element that is not a
  // string, such as the 5 in object 13, becomes an empty string.
  const std::vector<Case> cases = {
      {"none", "", {}},
      {"two elements kept", " /ID [<01> <0203>]", {"\x01", "\x02\x03"}},
      {"one element replaced", " /ID [<01>]", {}},
      {"reference resolved", " /ID 12 0 R", {"\xAA", "x"}},
      {"element not a string", " /ID [<AA> 13 0 R]", {"\xAA", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pdf pdf = base_pdf();
    pdf.object(12, "[<AA> 14 0 R]");
    pdf.object(13, "5");
    pdf.object(14, "(x)");
    pdf.table(" /Root 1 0 R" + c.trailer);
    const Document doc = open_ok(pdf.bytes());
    const Document back = open_ok(shared(saved(writer::save_full(doc, {}))));
    const auto id = id_of(back);
    if (!c.id.empty()) {
      EXPECT_EQ(id, c.id);
      continue;
    }
    ASSERT_EQ(id.size(), 2u);
    EXPECT_EQ(id[0].size(), 16u);
    EXPECT_EQ(id[0], id[1]);
    // With no identifier to keep, a different seed must give a different one for the same
    // document.
    SaveOptions other;
    other.id_seed = 1;
    EXPECT_NE(id_of(open_ok(shared(saved(writer::save_full(doc, other))))), id) << "the seed counts";
  }
}

TEST(SaveFull, FreshIdentifier) {
  Document doc = open_ok(shared(base_file()));
  doc.trailer.set("ID", Object::array({Object::string("a"), Object::string("a")}));
  const Bytes kept = saved(writer::save_full(doc, {}));
  // From here on the two-element identifier in the trailer is no longer kept, although it is well
  // formed; the bytes in kept show what the save gives without the flag.
  doc.fresh_id = true;

  SaveOptions with_instance;
  // The elements not listed are zero, so the array is a full 16 bytes and the save is repeatable.
  with_instance.instance_id = std::array<std::uint8_t, 16>{1, 2, 3};
  const Bytes a = saved(writer::save_full(doc, with_instance));
  EXPECT_EQ(a, saved(writer::save_full(doc, with_instance))) << "an instance identifier makes it repeatable";
  // Each (a) takes 3 bytes and each replacement 32 digits plus two brackets, 34 bytes. That is 31
  // more per string and 62 in all; any other difference in size would mean that something else
  // changed.
  ASSERT_EQ(a.size(), kept.size() + 62) << "(a) became two 16-byte hexadecimal strings";
  const Document back = open_ok(shared(a));
  const auto fresh = back.trailer.get("ID")->as_array();
  ASSERT_EQ(fresh->size(), 2u);
  EXPECT_EQ((*fresh)[0].as_string()->bytes.size(), 16u);
  EXPECT_EQ((*fresh)[0].as_string()->bytes, (*fresh)[1].as_string()->bytes);

  // Without one, two saves differ in the identifier only.
  const std::string x = text(saved(writer::save_full(doc, {})));
  const std::string y = text(saved(writer::save_full(doc, {})));
  ASSERT_EQ(x.size(), y.size());
  const std::size_t at = x.find("/ID [<");
  // The count is 6 for "/ID [<", 32 digits, 3 for "> <", 32 digits and 2 for ">]". Cutting out
  // exactly this span lets the rest of both files be compared byte for byte.
  constexpr std::size_t kIdText = 75;  // /ID [<32 digits> <32 digits>]
  EXPECT_NE(x.substr(at, kIdText), y.substr(at, kIdText));
  EXPECT_EQ(x.substr(0, at), y.substr(0, at));
  EXPECT_EQ(x.substr(at + kIdText), y.substr(at + kIdText));
  expect_qpdf_accepts(Bytes(x.begin(), x.end()), "fresh identifier");
}

TEST(SaveFull, DecodeLimitBelowOneGibibyteIsReadOnly) {
  struct Case {
    std::uint64_t limit;
    bool read_only;
  };
  // The bound is exclusive: 2^30 - 1 makes the document read-only, 2^30 itself does not.
  for (const Case& c : std::vector<Case>{{256u << 20, true}, {(1u << 30) - 1, true}, {1u << 30, false}}) {
    SCOPED_TRACE(c.limit);
    auto doc = Document::open(shared(base_file()), c.limit);
    ASSERT_TRUE(doc.has_value());
    for (const auto& result : {writer::save_full(*doc, {}), writer::save_incremental(*doc, {})}) {
      ASSERT_EQ(!result.has_value(), c.read_only);
      if (c.read_only) {
        EXPECT_EQ(result.error(), Error::read_only());
        EXPECT_EQ(result.error().fmt(),
                  "this document was opened read-only with a decode limit and cannot be saved");
      }
    }
    // Also when the incremental save would fall back to a full save.
    doc->needs_full_save = true;
    EXPECT_EQ(writer::save_incremental(*doc, {}).has_value(), !c.read_only);
  }
}

TEST(SaveFull, ReachableObjects) {
  Document doc = open_ok(shared(base_file()));
  // 8 is missing because nothing refers to it and 9 because it is free, although the catalog names
  // it.
  EXPECT_EQ(doc.reachable_objects(), (std::set<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 10, 11}));
  doc.delete_object(6, 0);
  // Deleting 6 also takes 7 out of the set, as 6 held the only reference to it.
  EXPECT_EQ(doc.reachable_objects(), (std::set<std::uint32_t>{1, 2, 3, 4, 5, 10, 11}));
}

TEST(SaveFull, WalkKeepsTheObjectsItLoadsWithinItsBudget) {
  const Document doc = open_ok(shared(base_file()));
  // Each walk starts with a new reader, so that what an earlier walk loaded cannot influence what
  // the next one keeps.
  auto walk = [&](std::uint64_t budget) {
    BulkReader reader = doc.clone_shared();
    auto reachable = writer::collect_reachable(reader, doc.trailer, budget);
    EXPECT_TRUE(reachable.has_value());
    return reachable ? std::move(*reachable) : writer::Reachable{};
  };
  EXPECT_TRUE(walk(0).held.empty());

  const writer::Reachable all = walk(writer::kSaveHeldObjectBytes);
  // held runs parallel to list: the object at index i belongs to the number at index i, and a null
  // pointer marks one that was not kept. With a budget of 0 the vector is empty instead, so it
  // must not be indexed without a check.
  ASSERT_EQ(all.held.size(), all.list.size());
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < all.list.size(); ++i) {
    ASSERT_TRUE(all.held[i]) << i;
    EXPECT_TRUE(Object::equals(*all.held[i], *doc.get_object(all.list[i].number, all.list[i].generation))) << i;
    total += heap_size(*all.held[i], doc.shared_source());
  }
  // A budget short of the whole keeps what fits and no more.
  const writer::Reachable some = walk(total - 1);
  ASSERT_EQ(some.held.size(), some.list.size());
  std::uint64_t kept = 0;
  std::size_t missing = 0;
  for (const ObjectPtr& object : some.held) {
    if (object) {
      kept += heap_size(*object, doc.shared_source());
    } else {
      ++missing;
    }
  }
  EXPECT_LE(kept, total - 1);
  EXPECT_GE(missing, 1u);
  // Objects the walk did not keep are read again: the file is the same.
  SaveOptions o = options(true);
  EXPECT_EQ(text(saved(writer::save_full(doc, o))), text(saved(writer::save_full(doc, o))));
}

// Objects met out of their object streams' order, across more streams than a
// bulk reader keeps by default, are all written with their values.
TEST(SaveFull, ObjectsSpreadOverManyObjectStreamsAreWrittenWhole) {
  Document doc = Document::create();
  constexpr std::size_t kObjects = 13'000;  // 130 object streams once saved
  std::vector<ObjectId> ids;
  for (std::size_t i = 0; i < kObjects; ++i) {
    ids.push_back(doc.add_dictionary(dict_of_entries({{"I", Object::integer(static_cast<std::int64_t>(i))}})));
  }
  // Taken a stream apart from the last: object k refers to k + 101.
  Array order;
  // Step 0 takes the indexes 0, 101, 202 and so on, step 1 takes 1, 102, 203. Index i is taken at
  // step i % 101, so each object is referred to exactly once.
  for (std::size_t step = 0; step < 101; ++step) {
    for (std::size_t i = step; i < kObjects; i += 101) order.push_back(Object::reference(ids[i]));
  }
  Object catalog = doc.get_object(2, 0)->clone();
  catalog.as_dictionary()->set("Many", Object::array(std::move(order)));
  doc.set_object(2, 0, std::move(catalog));
  const Document packed = open_ok(shared(saved(writer::save_full(doc, options(true)))));
  // Makes sure the packed file really has its object streams. 13,002 objects fill 131 streams and
  // the cross-reference stream follows, which gives /Size 13135; without streams it would be 13003
  // and the test would prove little.
  ASSERT_GT(packed.trailer.get_integer("Size").value_or(0), static_cast<std::int64_t>(kObjects + 130));

  for (const bool streams : {false, true}) {
    const Document back = open_ok(shared(saved(writer::save_full(packed, options(streams)))));
    // The comparison is with the document that was built in memory, not with packed, so an error
    // made by the first save would show as well.
    expect_same_document(doc, back);
  }
}

TEST(SaveFull, StrongFlateLevelWritesTheSameObjectsSmaller) {
  Document doc = Document::create();
  Array refs;
  for (int i = 0; i < 300; ++i) {
    refs.push_back(Object::reference(doc.add_dictionary(dict_of_entries(
        {{"Type", Object::name("Annot")}, {"Rect", Object::array({Object::integer(i), Object::integer(i * 2)})},
         {"Contents", Object::string(fmt::format("note number {} of the review", i % 37))}}))));
  }
  Object catalog = doc.get_object(2, 0)->clone();
  catalog.as_dictionary()->set("Notes", Object::array(std::move(refs)));
  doc.set_object(2, 0, std::move(catalog));

  SaveOptions usual = options(true);
  SaveOptions strong = options(true);
  // The level is the only difference between the two sets of options, so the smaller file must
  // come from it.
  strong.flate_level = 12;
  const Bytes a = saved(writer::save_full(doc, usual));
  const Bytes b = saved(writer::save_full(doc, strong));
  EXPECT_LT(b.size(), a.size());
  const Document back = open_ok(shared(b));
  expect_same_document(doc, back);
  expect_qpdf_accepts(b, "strong flate");
}

TEST(SaveFull, PdfDate) {
  // Times are seconds since 1970-01-01 UTC and may be negative. For a year outside 0 to 9999 only
  // the time of day remains, and it must not be negative either: one second before year 0 leaves a
  // remainder of -1, which counts as 86399, or 23:59:59. Both 64-bit limits must pass without
  // overflow.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "D:19700101000000Z"},
      {951786123, "D:20000229010203Z"},
      {-1, "D:19691231235959Z"},
      {253402300799, "D:99991231235959Z"},
      {-62167219200, "D:00000101000000Z"},
      // Outside the four-digit years: the time of day on 1970-01-01.
      {253402300800, "D:19700101000000Z"},
      {-62167219201, "D:19700101235959Z"},
      {std::numeric_limits<std::int64_t>::max(), "D:19700101153007Z"},
      {std::numeric_limits<std::int64_t>::min(), "D:19700101082952Z"},
  };
  for (const auto& [time, date] : cases) EXPECT_EQ(pdf_date(time), date) << time;
}

// ---------------------------------------------------------------------------
// Incremental save

TEST(SaveIncremental, UnchangedDocumentGetsOnlyASection) {
  struct Case {
    std::string name;
    std::string ending;  // replaces the file's last line feed
    bool line_break;
  };
  const std::vector<Case> cases = {
      {"line feed", "\n", false}, {"carriage return", "\r", false}, {"no end of line", "", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes source = base_file();
    // base_file ends in a line feed; it is taken off so that each case can put its own ending
    // there.
    source.pop_back();
    source.insert(source.end(), c.ending.begin(), c.ending.end());
    const Document doc = open_ok(shared(source));
    const Bytes out = saved(writer::save_incremental(doc, {}));
    ASSERT_TRUE(starts_with(out, source));
    const std::string update = text(out).substr(source.size());
    // A file that does not end in a line break gets a line feed in front of the update, because
    // the xref keyword must start a line. This moves the section by one byte, and startxref must
    // count it.
    const std::size_t xref_at = source.size() + (c.line_break ? 1 : 0);
    const std::string prev = std::to_string(doc.revisions().back().offset);
    // With nothing changed the table has one empty subsection, "0 0". /Size stays 12 and /Prev
    // names the offset of the section that was newest before.
    const std::string head =
        std::string(c.line_break ? "\n" : "") + "xref\n0 0\ntrailer\n<</Size 12/Root 1 0 R/Info 10 0 R/ID [<";
    EXPECT_EQ(update.substr(0, head.size()), head);
    EXPECT_NE(update.find(">]/Prev " + prev + ">>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n"),
              std::string::npos)
        << update;
    expect_qpdf_accepts(out, c.name);
    EXPECT_EQ(open_ok(shared(out)).revisions().size(), 2u);
  }
}

TEST(SaveIncremental, ModificationDateWritesOnlyTheInformationDictionary) {
  const Bytes source = base_file();
  const Document doc = open_ok(shared(source));
  SaveOptions o;
  o.mod_date = std::string(kDate);
  const std::string update = text(saved(writer::save_incremental(doc, o))).substr(source.size());
  // Everything before the table must be this one object; the entry below gives its offset as the
  // size of the old file, because the update starts right after the old bytes.
  EXPECT_EQ(update.substr(0, update.find("xref")),
            "10 0 obj\n<</Producer (fixture)/ModDate (D:20240102030405Z)>>\nendobj\n");
  EXPECT_NE(update.find(fmt::format("xref\n10 1\n{:010} 00000 n \n", source.size())), std::string::npos);
}

TEST(SaveIncremental, ChangesReadBackAndDeletedObjectIsGone) {
  const Bytes source = base_file();
  Document doc = open_ok(shared(source));
  change(doc);
  const Snapshot before = doc.snapshot();
  SaveOptions o;
  o.mod_date = std::string(kDate);
  const Bytes out = saved(writer::save_incremental(doc, o));
  EXPECT_EQ(out, saved(writer::save_incremental(doc, o)));
  EXPECT_TRUE(doc.matches_snapshot(before));
  ASSERT_TRUE(starts_with(out, source));
  expect_qpdf_accepts(out, "incremental");

  const std::string update = text(out).substr(source.size());
  // The deleted object is a free entry carrying its next generation.
  EXPECT_NE(update.find("\n0000000000 00001 f \n"), std::string::npos) << update;
  EXPECT_EQ(update.find("seven"), std::string::npos);

  const Document back = open_ok(shared(out));
  EXPECT_TRUE(back.warnings().empty()) << back.warnings().front();
  EXPECT_EQ(back.revisions().size(), 2u);
  Document expected = doc;
  writer::set_mod_date(expected, o);
  expect_same_document(expected, back);
  // Object 7 must be gone both under its old generation 0 and under 1, the generation its free
  // entry carries for a later reuse.
  for (std::uint16_t g : {0, 1}) {
    EXPECT_FALSE(back.has_object(7, g));
    EXPECT_TRUE(back.get_object(7, g)->is_null());
  }
  const auto numbers = back.object_numbers();
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 7u), 0);
  EXPECT_EQ(back.get_object(3, 0)->as_string()->bytes, "three replaced");
  // Object 6 still refers to 7, so this checks that a reference to a free number does not count as
  // reaching it.
  EXPECT_FALSE(back.reachable_objects()->contains(7));
}

TEST(SaveIncremental, SectionFollowsTheNewestSectionsKind) {
  // A file whose only section is a cross-reference stream: the full save's
  // object stream form.
  Document plain = open_ok(shared(base_file()));
  const Bytes stream_file = saved(writer::save_full(plain, options(true)));
  // The same file with a table update appended: older stream, newest table.
  Bytes mixed = stream_file;
  {
    const Document d = open_ok(shared(stream_file));
    // The appended section changes no object, but it is now the newest and links back to the
    // stream through /Prev. Its startxref is the size before the append, which is where its xref
    // keyword lands.
    const std::string prev = std::to_string(d.revisions().back().offset);
    const std::string tail =
        fmt::format("xref\n0 0\ntrailer\n<</Size {}/Root 1 0 R/Prev {}>>\nstartxref\n{}\n%%EOF\n",
                    *d.trailer.get_integer("Size"), prev, mixed.size());
    mixed.insert(mixed.end(), tail.begin(), tail.end());
  }
  struct Case {
    std::string name;
    Bytes source;
    bool stream;
  };
  for (const Case& c :
       std::vector<Case>{{"stream", stream_file, true}, {"table over stream", mixed, false}}) {
    SCOPED_TRACE(c.name);
    Document doc = open_ok(shared(c.source));
    const std::int64_t old_size = *doc.trailer.get_integer("Size");
    // Object 4 (kept inside an object stream) is deleted together with the
    // catalog's reference to it.
    doc.delete_object(4, 0);
    Object catalog = doc.get_object(1, 0)->clone();
    ASSERT_TRUE(catalog.as_dictionary()->remove("Extra"));
    ASSERT_TRUE(doc.replace_object(1, 0, std::move(catalog)).has_value());
    doc.add_object(Object::string("new"));
    const Bytes out = saved(writer::save_incremental(doc, {}));
    ASSERT_TRUE(starts_with(out, c.source));
    const std::string update = text(out).substr(c.source.size());
    // qpdf warns about a number freed by an update whose older entry was in
    // an object stream; poppler and mupdf read the file without complaint.
    expect_qpdf_accepts(out, c.name, "object 4/0 has unexpected xref entry type");
    const Document back = open_ok(shared(out));
    ASSERT_EQ(back.revisions().size(), doc.revisions().size() + 1);
    EXPECT_EQ(back.revisions().back().is_stream, c.stream);
    expect_same_document(doc, back);
    EXPECT_FALSE(back.has_object(4, 0));
    if (c.stream) {
      // The stream's own number is the size, and /Size one more.
      const std::int64_t size = std::max<std::int64_t>(old_size, doc.next_number);
      EXPECT_NE(update.find(fmt::format("{} 0 obj\n<<", size)), std::string::npos) << update;
      EXPECT_EQ(back.trailer.get_integer("Size"), size + 1);
    } else {
      // The older section is still a stream here, so this shows that the newest section alone
      // decides the form of the update.
      EXPECT_EQ(update.find("/XRef"), std::string::npos);
    }
  }
}

TEST(SaveIncremental, ShortGapsBetweenChangedObjectsAreFilled) {
  // Forty strings saved in both section kinds; every other one changes, so
  // without filling the update would list twenty one-object subsections.
  Document made = Document::create();
  for (int i = 0; i < 40; ++i) made.add_object(Object::string(fmt::format("value {}", i)));
  for (const bool streams : {false, true}) {
    SCOPED_TRACE(streams ? "stream" : "table");
    const Bytes source = saved(writer::save_full(made, options(streams)));
    Document doc = open_ok(shared(source));
    const std::vector<std::uint32_t> numbers = doc.object_numbers();
    for (std::size_t i = 0; i < numbers.size(); i += 2) {
      // Values that are not strings, such as the catalog, are left alone; a string in their place
      // would break the document.
      if (!doc.get_object(numbers[i], 0)->as_string()) continue;
      doc.set_object(numbers[i], 0, Object::string("changed"));
    }
    const Bytes out = saved(writer::save_incremental(doc, {}));
    ASSERT_TRUE(starts_with(out, source));
    expect_qpdf_accepts(out, streams ? "stream" : "table");
    const Document back = open_ok(shared(out));
    EXPECT_TRUE(back.warnings().empty());
    expect_same_document(doc, back);
    if (!streams) {
      // One subsection: the unchanged objects between the changed ones are
      // named again with their old offsets.
      const std::string update = text(out).substr(source.size());
      const std::size_t table = update.find("xref\n");
      const std::size_t trailer = update.find("trailer");
      ASSERT_NE(table, std::string::npos);
      std::size_t headers = 0;
      for (std::size_t at = update.find('\n', table) + 1; at < trailer; at = update.find('\n', at) + 1) {
        // An entry has a space after its 10 digits and " n" behind the 5-digit generation, at
        // position 16. A line without these marks counts as the header of a subsection.
        if (update.compare(at + 10, 1, " ") != 0 || update.compare(at + 16, 2, " n") != 0) ++headers;
      }
      EXPECT_EQ(headers, 1u) << update.substr(table, trailer - table);
    }
  }
}

TEST(SaveIncremental, OffsetsRelativeToTheHeader) {
  const std::string junk(100, '#');
  Pdf pdf = base_pdf(junk + "\n%PDF-1.7\n");
  // The 100 characters and the line feed put the header at offset 101. The same number is passed
  // to table() so that the offsets in the file count from the header instead of the first byte.
  pdf.table(" /Root 1 0 R /Info 10 0 R", {}, 101);
  Document doc = open_ok(pdf.bytes());
  ASSERT_EQ(doc.header_offset, 101u);
  ASSERT_TRUE(doc.revisions().back().relative_to_header);
  change(doc);
  const Bytes out = saved(writer::save_incremental(doc, {}));
  const std::string s = text(out);
  // The line feed in the pattern keeps it from matching the end of startxref, and searching from
  // the back finds the section just appended.
  const std::size_t xref_at = s.rfind("\nxref\n") + 1;
  // The update must keep the file's way of counting, so the value is 101 less than the real
  // position. The search starts behind the old file, whose own startxref would otherwise be in
  // reach.
  EXPECT_NE(s.find(fmt::format("startxref\n{}\n%%EOF\n", xref_at - 101), pdf.text.size()), std::string::npos);
  const Document back = open_ok(shared(out));
  for (const std::string& warning : back.warnings()) {
    EXPECT_NE(warning.find("retrying relative to the header"), std::string::npos) << warning;
  }
  EXPECT_EQ(back.revisions().size(), 2u);
  EXPECT_TRUE(back.revisions().back().relative_to_header);
  expect_same_document(doc, back);
  expect_qpdf_accepts(out, "junk before the header");
}

TEST(SaveIncremental, PruneLeavesOutAbandonedNewObjects) {
  const Bytes source = base_file();
  Document doc = open_ok(shared(source));
  // An image added to the page and then taken off it again.
  const ObjectId image = doc.add_object(Object::stream(Stream::create({}, {'I', 'M', 'G'})));
  Object page = doc.get_object(5, 0)->clone();
  Dictionary resources;
  resources.set("Im", Object::reference(image));
  page.as_dictionary()->set("Resources", Object::dictionary(resources));
  // A clone is stored so that page can be edited further and stored again below. After the second
  // replacement nothing refers to the image, yet it is still among the document's new objects.
  ASSERT_TRUE(doc.replace_object(5, 0, page.clone()).has_value());
  page.as_dictionary()->remove("Resources");
  ASSERT_TRUE(doc.replace_object(5, 0, std::move(page)).has_value());
  // A chain of new objects that stays reachable: catalog -> a -> b.
  const ObjectId b = doc.add_object(Object::string("bee"));
  const ObjectId a = doc.add_object(Object::array({Object::reference(b)}));
  Object catalog = doc.get_object(1, 0)->clone();
  catalog.as_dictionary()->set("Chain", Object::reference(a));
  ASSERT_TRUE(doc.replace_object(1, 0, std::move(catalog)).has_value());

  for (bool prune : {false, true}) {
    SCOPED_TRACE(prune ? "pruned" : "kept");
    SaveOptions o;
    o.prune_unreachable = prune;
    const Bytes out = saved(writer::save_incremental(doc, o));
    const std::string update = text(out).substr(source.size());
    // The image data must be missing exactly when pruning was asked for; the chain from the
    // catalog must be written both times.
    EXPECT_EQ(update.find("IMG") == std::string::npos, prune);
    EXPECT_NE(update.find("(bee)"), std::string::npos);
    const Document back = open_ok(shared(out));
    EXPECT_EQ(back.has_object(image.number, 0), !prune);
    // Holds with and without pruning, since the comparison follows references and so does not see
    // the abandoned image.
    expect_same_document(doc, back);
    expect_qpdf_accepts(out, prune ? "pruned" : "kept");
  }
}

TEST(SaveIncremental, FallsBackToTheFullSave) {
  struct Case {
    std::string name;
    std::function<Document()> make;
    SaveOptions options;
    bool deleted_seven = false;
  };
  SaveOptions dated;
  dated.mod_date = std::string(kDate);
  // Object 3's cross-reference entry and header disagree on its generation.
  Pdf mismatch = base_pdf();
  // Object 12 is the one in conflict: its header says generation 1, and the entry is rewritten
  // below to say 0, with a text of the same length so that no offset moves.
  mismatch.object(12, "<< /Producer (two generations) >>", 1);
  mismatch.table(" /Root 1 0 R /Info 12 0 R", {{12, 0}});
  mismatch.text.replace(mismatch.text.find("0000000000 00001 n"), 18,
                        fmt::format("{:010} 00000 n", mismatch.offsets[12]));
  // A file whose cross-reference stream gives /Size 4294967295: the update's
  // stream would need the number 4294967295.
  Bytes huge;
  {
    const std::string head = "%PDF-1.7\n";
    huge.assign(head.begin(), head.end());
    std::map<std::uint32_t, XrefEntry> entries;
    // The entry is recorded before the object is written, because the size at this moment is the
    // offset at which the object will start.
    entries[1] = XrefEntry::in_file(huge.size(), 0);
    writer::write_indirect_object(1, 0, fixture::parse("<< /Type /Catalog /Pages 2 0 R >>"), huge);
    entries[2] = XrefEntry::in_file(huge.size(), 0);
    writer::write_indirect_object(2, 0, fixture::parse("<< /Type /Pages /Kids [] /Count 0 >>"), huge);
    Dictionary trailer;
    trailer.set("Root", Object::reference(1, 0));
    // The stream's own number 4294967294 makes /Size 4294967295. An update would give its stream
    // that number and need /Size 4294967296, which no longer fits in 32 bits.
    writer::write_xref_stream(huge, 0, trailer, entries, 4294967294u);
  }
  const std::vector<Case> cases = {
      {"created document", [] { return Document::create(); }, {}},
      {"needs a full save",
       [] {
         Document d = open_ok(shared(base_file()));
         d.delete_object(7, 0);
         d.needs_full_save = true;
         return d;
       },
       {},
       true},
      {"object under two generations",
       [&] {
         Document d = open_ok(mismatch.bytes());
         EXPECT_TRUE(d.replace_object(12, 0, Object::dictionary({})).has_value());
         return d;
       },
       {}},
      {"date stored under two generations", [&] { return open_ok(mismatch.bytes()); }, dated},
      {"cross-reference stream number 4294967295",
       [&] {
         Document d = open_ok(shared(huge));
         d.add_object(Object::integer(1));
         return d;
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Document doc = c.make();
    const Bytes out = saved(writer::save_incremental(doc, c.options));
    // The fallback must give the full save byte for byte, with the same options applied.
    EXPECT_EQ(out, saved(writer::save_full(doc, c.options)));
    // A fallback must not start with the old bytes. The empty source of a created document is left
    // out first, because any output starts with an empty prefix.
    EXPECT_FALSE(!doc.source().empty() && starts_with(out, doc.source().copy()));
    if (c.deleted_seven) {
      EXPECT_EQ(text(out).find("seven"), std::string::npos) << "deleted data do not survive";
    }
    expect_qpdf_accepts(out, c.name);
  }
}

}  // namespace
}  // namespace vexa::cos

// The object table of a document: lookups, loading with its fall-backs and
// cycle guard, object streams, the caches, and the changes made through the
// overlay (numbering, replace, delete, snapshots, diff).
#include "cos/document.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "cos/parser.hpp"
#include "document_fixture.hpp"

namespace vexa::cos {
namespace {

using fixture::parse;
using fixture::Pdf;

// Non-strings come back as their kind in angle brackets, so a null object reads "<null>" and a
// failed comparison shows which kind was found.
std::string text_of(const ObjectPtr& o) {
  if (auto* s = o->as_string()) return s->bytes;
  return "<" + std::string(kind_name(o->kind())) + ">";
}

// ---------------------------------------------------------------------------
// Reading

TEST(DocumentRead, FreeAbsentAndUnreadableObjects) {
  // Four ways to have no object are set up: 2 is deleted through the overlay although the file
  // holds it, 3 has an entry that leads to no object, 4 is free in the index, and 9 is in neither
  // index nor overlay.
  Pdf pdf;
  pdf.object(1, "(one)");
  pdf.object(2, "(two)");
  XrefMap index = pdf.entries();
  index[3] = XrefEntry::in_file(4, 0);  // "-1.7": no object header there
  index[4] = XrefEntry::free(1);
  Document doc = pdf.document(index);
  doc.delete_object(2, 0);

  struct Case {
    std::uint32_t number;
    bool loads;  // load_object succeeds (with Null)
  };
  // An object that is deleted, free or absent loads as Null without an error. Number 3 alone
  // fails, because the index promises an object that neither its offset nor the fall-backs can
  // supply.
  for (const Case& c : std::vector<Case>{{2, true}, {4, true}, {9, true}, {3, false}}) {
    SCOPED_TRACE(c.number);
    // get_object has no way to report a failure, so all four numbers look alike through it; only
    // load_object tells a null object from an unreadable one.
    EXPECT_TRUE(doc.get_object(c.number, 0)->is_null());
    auto loaded = doc.load_object(c.number);
    ASSERT_EQ(loaded.has_value(), c.loads);
    if (c.loads) {
      EXPECT_TRUE((*loaded)->is_null());
    } else {
      EXPECT_EQ(loaded.error(), Error::missing(c.number));
    }
  }
  EXPECT_EQ(text_of(doc.get_object(1, 0)), "one");
  EXPECT_TRUE(doc.get_object(1, 1)->is_null()) << "wrong generation";
  EXPECT_EQ(text_of(*doc.load_object(1)), "one") << "load_object ignores generations";
}

TEST(DocumentRead, OffsetsRelativeToTheHeaderAreTriedAfterTheOffset) {
  Pdf pdf("junk before the header\n%PDF-1.7\n");
  // The junk line is 23 bytes long, so the header starts at 23 and object 1 at 32.
  const std::uint64_t header = pdf.text.find("%PDF-");
  pdf.object(1, "(one)");
  pdf.object(2, "(two)");
  XrefMap index;
  // Object 1 is indexed at 32 - 23 = 9. Byte 9 of the file lies inside the junk line, so the plain
  // offset fails and the one counted from the header, 9 + 23, finds the object.
  index[1] = XrefEntry::in_file(pdf.offsets[1] - header, 0);
  index[2] = XrefEntry::in_file(pdf.offsets[2], 0);  // absolute offsets work too
  Document doc = pdf.document(index, "<< >>", header);
  EXPECT_EQ(text_of(doc.get_object(1, 0)), "one");
  EXPECT_EQ(text_of(doc.get_object(2, 0)), "two");
}

TEST(DocumentRead, HeaderMapAndWholeFileScanFindMisplacedObjects) {
  // Offset 3 in the index points into "%PDF-1.7", so each of the three numbers has to be found
  // without its entry. In "112 0 obj" and "x12 0 obj" the text "12 " follows a digit or a letter,
  // so neither may be taken for object 12, and of the two real ones the later wins.
  Pdf pdf;
  pdf.object(12, "(first)");
  pdf.raw("112 0 obj (one hundred twelve) endobj\n");
  pdf.object(12, "(second)");
  pdf.raw("x12 0 obj (after a letter) endobj\n");
  // The scan would give the last object 14. The header map is pointed at the first one, so the
  // value read tells which of the two fall-backs answered.
  const std::uint64_t first14 = pdf.object(14, "(header map)");
  pdf.object(14, "(last 14)");
  XrefMap index;
  index[12] = XrefEntry::in_file(3, 0);
  index[13] = XrefEntry::in_file(3, 0);
  index[14] = XrefEntry::in_file(3, 0);
  Document::Parts parts;
  parts.source = pdf.bytes();
  parts.xref = Xref::from_map(index);
  parts.header_objects[14] = {first14, 0};
  const Document doc = Document::assemble(std::move(parts));
  EXPECT_EQ(text_of(doc.get_object(12, 0)), "second");
  EXPECT_EQ(text_of(doc.get_object(14, 0)), "header map") << "the header map comes before the scan";
  // Number 13 stands nowhere in the file, so the entry, the header map and the scan all fail in
  // turn.
  EXPECT_EQ(doc.load_object(13).error(), Error::missing(13));
  EXPECT_EQ(doc.load_object(13).error(), Error::missing(13)) << "a remembered miss answers the same";
}

// The whole-file search as a plain loop over every occurrence of "n ".
// Whether a search for some object's "m " would find a header at q: a digit
// run (no leading zero, at most ten digits, a 32-bit value) at the start or
// after white space, followed by one space, where reading an indirect object
// gets past the header.
bool candidate_header_at(const Bytes& file, std::size_t q) {
  if (q >= file.size() || file[q] < '0' || file[q] > '9' || (q > 0 && !parser::is_space(file[q - 1]))) {
    return false;
  }
  std::size_t e = q;
  // A long digit run can wrap this 64-bit value, which does no harm: a run of more than ten digits
  // is refused by its length below, whatever the value came to.
  std::uint64_t value = 0;
  while (e < file.size() && file[e] >= '0' && file[e] <= '9') value = value * 10 + (file[e++] - '0');
  // A lone "0" passes but "007" does not, since the text searched for is a number printed without
  // leading zeros and could not begin there.
  if (e >= file.size() || file[e] != ' ' || e - q > 10 || (file[q] == '0' && e - q > 1) ||
      value > 4294967295u) {
    return false;
  }
  // A failed read still counts as a header when it got as far as the value, as with "21 0 obj ]".
  // The two messages are compared as text, so they must stay the same as those the parser gives
  // for a header that does not read.
  auto read = parser::read_indirect_object(file, nullptr, q);
  return read ||
         (read.error().message != "expected object header" && read.error().message != "expected 'obj'");
}

// The last occurrence of "n " that reads back as object n, each value read no
// further than the next candidate header: the plain form of the indexed scan.
std::optional<Object> search_every_occurrence(const Bytes& file, std::uint32_t n) {
  // The trailing space is part of what is searched for, so "13" followed by a line break is not
  // found for object 13, although the header scan does list it.
  const std::string needle = fmt::format("{} ", n);
  const std::string_view text = as_chars(file);
  // Given where a value starts, the window answers where reading must stop: at the next candidate
  // header, or nowhere when none follows. This keeps an unfinished value from swallowing the
  // objects after it.
  const parser::ValueWindow window = [&](std::size_t body_start) {
    for (std::size_t q = body_start; q < file.size(); ++q)
      if (candidate_header_at(file, q)) return q;
    return parser::kNoValueEnd;
  };
  std::optional<Object> found;
  // Stepping by one byte visits every occurrence. Each success overwrites the one before, so the
  // last readable object wins, while a later occurrence that fails to read leaves the earlier find
  // in place.
  for (auto p = text.find(needle); p != std::string_view::npos; p = text.find(needle, p + 1)) {
    if (p != 0 && !parser::is_space(file[p - 1])) continue;
    auto read = parser::read_indirect_object(file, nullptr, p, {}, nullptr, window);
    if (read && read->number == n) found = read->value;
  }
  return found;
}

// scan_object_headers as a plain loop over every position.
std::vector<ObjectHeader> headers_at_every_position(const Bytes& file) {
  // This is the slow model for scan_object_headers: at each position that may start a number it
  // reads two tokens and the keyword, and remembers nothing between positions. It must stay
  // simple, as the quick scan is judged by it.
  std::vector<ObjectHeader> out;
  // Signs are refused along with letters, so "14 +0 obj" is not a header. An empty token at the
  // end of the file fails too, which all_of alone would accept.
  auto digits = [](std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  for (std::size_t i = 0; i < file.size();) {
    // Unlike the search for one object, a header may also follow '>' directly, as in ">16 0 obj".
    // The two models therefore differ on purpose about object 16.
    const bool starts =
        file[i] >= '0' && file[i] <= '9' && (i == 0 || parser::is_space(file[i - 1]) || file[i - 1] == '>');
    if (starts) {
      parser::Lexer lx(file, i);
      const std::string_view a = parser::read_token(lx);
      parser::skip_space(lx);
      const std::string_view b = parser::read_token(lx);
      if (digits(a) && digits(b) && parser::accept_keyword(lx, "obj")) {
        std::uint64_t number = 0;
        bool fits = true;
        for (char c : a) {
          number = number * 10 + (c - '0');
          // Once past 32 bits the number is held at 0x100000000, so that multiplying by ten for
          // each further digit cannot overflow and bring it back into range. 4294967295 fits;
          // 4294967296 does not.
          if (number > 0xFFFFFFFFu) fits = false, number = 0x100000000u;
        }
        std::uint64_t generation = 0;
        // The generation is held at 65536, one above the largest that 16 bits can take, and
        // anything there is reported as 0: 70000 becomes 65536 and then 0.
        for (char c : b) generation = std::min<std::uint64_t>(generation * 10 + (c - '0'), 65536);
        if (fits) {
          // The third field is the position just after "obj", where the object's value begins.
          out.push_back({i, static_cast<std::uint32_t>(number),
                         static_cast<std::uint16_t>(generation > 65535 ? 0 : generation), lx.position});
        }
        // Scanning goes on behind the keyword even when the number did not fit and nothing was
        // recorded, so the digits of one header are not read again as the start of another.
        i = lx.position;
        continue;
      }
    }
    ++i;
  }
  return out;
}

// Each piece sits at the edge of a rule, and the two searches need not agree on it. "007 0 obj" is
// listed as header 7, yet a search for "7 " skips it because a digit comes before; "endobj27 1
// obj" is neither, as a letter comes before the number.
const std::string kTrickyObjects =
    "%PDF-1.7\n1 0 obj (first) endobj\n1 0 obj (second) endobj\nx1 0 obj (after a letter) endobj\n"
    "12 0 obj 12 endobj\n112 0 obj 112 endobj\n007 0 obj (leading zeros) endobj\n"
    "13\n0 obj (line break after the number) endobj\n14 +0 obj (plus generation) endobj\n"
    "15 % comment\n 0 % more\r obj (comments) endobj\n>16 0 obj (after >) endobj\n"
    "17 0 obj << /Length 99 0 R >> stream\nabc\nendstream endobj\n19 0 obj 19 0 R endobj\n"
    "20 0 objx (keyword run on) endobj\n21 0 obj (good) endobj\n21 0 obj ] \n% 22 0 obj (in a comment) "
    "endobj\n"
    "(a string 23 0 obj (in a string) endobj)\n4294967295 0 obj (max) endobj\n4294967296 0 obj (over) "
    "endobj\n"
    "0 0 obj (zero) endobj\n24 70000 obj (big generation) endobj\n25 0 obj<</A 1>>endobj 26 0 obj 2 endobj\n"
    "27 0 obj (x) endobj27 1 obj (y) endobj\n";

TEST(DocumentScan, FindsWhatSearchingEveryOccurrenceFinds) {
  std::vector<std::string> files = {kTrickyObjects};
  // Random files made of header pieces, comments and long runs, so that the
  // scanner's memos of long comments and white space are exercised.
  const std::vector<std::string> pieces = {"1",
                                           "12",
                                           "0",
                                           " ",
                                           "  ",
                                           "\n",
                                           "\r",
                                           "%",
                                           " obj",
                                           "obj",
                                           "+",
                                           ">",
                                           "(",
                                           ")",
                                           "endobj",
                                           std::string(70, ' '),
                                           "% 1 % 1 % 1",
                                           std::string(80, '1'),
                                           "1 0 obj",
                                           " 12 0 obj (s) endobj\n",
                                           "<<",
                                           ">>",
                                           "% long comment " + std::string(90, 'c') + "\n"};
  // A fixed seed gives the same 300 files on every run, so a failure can be repeated; each file is
  // 20 to 99 pieces long.
  std::mt19937 random(7);
  for (int f = 0; f < 300; ++f) {
    std::string text;
    const int count = 20 + static_cast<int>(random() % 80);
    for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
    files.push_back(text);
  }
  for (const std::string& text : files) {
    const Bytes bytes(text.begin(), text.end());
    SCOPED_TRACE(testing::PrintToString(text));
    // The trace above prints the whole text, and the first mismatch ends the test, since later
    // comparisons on the same file would only repeat it.
    ASSERT_EQ(scan_object_headers(bytes), headers_at_every_position(bytes));
    Pdf pdf("");
    pdf.raw(text);
    // With an empty index nothing leads to an object by offset, so the answers come from the scan
    // alone.
    const Document doc = pdf.document({});
    // The numbers cover those the pieces can spell as well as 0, the largest 32-bit number, and
    // some whose only headers are malformed. For these, both sides must agree that nothing is
    // found.
    for (std::uint32_t n : {0u,  1u,  7u,  12u, 13u, 14u, 15u, 16u, 17u,  19u,
                            20u, 21u, 22u, 23u, 24u, 25u, 26u, 27u, 112u, 4294967295u}) {
      const auto expected = search_every_occurrence(bytes, n);
      const auto got = doc.scan_for_object(n);
      ASSERT_EQ(got.has_value(), expected.has_value()) << n;
      if (got) {
        EXPECT_TRUE(Object::equals(*got, *expected)) << n;
      }
    }
  }
}

TEST(DocumentScan, StaysLinearOnHostileText) {
  // A long comment line of candidates whose header tails all reach the same
  // distant token, and many objects whose offsets are all wrong.
  std::string text = "%PDF-1.7\n";
  // Each of the 200,000 "1 " starts could be a header whose remaining tokens lie past the comment,
  // behind 100,000 spaces and 100,000 zeros. Walking that tail anew for each start would take some
  // 40 thousand million steps, so it has to be remembered.
  for (int i = 0; i < 200'000; ++i) text += "1 % ";
  text += "\n" + std::string(100'000, ' ') + std::string(100'000, '0') + " obj\n";
  Pdf pdf("");
  pdf.raw(text);
  constexpr std::uint32_t kObjects = 20'000;
  for (std::uint32_t n = 2; n < kObjects; ++n) pdf.object(n, fmt::format("({})", n));
  XrefMap index;
  // Offset 1 lies within "%PDF-1.7", so all 19,998 objects need the fall-back. One pass over the
  // file per object would be as slow as the comment line above; the scan's result has to be shared
  // between them.
  for (std::uint32_t n = 2; n < kObjects; ++n) index[n] = XrefEntry::in_file(1, 0);
  const Document doc = pdf.document(index);
  for (std::uint32_t n = 2; n < kObjects; ++n) ASSERT_EQ(text_of(doc.get_object(n, 0)), std::to_string(n));
  // Every "1 " of the comment line starts a header "1 ... 000...0 obj", but
  // the next header follows at once: its value is read no further, so none
  // of them gives object 1.
  EXPECT_FALSE(doc.scan_for_object(1).has_value());
  const auto headers = scan_object_headers(*pdf.bytes());
  // One header comes from the comment line and 19,998 from the objects 2 to 19,999, which makes
  // 19,999. The comment line gives just one because its first "1" reads through to the distant
  // "obj", and the scan goes on from there.
  ASSERT_EQ(headers.size(), kObjects - 1);
  EXPECT_EQ(headers[0].number, 1u);
}

TEST(DocumentRead, ReferenceChainsResolveUpTo33References) {
  for (std::uint32_t length : {33u, 34u}) {
    SCOPED_TRACE(length);
    Pdf pdf;
    // Objects 1 to length - 1 each refer to the next, and the last holds 42. With the reference
    // passed to resolve, a chain of length 33 follows 33 references.
    for (std::uint32_t n = 1; n < length; ++n) pdf.object(n, fmt::format("{} 0 R", n + 1));
    pdf.object(length, "42");
    const Document doc = pdf.document();
    const ObjectPtr value = doc.resolve(Object::reference(1, 0));
    if (length == 33) {
      EXPECT_EQ(value->as_integer(), 42);
    } else {
      // At the limit the reference reached so far is returned as it is: object 33 holds "34 0 R",
      // and that comes back instead of an error or Null. A caller cannot take the result of
      // resolve to be a direct value.
      EXPECT_EQ(value->as_reference(), (ObjectId{34, 0}));
    }
  }
  const Document doc = Pdf().document();
  EXPECT_EQ(doc.resolve(Object::integer(5))->as_integer(), 5);
  EXPECT_TRUE(doc.resolve(Object::reference(8, 0))->is_null());
}

// A resolved direct value is a copy that only the answered handle owns, and a
// cached object goes when the cache empties: what is taken from a temporary
// handle must keep its object alive, and must not turn into a plain pointer.
static_assert(!std::is_convertible_v<decltype(std::declval<ObjectPtr>()->as_string()), const StringValue*>);
static_assert(!std::is_convertible_v<decltype(std::declval<ObjectPtr>()->as_array()), const Array*>);
static_assert(!std::is_convertible_v<decltype(std::declval<ObjectPtr>()->as_dictionary()), const Dictionary*>);
static_assert(!std::is_convertible_v<decltype(std::declval<ObjectPtr>()->as_stream()), const Stream*>);
// From a named handle the plain pointer is still offered, because the handle goes on owning the
// object while the pointer is in use.
static_assert(std::is_convertible_v<decltype(std::declval<const ObjectPtr&>()->as_string()), const StringValue*>);

TEST(DocumentRead, PartsOfATemporaryHandleOutliveIt) {
  Pdf pdf;
  pdf.object(1, "<< /Name (first) >>");
  // With object 1 these make 1,025 objects, one more than the cache holds by default, so reading
  // them all after object 1 pushes it out.
  for (std::uint32_t n = 2; n <= 1025; ++n) pdf.object(n, std::to_string(n));
  const Document doc = pdf.document();

  const auto text = doc.resolve(Object::string("direct"))->as_string();
  const auto dict = doc.resolve(Object::reference(1, 0))->as_dictionary();
  // The handle behind this reference is a temporary that is gone at the end of the statement, yet
  // the items are read after the cache has been emptied.
  const Array& items = *doc.resolve(Object::array({Object::integer(7), Object::integer(8)}))->as_array();
  std::int64_t sum = 0;
  // Before C++23 the temporaries of a range expression end before the loop body runs, so the array
  // has to be kept alive by what the dereference returns, not by the handle.
  for (const Object& item : *doc.resolve(Object::array({Object::integer(1), Object::integer(2)}))->as_array()) {
    sum += item.as_integer().value_or(0);
  }
  const Object& whole = *doc.resolve(Object::name("Whole"));
  for (std::uint32_t n = 2; n <= 1025; ++n) ASSERT_EQ(doc.get_object(n, 0)->as_integer(), n);
  // If object 1 were still cached, the checks on its dictionary below would pass for that reason
  // alone and prove nothing about ownership.
  ASSERT_EQ(doc.cached_object_count(), 1u) << "the first object left the cache";

  EXPECT_EQ(text->bytes, "direct");
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->get("Name")->as_string()->bytes, "first");
  EXPECT_EQ(items.size(), 2u);
  EXPECT_EQ(items.back().as_integer(), 8);
  EXPECT_EQ(sum, 3);
  EXPECT_TRUE(whole.is_name("Whole"));
  // Asking for a kind the value does not have gives an empty handle, which tests false, even
  // though the value came from a temporary.
  EXPECT_FALSE(doc.resolve(Object::integer(3))->as_dictionary());
  EXPECT_EQ(doc.resolve(Object::name("N"))->as_name(), "N");
}

TEST(DocumentRead, LengthThatRefersToItsOwnObjectEndsAtEndstream) {
  Pdf pdf;
  // To read stream 5 its length is needed, and the length is object 5 itself. The nested load is
  // refused as a cycle, and the data then end at "endstream".
  pdf.stream(5, " /Length 5 0 R", "hello stream");
  pdf.stream(6, " /Length 7 0 R", "abcdef");
  pdf.object(7, "3");  // a wrong indirect length: "endstream" does not follow
  pdf.stream(8, " /Length 9 0 R", "abcdef");
  pdf.object(9, "4");  // right for the first four bytes? no: ends at "ef", so not followed by endstream
  const Document doc = pdf.document();
  for (std::uint32_t n : {5u, 6u, 8u}) {
    const ObjectPtr value = doc.get_object(n, 0);
    ASSERT_NE(value->as_stream(), nullptr) << n;
    // A length of 3 or 4 would cut "abcdef" short. As "endstream" does not follow at that place,
    // the stated length is dropped and all six bytes are given.
    EXPECT_EQ(as_chars(value->as_stream()->data.bytes()), n == 5 ? "hello stream" : "abcdef");
  }
  // A number left in this list would make every later load of that object on this thread look like
  // a cycle, so it must be empty again after failed loads too.
  EXPECT_TRUE(document::state::loading_numbers().empty());
  // The pair says whether a length was found and what it is. The generation has to match: object 7
  // exists with generation 0, so asking for 1 gives false and 0.
  EXPECT_EQ(document::state::resolve_length(doc, 7, 0), (std::pair<bool, std::int64_t>{true, 3}));
  EXPECT_EQ(document::state::resolve_length(doc, 7, 1), (std::pair<bool, std::int64_t>{false, 0}));
}

TEST(DocumentRead, NestedLoadsStopAt32AndStillRead) {
  // Each stream's /Length refers to the next stream: loading the first nests
  // 40 loads, of which those past 32 fail as cycles; their streams are then
  // delimited by "endstream".
  Pdf pdf;
  for (std::uint32_t n = 1; n <= 40; ++n) pdf.stream(n, fmt::format(" /Length {} 0 R", n + 1), "data");
  // The chain ends in the true length, 4, so only the nesting limit keeps the first streams from
  // learning it. The failure stays inside: object 1 still loads, with its whole data.
  pdf.object(41, "4");
  const Document doc = pdf.document();
  const ObjectPtr first = doc.get_object(1, 0);
  ASSERT_NE(first->as_stream(), nullptr);
  EXPECT_EQ(as_chars(first->as_stream()->data.bytes()), "data");
  EXPECT_TRUE(document::state::loading_numbers().empty());

  // An object said to lie in the object stream that is itself.
  XrefMap index = pdf.entries();
  // Loading 50 asks for object stream 50, which asks for object 50 again. The guard ends this
  // after one turn, and the error names object 50.
  index[50] = XrefEntry::in_stream(50, 0);
  const Document looped = pdf.document(index);
  EXPECT_EQ(looped.load_object(50).error(), Error::missing(50));
  EXPECT_TRUE(looped.get_object(50, 0)->is_null());
  EXPECT_TRUE(document::state::loading_numbers().empty());
}

TEST(DocumentRead, GenerationsOfHeaderAndIndexBothCount) {
  Pdf pdf;
  // The file's own header says generation 1 while the index below says 0. Both are accepted for
  // object 7, so a reference written either way finds it.
  pdf.object(7, "(seven)", 1);
  pdf.object_stream(9, {{3, "(three)"}});
  XrefMap index = pdf.entries();
  index[7] = XrefEntry::in_file(pdf.offsets[7], 0);
  index[3] = XrefEntry::in_stream(9, 0);
  Document doc = pdf.document(index);
  EXPECT_TRUE(doc.has_object(7, 0));
  EXPECT_TRUE(doc.has_object(7, 1));
  EXPECT_FALSE(doc.has_object(7, 2));
  // object_generation answers the other generation the object goes by: asked with 0 it gives 1,
  // asked with 1 it gives 0. Object 9 has the same generation in both places, so there is no
  // other.
  EXPECT_EQ(doc.object_generation(7, 0), 1);
  EXPECT_EQ(doc.object_generation(7, 1), 0);
  EXPECT_EQ(doc.object_generation(9, 0), std::nullopt);
  EXPECT_EQ(doc.overlay_generation(7), 0);
  EXPECT_TRUE(doc.has_object(3, 0));
  // An object inside an object stream has no header of its own, and generation 0 is the only one
  // it answers to.
  EXPECT_FALSE(doc.has_object(3, 1));
  EXPECT_EQ(text_of(doc.get_object(3, 0)), "three");

  // Replacing keeps both generations in the overlay slot. If only the one given were stored,
  // references written with generation 1 would lose the object after the change.
  ASSERT_TRUE(doc.replace_object(7, 0, Object::string("new")).has_value());
  EXPECT_EQ(doc.overlay().at(7).kind, Slot::Kind::ObjectWithAlternate);
  EXPECT_TRUE(doc.has_object(7, 0));
  EXPECT_TRUE(doc.has_object(7, 1));
  EXPECT_EQ(text_of(doc.get_object(7, 1)), "new");
  EXPECT_EQ(doc.object_generation(7, 1), 0);
  // replace_object takes over existing objects only: a generation that object 7 does not go by and
  // a number that is not in the document both fail as missing. set_object, in contrast, stores
  // under any number.
  EXPECT_EQ(doc.replace_object(7, 2, Object::null()).error(), Error::missing(7));
  EXPECT_EQ(doc.replace_object(40, 0, Object::null()).error(), Error::missing(40));
}

// What a document answers of one number: whether it has the object with
// generation 0 and 3, its overlay generation, the other generation of 3,
// and the value read.
struct Answer {
  bool zero = false;
  bool three = false;
  std::uint16_t generation = 0;
  // Holds the generation the number goes by besides 3, and is empty when there is none.
  std::optional<std::uint16_t> other;
  std::string text;
  friend bool operator==(const Answer&, const Answer&) = default;
};

// GoogleTest finds this function through the argument's namespace and uses it when a comparison
// fails; without it the struct would be printed as raw bytes.
void PrintTo(const Answer& a, std::ostream* os) {
  *os << "{" << a.zero << " " << a.three << " " << a.generation << " "
      << (a.other ? std::to_string(*a.other) : "-") << " " << a.text << "}";
}

TEST(DocumentRead, EntriesReadAgainAnswerAlike) {
  // A table (read as sections, not decoded) beside a stream of entries:
  // every kind of entry, looked up a first and a second time, answers the
  // same, whether the second lookup is the existence check's or the read's.
  Pdf pdf;
  pdf.object(1, "<< /Type /Catalog >>");
  pdf.object(2, "(two)", 3);
  pdf.object_stream(5, {{6, "(six)"}});
  // Rows of /W [1 4 4]: 6 in stream 5 at 0, 7 in stream 5 at an index past
  // what a decoded word holds, 8 free with generation 9.
  const std::string rows = std::string("\x02\0\0\0\x05\0\0\0\0", 9) +
                           std::string("\x02\0\0\0\x05\x40\0\0\0", 9) +
                           std::string("\0\0\0\0\0\0\0\0\x09", 9);
  // Each row is nine bytes: one for the type and four for each of the two fields. The last field
  // of object 7's row is 0x40000000, an index far beyond the single entry that stream 5 holds.
  const std::uint64_t hybrid = pdf.stream(9, " /Type /XRef /W [1 4 4] /Index [6 3] /Size 10", rows);
  // With 9 taken out, the highest recorded number is 5, so the table covers 0 to 5 and says
  // nothing of 6, 7 and 8. Those must come from the stream named by /XRefStm, and /Size is given
  // as 12 to cover them.
  pdf.offsets.erase(9);
  pdf.table(fmt::format(" /Root 1 0 R /XRefStm {}", hybrid), {}, 0, "12");
  auto doc = Document::open(pdf.bytes());
  ASSERT_TRUE(doc.has_value()) << doc.error().fmt();
  // The test is about an index still held as sections; if it were decoded up front, the second
  // lookup would take the same path as the first.
  ASSERT_NE(doc->xref().sections(), nullptr);

  auto answer = [&](std::uint32_t n) {
    // The order counts: braces evaluate from left to right, so the existence checks run before the
    // value is read, and the first read of a number already meets whatever the checks remembered.
    Answer a{doc->has_object(n, 0), doc->has_object(n, 3), doc->overlay_generation(n),
             doc->object_generation(n, 3), ""};
    const ObjectPtr value = doc->get_object(n, a.three ? 3 : 0);
    a.text = text_of(value);
    return a;
  };
  std::vector<Answer> first;
  // The first pass runs over all twelve numbers before any is asked again, so the second answers
  // come after other entries have been looked up in between.
  for (std::uint32_t n = 0; n < 12; ++n) first.push_back(answer(n));
  for (std::uint32_t n = 0; n < 12; ++n) EXPECT_EQ(answer(n), first[n]) << n;

  EXPECT_EQ(first[2], (Answer{false, true, 3, std::nullopt, "two"}));
  EXPECT_EQ(first[6], (Answer{true, false, 0, std::nullopt, "six"}));
  // The entry exists, so generation 0 is reported as present, but stream 5 has neither the index
  // nor the number 7, and the value reads as Null. Existence is judged from the index alone and
  // does not promise a value.
  EXPECT_EQ(first[7], (Answer{true, false, 0, std::nullopt, "<null>"}));
  // The free entry's generation 9 is still reported, while the object counts as absent under both
  // generations asked for.
  EXPECT_EQ(first[8], (Answer{false, false, 9, std::nullopt, "<null>"}));
  EXPECT_EQ(first[11], (Answer{false, false, 0, std::nullopt, "<null>"}));
  EXPECT_EQ(doc->load_object(7).error(), Error::missing(7));
  EXPECT_EQ(doc->load_object(7).error(), Error::missing(7));
}

TEST(DocumentObjectStream, EntriesPairsAndLookups) {
  Pdf pdf;
  // Pairs: 3 at 0, 4 at -4 (unusable), 5 at 8; the data hold "(three) (four)  (five)".
  pdf.stream(10, " /Type /ObjStm /N 3 /First 15", "3 0 4 -4 5 15  (three)\n(four)\n(five)");
  // Number 20 appears twice so that a lookup has to choose: the index within the stream decides,
  // and the number is searched for only when that index does not fit.
  pdf.object_stream(11, {{20, "(twenty)"}, {21, "<< /A 1 >>"}, {20, "(shadowed)"}});
  // A count of five million over empty data, and below a missing count, both give a stream with no
  // entries instead of an error, so /N is never taken as a promise of how much there is.
  pdf.stream(12, " /Type /ObjStm /N 5000000 /First 0", "");
  pdf.stream(13, " /Type /ObjStm /First 0", "1 0");
  // Only one pair can be read before the string begins, and that string never closes. The stream
  // itself opens; the syntax error appears when object 30 is loaded.
  pdf.stream(14, " /Type /ObjStm /N 2 /First 4", "30 0 (bad");
  XrefMap index = pdf.entries();
  index[3] = XrefEntry::in_stream(10, 0);
  // Object 5 is entry 2, at offset 15 after /First: "(three)" and "(four)" take 8 and 7 bytes with
  // their line ends.
  index[5] = XrefEntry::in_stream(10, 2);
  index[4] = XrefEntry::in_stream(10, 1);
  index[20] = XrefEntry::in_stream(11, 2);  // the third entry holds 20 as well
  index[21] = XrefEntry::in_stream(11, 7);  // wrong index: found by number
  // Entry 0 of stream 11 holds number 20, and no entry holds 22. The entry found there must not be
  // handed out under another number, so the load fails.
  index[22] = XrefEntry::in_stream(11, 0);  // not in the stream
  index[30] = XrefEntry::in_stream(14, 0);
  // No object 99 exists. The error names the stream that could not be found, 99, and not the
  // object asked for, 31.
  index[31] = XrefEntry::in_stream(99, 0);
  const Document doc = pdf.document(index);

  auto os = doc.object_stream(10);
  ASSERT_TRUE(os.has_value());
  ASSERT_EQ((*os)->entries.size(), 3u);
  EXPECT_TRUE((*os)->entries[0].present);
  // An unusable pair keeps its place as an entry that is not present. Were it dropped, object 5
  // would move to index 1 and the index's "entry 2" would miss it.
  EXPECT_FALSE((*os)->entries[1].present);
  EXPECT_EQ((*os)->entries[2].number, 5u);
  EXPECT_EQ(text_of(doc.get_object(3, 0)), "three");
  EXPECT_EQ(text_of(doc.get_object(5, 0)), "five");
  EXPECT_EQ(doc.load_object(4).error(), Error::missing(4));
  EXPECT_EQ(text_of(doc.get_object(20, 0)), "shadowed");
  EXPECT_EQ(doc.get_object(21, 0)->as_dictionary()->get_integer("A"), 1);
  EXPECT_EQ(doc.load_object(22).error(), Error::missing(22));
  EXPECT_EQ(doc.load_object(30).error().kind, ErrorKind::Syntax);
  EXPECT_EQ(doc.load_object(31).error(), Error::missing(99));

  EXPECT_TRUE((*doc.object_stream(12))->entries.empty());
  EXPECT_TRUE((*doc.object_stream(13))->entries.empty());
  EXPECT_EQ(doc.object_stream(1).error(), Error::missing(1));
}

// A read for some keys gives what the whole read gives with the other
// entries left out: from an object stream, from the file, from the cache
// and from the overlay alike, for dictionaries and streams; other values
// are whole.
TEST(DocumentRead, ReadingSomeKeysLeavesTheOthersOut) {
  Pdf pdf;
  pdf.object_stream(10, {{3, "<< /Type /Page /MediaBox [0 0 612 792] /Annots [7 0 R] >>"},
                         {4, "[1 /Annots]"},
                         {5, "<< /Resources << /Font << /F1 8 0 R >> >> >>"}});
  pdf.object(6, "<< /Annots 9 0 R /Contents (c) /Type /Page >>");
  pdf.stream(7, " /Annots 1 /Subtype /Text", "data");
  pdf.object(8, "(eight)");
  pdf.object(13, "<< /Type /Page /Resources << /Font << /F1 8 0 R >> >> /Annots [7 0 R] >>");
  // Read where the index says, and found by the file's repair where it
  // names a wrong place or the object does not end as it should.
  pdf.object(14, "<< /Annots [8 0 R] /Rotate 90 >>");
  pdf.raw("15 0 obj\n<< /Type /Annot /Contents (c) >>\n");
  XrefMap index = pdf.entries();
  index[3] = XrefEntry::in_stream(10, 0);
  index[4] = XrefEntry::in_stream(10, 1);
  index[5] = XrefEntry::in_stream(10, 2);
  // Three bytes on, the text starts at "0 obj", which is no header, so object 14 is reached by the
  // fall-back with the key filter still in force.
  index[14] = XrefEntry::in_file(index[14].position + 3, 0);
  // Object 15 has a correct offset but no "endobj", so it takes the way for an object that does
  // not end properly.
  index[15] = XrefEntry::in_file(pdf.text.find("15 0 obj"), 0);
  Document doc = pdf.document(index);
  doc.set_object(11, 0, fixture::parse("<< /Annots 12 0 R /Type /Annot >>"));
  (void)doc.load_object(6);  // held in the cache
  const std::vector<std::string_view> keys = {"Type", "Annots"};
  for (std::uint32_t n : {3u, 4u, 5u, 6u, 7u, 8u, 11u, 13u, 14u, 15u, 99u}) {
    SCOPED_TRACE(n);
    // The whole value is the measure, read by the same function without keys, so both reads go
    // through the same source: overlay, cache, file or object stream.
    const Object whole = doc.read_object_once(n, 0);
    if (n >= 13 && n <= 15) EXPECT_TRUE(whole.as_dictionary());
    Object expected = whole;
    Dictionary* dict = expected.as_dictionary();
    // For a stream the filter applies to its dictionary and the data stay. For an array, a string
    // or Null the pointer stays null and the value is expected whole: the name /Annots inside the
    // array of object 4 is an element, not a key.
    if (dict == nullptr && expected.as_stream()) dict = &expected.as_stream()->dict;
    if (dict != nullptr) {
      Dictionary kept;
      // Only the top level is filtered, and the kept keys stay in the order in which they were
      // written. Object 5 has neither key, so an empty dictionary is expected, not Null.
      for (const auto& e : dict->entries()) {
        if (e.key == "Type" || e.key == "Annots") kept.set(e.key, e.value);
      }
      *dict = kept;
    }
    EXPECT_EQ(doc.read_object_once(n, 0, keys), expected);
  }
  EXPECT_EQ(doc.read_object_once(7, 0, keys).as_stream()->data.bytes().size(), 4u);
  EXPECT_EQ(doc.read_object_once(3, 1, keys), Object());  // no such generation
}

// The pairs of numbers that open an object stream read the same whether
// they are plain digits and spaces or hold what only the general reading
// takes: comments, signs, long numbers, delimiters, a reference that ends
// the pairs early.
TEST(DocumentObjectStream, PairsReadAsIntegersUpToTheFirstOther) {
  struct Pair {
    // When this is false the entry only holds a place, and its number and offset are not compared.
    bool present;
    std::uint32_t number;
    std::uint64_t offset;
  };
  struct Case {
    std::string_view head;
    std::vector<Pair> pairs;
    // Data after the pairs, so that the numbers are not the last bytes.
    std::size_t padding = 40;
  };
  // Two outcomes must be told apart. A number that cannot be used, such as -2, leaves an entry
  // that is not present and reading goes on; anything that is no integer ends the list. In "1 0 2
  // 10 R" the tokens "2 10 R" form a reference, so only the pair 1, 0 remains, and a last number
  // without an offset gives no entry.
  const Case cases[] = {
      {"1 0 2 10 3 20 ", {{true, 1, 0}, {true, 2, 10}, {true, 3, 20}}},
      {"1 0 2 10 R ", {{true, 1, 0}}},
      {"1 0 2 10 3 R ", {{true, 1, 0}}},
      {"1 0 % note\n2 10\t3\r\n20 ", {{true, 1, 0}, {true, 2, 10}, {true, 3, 20}}},
      {std::string_view("1\0"
                        "0\0"
                        "2\0"
                        "10 ",
                        10),
       {{true, 1, 0}, {true, 2, 10}}},
      {"+1 0 2 10 ", {{true, 1, 0}, {true, 2, 10}}},
      {"1 0 -2 10 3 20 ", {{true, 1, 0}, {false, 0, 0}, {true, 3, 20}}},
      {"1 0 2 10.5 3 20 ", {{true, 1, 0}}},
      {"1 0 2/10 ", {{true, 1, 0}}},
      {"1 12345678901 2 3 4 5 ", {{false, 0, 0}, {true, 2, 3}, {true, 4, 5}}},
      {"1234567890123456789 0 2 10 3 20 ", {{false, 0, 0}, {true, 2, 10}, {true, 3, 20}}},
      {"007 08 2 10 3 20 ", {{true, 7, 8}, {true, 2, 10}, {true, 3, 20}}},
      {"1 0 22 1 333 2 4444 3 55555 4 666666 5 7777777 6 88888888 7 999999999 8 ",
       {{true, 1, 0},
        {true, 22, 1},
        {true, 333, 2},
        {true, 4444, 3},
        {true, 55555, 4},
        {true, 666666, 5},
        {true, 7777777, 6},
        {true, 88888888, 7},
        {true, 999999999, 8}}},
      {"1 0 1234567 1 2 2 ", {{true, 1, 0}, {true, 1234567, 1}, {true, 2, 2}}},
      {"1 0 1234567(x) 2 ", {{true, 1, 0}}},
      {"10 0 20 1 30 2", {{true, 10, 0}, {true, 20, 1}, {true, 30, 2}}, 0},
      {"10 0 20 1 30", {{true, 10, 0}, {true, 20, 1}}, 0},
  };
  // /N is 10, more than the pairs of any case, so the text and not the count decides where the
  // list ends. The padding of 'x' is not a number and ends it; with padding 0 the last digit is
  // the last byte of the data.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.head));
    Pdf pdf;
    // The objects' data, never read here, only make the offsets fall within the stream.
    pdf.stream(1, " /Type /ObjStm /N 10 /First 0", std::string(c.head) + std::string(c.padding, 'x'));
    const Document doc = pdf.document();
    auto os = doc.object_stream(1);
    ASSERT_TRUE(os.has_value());
    ASSERT_EQ((*os)->entries.size(), c.pairs.size());
    for (std::size_t i = 0; i < c.pairs.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& entry = (*os)->entries[i];
      EXPECT_EQ(entry.present, c.pairs[i].present);
      if (!c.pairs[i].present) continue;
      EXPECT_EQ(entry.number, c.pairs[i].number);
      EXPECT_EQ(entry.offset, c.pairs[i].offset);
    }
  }
}

TEST(DocumentObjectStream, ReadsAtMostAMillionPairs) {
  std::string pairs;
  // Both the 1,000,010 pairs in the data and the /N of five million exceed the limit, so the
  // million entries counted below can only come from the limit itself.
  for (int i = 0; i < 1'000'010; ++i) pairs += "1 0\n";
  Pdf pdf;
  pdf.stream(1, " /Type /ObjStm /N 5000000 /First 0", pairs);
  const Document doc = pdf.document();
  auto os = doc.object_stream(1);
  ASSERT_TRUE(os.has_value());
  EXPECT_EQ((*os)->entries.size(), 1'000'000u);
}

TEST(DocumentCache, LoadingThe1025thObjectEmptiesTheCache) {
  Pdf pdf;
  for (std::uint32_t n = 1; n <= 1025; ++n) pdf.object(n, std::to_string(n));
  const Document doc = pdf.document();
  for (std::uint32_t n = 1; n <= 1024; ++n) ASSERT_EQ(doc.get_object(n, 0)->as_integer(), n);
  EXPECT_EQ(doc.cached_object_count(), 1024u);
  // The copy is made while the cache is full. Its one further read empties the cache for both,
  // which shows there is a single cache and not a copy of it.
  const Document clone = doc;
  EXPECT_EQ(clone.get_object(1025, 0)->as_integer(), 1025);
  EXPECT_EQ(doc.cached_object_count(), 1u) << "clones share the cache";

  // Bulk reading goes through a reader with much smaller caches, checked after every read, so that
  // walking a whole document does not push out what others hold in the shared cache.
  BulkReader reader = doc.clone_shared();
  for (std::uint32_t n = 1; n <= 300; ++n) {
    ASSERT_EQ(Document::get_object_checked(reader, n, 0)->as_integer(), n);
    ASSERT_LE(reader.document.cached_object_count(), BulkReader::kMaxObjects);
  }
  EXPECT_EQ(doc.cached_object_count(), 1u) << "a bulk reader keeps its own caches";
  // The checked read gives Null for a generation the object does not have, just as get_object
  // does.
  EXPECT_TRUE(Document::get_object_checked(reader, 1, 5)->is_null());
}

TEST(DocumentCache, ARaisedBudgetKeepsEveryObjectUntilItIsSetBack) {
  Pdf pdf;
  for (std::uint32_t n = 1; n <= 3000; ++n) pdf.object(n, std::to_string(n));
  const Document doc = pdf.document();
  const Document copy = doc;
  // The arguments are a number of objects and a number of bytes, and 0 stands for the default. Set
  // through the copy, the limit of 4,000 lets all 3,000 objects read through the other handle
  // stay.
  copy.set_object_cache_budget(4000, 0);
  for (std::uint32_t n = 1; n <= 3000; ++n) ASSERT_EQ(doc.get_object(n, 0)->as_integer(), n);
  EXPECT_EQ(doc.cached_object_count(), 3000u) << "the budget is the cache's, shared with copies";
  // A byte budget below what is held empties the cache at once, and then
  // keeps only the object just read.
  doc.set_object_cache_budget(4000, 1);
  EXPECT_EQ(doc.cached_object_count(), 0u);
  ASSERT_EQ(doc.get_object(7, 0)->as_integer(), 7);
  EXPECT_EQ(doc.cached_object_count(), 1u);
  // Back to the defaults, a cache over them is emptied at once.
  doc.set_object_cache_budget(4000, 0);
  for (std::uint32_t n = 1; n <= 2000; ++n) ASSERT_EQ(doc.get_object(n, 0)->as_integer(), n);
  // 2,000 objects are over the default of 1,024, so lowering the budget empties the cache at that
  // moment and does not wait for the next read.
  doc.set_object_cache_budget(0, 0);
  EXPECT_EQ(doc.cached_object_count(), 0u);
  // The 1,025th read emptying the cache proves that the default object count is back in force, not
  // just that the cache was cleared.
  for (std::uint32_t n = 1; n <= 1025; ++n) ASSERT_EQ(doc.get_object(n, 0)->as_integer(), n);
  EXPECT_EQ(doc.cached_object_count(), 1u);
  // Set back with an object to keep, the cache keeps that one alone, and a
  // read of it is answered from the cache.
  doc.set_object_cache_budget(4000, 0);
  for (std::uint32_t n = 1; n <= 2000; ++n) ASSERT_EQ(doc.get_object(n, 0)->as_integer(), n);
  doc.set_object_cache_budget(0, 0, 1500);
  EXPECT_EQ(doc.cached_object_count(), 1u);
  // The count staying at 1 shows that the read was a hit; a fresh load would prove nothing about
  // the kept object.
  ASSERT_EQ(doc.get_object(1500, 0)->as_integer(), 1500);
  EXPECT_EQ(doc.cached_object_count(), 1u);
  // Within the budget, nothing goes.
  ASSERT_EQ(doc.get_object(1501, 0)->as_integer(), 1501);
  doc.set_object_cache_budget(0, 0, 1500);
  EXPECT_EQ(doc.cached_object_count(), 2u);
}

TEST(DocumentCache, TheObjectTableHoldsWhatAMapHolds) {
  // Runs of numbers, numbers far apart (0 and the largest among them),
  // numbers set again, and the table kept to one number or emptied, each
  // checked against a map of the same entries.
  struct Case {
    std::string name;
    std::vector<std::uint32_t> numbers;
  };
  std::vector<std::uint32_t> run(5000);
  for (std::uint32_t i = 0; i < run.size(); ++i) run[i] = i + 1;
  std::vector<std::uint32_t> strided;
  // Multiples of 65536 agree in their low 16 bits, so a table that spread its numbers by those
  // bits alone would crowd them all into one place.
  for (std::uint32_t i = 0; i < 3000; ++i) strided.push_back(i * 65536u);
  std::mt19937 random(7);
  std::vector<std::uint32_t> scattered;
  // 3,000 draws from 2,000 values must repeat some, which exercises try_emplace on numbers already
  // held.
  for (int i = 0; i < 3000; ++i) scattered.push_back(static_cast<std::uint32_t>(random() % 2000));
  const std::vector<Case> cases = {
      {"a run", run},
      {"multiples of 65536", strided},
      {"0 and the largest number", {0, 4294967295u, 1, 4294967294u}},
      {"repeated numbers", scattered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectTable table;
    std::map<std::uint32_t, std::uint64_t> model;
    std::uint64_t step = 0;
    for (const std::uint32_t n : c.numbers) {
      // For a number already held, try_emplace returns the existing entry with inserted false, and
      // the lines below overwrite it. The rising step makes each size unique, so a stale entry
      // shows up against the map.
      auto [entry, inserted] = table.try_emplace(n);
      EXPECT_EQ(inserted, !model.contains(n));
      entry->size = ++step;
      entry->object = std::make_shared<const Object>(Object::integer(n));
      model[n] = step;
    }
    const auto same = [&] {
      ASSERT_EQ(table.size(), model.size());
      std::map<std::uint32_t, std::uint64_t> held;
      // The walk promises no order, so what it visits is gathered in a map first. Together with
      // the size check this shows that nothing is missing and nothing extra is there.
      table.each([&](std::uint32_t n, const ObjectTable::Entry& e) {
        held[n] = e.size;
        EXPECT_TRUE(e.object && e.object->as_integer() == std::int64_t{n});
      });
      EXPECT_EQ(held, model);
      for (const auto& [n, size] : model) {
        const ObjectTable::Entry* e = table.find(n);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->size, size);
        // may_contain may say yes for a number that is not held, so it is checked in one direction
        // only: it must never say no for one that is.
        EXPECT_TRUE(table.may_contain(n));
      }
      // An empty table is sure of every number.
      if (model.empty()) EXPECT_FALSE(table.may_contain(c.numbers.front()));
    };
    same();
    EXPECT_EQ(table.find(123456789), nullptr);
    EXPECT_FALSE(table.erase(123456789));
    // Every third number let go; the others are still found.
    std::size_t i = 0;
    // Entries 0, 3, 6 and so on go, in number order. Of the four numbers 0, 1, 4294967294 and
    // 4294967295 this removes the first and the last, so lookups at both ends of the range are
    // tried after a removal.
    for (auto it = model.begin(); it != model.end();) {
      if (i++ % 3 != 0) {
        ++it;
        continue;
      }
      EXPECT_TRUE(table.erase(it->first));
      it = model.erase(it);
    }
    same();

    const std::uint32_t kept = std::next(model.begin(), static_cast<std::ptrdiff_t>(model.size() / 2))->first;
    table.keep_only(kept);
    // The right side is built in full before the map is replaced, so the old size is read while
    // the entry is still there.
    model = {{kept, model[kept]}};
    same();
    // Keeping a number that is not held leaves nothing, which is a second way to empty the table
    // besides clear.
    table.keep_only(123456789);
    model.clear();
    same();
    EXPECT_EQ(table.find(kept), nullptr);
    // An emptied table takes entries again.
    *table.try_emplace(kept).first = {std::make_shared<const Object>(Object::integer(kept)), 1};
    model[kept] = 1;
    same();
    table.clear();
    model.clear();
    same();
  }
}

TEST(DocumentCache, ObjectStreamBudgets) {
  Pdf pdf;
  constexpr std::uint32_t kStreams = 260;
  XrefMap index;
  // The streams are objects 1 to 260 and what they hold are 1001 to 1260, one in each, so every
  // read of another object needs another stream.
  for (std::uint32_t s = 1; s <= kStreams; ++s) {
    pdf.object_stream(s, {{1000 + s, std::to_string(s)}});
    index[1000 + s] = XrefEntry::in_stream(s, 0);
  }
  for (const auto& [n, at] : pdf.offsets) index[n] = XrefEntry::in_file(at, 0);
  const Document doc = pdf.document(index);

  BulkReader reader = doc.clone_shared();
  for (std::uint32_t s = 1; s <= kStreams; ++s) {
    ASSERT_EQ(Document::get_object_checked(reader, 1000 + s, 0)->as_integer(), s);
    // One stream above the limit is allowed at this moment, since the stream just opened is in the
    // cache as well.
    ASSERT_LE(reader.document.cached_stream_count(), BulkReader::kMaxStreams + 1);
  }
  EXPECT_EQ(doc.cached_stream_count(), 0u);

  constexpr std::uint32_t kKept = Document::kMaxCachedStreams;
  // Exactly as many streams as the cache keeps are all held; the next one empties it and stays
  // alone, the same rule as for objects.
  for (std::uint32_t s = 1; s <= kKept; ++s) ASSERT_EQ(doc.get_object(1000 + s, 0)->as_integer(), s);
  EXPECT_EQ(doc.cached_stream_count(), kKept);
  EXPECT_EQ(doc.get_object(1000 + kKept + 1, 0)->as_integer(), kKept + 1);
  EXPECT_EQ(doc.cached_stream_count(), 1u);
}

TEST(DocumentCache, HeapSizeEstimates) {
  const auto source = ByteBuffer::make(Bytes(100, 'x'));
  Dictionary d;
  d.set("Ab", Object::integer(1));
  // The 50 bytes from 10 to 60 belong to the document's own source and are held anyway, so they
  // are not counted. The stream below has its own copy, and its 50 bytes are.
  const Object in_file = Object::stream(Stream{d, SharedBytes(source, 10, 60)});
  const Object foreign = Object::stream(Stream{d, SharedBytes::copy_of(Bytes(50, 'y'))});
  EXPECT_EQ(heap_size(Object::integer(1), source), 56u);
  EXPECT_EQ(heap_size(Object::name("Abc"), source), 59u);
  // Each value counts 56, and names and strings add their length: 56 for the array, 56 for null
  // and 56 + 2 for "xy". A dictionary entry adds 96, its key's length and its value.
  EXPECT_EQ(heap_size(Object::array({Object::null(), Object::string("xy")}), source), 56u + 56 + 58);
  EXPECT_EQ(heap_size(Object::dictionary(d), source), 56u + 96 + 2 + 56);
  EXPECT_EQ(heap_size(in_file, source), 56u + 96 + 2 + 56);
  EXPECT_EQ(heap_size(foreign, source), 56u + 96 + 2 + 56 + 50);
  Object deep = Object::integer(0);
  for (int i = 0; i < 300; ++i) deep = Object::array({deep});
  // Past the depth limit the estimate gives up with the largest possible number, so a deeply
  // nested value counts as too big instead of being sized without end.
  EXPECT_EQ(heap_size(deep, source), UINT64_MAX);
  // A value at depth 256 is still sized, one at 257 is past the limit,
  // whether it sits in an array or in a dictionary.
  const auto nested = [](Object value, int levels, bool in_dictionary) {
    for (int i = 0; i < levels; ++i) {
      if (in_dictionary) {
        Dictionary level;
        level.set("K", std::move(value));
        value = Object::dictionary(std::move(level));
      } else {
        value = Object::array({std::move(value)});
      }
    }
    return value;
  };
  // 256 arrays at 56 each come to 14,336, and the name inside adds 59. One more level puts the
  // name at depth 257, and the answer turns into the maximum.
  EXPECT_EQ(heap_size(nested(Object::name("Abc"), 256, false), source), 256u * 56 + 59);
  EXPECT_EQ(heap_size(nested(Object::name("Abc"), 257, false), source), UINT64_MAX);
  EXPECT_EQ(heap_size(nested(Object::integer(1), 256, true), source), 256u * (56 + 96 + 1) + 56);
  EXPECT_EQ(heap_size(nested(Object::integer(1), 257, true), source), UINT64_MAX);
}

TEST(DocumentRead, RevisionEndsFollowEachEof) {
  Pdf pdf;
  pdf.object(1, "(one)");
  pdf.raw("xref\n%%EOF\r\n");
  const std::uint64_t first_end = pdf.text.size();
  pdf.raw("xref\n%%EOF\r\n\r\n");
  // The text ends in two line breaks and only the first belongs to the revision, hence the end two
  // bytes before the end of the text.
  const std::uint64_t second_end = pdf.text.size() - 2;
  Document::Parts parts;
  parts.source = pdf.bytes();
  // Each start is followed to the next %%EOF after it. The first gives 42; the second and third
  // both reach the one ending at 54, which is listed once; the last lies behind every %%EOF and
  // gives nothing.
  parts.revisions = {{pdf.offsets[1], false, false},
                     {first_end, false, false},
                     {first_end + 3, false, false},
                     {pdf.text.size() - 3, false, false}};
  const Document doc = Document::assemble(std::move(parts));
  EXPECT_EQ(doc.revision_ends(), (std::vector<std::uint64_t>{first_end, second_end}));
}

TEST(DocumentRead, ObjectNumbersMergeIndexAndOverlay) {
  Pdf pdf;
  pdf.object(1, "1");
  pdf.object(2, "2");
  pdf.object(3, "3");
  XrefMap index = pdf.entries();
  index[4] = XrefEntry::free(0);
  Document doc = pdf.document(index, "<< /Root 2 0 R >>");
  doc.delete_object(2, 0);
  doc.set_object(6, 0, Object::integer(6));
  doc.set_object(0, 0, Object::integer(0));
  // Number 2, deleted in the overlay, and number 4, free in the index, are left out. 0 and 6 exist
  // only in the overlay and are merged in at their places, so the list is ascending.
  EXPECT_EQ(doc.object_numbers(), (std::vector<std::uint32_t>{0, 1, 3, 6}));
  // root_id reads the trailer alone: it still names object 2 although that object has just been
  // deleted.
  EXPECT_EQ(doc.root_id(), (ObjectId{2, 0}));
  EXPECT_TRUE(doc.is_in_overlay(2));
  EXPECT_EQ(doc.overlay_generation(2), 1);
  EXPECT_EQ(doc.overlay_generation(4), 0);
  EXPECT_EQ(doc.resolve_dictionary(Object::reference(2, 0)), std::nullopt);
  // Deletion moved object 2 on to generation 1, so the new object is stored and looked up under
  // that generation.
  doc.set_object(2, 1, parse("<< /K 1 >>"));
  EXPECT_EQ(doc.resolve_dictionary(Object::reference(2, 1))->get_integer("K"), 1);
}

TEST(DocumentRead, ResolveStreamParams) {
  Pdf pdf;
  pdf.object(3, "5");
  pdf.object(4, "<< /Predictor 12 /Columns 3 0 R /Junk 1 >>");
  pdf.object(5, "(not a number)");
  const Document doc = pdf.document();
  auto stream = [](std::string_view dict) {
    return Stream{*parse(dict).as_dictionary(), SharedBytes::copy_of(as_bytes("data"))};
  };
  struct Case {
    std::string dict;
    std::string params;  // expected /DecodeParms; empty: the stream is returned unchanged
  };
  // A stream whose parameters are all direct comes back unchanged. Once one is a reference, the
  // result is built anew: /Junk is dropped, a reference to something that is no number is dropped,
  // /JBIG2Globals stays a reference, parameters past the last filter go, and /Crypt gets null.
  // Nine filters leave the stream alone, but /Crypt with eight others does not, so /Crypt is not
  // counted.
  const std::vector<Case> cases = {
      {"<< /Filter /FlateDecode /DecodeParms << /Columns 4 >> >>", ""},
      {"<< /Filter /FlateDecode /DecodeParms << /Columns 3 0 R >> >>", "<< /Columns 5 >>"},
      {"<< /Filter /FlateDecode /DecodeParms 4 0 R /Length 9 >>", "<< /Predictor 12 /Columns 5 >>"},
      {"<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /A 1 >> << /Colors 3 0 R /K 5 0 R >> << /B 1 >>] "
       ">>",
       "[null << /Colors 5 >>]"},
      {"<< /DecodeParms << /Columns 3 0 R /JBIG2Globals 9 0 R >> >>", "<< /Columns 5 /JBIG2Globals 9 0 R >>"},
      {"<< /Filter [/A /A /A /A /A /A /A /A /A] /DecodeParms << /Columns 3 0 R >> >>", ""},
      {"<< /Filter [/Crypt /A /A /A /A /A /A /A /A] /DecodeParms << /Columns 3 0 R >> >>",
       "<< /Columns 5 >>"},
      {"<< /Filter /FlateDecode >>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    const Stream in = stream(c.dict);
    const Stream out = doc.resolve_stream_params(in);
    // Only the dictionary may differ; the data must be the same range of the same buffer and not a
    // copy.
    EXPECT_TRUE(out.data.same_range(in.data));
    if (c.params.empty()) {
      EXPECT_EQ(out.dict, in.dict);
      continue;
    }
    EXPECT_EQ(*out.dict.get("DecodeParms"), parse(c.params));
    EXPECT_EQ(out.dict.find("DecodeParms"), in.dict.find("DecodeParms")) << "the key keeps its place";
  }
}

TEST(DocumentRead, WarningsAreCopiedOnWrite) {
  Document doc = Pdf().document();
  doc.push_warning("one");
  // The copy is taken between the two warnings. The second must go to a list of the original's
  // own, or it would show up in the copy.
  const Document clone = doc;
  doc.push_warning("two");
  EXPECT_EQ(doc.warnings(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(clone.warnings(), (std::vector<std::string>{"one"}));
}

TEST(DocumentRead, ThreadsLoadTheSameDocumentTogether) {
  Pdf pdf;
  constexpr std::uint32_t kObjects = 400;
  // The second element repeats the object's own number, so a thread that was handed another
  // object's value notices it.
  for (std::uint32_t n = 1; n < kObjects; ++n) pdf.object(n, fmt::format("[{} 0 R {}]", n + 1, n));
  pdf.object(kObjects, "(end)");
  XrefMap index = pdf.entries();
  // Every third object has offset 0, where no object header stands, so threads also meet in the
  // fall-back scan and not only in the cache.
  for (std::uint32_t n = 1; n < kObjects; n += 3) index[n] = XrefEntry::in_file(0, 0);  // found by the scan
  const Document doc = pdf.document(index);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const Document mine = doc;
      for (std::uint32_t k = 0; k < kObjects; ++k) {
        // The result lies between 1 and 399, which leaves out object 400, the one that is a string
        // and not an array.
        const std::uint32_t n = (k * 7 + t * 13) % (kObjects - 1) + 1;
        const ObjectPtr value = mine.get_object(n, 0);
        // Mismatches are counted in an atomic and checked after the threads have joined, so the
        // result is judged in one place on the main thread.
        if (!value->as_array() || (*value->as_array())[1].as_integer() != n) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Threads reading objects of more object streams than the cache keeps, so
// that one thread's reads empty the cache while others read from the
// streams it held, each get every object's own value.
TEST(DocumentRead, ThreadsReadObjectStreamsTheCacheLetsGo) {
  Pdf pdf;
  constexpr std::uint32_t kStreams = 300;
  constexpr std::uint32_t kPerStream = 3;
  XrefMap index;
  for (std::uint32_t s = 1; s <= kStreams; ++s) {
    std::vector<std::pair<std::uint32_t, std::string>> objects;
    for (std::uint32_t i = 0; i < kPerStream; ++i) {
      // Stream s holds the numbers from 1000 + 3s on: stream 1 has 1003 to 1005 and stream 300
      // ends at 1902, clear of the stream numbers themselves.
      const std::uint32_t n = 1000 + s * kPerStream + i;
      objects.emplace_back(n, fmt::format("<< /N {} /Other [1 2] >>", n));
      index[n] = XrefEntry::in_stream(s, i);
    }
    pdf.object_stream(s, objects);
  }
  for (const auto& [n, at] : pdf.offsets) index[n] = XrefEntry::in_file(at, 0);
  const Document doc = pdf.document(index);
  const std::vector<std::string_view> keys = {"N"};
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const Document mine = doc;
      for (int round = 0; round < 3; ++round) {
        for (std::uint32_t k = 0; k < kStreams * kPerStream; ++k) {
          // 7 shares no factor with 900, so each round of each thread visits all 900 objects once,
          // in steps that keep jumping between streams; thread and round only shift the start.
          const std::uint32_t n = 1000 + kPerStream + (k * 7 + t * 131 + round) % (kStreams * kPerStream);
          // Even threads read one key straight from the object stream and odd threads read whole
          // objects through the cache, so both ways run while streams are being let go.
          const Object read = t % 2 == 0 ? mine.read_object_once(n, 0, keys) : *mine.get_object(n, 0);
          if (!read.as_dictionary() || read.as_dictionary()->get_integer("N") != std::int64_t{n}) ++wrong;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(doc.cached_stream_count(), Document::kMaxCachedStreams);
}

// ---------------------------------------------------------------------------
// Changes

TEST(DocumentChanges, NextObjectNumberSkipsUsedNumbersAndWraps) {
  Pdf pdf;
  XrefMap index;
  for (std::uint32_t n = 1; n <= 9; ++n) index[n] = XrefEntry::free(1);
  Document doc = pdf.document(index);
  // Free entries count as used, so 1 to 9 are passed over. The 10 handed out is not reserved by
  // anything but the counter, which is now 11.
  EXPECT_EQ(doc.next_object_number(), 10u);
  EXPECT_EQ(doc.next_number, 11u);
  doc.set_object(11, 0, Object::null());
  // Storing under a number at or past the counter moves the counter behind it, so a later
  // add_object cannot give out 11 again.
  EXPECT_EQ(doc.next_number, 12u);
  EXPECT_EQ(doc.add_object(Object::integer(1)), (ObjectId{12, 0}));

  doc.next_number = 4294967294u;
  EXPECT_EQ(doc.next_object_number(), 4294967294u);
  EXPECT_EQ(doc.next_number, 4294967295u);
  // 4294967294 is the last number given out. The search then restarts at 1, skips the nine indexed
  // numbers and lands on 10, which was handed out before but never stored and so is still unused.
  EXPECT_EQ(doc.next_object_number(), 10u) << "after 4294967294 numbering starts again at 1";
  doc.next_number = 0;
  EXPECT_EQ(doc.next_object_number(), 10u);
  doc.set_object(4294967295u, 0, Object::null());
  // One more than the largest number would wrap to 0, so the counter stays at the top instead.
  EXPECT_EQ(doc.next_number, 4294967295u);
}

TEST(DocumentChanges, DeleteStoresTheNextGeneration) {
  Document doc = Pdf().document();
  doc.delete_object(3, 0);
  // 65535 is the largest generation that fits 16 bits, so deleting at that generation leaves it
  // there and does not wrap to 0.
  doc.delete_object(4, 65535);
  EXPECT_EQ(doc.overlay().at(3).generation, 1);
  EXPECT_EQ(doc.overlay().at(4).generation, 65535);
  EXPECT_FALSE(doc.has_object(4, 65535));
}

TEST(DocumentChanges, AdoptCopiesOnlyForeignRanges) {
  Pdf pdf;
  pdf.stream(1, "", "payload");
  Document doc = pdf.document();
  const Document other = Pdf().document();
  const ObjectPtr own = doc.get_object(1, 0);
  const auto foreign = ByteBuffer::make(Bytes{'a', 'b', 'c', 'd'});
  auto stream_over = [](SharedBuffer buffer, std::size_t start, std::size_t end) {
    return Object::stream(Stream{Dictionary(), SharedBytes(std::move(buffer), start, end)});
  };

  // Data that already lie in the document's own source are kept as a range of it. The other
  // document has a different source, so the same stream is copied there.
  EXPECT_TRUE(doc.adopt_object(*own).as_stream()->data.same_range(own->as_stream()->data));
  EXPECT_TRUE(other.adopt_object(*own).as_stream()->data.buffer() != doc.shared_source());
  EXPECT_EQ(as_chars(other.adopt_object(*own).as_stream()->data.bytes()), "payload");
  // A part of a foreign buffer is copied, so that two bytes do not hold the whole buffer in
  // memory. A range that covers the buffer entirely, as below, goes on sharing it.
  const Object part = doc.adopt_object(stream_over(foreign, 1, 3));
  EXPECT_NE(part.as_stream()->data.buffer(), foreign);
  EXPECT_EQ(as_chars(part.as_stream()->data.bytes()), "bc");
  EXPECT_EQ(doc.adopt_object(stream_over(foreign, 0, 4)).as_stream()->data.buffer(), foreign);
  // A range that runs past the buffer's end or ends before it starts becomes empty data, not an
  // error and not a shortened range.
  EXPECT_EQ(doc.adopt_object(stream_over(foreign, 3, 9)).as_stream()->data.size(), 0u);
  EXPECT_EQ(doc.adopt_object(stream_over(foreign, 3, 1)).as_stream()->data.size(), 0u);

  // add_object adopts by itself, so a caller need not do so before storing a foreign stream.
  const ObjectId id = doc.add_object(stream_over(foreign, 1, 2));
  EXPECT_NE(doc.get_object(id.number, 0)->as_stream()->data.buffer(), foreign);
}

TEST(DocumentChanges, SnapshotsCompareIdentityTrailerAndSlots) {
  Pdf pdf;
  pdf.object(1, "(one)");
  Document doc = pdf.document(pdf.entries(), "<< /Root 1 0 R >>");
  const Document twin = pdf.document(pdf.entries(), "<< /Root 1 0 R >>");
  doc.set_object(2, 0, Object::integer(2));
  // The snapshot is taken after object 2 is stored, so it covers an overlay with one slot and not
  // an untouched document.
  const Snapshot s = doc.snapshot();
  EXPECT_TRUE(doc.matches_snapshot(s));
  EXPECT_FALSE(twin.matches_snapshot(s)) << "equal bytes, another document";

  Document clone = doc;
  EXPECT_TRUE(clone.matches_snapshot(s));
  clone.set_object(2, 0, Object::integer(2));
  EXPECT_FALSE(clone.matches_snapshot(s)) << "an equal value is another shared value";

  Document edited = doc;
  // The trailer lies outside the overlay and is compared on its own; a change there alone must be
  // enough to break the match.
  edited.trailer.set("Info", Object::reference(1, 0));
  EXPECT_FALSE(edited.matches_snapshot(s));
  Document deleted = doc;
  deleted.delete_object(1, 0);
  EXPECT_FALSE(deleted.matches_snapshot(s));
}

TEST(DocumentChanges, DiffWritesOnlyTheDifferences) {
  Pdf pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  pdf.object(3, "(three)");
  pdf.object(4, "(four)");
  pdf.object_stream(5, {{6, "(six)"}, {7, "(seven)"}});
  pdf.object(8, "(eight)", 2);
  XrefMap index = pdf.entries();
  index[6] = XrefEntry::in_stream(5, 0);
  index[7] = XrefEntry::in_stream(5, 1);
  index[8] = XrefEntry::in_file(pdf.offsets[8], 0);  // header says 2
  const std::string trailer = "<< /Root 1 0 R /Size 9 >>";

  {
    // Two documents built apart from the same bytes share no values, so the empty overlay shows
    // that the comparison goes by content.
    Document base = pdf.document(index, trailer);
    const Document same = pdf.document(index, trailer);
    ASSERT_TRUE(base.diff(same).has_value());
    EXPECT_TRUE(base.overlay().empty());
    EXPECT_EQ(base.trailer, same.trailer);
  }

  Document base = pdf.document(index, trailer);
  Document target = pdf.document(index, trailer);
  target.set_object(3, 0, Object::string("THREE"));
  target.delete_object(4, 0);
  // Object stream 5 is rewritten: its objects now live in the overlay.
  target.set_object(5, 0, parse("<< /Replaced true >>"));
  // Object 6 gets the value it already had, while 7 gets a new one. Both must be recorded, because
  // stream 5, where the base would read them, is itself replaced by a plain dictionary.
  target.set_object(6, 0, Object::string("six"));
  target.set_object(7, 0, Object::string("SEVEN"));
  ASSERT_TRUE(target.replace_object(8, 0, Object::string("EIGHT")).has_value());
  const ObjectId added = target.add_object(Object::integer(10));
  target.trailer.set("Info", Object::reference(3, 0));

  auto diffed = base.diff(target);
  ASSERT_TRUE(diffed.has_value()) << diffed.error().fmt();
  std::vector<std::uint32_t> numbers;
  for (const auto& [n, slot] : base.overlay()) numbers.push_back(n);
  // Objects 1 and 2 are equal on both sides and stay out, so a save of the base writes only what
  // changed.
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{3, 4, 5, 6, 7, 8, added.number}));
  EXPECT_EQ(base.overlay().at(4).kind, Slot::Kind::Free);
  // The slot carries the target's generation, the deleted 0 plus one, and not just the fact that
  // the object is gone.
  EXPECT_EQ(base.overlay().at(4).generation, 1);
  EXPECT_EQ(text_of(base.get_object(3, 0)), "THREE");
  EXPECT_EQ(text_of(base.get_object(6, 0)), "six") << "rewritten: its object stream changed";
  EXPECT_EQ(base.overlay().at(8).kind, Slot::Kind::ObjectWithAlternate);
  // The second generation comes over as well, so references to object 8 written with generation 2
  // still find the new value in the base.
  EXPECT_EQ(base.overlay().at(8).second_generation, 2);
  EXPECT_EQ(base.trailer, target.trailer);
  // The counter has to pass the number taken over from the target, or the base's next add_object
  // could store over that object.
  EXPECT_GT(base.next_number, added.number);

  // Diffing again records nothing new.
  const Overlay before = base.overlay();
  ASSERT_TRUE(base.diff(target).has_value());
  EXPECT_EQ(base.overlay().size(), before.size());
  for (const auto& [n, slot] : before) EXPECT_EQ(base.overlay().at(n).value, slot.value) << n;
}

TEST(DocumentChanges, DiffStopsAtAReadErrorBeforeChangingAnything) {
  Pdf pdf;
  pdf.object(1, "(one)");
  XrefMap index = pdf.entries();
  // Offset 3 lies within the version line, and no object 2 stands elsewhere in the file, so
  // loading it fails on both sides.
  index[2] = XrefEntry::in_file(3, 0);  // unreadable
  Document base = pdf.document(index);
  const Document target = pdf.document(index);
  Document changed_target = target;
  changed_target.set_object(1, 0, Object::integer(1));
  // The change to object 1 comes before the unreadable object 2, yet the overlay stays empty.
  // Differences must therefore be gathered first and stored only when every object could be read.
  EXPECT_EQ(base.diff(changed_target).error(), Error::missing(2));
  EXPECT_TRUE(base.overlay().empty());
}

}  // namespace
}  // namespace vexa::cos

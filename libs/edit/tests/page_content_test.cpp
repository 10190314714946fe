// Reading a page's content for editing: one piece per /Contents entry, the
// decoding budget shared by the page's streams, and the joined text.
#include "edit/page_content.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/error.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;
using cos::Bytes;
using cos::Object;

// Builds small documents in memory whose page has a chosen /Contents, then follows the path an
// edit takes: page_entry finds the page, read_page_content turns its entries into pieces, and
// join_pieces makes one text with an end offset for each piece. The streams set by page_document
// are shared by the tests that use it, while objects 20, 30 and 31 belong to single tests. Reading
// draws on a budget passed by reference, so a budget carries its state from one read into the
// next. The last tests cover matrices read from arrays and the wording of errors.
Object plain(std::string_view data) {
  return Object::stream(cos::Stream::create({}, Bytes(data.begin(), data.end())));
}

Object deflated(std::string_view data) { return Object::stream(cos::Stream::flate({}, cos::as_bytes(data))); }

// Names a filter without applying it: the bytes are stored as given, so a reader that goes by
// /Filter meets data that was never encoded.
Object with_filter(std::string_view filter, std::string_view data) {
  cos::Dictionary dict;
  dict.set("Filter", Object::name(filter));
  return Object::stream(cos::Stream::create(std::move(dict), Bytes(data.begin(), data.end())));
}

// A one-page document whose page (3 0 R) has `page_entries`; streams 10 to
// 13 hold "q", "Q", an unsupported filter and Flate-compressed "0 0 m".
cos::Document page_document(const std::string& page_entries, std::vector<objects::Obj> extra = {}) {
  std::vector<objects::Obj> objs = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R " + page_entries + " >>"},
  };
  // Extra objects are parsed together with the page tree, while the streams are set afterwards.
  // The page may still name them, because its references are looked up only on reading. Keep
  // numbers 10 to 13 out of `extra`.
  objs.insert(objs.end(), extra.begin(), extra.end());
  cos::Document doc = objects::document(objs);
  doc.set_object(10, 0, plain("q"));
  doc.set_object(11, 0, plain("Q"));
  doc.set_object(12, 0, with_filter("NoSuchDecode", "xyz"));
  doc.set_object(13, 0, deflated("0 0 m"));
  return doc;
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(EditPageContent, ReadsOnePiecePerEntry) {
  struct Case {
    std::string page_entries;
    // Each piece as its source value's kind and its data.
    std::vector<std::string> pieces;
    std::string joined;
    // Offsets in `joined` just past each piece and the blank that follows it. For [null 10 0 R 7
    // 99 0 R] the data lengths are 0, 1, 0 and 0, so with one blank each the ends are 1, 3, 4 and
    // 5.
    std::vector<std::size_t> ends;
  };
  const std::vector<Case> cases = {
      {"", {}, "", {}},
      {"/Contents 10 0 R", {"ref q"}, "q ", {2}},
      {"/Contents [10 0 R 11 0 R]", {"ref q", "ref Q"}, "q Q ", {2, 4}},
      {"/Contents 20 0 R", {"ref q", "ref Q"}, "q Q ", {2, 4}},
      // Entries that are not streams keep their place with no data.
      {"/Contents [null 10 0 R 7 99 0 R]", {"null ", "ref q", "integer ", "ref "}, " q   ", {1, 3, 4, 5}},
      // A filter that cannot be read leaves its stream empty, not the others.
      {"/Contents [12 0 R 13 0 R]", {"ref ", "ref 0 0 m"}, " 0 0 m ", {1, 7}},
      {"/Contents 99 0 R", {"ref "}, " ", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_entries);
    const cos::Document doc = page_document(c.page_entries, {{20, "[10 0 R 11 0 R]"}});
    auto page = page_entry(doc, 0);
    ASSERT_TRUE(page.has_value());
    // A new budget for each case, since reading lowers it and a shared one would tie a case to
    // those before it.
    cos::StreamBudget budget = content_budget();
    auto pieces = read_page_content(doc, page->dictionary, budget);
    ASSERT_TRUE(pieces.has_value()) << pieces.error().fmt();
    std::vector<std::string> got;
    for (const ContentPiece& piece : *pieces) {
      // The source is the entry as written, not what it points to: 99 0 R, which has no object,
      // still shows as "ref". With /Contents 20 0 R the pieces are the entries of the array in
      // object 20.
      got.push_back(std::string(piece.source.as_reference() ? "ref" : cos::kind_name(piece.source.kind())) +
                    " " + text(piece.data));
    }
    EXPECT_EQ(got, c.pieces);
    const JoinedContent joined = join_pieces(*pieces);
    EXPECT_EQ(text(joined.bytes), c.joined);
    EXPECT_EQ(joined.ends, c.ends);
  }
}

TEST(EditPageContent, JoinsOwnedAndBorrowedBytesAlike) {
  // The empty stream matters here: it still gets its blank, so the ends run 1 + 1 = 2, 2 + 2 + 1 =
  // 5 and 5 + 0 + 1 = 6.
  const std::vector<Bytes> streams = {Bytes{'a'}, Bytes{'b', 'c'}, Bytes{}};
  const JoinedContent owned = join_streams(streams);
  EXPECT_EQ(text(owned.bytes), "a bc  ");
  EXPECT_EQ(owned.ends, (std::vector<std::size_t>{2, 5, 6}));
  // The views borrow the bytes of `streams`, which must stay alive and unchanged while they are in
  // use.
  const std::vector<cos::BytesView> slices(streams.begin(), streams.end());
  EXPECT_EQ(join_slices(slices).ends, owned.ends);
}

TEST(EditPageContent, RefusesContentBeyondTheBudget) {
  // 600 bytes of content in each of two streams: a budget of 1,000 bytes
  // reads the first and refuses the page at the second, whatever its size.
  const std::string chunk(600, ' ');
  cos::Document doc = page_document("/Contents [30 0 R 31 0 R]");
  // Stored compressed but charged by its decoded size: the 1,200 byte budget below ends at exactly
  // 0 after this stream and the plain one.
  doc.set_object(30, 0, deflated(chunk));
  doc.set_object(31, 0, plain(chunk));
  const auto page = page_entry(doc, 0);
  ASSERT_TRUE(page.has_value());

  cos::StreamBudget small(1000);
  auto refused = read_page_content(doc, page->dictionary, small);
  ASSERT_FALSE(refused.has_value());
  // The first stream leaves 400 bytes, yet the message names the whole limit of 1,000 rather than
  // what was left.
  EXPECT_EQ(
      refused.error().fmt(),
      "the page content is too large to read: stream data could not be decoded: decoded output exceeds the "
      "limit of 1000 bytes");

  // The limit is inclusive: 600 + 600 uses up the budget and the read still succeeds.
  cos::StreamBudget enough(1200);
  auto read = read_page_content(doc, page->dictionary, enough);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(enough.remaining, 0u);

  // A spent budget refuses even a stream that decodes to nothing more.
  cos::StreamBudget spent(1200);
  spent.remaining = 0;
  EXPECT_FALSE(read_page_content(doc, page->dictionary, spent).has_value());
}

TEST(EditPageContent, PageEntryNamesTheMissingPage) {
  const cos::Document doc = page_document("");
  EXPECT_TRUE(page_entry(doc, 0).has_value());
  // Indexes count from 0 and messages from 1, so index 1 is reported as page 2.
  auto missing = page_entry(doc, 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), Error::page_does_not_exist(1));
  EXPECT_EQ(missing.error().fmt(), "page 2 does not exist");
}

TEST(EditPageContent, ArrayMatrix) {
  // Object 5 gives a matrix a number by reference. Object 6 holds a number beyond the range of a
  // double, which must refuse the matrix.
  const cos::Document doc = objects::document({{5, "30"}, {6, "1e400"}});
  struct Case {
    std::string value;
    std::optional<content::Matrix> matrix;
  };
  // Exactly six entries are needed. An entry that is not a number, such as /X, counts as 0 and
  // keeps its place, while a number out of range refuses the whole array.
  const std::vector<Case> cases = {
      {"[1 0 0 1 10 20]", content::Matrix{1, 0, 0, 1, 10, 20}},
      {"[1 0 /X 0 1 10 20]", content::Matrix{1, 0, 0, 1, 10, 20}},
      {"[1 0 0 1 10 5 0 R]", content::Matrix{1, 0, 0, 1, 10, 30}},
      {"[1 0 0 1 10]", std::nullopt},
      {"[1 0 0 1 10 20 30]", std::nullopt},
      {"[1 0 0 1 10 6 0 R]", std::nullopt},
      {"<< >>", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(array_matrix(doc, objects::parse(c.value)), c.matrix) << c.value;
  }
  EXPECT_EQ(apply_form_matrix(std::nullopt, content::Matrix{1, 0, 0, 1, 5, 5}),
            (content::Matrix{1, 0, 0, 1, 5, 5}));
  // The form's matrix applies first: x becomes 2x + 10, then the shift adds 5, giving 2x + 15. The
  // other order would give 2(x + 5) + 10 = 2x + 20.
  EXPECT_EQ(apply_form_matrix(content::Matrix{2, 0, 0, 2, 10, 10}, content::Matrix{1, 0, 0, 1, 5, 5}),
            (content::Matrix{2, 0, 0, 2, 15, 15}));
}

TEST(EditError, Texts) {
  struct Case {
    Error error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Error::page_does_not_exist(0), "page 1 does not exist"},
      {Error::page_does_not_exist(4), "page 5 does not exist"},
      {Error::message("the page draws more than 3 images"), "the page draws more than 3 images"},
      {Error::cos(cos::Error::missing(7)), "object 7 is missing"},
      {Error(cos::Error::not_dictionary({3, 0})), "object 3 0 R is not a dictionary"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.fmt(), c.text);
  // The fmt formatter has to give the same text as the fmt() method.
  EXPECT_EQ(fmt::format("{}", Error::page_does_not_exist(1)), "page 2 does not exist");
}

}  // namespace
}  // namespace vexa::edit

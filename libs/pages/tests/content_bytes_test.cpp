// The decoded content streams of a page, one entry per stream, under one
// shared budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cos/document.hpp"
#include "filters/flate.hpp"
#include "pages/tests/page_fixture.hpp"

namespace vexa::pages {
namespace {

using cos::Bytes;
using cos::Object;

// The decoded text of each entry, or "error: " and the error's text.
std::vector<std::string> texts_of(const std::vector<std::expected<Bytes, cos::Error>>& entries) {
  // Turns results and errors into one list of strings, so a single comparison checks order, number
  // and outcome of the entries. The "error: " prefix keeps a failed stream apart from decoded
  // text.
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    out.push_back(entry ? std::string(entry->begin(), entry->end()) : "error: " + entry.error().fmt());
  }
  return out;
}

// With no /Filter in the dictionary the data is its own decoded form.
Object plain(std::string_view data) {
  return Object::stream(cos::Stream::create({}, Bytes(data.begin(), data.end())));
}

// Labels the data with the filter but encodes nothing, so the caller passes bytes that are already
// encoded, or deliberately not decodable.
Object with_filter(std::string_view filter, Bytes data) {
  cos::Dictionary dict;
  dict.set("Filter", Object::name(filter));
  return Object::stream(cos::Stream::create(std::move(dict), std::move(data)));
}

// Gives "0 0 m 1 0 m 2 0 m " and so on, 16890 characters. The running number keeps the text from
// repeating, so comparing a decoded part with its start shows that nothing was lost or moved.
std::string counting_text() {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += fmt::format("{} 0 m ", i);
  return text;
}

TEST(PageTreeContentBytes, OneEntryPerStream) {
  const std::string long_text = counting_text();
  Bytes deflated = filters::flate::encode(cos::as_bytes(long_text));
  // Dropping the second half of the encoded bytes leaves a stream that starts well and ends
  // without its final data.
  deflated.resize(deflated.size() / 2);

  // Object 5 is a number where a stream is expected, 9 is an array naming the same stream twice,
  // and 7 is never defined.
  cos::Document doc = fixture::document({{5, "42"}, {9, "[3 0 R 3 0 R]"}}, "<< >>");
  doc.set_object(3, 0, plain("0 0 m"));
  doc.set_object(4, 0, with_filter("DCTDecode", Bytes{0xff, 0xd8}));
  doc.set_object(6, 0, with_filter("FlateDecode", deflated));

  struct Case {
    std::string contents;
    std::vector<std::string> texts;
  };
  // A stream that fails to decode keeps its place as an error entry, while a number, null or
  // missing object leaves no entry: "[3 0 R 5 0 R 4 0 R]" gives two. A reference to an array is
  // followed at the top, so "9 0 R" gives two texts, but not inside another array, where 9 adds
  // nothing.
  const std::vector<Case> cases = {
      {"3 0 R", {"0 0 m"}},
      {"[3 0 R 5 0 R 4 0 R]",
       {"0 0 m", "error: stream data could not be decoded: unsupported filter: DCTDecode"}},
      {"[4 0 R 3 0 R]", {"error: stream data could not be decoded: unsupported filter: DCTDecode", "0 0 m"}},
      {"[9 0 R 7 0 R null 3 0 R]", {"0 0 m"}},
      {"null", {}},
      {"7 0 R", {}},
      {"9 0 R", {"0 0 m", "0 0 m"}},
      {"<< /Length 3 >>", {}},
  };
  for (const Case& c : cases) {
    // A fresh budget for each case, since decoding draws it down and one case would otherwise
    // affect the next.
    cos::StreamBudget budget(1 << 20);
    EXPECT_EQ(texts_of(doc.content_bytes(budget, fixture::parse(c.contents))), c.texts) << c.contents;
  }

  // A Flate stream cut short gives what was decoded before the cut.
  cos::StreamBudget budget(1 << 20);
  const auto cut = doc.content_bytes(budget, fixture::parse("[3 0 R 6 0 R]"));
  // Stops the test here if the second entry is missing, because the lines below index it.
  ASSERT_EQ(cut.size(), 2u);
  ASSERT_TRUE(cut[1].has_value()) << cut[1].error().fmt();
  const std::string text(cut[1]->begin(), cut[1]->end());
  EXPECT_FALSE(text.empty());
  EXPECT_LT(text.size(), long_text.size());
  // The decoded part has to be a true prefix, shorter than the whole but not empty.
  EXPECT_TRUE(long_text.starts_with(text));
}

TEST(PageTreeContentBytes, StreamsShareOneBudget) {
  cos::Document doc = fixture::document({}, "<< >>");
  doc.set_object(3, 0, plain(std::string(50, 'a')));
  doc.set_object(4, 0, plain(""));
  // The first stream takes 50 of the 80 bytes and leaves 30, so the second does not fit. The empty
  // stream needs nothing and still succeeds, and the last one fails again. The error names the
  // full limit of 80, not the 30 that were left.
  cos::StreamBudget budget(80);
  const auto entries = doc.content_bytes(budget, fixture::parse("[3 0 R 3 0 R 4 0 R 3 0 R]"));
  EXPECT_EQ(texts_of(entries),
            (std::vector<std::string>{
                std::string(50, 'a'),
                "error: stream data could not be decoded: decoded output exceeds the limit of 80 bytes",
                "",
                "error: stream data could not be decoded: decoded output exceeds the limit of 80 bytes",
            }));
  // The failed streams use up the rest: the 30 bytes left after the first stream are gone too.
  EXPECT_EQ(budget.remaining, 0u);
}

}  // namespace
}  // namespace vexa::pages

/*
 * Checks how marked-content sequences are found by MCID and how they are compared between an old
 * and a new content stream. Both tests take their document and resources from one helper, so an
 * MCID can be written inline or looked up through /Properties. The first test runs a table of
 * before and after pairs through changed_mcids and checks the two sets it returns. The second
 * inspects the byte ranges and paint flags that marked_content_map gives for a single content
 * string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "redact/sanitize/structure_internal.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::redact::structure {
namespace {

// The view borrows the string's storage, so the string must outlive it. Both tests pass strings
// that live until the end of the test body.
cos::BytesView bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Object 2 is a property list with MCID 7, named /P7 in the resources.
struct Fixture {
  cos::Document document;
  cos::Dictionary resources;
};

Fixture open_fixture() {
  auto document = cos::Document::open(
      testing::shared(testing::make_pdf({"<< /Type /Catalog >>", "<< /MCID 7 /Lang (en) >>"})));
  EXPECT_TRUE(document.has_value());
  cos::Dictionary properties;
  // The number 2 depends on the property list being the second body passed to make_pdf above.
  properties.set("P7", cos::Object::reference(2, 0));
  properties.set("NoMcid", cos::Object::dictionary({}));
  cos::Dictionary resources;
  resources.set("Properties", cos::Object::dictionary(std::move(properties)));
  return {std::move(*document), std::move(resources)};
}

TEST(MarkedContentTest, ChangedAndEmptiedMcids) {
  const Fixture f = open_fixture();
  // The set changed holds MCIDs whose content differs or is gone. The set emptied holds those of
  // the old content that paint nothing afterwards, changed or not. So MCID 3 below is unchanged
  // yet emptied, while MCID 9, known only to the new content, is in neither set.
  struct Case {
    std::string before;
    std::string after;
    McidSet changed;
    McidSet emptied;
    const char* what;
  };
  const std::string two = "/P <</MCID 1>> BDC BT (keep) Tj ET EMC /P <</MCID 2>> BDC BT (secret) Tj ET EMC";
  const std::vector<Case> cases = {
      {two, "BT (keep) Tj ET", {1, 2}, {1, 2}, "no marked content left at all"},
      {two,
       "/P <</MCID 1>> BDC BT (keep) Tj ET EMC /P <</MCID 2>> BDC BT ET EMC",
       {2},
       {2},
       "a sequence that loses its text operators"},
      {two,
       "/P <</MCID 1>> BDC BT (keep) Tj ET EMC /P <</MCID 2>> BDC BT (se) Tj ET EMC",
       {2},
       {},
       "a sequence whose text changed but still paints"},
      {"/P <</MCID 3>> BDC BT ET EMC /P <</MCID 1>> BDC (x) Tj EMC",
       "/P <</MCID 3>> BDC BT ET EMC /P <</MCID 1>> BDC (x) Tj EMC",
       {},
       {3},
       "unchanged content that paints nothing"},
      {two, "/P <</MCID 1>> BDC BT (keep) Tj ET EMC", {2}, {2}, "an MCID gone from the new content"},
      {"/P <</MCID 1>> BDC (a) Tj EMC",
       "/P <</MCID 1>> BDC (a) Tj EMC /P <</MCID 9>> BDC (new) Tj EMC",
       {},
       {},
       "an MCID only the new content has"},
      {"/P /P7 BDC (a) Tj EMC", "/P /P7 BDC (b) Tj EMC", {7}, {}, "an MCID named in /Properties"},
      {"/P /NoMcid BDC (a) Tj EMC /P <</MCID 1>> BDC (b) Tj EMC",
       "/P /NoMcid BDC (c) Tj EMC /P <</MCID 1>> BDC (b) Tj EMC",
       {},
       {},
       "a property list without MCID records nothing"},
      // Split by other content: the two ranges are compared as one.
      {"/P <</MCID 1>> BDC (a) Tj EMC (out) Tj /P <</MCID 1>> BDC (b) Tj EMC",
       "/P <</MCID 1>> BDC (a) Tj EMC /P <</MCID 1>> BDC (b) Tj EMC",
       {},
       {},
       "split sequences unchanged"},
      {"/P <</MCID 1>> BDC (a) Tj EMC /P <</MCID 1>> BDC (b) Tj EMC",
       "/P <</MCID 1>> BDC (ab) Tj EMC /P <</MCID 1>> BDC EMC",
       {1},
       {},
       "split sequences changed"},
      {"/P <</MCID 1>> BDC 0 0 m 10 10 l S EMC",
       "/P <</MCID 1>> BDC 0 0 m 10 10 l n EMC",
       {1},
       {1},
       "a path that is no longer painted"},
      {"/P <</MCID 1>> BDC [(a) 10 (b)] TJ EMC",
       "/P <</MCID 1>> BDC [() -20] TJ EMC",
       {1},
       {1},
       "TJ of empty strings paints nothing"},
  };
  for (const Case& c : cases) {
    const McidChanges changes = changed_mcids(f.document, f.resources, bytes(c.before), bytes(c.after));
    EXPECT_EQ(changes.changed, c.changed) << c.what;
    EXPECT_EQ(changes.emptied, c.emptied) << c.what;
  }
}

TEST(MarkedContentTest, NestedUnbalancedAndOpenSequences) {
  const Fixture f = open_fixture();
  // The outer range holds the inner one's operations; the EMC too many is
  // ignored; MCID 3 is left open and closed at the end.
  const std::string content =
      "/P <</MCID 1>> BDC (a) Tj /Q <</MCID 2>> BDC (b) Tj EMC EMC EMC (out) Tj /P <</MCID 3>> BDC (c) Tj";
  const MarkedContentMap map = marked_content_map(f.document, f.resources, bytes(content));
  // The lookups with at() below need all three spans, so a wrong count stops the test here.
  ASSERT_EQ(map.spans.size(), 3u);
  const std::string written(map.bytes.begin(), map.bytes.end());
  EXPECT_EQ(written.find("(out)"), std::string::npos) << "content outside every MCID is not written";
  // A range is a pair of start and end offsets into map.bytes, with the end excluded, while substr
  // wants a start and a length.
  auto text_of = [&](std::int64_t mcid) {
    const auto& ranges = map.spans.at(mcid).ranges;
    EXPECT_EQ(ranges.size(), 1u);
    return written.substr(ranges[0].first, ranges[0].second - ranges[0].first);
  };
  EXPECT_NE(text_of(1).find("(a)"), std::string::npos);
  EXPECT_NE(text_of(1).find("(b)"), std::string::npos);
  // The inner sequence opens after (a), so its range must not reach back into the outer sequence's
  // text.
  EXPECT_EQ(text_of(2).find("(a)"), std::string::npos);
  EXPECT_NE(text_of(3).find("(c)"), std::string::npos);
  for (std::int64_t mcid : {1, 2, 3}) EXPECT_TRUE(map.spans.at(mcid).paints) << mcid;
}

}  // namespace
}  // namespace vexa::redact::structure

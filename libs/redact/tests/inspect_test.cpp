/*
 * Checks how page content is read and how resources it does not use are pruned, with tiny
 * documents built from object bodies that the tests refer to by position, the first being object
 * 1. Content goes in as decoded byte streams, and resource dictionaries are changed in place and
 * compared as written text. Names are followed from the content into forms that have no resources
 * of their own, since those look names up in the page's dictionary. Decoding draws on a budget
 * passed by the caller, so the cases start with a fresh one. Content that cannot be read to its
 * end must lead to a refusal or to keeping entries, not to a removal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "redact/content/resources.hpp"
#include "redact/tests/redact_test_docs.hpp"
#include "redact/tests/redact_test_support.hpp"

namespace vexa::redact {
namespace {

using testdocs::build;
using testdocs::dict_at;
using testdocs::stream;
using testing::objects::written;

cos::Bytes text_bytes(const std::string& text) { return cos::Bytes(text.begin(), text.end()); }

// A page without /Contents gives no streams, while a null array entry gives an empty one, so [2 0
// R null 3 0 R] yields three slots and positions still match the array. One bad entry fails the
// whole page, even beside a readable stream.
TEST(RedactInspect, PageContentsTable) {
  struct Case {
    std::string page;
    std::optional<std::vector<std::string>> bytes;  // none: the page's unreadable-content error
  };
  const std::vector<Case> cases = {
      {"<< /Type /Page >>", std::vector<std::string>{}},
      {"<< /Type /Page /Contents 2 0 R >>", std::vector<std::string>{"0 0 m"}},
      {"<< /Type /Page /Contents [2 0 R null 3 0 R] >>", std::vector<std::string>{"0 0 m", "", "1 1 l"}},
      {"<< /Type /Page /Contents 5 0 R >>", std::vector<std::string>{"0 0 m", "1 1 l"}},
      {"<< /Type /Page /Contents [2 0 R 4 0 R] >>", std::nullopt},
      {"<< /Type /Page /Contents [7] >>", std::nullopt},
      {"<< /Type /Page /Contents 6 0 R >>", std::nullopt},
      // A blank page's empty stream, filters and all, draws nothing.
      {"<< /Type /Page /Contents 7 0 R >>", std::vector<std::string>{""}},
      {"<< /Type /Page /Contents [7 0 R 2 0 R] >>", std::vector<std::string>{"", "0 0 m"}},
  };
  // Object 4 is a dictionary without a stream, object 5 an array reached through a reference, and
  // object 6 claims Flate over bytes that do not decode. Object 7 makes the same claim over no
  // bytes at all, which must count as blank, not broken.
  const cos::Document doc = build({
      "<< /Type /Catalog >>",
      stream("0 0 m"),
      stream("1 1 l"),
      "<< /Length 3 >>",
      "[2 0 R 3 0 R]",
      stream("xyz", "/Filter /FlateDecode"),
      stream("", "/Filter /FlateDecode"),
  });
  for (const Case& c : cases) {
    ContentBudget budget;
    // The index 4 is zero-based, and the message checked below counts from one, hence page 5.
    auto contents = page_contents(doc, testing::objects::dict_of(c.page), 4, budget);
    if (!c.bytes) {
      ASSERT_FALSE(contents) << c.page;
      EXPECT_EQ(contents.error().fmt(),
                "page 5 has content that can't be read, so it can't be redacted safely");
      continue;
    }
    ASSERT_TRUE(contents) << c.page;
    std::vector<std::string> got;
    for (const cos::Bytes& b : contents->bytes) got.emplace_back(b.begin(), b.end());
    EXPECT_EQ(got, *c.bytes) << c.page;
    // The objects list runs parallel to the bytes, one entry per stream, empty slots included.
    EXPECT_EQ(contents->objects.size(), c.bytes->size()) << c.page;
  }
}

// Object 2 is a form without resources using property list /P1 and
// drawing form 4; object 3 the same with resources of its own; object 4 a
// form without resources drawing image /Im.
cos::Document forms_doc() {
  return build({
      "<< /Type /Catalog >>",
      stream("/Span /P1 BDC EMC /Inner Do", "/Subtype /Form /BBox [0 0 1 1]"),
      stream("/Span /P1 BDC EMC", "/Subtype /Form /BBox [0 0 1 1] /Resources << >>"),
      stream("/Im Do", "/Subtype /Form /BBox [0 0 1 1] /Resources null"),
  });
}

TEST(RedactInspect, PropertiesUsedByInheritingFormsAreKept) {
  const cos::Document doc = forms_doc();
  struct Case {
    std::string resources;
    std::string content;
    std::string properties;  // what stays; empty: the key is gone
    std::size_t removed;
  };
  // In the first case form 2 inherits the page's resources, so its /P1 counts as used and only /P2
  // goes. Form 3 has its own, though empty, resources: its /P1 is not the page's, the last list
  // goes, and the key goes with it. The last case uses /P1 from the page itself, through DP
  // instead of BDC.
  const std::vector<Case> cases = {
      {"<< /Properties << /P1 << /A 1 >> /P2 << >> >> /XObject << /Fm 2 0 R >> >>", "/Fm Do",
       "<< /P1 << /A 1 >> >>", 1},
      {"<< /Properties << /P1 << /A 1 >> >> /XObject << /Fm 3 0 R >> >>", "/Fm Do", "", 1},
      {"<< /Properties << /P1 << >> >> /XObject << /Fm 2 0 R >> >>", "/Fm Do /Fm Do", "<< /P1 << >> >>", 0},
      // A form given directly is not followed.
      {"<< /Properties << /P1 << >> >> /XObject << /Fm << /Subtype /Form >> >> >>", "/Fm Do", "", 1},
      {"<< /Properties << /P1 << >> >> >>", "/X /P1 DP", "<< /P1 << >> >>", 0},
  };
  for (const Case& c : cases) {
    cos::Dictionary resources = testing::objects::dict_of(c.resources);
    PruneBudget budget;
    const cos::Bytes streams[] = {text_bytes(c.content)};
    auto removed = inspect_properties(doc, resources, streams, budget);
    ASSERT_TRUE(removed) << c.resources << ": " << removed.error().fmt();
    EXPECT_EQ(removed->size(), c.removed) << c.resources;
    const cos::Object* properties = resources.get("Properties");
    EXPECT_EQ(properties ? written(*properties) : "", c.properties.empty() ? "" : norm(c.properties))
        << c.resources;
  }
}

TEST(RedactInspect, InspectionRefusesWhatItCannotRead) {
  // Form 2 ends in an operand without an operator, and form 3 does not decode.
  const cos::Document doc = build({
      "<< /Type /Catalog >>",
      stream("/Span /P1 BDC EMC 5", "/Subtype /Form /BBox [0 0 1 1]"),
      stream("x", "/Subtype /Form /BBox [0 0 1 1] /Filter /FlateDecode"),
  });
  struct Case {
    std::string content;
    std::string message;
  };
  // Offset 18 is where the stray 1 begins: "/Span /P1 BDC EMC " takes bytes 0 to 17. Both lists
  // are named, even though /P1 was already seen in use.
  const std::vector<Case> cases = {
      // The refusal names the unreadable place and the property lists at stake.
      {"/Span /P1 BDC EMC 1 2", msg::content_not_inspected(msg::kInspectedContent, 18, "/P1, /P2")},
      {"/Bad Do", std::string(msg::kInheritedFormsNotInspected)},
  };
  for (const Case& c : cases) {
    cos::Dictionary resources = testing::objects::dict_of(
        "<< /Properties << /P1 << >> /P2 << >> >> /XObject << /Bad 2 0 R /Flate 3 0 R >> >>");
    // A refusal must leave the dictionary untouched, so a copy is kept to compare with.
    const cos::Dictionary before = resources;
    PruneBudget budget;
    const cos::Bytes streams[] = {text_bytes(c.content)};
    auto removed = inspect_properties(doc, resources, streams, budget);
    ASSERT_FALSE(removed) << c.content;
    EXPECT_EQ(removed.error().message, c.message) << c.content;
    EXPECT_EQ(written(resources), written(before)) << c.content;
  }
  // A form that cannot be decoded is refused, never passed over.
  cos::Dictionary resources =
      testing::objects::dict_of("<< /Properties << /P1 << >> >> /XObject << /F 3 0 R >> >>");
  PruneBudget budget;
  const cos::Bytes streams[] = {text_bytes("/F Do")};
  EXPECT_FALSE(inspect_properties(doc, resources, streams, budget));
  // No Properties: nothing is read.
  cos::Dictionary plain;
  // This content would be refused if it were read, so success shows that it was skipped.
  const cos::Bytes broken[] = {text_bytes("1 2")};
  EXPECT_TRUE(inspect_properties(doc, plain, broken, budget));
  EXPECT_TRUE(plain.empty());
}

TEST(RedactInspect, FormsAreDecodedWithinTheSharedBudget) {
  // Forms are decoded against one budget: once it is spent, inspection
  // refuses and drawing cannot be told, so nothing is removed on a guess.
  const cos::Document doc = forms_doc();
  PruneBudget small;
  // Eight bytes cannot hold form 2, whose content is 27 bytes long.
  small.bytes = cos::StreamBudget(8);
  cos::Dictionary resources =
      testing::objects::dict_of("<< /Properties << /P1 << >> >> /XObject << /Fm 2 0 R >> >>");
  const cos::Bytes streams[] = {text_bytes("/Fm Do")};
  EXPECT_FALSE(inspect_properties(doc, resources, streams, small));
  EXPECT_TRUE(resources.get("Properties")->as_dictionary()->contains("P1"));
  PruneBudget spent;
  spent.bytes = cos::StreamBudget(8);
  // Each call gets its own set of visited forms, so what the first call saw cannot sway the
  // second.
  IdSet visited;
  const cos::Dictionary xobjects = testing::objects::dict_of("<< /Fm 2 0 R /Inner 4 0 R >>");
  EXPECT_EQ(content_draws(doc, streams, xobjects, "Inner", 0, visited, spent), Draws::Undecided);
  PruneBudget ample;
  IdSet again;
  EXPECT_EQ(content_draws(doc, streams, xobjects, "Inner", 0, again, ample), Draws::Yes);
}

TEST(RedactInspect, XObjectsNothingDrawsAreRemoved) {
  const cos::Document doc = forms_doc();
  struct Case {
    std::string resources;
    std::string content;
    std::string xobjects;
  };
  // In the second case /Fm draws /Inner, which draws /Im, and each inherits the page's names, so
  // just /Other goes. In the third, /A and /B refer to the same object, yet only the drawn name
  // stays: use is judged by name.
  const std::vector<Case> cases = {
      {"<< >>", "", "<< >>"},
      {"<< /XObject << /Fm 2 0 R /Inner 4 0 R /Im 9 0 R /Other 9 0 R >> >>", "/Fm Do",
       "<< /Fm 2 0 R /Inner 4 0 R /Im 9 0 R >>"},
      {"<< /XObject << /A 9 0 R /B 9 0 R >> >>", "/B Do", "<< /B 9 0 R >>"},
  };
  for (const Case& c : cases) {
    cos::Dictionary resources = testing::objects::dict_of(c.resources);
    PruneBudget budget;
    const cos::Bytes streams[] = {text_bytes(c.content)};
    ASSERT_TRUE(inspect_xobjects(doc, resources, streams, budget)) << c.resources;
    // The first case starts without /XObject and still expects an empty dictionary here, unlike
    // Properties, whose key disappears.
    EXPECT_EQ(written(*resources.get("XObject")), norm(c.xobjects)) << c.resources;
  }
}

// Only the names handed in are candidates, so /C stays even when nothing draws it, and a candidate
// absent from the dictionary is ignored. The function gets no document, so it judges by the
// streams alone and cannot look inside forms.
TEST(RedactInspect, UndrawnCandidatesGoOnlyWhenTheContentReadsWhole) {
  struct Case {
    std::string content;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"/A Do", "<< /A 1 0 R /C 3 0 R >>"},
      {"", "<< /C 3 0 R >>"},
      // Content that could not be read whole may draw any candidate.
      {"/A Do 5", "<< /A 1 0 R /B 2 0 R /C 3 0 R >>"},
  };
  for (const Case& c : cases) {
    cos::Dictionary xobjects = testing::objects::dict_of("<< /A 1 0 R /B 2 0 R /C 3 0 R >>");
    const std::vector<std::string> names = {"A", "B", "Missing"};
    const cos::Bytes streams[] = {text_bytes(c.content)};
    prune_undrawn_xobjects(xobjects, names, streams);
    EXPECT_EQ(written(xobjects), norm(c.after)) << c.content;
  }
}

TEST(RedactInspect, ContentDrawsThroughNestedForms) {
  // Forms 2 .. 52 without resources, each drawing the next; form k also
  // draws /N{k}.
  std::vector<std::string> bodies = {"<< /Type /Catalog >>"};
  std::string xobjects;
  for (int k = 1; k <= 51; ++k) {
    bodies.push_back(stream(fmt::format("/N{} Do /F{} Do", k, k + 1), "/Subtype /Form /BBox [0 0 1 1]"));
    // /F{k} is object k + 1, because the catalog takes number 1.
    xobjects += fmt::format("/F{} {} 0 R ", k, k + 1);
  }
  // The chain ends in object 53, which has its own resources, so its /Late is not a name of the
  // page.
  bodies.push_back(stream("/Late Do", "/Subtype /Form /BBox [0 0 1 1] /Resources << >>"));
  xobjects += "/F52 53 0 R /Own 53 0 R ";
  const cos::Document doc = build(bodies);
  const cos::Dictionary dict = testing::objects::dict_of("<< " + xobjects + ">>");
  struct Case {
    std::string content;
    std::string name;
    Draws answer;
  };
  // From /F1, form 50 is still searched and N50 is found, but N51 sits one level deeper, past the
  // nesting limit, and the answer is Undecided rather than No. Starting at /F51 puts the same name
  // on the first level. A stray operand after /Own Do also turns a No into Undecided, since the
  // unread rest might draw the name.
  const std::vector<Case> cases = {
      {"/F1 Do", "N1", Draws::Yes},          {"/F1 Do", "N50", Draws::Yes},
      {"/F1 Do", "N51", Draws::Undecided},   {"/F51 Do", "N51", Draws::Yes},
      {"/Own Do", "Late", Draws::No},        {"/Other Do", "N1", Draws::No},
      {"/Own Do 5", "N1", Draws::Undecided},
  };
  for (const Case& c : cases) {
    IdSet visited;
    PruneBudget budget;
    const cos::Bytes streams[] = {text_bytes(c.content)};
    EXPECT_EQ(content_draws(doc, streams, dict, c.name, 0, visited, budget), c.answer)
        << c.content << " " << c.name;
  }
}

}  // namespace
}  // namespace vexa::redact

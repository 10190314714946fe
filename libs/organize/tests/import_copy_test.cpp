// Copying object graphs between documents: objects copied once per context,
// cycles, stream bytes carried as they are, the nesting limit, and what the
// copy notes for the fix-ups that follow (annotations, root fields,
// optional content groups).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organize/import/import.hpp"
#include "organize/tests/organize_fixture.hpp"

namespace vexa::organize::import {
namespace {

using fixture::canon;

using fixture::Obj;

// A target with a few objects of its own, so that new numbers start at 10.
cos::Document small_target() {
  std::vector<Obj> objects;
  // Numbers 1 to 9 exist but hold null, so the expected texts below can name 10, 11, 12 in the
  // order in which a copy first meets each source object.
  for (std::uint32_t n = 1; n < 10; ++n) objects.push_back({n, "null"});
  return fixture::document(objects);
}

// `value` is written in the source's numbering, while `key` names an object of the target. Calls
// that pass the same context share its object map, so their order decides which numbers come out.
// A failed copy is recorded with its error text and a default object is returned, so the test
// carries on.
cos::Object copy_of(CopyContext& context, cos::Document& target, std::string_view value,
                    KeyContext key = std::nullopt) {
  auto copy = copy_object_tree(context, target, fixture::parse(value), key);
  EXPECT_TRUE(copy.has_value()) << (copy ? "" : copy.error().fmt());
  return copy ? *copy : cos::Object();
}

TEST(ImportCopy, CopiesSharedObjectsOnceAndEndsCycles) {
  // 101 names itself, and 102 names both 101 and itself. Copying them ends only if an object gets
  // its target number before its contents are walked.
  const cos::Document source = fixture::document({
      {100, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {101, "<< /Self 101 0 R /Other 102 0 R >>"},
      {102, "[101 0 R 102 0 R]"},
  });
  cos::Document target = small_target();
  CopyContext context = new_copy_context(source);

  EXPECT_EQ(fixture::text(copy_of(context, target, "<< /Font << /F1 100 0 R >> >>")),
            canon("<</Font<</F1 10 0 R>>>>"));
  // Both references find the mapping left by the call before, so the font stays 10 and nothing is
  // added.
  EXPECT_EQ(fixture::text(copy_of(context, target, "[100 0 R 100 0 R]")), canon("[10 0 R 10 0 R]"));
  // 101 takes 11 first; its /Self then resolves to 11, and 102, met through /Other, takes 12.
  EXPECT_EQ(fixture::text(copy_of(context, target, "101 0 R")), "11 0 R");
  EXPECT_EQ(fixture::text(target, 11), canon("<</Self 11 0 R/Other 12 0 R>>"));
  EXPECT_EQ(fixture::text(target, 12), canon("[11 0 R 12 0 R]"));
  EXPECT_EQ(fixture::text(target, 10), canon("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"));
  // Three source objects gave three new ones, 10 to 12, however many references led to them.
  EXPECT_EQ(target.object_numbers().back(), 12U);
  // The context is used for several calls, so a level left uncounted here would shorten the
  // nesting allowed to the next one.
  EXPECT_EQ(context.depth, 0U);
}

TEST(ImportCopy, MissingObjectsBecomeNull) {
  const cos::Document source = fixture::document({});
  cos::Document target = small_target();
  CopyContext context = new_copy_context(source);
  // The missing 55 still gets a number of its own with null stored under it, so the copied
  // reference does not dangle.
  EXPECT_EQ(fixture::text(copy_of(context, target, "[55 0 R]")), canon("[10 0 R]"));
  EXPECT_TRUE(target.has_object(10, 0));
  EXPECT_EQ(fixture::text(target, 10), "null");
}

TEST(ImportCopy, CarriesStreamBytesEncoded) {
  // Bytes that no filter could decode: the copy must not try.
  const std::string data = "not really flate \x01\x02\xff";
  // The source is opened from file bytes because the last check compares the stream's buffer with
  // the buffer of the whole file.
  const cos::SharedBuffer file = fixture::file(
      {{1, "<< /Type /Catalog >>"},
       {4, fmt::format("<< /Length {} /Filter /FlateDecode /Extra 5 0 R >>\nstream\n{}\nendstream",
                       data.size(), data)},
       {5, "42"}},
      "/Root 1 0 R");
  auto source = cos::Document::open(file);
  ASSERT_TRUE(source.has_value());
  cos::Document target = small_target();
  CopyContext context = new_copy_context(*source);
  // The stream takes 10, and 5, met through its /Extra entry, takes 11.
  auto id = copy_reference(context, target, {4, 0});
  ASSERT_TRUE(id.has_value());
  const cos::ObjectPtr copy = target.get_object(id->number, 0);
  const cos::Stream* stream = copy->as_stream();
  ASSERT_NE(stream, nullptr);
  // /Filter and /Length have to stay as they were, since they describe the encoded bytes that are
  // carried over; only the reference changes.
  EXPECT_EQ(fixture::text(cos::Object::dictionary(stream->dict)),
            canon(fmt::format("<</Length {}/Filter/FlateDecode/Extra 11 0 R>>", data.size())));
  EXPECT_EQ(std::string(cos::as_chars(stream->data.bytes())), data);
  // The target holds a buffer of its own, not the source's whole file.
  EXPECT_NE(stream->data.buffer(), source->shared_source());
}

TEST(ImportCopy, NestingIsLimitedTo256Levels) {
  const cos::Document source = fixture::document({});
  // The pairs sit on either side of the limit, so a check that is off by one fails one of them.
  for (const auto& [levels, ok] : std::vector<std::pair<int, bool>>{{256, true}, {257, false}}) {
    SCOPED_TRACE(levels);
    cos::Object value = cos::Object::integer(1);
    // Each round wraps the value in one more array: 2 levels give [[1]]. The integer inside counts
    // for nothing, as 256 arrays still pass.
    for (int i = 0; i < levels; ++i) value = cos::Object::array({std::move(value)});
    cos::Document target = small_target();
    CopyContext context = new_copy_context(source);
    auto copy = copy_object_tree(context, target, value, std::nullopt);
    EXPECT_EQ(copy.has_value(), ok);
    if (!ok) {
      EXPECT_EQ(copy.error().fmt(), "the pages refer to objects nested more than 256 levels deep");
    }
    // This holds after the refusal too, so the error path has to take back each level it entered.
    EXPECT_EQ(context.depth, 0U);
  }
  // A reference counts a level of its own besides the dictionary it names.
  std::vector<Obj> chain;
  // Objects 100 to 227 each name the next and 228 ends the chain, 129 in all. At two levels each
  // they need 258, over the limit; at one level each they would fit.
  for (std::uint32_t n = 100; n < 228; ++n) chain.push_back({n, fmt::format("<< /Next {} 0 R >>", n + 1)});
  chain.push_back({228, "<< >>"});
  const cos::Document linked = fixture::document(chain);
  cos::Document target = small_target();
  CopyContext context = new_copy_context(linked);
  auto copy = copy_reference(context, target, {100, 0});
  ASSERT_FALSE(copy.has_value());
  EXPECT_EQ(context.depth, 0U);
}

TEST(ImportCopy, ClassifiesAnnotationsAndFields) {
  struct Case {
    std::string name;
    std::string value;
    bool annotation;
    // In the cases below, a root field has /T with either /FT or /Kids, even an empty /Kids, and
    // no /Parent.
    bool root_field;
    // The copy's text in the target's numbering. The key takes 10, so the first object copied
    // along is 11.
    std::string copy;
  };
  // /Type /Annot marks an annotation, and without /Type so does /Subtype beside /Rect, whatever
  // /Rect holds. An annotation loses /P and /StructParent and keeps /A and /Dest in the source's
  // numbers. In any other dictionary /P is an ordinary entry, so 102 is copied as 11.
  const std::vector<Case> cases = {
      {"typed annotation",
       "<< /Type /Annot /Subtype /Link /P 100 0 R /StructParent 3 /A 101 0 R /Dest [100 0 R /Fit] /C [1 0 0] "
       ">>",
       true, false, "<</Type/Annot/Subtype/Link/A 101 0 R/Dest[100 0 R/Fit]/C[1 0 0]>>"},
      {"untyped with /Subtype and /Rect", "<< /Subtype /Text /Rect 5 >>", true, false,
       "<</Subtype/Text/Rect 5>>"},
      {"another /Type is no annotation", "<< /Type /XObject /Subtype /Form /Rect [0 0 1 1] /P 102 0 R >>",
       false, false, "<</Type/XObject/Subtype/Form/Rect[0 0 1 1]/P 11 0 R>>"},
      {"merged field and widget", "<< /FT /Tx /T (Name) /Subtype /Widget /Rect [0 0 1 1] >>", true, true,
       "<</FT/Tx/T(Name)/Subtype/Widget/Rect[0 0 1 1]>>"},
      {"/T and /Kids without /FT", "<< /T (Group) /Kids [] >>", false, true, "<</T(Group)/Kids[]>>"},
      {"/T alone is no field", "<< /T (Group) >>", false, false, "<</T(Group)>>"},
      {"a missing parent still counts", "<< /FT /Btn /Parent 99 0 R >>", false, false,
       "<</FT/Btn/Parent 11 0 R>>"},
  };
  const cos::Document source =
      fixture::document({{100, "<< /Type /Page >>"}, {101, "<< /S /URI >>"}, {102, "7"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document target = small_target();
    CopyContext context = new_copy_context(source);
    // The key must exist in the target before the copy, so a null object holds its place as 10.
    const cos::ObjectId key = target.add_object(cos::Object::null());
    EXPECT_EQ(fixture::text(copy_of(context, target, c.value, key)), canon(c.copy));
    EXPECT_EQ(context.annotations,
              c.annotation ? std::vector<cos::ObjectId>{key} : std::vector<cos::ObjectId>{});
    EXPECT_EQ(context.root_fields,
              c.root_field ? std::vector<cos::ObjectId>{key} : std::vector<cos::ObjectId>{});
    // Without a key nothing is noted.
    CopyContext keyless = new_copy_context(source);
    copy_of(keyless, target, c.value);
    EXPECT_TRUE(keyless.annotations.empty());
    EXPECT_TRUE(keyless.root_fields.empty());
  }
}

TEST(ImportCopy, AnnotationsReachedAsObjectsAreNotedAndDirectOnesLoseNoLinks) {
  // 101 has no /Type, so only /Subtype and /Rect mark it as an annotation.
  const cos::Document source = fixture::document({
      {100, "<< /Type /Page >>"},
      {101, "<< /Subtype /Link /Rect [0 0 1 1] /Dest [100 0 R /Fit] >>"},
  });
  cos::Document target = small_target();
  CopyContext context = new_copy_context(source);
  // Reached through a reference: noted, its destination left for the link
  // fix-up.
  EXPECT_EQ(fixture::text(copy_of(context, target, "[101 0 R]")), canon("[10 0 R]"));
  // No key was passed in, so the id noted is the number that the followed reference received in
  // the target.
  EXPECT_EQ(context.annotations, (std::vector<cos::ObjectId>{{10, 0}}));
  EXPECT_EQ(fixture::text(target, 10), canon("<</Subtype/Link/Rect[0 0 1 1]/Dest[100 0 R/Fit]>>"));
  // A direct annotation is never fixed up, so its destination is copied
  // into the target's numbering.
  const std::string copy =
      fixture::text(copy_of(context, target, "[<< /Subtype /Link /Rect [0 0 1 1] /Dest [100 0 R /Fit] >>]"));
  // 10 went to the first annotation, so page 100 is mapped to 11 here.
  EXPECT_EQ(copy, canon("[<</Subtype/Link/Rect[0 0 1 1]/Dest[11 0 R/Fit]>>]"));
}

TEST(ImportCopy, NotesOptionalContentGroupsOnce) {
  const cos::Document source = fixture::document({
      {100, "<< /Type /OCG /Name (Layer) >>"},
      {101, "<< /Length 0 /Type /OCG >>"},
  });
  cos::Document target = small_target();
  CopyContext context = new_copy_context(source);
  copy_of(context, target, "<< /Properties << /P1 100 0 R /P2 100 0 R >> /OCGs [100 0 R 101 0 R] >>");
  // Pairs of source id and target id, in the order first met. 100 is reached three times but noted
  // once.
  const std::vector<std::pair<cos::ObjectId, cos::ObjectId>> expected = {{{100, 0}, {10, 0}},
                                                                         {{101, 0}, {11, 0}}};
  EXPECT_EQ(context.optional_content_groups, expected);
}

TEST(ImportCopy, PagesAreMappedOrLeftBehindNeverCopied) {
  // A value that reaches pages (an action chain, say): the imported page is
  // the new page, any other page or tree node reads as null, and the
  // source's page tree does not come along.
  const cos::Document source = fixture::document({
      {2, "<< /Type /Pages /Kids [100 0 R 101 0 R] /Count 2 >>"},
      {100, "<< /Type /Page /Parent 2 0 R /Contents 102 0 R >>"},
      {101, "<< /Type /Page /Parent 2 0 R /Contents 102 0 R >>"},
      {102, "<< /Length 0 >>"},
  });
  // The page map can be the context's own copy or a borrowed pointer, and both have to give the
  // same result.
  for (const bool borrowed : {false, true}) {
    SCOPED_TRACE(borrowed);
    cos::Document target = small_target();
    const IdMap pages = {{{100, 0}, {5, 0}}};
    CopyContext context = new_copy_context(source, borrowed ? nullptr : &pages);
    // Only the pointer is stored, so `pages` must outlive the context.
    if (borrowed) context.borrowed_page_map = &pages;
    // 100 is in the map and becomes 5. 101 and the tree node 2 are not, so they become 10 and 11,
    // and the second 101 reuses 10.
    EXPECT_EQ(fixture::text(copy_of(context, target, "[100 0 R 101 0 R 2 0 R 101 0 R]")),
              canon("[5 0 R 10 0 R 11 0 R 10 0 R]"));
    EXPECT_EQ(fixture::text(target, 10), "null");
    EXPECT_EQ(fixture::text(target, 11), "null");
    // Nine objects from the start plus 10 and 11. The content stream 102 is absent because the
    // pages naming it are not walked.
    EXPECT_EQ(target.object_numbers().size(), 11u);
  }
}

TEST(ImportCopy, NewContextCopiesThePageMap) {
  const cos::Document source = fixture::document({});
  IdMap pages = {{{3, 0}, {20, 0}}};
  const CopyContext context = new_copy_context(source, &pages);
  // With the caller's map emptied, the entry still found below can only come from the context's
  // own copy.
  pages.clear();
  // The source is held by address, so the document has to outlive the context.
  EXPECT_EQ(context.source, &source);
  EXPECT_EQ(context.page_map.size(), 1U);
  EXPECT_TRUE(context.object_map.empty());
  EXPECT_EQ(context.depth, 0U);
}

}  // namespace
}  // namespace vexa::organize::import

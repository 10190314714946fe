// The link fix-up after a copy: destinations and go-to actions re-pointed at
// the new pages or removed, other actions copied in full, each annotation
// given its page, and nothing left in the source's numbering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organize/import/import.hpp"
#include "organize/tests/import_fixture.hpp"
#include "organize/tests/organize_fixture.hpp"

namespace vexa::organize::import {
namespace {

using fixture::canon;

using fixture::Obj;

// Page 100 is imported (as 10 0 R of the target), page 101 is not.
const std::vector<Obj> kSource = {
    {1,
     "<< /Type /Catalog /Dests << /Chapter1 [100 0 R /Fit] /ViaDict << /D [100 0 R /FitH 5] >> >> "
     "/Names << /Dests 2 0 R >> >>"},
    {2, "<< /Names [(Chapter2) 20 0 R (Elsewhere) [101 0 R /Fit]] >>"},
    {20, "[100 0 R /XYZ 0 792 0]"},
    {31, "<< /S /URI /URI (http://example.org) >>"},
    {32, "5"},
    {33, "<< /Type /Filespec /F (other.pdf) >>"},
    {41, "<< /D 42 0 R >>"},
    {42, "<< /D 43 0 R >>"},
    {43, "[100 0 R /Fit]"},
    {44, "0"},
    {60,
     "<< /Subtype /Link /Rect [0 0 1 1] /P 101 0 R /Dest [100 0 R /Fit] /A << /S /GoTo /D (Elsewhere) >> >>"},
    {100, "<< /Type /Page >>"},
    {101, "<< /Type /Page >>"},
};

// A target of objects 1 to 9 and the reserved new page 10 0 R.
cos::Document target_with_page() {
  // Objects 1 to 9 are null fillers, so page 10 holds the highest number and the first object a
  // copy adds becomes 11, the next one 12. The expected texts below rely on these numbers.
  std::vector<Obj> objects;
  for (std::uint32_t n = 1; n < 10; ++n) objects.push_back({n, "null"});
  objects.push_back({10, "<< /Type /Page >>"});
  return fixture::document(objects);
}

CopyContext context_for(const cos::Document& source) {
  // Only page 100 has an entry in the map. Page 101 has none and so counts as left behind,
  // although the source holds it.
  const IdMap pages = {{{100, 0}, {10, 0}}};
  return new_copy_context(source, &pages);
}

std::string mapped(const cos::Document& source, std::string_view destination) {
  // A new context is made for each call, so no state passes from one destination to the next. An
  // empty result is shown as the word none, which cannot be confused with the array a mapped
  // destination gives.
  const auto result = map_destination(context_for(source), fixture::parse(destination));
  return result ? fixture::text(*result) : "none";
}

TEST(ImportLinks, MapsDestinationsOntoCopiedPages) {
  const cos::Document source = fixture::document(kSource);
  // The lookup limit counts references as well as what they lead to. For 41 0 R the steps are
  // reference, dictionary 41, reference 42, dictionary 42, reference 43, and the array would be
  // the sixth. In the last case 44 0 R resolves to 0 and 32 0 R to 5, while 31 0 R is a dictionary
  // and becomes null.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[100 0 R /XYZ 0 792 0]", "[10 0 R/XYZ 0 792 0]"},
      {"[101 0 R /Fit]", "none"},
      {"[0 /Fit]", "none"},
      {"[]", "none"},
      {"(Chapter1)", "[10 0 R/Fit]"},
      {"/ViaDict", "[10 0 R/FitH 5]"},
      {"(Chapter2)", "[10 0 R/XYZ 0 792 0]"},
      {"(Missing)", "none"},
      {"<< /D (Chapter1) >>", "[10 0 R/Fit]"},
      {"<< /S /GoTo >>", "none"},
      {"20 0 R", "[10 0 R/XYZ 0 792 0]"},
      {"42", "none"},
      // Five values are looked at: dictionary, reference, dictionary,
      // reference, array...
      {"<< /D 42 0 R >>", "[10 0 R/Fit]"},
      // ...and not a sixth.
      {"41 0 R", "none"},
      // View values that are not plain numbers cannot be carried.
      {"[100 0 R /XYZ 44 0 R 32 0 R 31 0 R]", "[10 0 R/XYZ 0 5 null]"},
  };
  for (const auto& [destination, expected] : cases) {
    SCOPED_TRACE(destination);
    // The marker none is compared as it stands. The other expectations pass through canon, so
    // their spacing need not match the written form.
    EXPECT_EQ(mapped(source, destination), expected == "none" ? expected : canon(expected));
  }
}

TEST(ImportLinks, RepointsOrRemovesLinksOfCopiedAnnotations) {
  struct Case {
    std::string name;
    std::string annotation;  // source object 50, sitting on page 100
    std::string relinked;    // its copy, 11 0 R
    std::vector<std::pair<std::uint32_t, std::string>> others = {};
  };
  const std::string link = "/Subtype /Link /Rect [0 0 1 1] /Border [0 0 1]";
  // These entries must come through unchanged. In the expected texts /P stands after the link
  // entries although object 50 has it before them, because the copy is given its page during the
  // fix-up instead of carrying over /P 100 0 R.
  const std::string kept = "/Subtype/Link/Rect[0 0 1 1]/Border[0 0 1]";
  const std::vector<Case> cases = {
      {"destination on an imported page", "/Dest [100 0 R /XYZ 0 792 0]",
       "/Dest[10 0 R/XYZ 0 792 0]/P 10 0 R"},
      {"destination on a page left behind", "/Dest [101 0 R /Fit]", "/P 10 0 R"},
      {"named destination", "/Dest (Chapter1)", "/Dest[10 0 R/Fit]/P 10 0 R"},
      {"destination given by reference", "/Dest 20 0 R", "/Dest[10 0 R/XYZ 0 792 0]/P 10 0 R"},
      {"go-to keeps only its destination", "/A << /S /GoTo /D [100 0 R /Fit] /Next 31 0 R >>",
       "/A<</S/GoTo/D[10 0 R/Fit]>>/P 10 0 R"},
      {"go-to a named destination", "/A << /S /GoTo /D (Chapter2) >>",
       "/A<</S/GoTo/D[10 0 R/XYZ 0 792 0]>>/P 10 0 R"},
      {"go-to a page left behind", "/A << /S /GoTo /D [101 0 R /Fit] >>", "/P 10 0 R"},
      {"go-to without a destination", "/A << /S /GoTo >>", "/P 10 0 R"},
      {"action by reference is copied directly", "/A 31 0 R",
       "/A<</S/URI/URI(http://example.org)>>/P 10 0 R"},
      {"action copied with what it refers to",
       "/A << /S /Launch /F 33 0 R >>",
       "/A<</S/Launch/F 12 0 R>>/P 10 0 R",
       {{12, "<</Type/Filespec/F(other.pdf)>>"}}},
      {"an action that is no dictionary is removed", "/A 32 0 R", "/P 10 0 R"},
      {"a missing action is removed", "/A 99 0 R", "/P 10 0 R"},
      {"annotations an action reaches are fixed up too",
       "/A << /S /Hide /T 60 0 R >>",
       "/A<</S/Hide/T 12 0 R>>/P 10 0 R",
       {{12, "<</Subtype/Link/Rect[0 0 1 1]/Dest[10 0 R/Fit]>>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The source and the target are built anew for each case, so object 50 and the numbers 11 and
    // 12 mean the same in all of them.
    cos::Document source = fixture::document(kSource);
    source.set_object(50, 0, fixture::parse("<< " + link + " /P 100 0 R " + c.annotation + " >>"));
    cos::Document target = target_with_page();
    CopyContext context = context_for(source);
    // The copy comes first and only notes the annotation in the context. Its links are settled by
    // relink_annotations, so the two calls must run in this order with the same context.
    auto id = copy_reference(context, target, {50, 0});
    ASSERT_TRUE(id.has_value());
    ASSERT_EQ(*id, (cos::ObjectId{11, 0}));
    // The map pairs an annotation's copy with the page that shows it: 11 0 R sits on 10 0 R, which
    // gives the expected /P.
    ASSERT_TRUE(relink_annotations(context, target, {{{11, 0}, {10, 0}}}).has_value());
    // The fix-up must empty the waiting list, including entries that join it on the way. In the
    // /Hide case, copying the action brings in link 60 as object 12, and that link needs its own
    // destination mapped too.
    EXPECT_TRUE(context.annotations.empty());
    EXPECT_EQ(fixture::text(target, 11), canon("<<" + kept + c.relinked + ">>"));
    for (const auto& [number, text] : c.others) EXPECT_EQ(fixture::text(target, number), canon(text));
    EXPECT_EQ(import_fixture::dangling_references(target), std::vector<std::string>{});
  }
}

TEST(ImportLinks, AnnotationsOffTheImportedPagesGetNoPage) {
  const cos::Document source = fixture::document(kSource);
  cos::Document target = target_with_page();
  CopyContext context = context_for(source);
  // Link 60 is reached by reference and not through a page's /Annots. Its /P names page 101, which
  // is not imported.
  ASSERT_TRUE(copy_reference(context, target, {60, 0}).has_value());
  ASSERT_TRUE(relink_annotations(context, target, {}).has_value());
  // With an empty page map the copy gets no /P at all, neither the source's nor a new one. /Dest
  // leads to page 100 and is mapped, while /A goes by the name Elsewhere to page 101 and is
  // removed.
  EXPECT_EQ(fixture::text(target, 11), canon("<</Subtype/Link/Rect[0 0 1 1]/Dest[10 0 R/Fit]>>"));
}

TEST(ImportLinks, FailsWhenAnActionIsNestedTooDeep) {
  // Built in memory: the parser itself refuses values nested this deep.
  cos::Object deep = cos::Object::integer(1);
  // Each round wraps the value in one more array, so 300 rounds go well past the limit of 256
  // levels.
  for (int i = 0; i < 300; ++i) deep = cos::Object::array({std::move(deep)});
  cos::Dictionary action = fixture::parse_dict("<< /S /URI >>");
  action.set("X", std::move(deep));
  cos::Dictionary link = fixture::parse_dict("<< /Subtype /Link /Rect [0 0 1 1] >>");
  link.set("A", cos::Object::dictionary(std::move(action)));
  cos::Document source = fixture::document(kSource);
  source.set_object(50, 0, cos::Object::dictionary(std::move(link)));
  cos::Document target = target_with_page();
  CopyContext context = context_for(source);
  // This copy succeeds although the link holds the deep value, because the action is left out of
  // it and copied only during the fix-up. The error therefore has to come from relink_annotations.
  ASSERT_TRUE(copy_reference(context, target, {50, 0}).has_value());
  const auto relinked = relink_annotations(context, target, {});
  ASSERT_FALSE(relinked.has_value());
  EXPECT_EQ(relinked.error().fmt(), "the pages refer to objects nested more than 256 levels deep");
}

}  // namespace
}  // namespace vexa::organize::import

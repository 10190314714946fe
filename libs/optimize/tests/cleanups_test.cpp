/*
 * Builds small documents from object text, runs a cleanup pass on them and checks what is left in
 * their dictionaries. The passes change the document in place and return a result that tests as
 * true on success, so it is asserted before the document is looked at. What a pass removed is
 * noted in a Report where it takes one. Text comparisons send both sides through the same writer,
 * so the spacing of an expected string does not matter.
 */
#include "optimize/cleanups.hpp"

#include <gtest/gtest.h>

#include "optimize/passes.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::optimize {
namespace {

namespace objects = testing::objects;

// A value's text as the writer writes it.
std::string as_written(std::string_view text) { return objects::written(objects::parse(text)); }

// Looks the object up under its current generation and returns a copy, so changing the result does
// not touch the document. A stream gives its dictionary. Any other kind gives an empty one, for
// which a check that a key is absent holds too.
cos::Dictionary dict_at(const cos::Document& document, std::uint32_t number) {
  const cos::ObjectPtr value = document.get_object(number, document.overlay_generation(number));
  if (const auto* dict = value->as_dictionary()) return *dict;
  if (const auto* stream = value->as_stream()) return stream->dict;
  return {};
}

// The object is stored under generation 0 with three bytes of data, the size that the alternate
// images test checks again after its pass.
void put_stream(cos::Document& document, std::uint32_t number, std::string_view dict) {
  document.set_object(
      number, 0, cos::Object::stream(cos::Stream::create(objects::parse_dict(dict), cos::Bytes{1, 2, 3})));
}

// Page 3 has a thumbnail and page 4 has none, so the count is 1 although two pages are passed in.
// /Rotate must survive, which shows that just the one key goes. The image is checked for being
// unreachable, not for being deleted.
TEST(Thumbnails, GoFromPagesThatHaveThemAndLeaveTheImageUnreachable) {
  cos::Document document = objects::document({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                              {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                                              {3, "<< /Type /Page /Parent 2 0 R /Thumb 5 0 R /Rotate 90 >>"},
                                              {4, "<< /Type /Page /Parent 2 0 R >>"}});
  put_stream(document, 5, "<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>");
  const cos::ObjectId pages[] = {{3, 0}, {4, 0}};
  Report report;
  ASSERT_TRUE(discard_thumbnails(document, pages, report));
  EXPECT_EQ(report.thumbnails, 1u);
  EXPECT_EQ(objects::written(dict_at(document, 3)), as_written("<</Type/Page/Parent 2 0 R/Rotate 90>>"));
  const auto reachable = document.reachable_objects();
  ASSERT_TRUE(reachable);
  EXPECT_FALSE(reachable->contains(5));
}

TEST(AlternateImages, GoOnlyFromImagesNamedSoDirectlyAndNotChosenByOptionalContent) {
  // Object 10 is the one image that qualifies. Object 11 names its subtype through a reference,
  // which does not count even though object 6 is /Image, and object 12 is a form. In object 13 one
  // alternate of the two has /OC, and that is enough to keep the whole array.
  cos::Document document = objects::document({{1, "<< /Type /Catalog >>"},
                                              {6, "/Image"},
                                              {7, "<< /Image 20 0 R >>"},
                                              {8, "<< /Image 20 0 R /OC 9 0 R >>"},
                                              {9, "<< /Type /OCG /Name (print) >>"}});
  put_stream(document, 10, "<< /Subtype /Image /Alternates [7 0 R] /Width 1 >>");
  put_stream(document, 11, "<< /Subtype 6 0 R /Alternates [7 0 R] >>");
  put_stream(document, 12, "<< /Subtype /Form /Alternates [7 0 R] >>");
  put_stream(document, 13, "<< /Subtype /Image /Alternates [7 0 R 8 0 R] >>");
  put_stream(document, 20, "<< /Subtype /Image >>");
  Report report;
  ASSERT_TRUE(discard_alternate_images(document, report));
  EXPECT_EQ(report.alternate_images, 1u);
  EXPECT_EQ(objects::written(dict_at(document, 10)), as_written("<</Subtype/Image/Width 1>>"));
  for (std::uint32_t kept : {11u, 12u, 13u})
    EXPECT_TRUE(dict_at(document, kept).contains("Alternates")) << kept;
  // The data stays shared with the stored copy.
  EXPECT_EQ(document.get_object(10, 0)->as_stream()->data.size(), 3u);
}

TEST(Compatibility, SetsTheLevelAndDropsTheCatalogVersionButNeverLabelsBelowKeptFeatures) {
  // `header` is the version expected afterwards: the level asked for, or the version needed by the
  // features found if that is higher.
  struct Case {
    const char* what;
    Compatibility level;
    std::vector<objects::Obj> extra;
    const char* header;
  };
  // For example, V1_4 with a JPXDecode filter ends at 1.5, while V2_0 with a soft mask stays at
  // 2.0. In the 2.0 case object 4 is reached through object 3, and the highest need among the
  // objects wins.
  const Case cases[] = {
      {"plain document lowered", Compatibility::V1_5, {}, "1.5"},
      {"optional content keeps 1.5", Compatibility::V1_4, {{3, "<< /OCProperties << /OCGs [] >> >>"}}, "1.5"},
      {"soft mask needs 1.4", Compatibility::V1_4, {{3, "<< /Type /ExtGState /SMask /None >>"}}, "1.4"},
      {"JPEG 2000 filter", Compatibility::V1_4, {{3, "<< /Filter [/FlateDecode /JPXDecode] >>"}}, "1.5"},
      {"extension base version", Compatibility::V1_4, {{3, "<< /ADBE << /BaseVersion /1.7 >> >>"}}, "1.7"},
      {"2.0 feature", Compatibility::V1_6, {{3, "<< /DPartRoot 4 0 R >>"}, {4, "<< /OC 5 0 R >>"}}, "2.0"},
      {"raising is left as asked", Compatibility::V2_0, {{3, "<< /SMask /None >>"}}, "2.0"},
  };
  for (const Case& c : cases) {
    // /Extra makes object 3 reachable, so the features in a case's objects count. In the plain
    // case there is no object 3 and the reference leads nowhere.
    std::vector<objects::Obj> objs = {{1, "<< /Type /Catalog /Version /1.7 /Pages 2 0 R /Extra 3 0 R >>"},
                                      {2, "<< /Type /Pages /Kids [] /Count 0 >>"}};
    objs.insert(objs.end(), c.extra.begin(), c.extra.end());
    // A feature in an object nothing refers to does not count.
    objs.push_back({30, "<< /Collection << >> /BM /Multiply >>"});
    cos::Document document = objects::document(objs);
    document.version = "1.7";
    ASSERT_TRUE(set_compatibility(document, c.level)) << c.what;
    EXPECT_EQ(document.version, c.header) << c.what;
    // A catalog /Version later than the header takes precedence over it, so with /Version /1.7
    // left in place a header of 1.5 would have no effect.
    EXPECT_FALSE(dict_at(document, 1).contains("Version")) << c.what;
  }
}

// The header (1.3) and the catalog (1.7) disagree on purpose: Retain must not reconcile them. The
// floor of 1.0 shows that the catalog's own /Version does not count as a feature.
TEST(Compatibility, RetainLeavesHeaderAndCatalogAlone) {
  cos::Document document = objects::document({{1, "<< /Type /Catalog /Version /1.7 >>"}});
  document.version = "1.3";
  ASSERT_TRUE(set_compatibility(document, Compatibility::Retain));
  EXPECT_EQ(document.version, "1.3");
  EXPECT_TRUE(dict_at(document, 1).contains("Version"));
  EXPECT_EQ(version_floor(document), "1.0");
}

// /Lang stays, since it is not part of the tagging keys being removed. The page's /StructParents
// goes, but the annotation's /StructParent, a different key without the final s, stays although
// its tree is gone.
TEST(Tags, RemoveTreeMarkInfoAndPageStructParentsButNotAnnotationOnes) {
  cos::Document document = objects::document(
      {{1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R /MarkInfo << /Marked true >> /Lang (en) >>"},
       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
       {3, "<< /Type /Page /Parent 2 0 R /StructParents 0 /Annots [4 0 R] >>"},
       {4, "<< /Type /Annot /Subtype /Link /StructParent 1 >>"},
       {5, "<< /Type /StructTreeRoot >>"}});
  const cos::ObjectId pages[] = {{3, 0}};
  Report report;
  ASSERT_TRUE(discard_tags(document, pages, report));
  EXPECT_TRUE(report.tags_removed);
  EXPECT_EQ(objects::written(dict_at(document, 1)), as_written("<</Type/Catalog/Pages 2 0 R/Lang(en)>>"));
  EXPECT_FALSE(dict_at(document, 3).contains("StructParents"));
  EXPECT_TRUE(dict_at(document, 4).contains("StructParent"));
}

// Without /StructTreeRoot the pass succeeds and changes nothing. /MarkInfo with /Marked true does
// not make the document count as tagged, so that entry is kept as well.
TEST(Tags, UntaggedDocumentKeepsStrayStructParents) {
  cos::Document document = objects::document(
      {{1, "<< /Type /Catalog /MarkInfo << /Marked true >> >>"}, {3, "<< /Type /Page /StructParents 4 >>"}});
  const cos::ObjectId pages[] = {{3, 0}};
  Report report;
  ASSERT_TRUE(discard_tags(document, pages, report));
  EXPECT_FALSE(report.tags_removed);
  EXPECT_TRUE(dict_at(document, 3).contains("StructParents"));
  EXPECT_TRUE(dict_at(document, 1).contains("MarkInfo"));
}

TEST(PrintSettings, RemoveOnlyPrintKeysFromReferencedOrInlinePreferences) {
  // Matching on the prefix Print would not be enough: /Duplex, /NumCopies and /PickTrayByPDFSize
  // must go too. /ViewArea, with the same value as /PrintArea, must stay.
  constexpr std::string_view kPreferences =
      "<< /ViewArea /CropBox /PrintArea /CropBox /Duplex /Simplex /NumCopies 2 /HideToolbar true "
      "/PrintScaling /None /PrintPageRange [1 2] /PickTrayByPDFSize true /PrintClip /MediaBox >>";
  constexpr std::string_view kLeft = "<</ViewArea/CropBox/HideToolbar true>>";
  {
    cos::Document document = objects::document(
        {{1, "<< /Type /Catalog /ViewerPreferences 7 0 R >>"}, {7, std::string(kPreferences)}});
    ASSERT_TRUE(discard_print_settings(document));
    // Read from object 7 itself, so the change has to be made in the referenced object.
    EXPECT_EQ(objects::written(dict_at(document, 7)), as_written(kLeft));
  }
  {
    cos::Document document =
        objects::document({{1, "<< /Type /Catalog /ViewerPreferences " + std::string(kPreferences) + " >>"}});
    ASSERT_TRUE(discard_print_settings(document));
    // What `get` gives is used within this one expression, while the copy returned by `dict_at` is
    // still alive.
    EXPECT_EQ(objects::written(*dict_at(document, 1).get("ViewerPreferences")), as_written(kLeft));
  }
}

TEST(PrintSettings, PreferencesThatAreNotADictionary) {
  // A reference to a missing object reads as null and must be a dictionary.
  cos::Document missing = objects::document({{1, "<< /Type /Catalog /ViewerPreferences 7 0 R >>"}});
  const auto failed = discard_print_settings(missing);
  ASSERT_FALSE(failed);
  // The error must name the object the reference points to, 7 0, not the catalog that holds the
  // reference.
  EXPECT_EQ(failed.error(), Error(cos::Error::not_dictionary({7, 0})));

  // A direct value of another kind is left alone.
  cos::Document odd = objects::document({{1, "<< /Type /Catalog /ViewerPreferences 3 >>"}});
  ASSERT_TRUE(discard_print_settings(odd));
  EXPECT_EQ(objects::written(dict_at(odd, 1)), as_written("<</Type/Catalog/ViewerPreferences 3>>"));
}

}  // namespace
}  // namespace vexa::optimize

#include "forms/fields/form_pages.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/author/create.hpp"
#include "forms/author/delete.hpp"
#include "forms/author/properties.hpp"
#include "forms/fields/read.hpp"
#include "forms/tests/form_fixture.hpp"
#include "pages/page_lookup.hpp"
#include "pages/page_tree.hpp"

namespace vexa::forms {
namespace {

using vexa::testing::objects::parse;

// The listing as text: "3:[10w@0 11@2] 4:[]", a w marking a field widget
// and @ the position in /Annots; "3/row:[...]" for a page that orders its
// widgets by rows.
std::string listing(const cos::Document& doc, const FormPages& pages) {
  std::string out;
  for (std::size_t i = 0; i < pages.pages().size(); ++i) {
    const tab_order::TabOrder tabs = pages.tabs(doc, i);
    out += fmt::format("{}{}{}:[", i ? " " : "", pages.pages()[i].num,
                       tabs == tab_order::TabOrder::Annotations ? "" : fmt::format("/{}", order_name(tabs)));
    const std::vector<PageAnnot>& items = pages.items(i);
    for (std::size_t k = 0; k < items.size(); ++k) {
      out += fmt::format("{}{}{}@{}", k ? " " : "", items[k].ref.num, items[k].field_widget ? "w" : "",
                         items[k].position);
    }
    out += "]";
  }
  return out;
}

// The same objects and trailer in a document of their own, which keeps
// nothing from the original: what a first read of the present state finds.
cos::Document uncached(const cos::Document& document) {
  cos::Document copy = cos::Document::assemble(cos::Document::Parts{});
  for (std::uint32_t number = 1; number < document.next_number; ++number) {
    if (!document.has_object(number, 0)) continue;
    copy.set_object(number, 0, *document.get_object(number, 0));
  }
  copy.trailer = document.trailer;
  return copy;
}

TEST(FormPages, FollowTheChangesOfPagesArraysAndAnnotations) {
  // Pages 3, 4 (its /Annots in array 20) and 5; widgets 10 and 12, a note 11.
  cos::Document doc = testing::form_document("", {"10 0 R (x) 11 0 R", "", ""},
                                             {{10, "<< /Subtype /Widget /FT /Tx /T (a) >>"},
                                              {11, "<< /Subtype /Text >>"},
                                              {12, "<< /Subtype /Widget /Parent 10 0 R >>"},
                                              {20, "[12 0 R]"}});
  doc.set_object(4, 0, parse("<< /Type /Page /Parent 2 0 R /Annots 20 0 R >>"));

  struct Step {
    std::string_view what;
    std::vector<testing::Obj> objects;  // set before the listing is read
    std::string_view listing;
    std::vector<std::size_t> kept;  // pages whose entry is the one read before (all: the state)
  };
  const Step steps[] = {
      {"as opened", {}, "3:[10w@0 11@2] 4:[12w@0] 5:[]", {}},
      {"an annotation added to a page",
       {{5, "<< /Type /Page /Parent 2 0 R /Annots [13 0 R] >>"}, {13, "<< /Subtype /Widget /T (b) >>"}},
       "3:[10w@0 11@2] 4:[12w@0] 5:[13w@0]",
       {0, 1}},
      {"an /Annots array object changed, naming a missing object",
       {{20, "[12 0 R 14 0 R]"}},
       "3:[10w@0 11@2] 4:[12w@0 14@1] 5:[13w@0]",
       {0, 2}},
      {"the missing object made a widget",
       {{14, "<< /Subtype /Widget /FT /Btn >>"}},
       "3:[10w@0 11@2] 4:[12w@0 14w@1] 5:[13w@0]",
       {0, 2}},
      {"a note turned into a widget",
       {{11, "<< /Subtype /Widget /FT /Ch >>"}},
       "3:[10w@0 11w@2] 4:[12w@0 14w@1] 5:[13w@0]",
       {1, 2}},
      {"a page ordered by rows",
       {{5, "<< /Type /Page /Parent 2 0 R /Annots [13 0 R] /Tabs /R >>"}},
       "3:[10w@0 11w@2] 4:[12w@0 14w@1] 5/row:[13w@0]",
       {0, 1}},
      {"a page turned, its annotations kept",
       {{3, "<< /Type /Page /Parent 2 0 R /Rotate 90 /Annots [10 0 R (x) 11 0 R] >>"}},
       "3:[10w@0 11w@2] 4:[12w@0 14w@1] 5/row:[13w@0]",
       {0, 1, 2}},
      {"the same annotations listed through an array object",
       {{5, "<< /Type /Page /Parent 2 0 R /Annots 21 0 R /Tabs /R >>"}, {21, "[13 0 R]"}},
       "3:[10w@0 11w@2] 4:[12w@0 14w@1] 5/row:[13w@0]",
       {0, 1}},
      {"that array object changed",
       {{21, "[13 0 R 10 0 R]"}},
       "3:[10w@0 11w@2] 4:[12w@0 14w@1] 5/row:[13w@0 10w@1]",
       {0, 1}},
      {"the catalog changed, its /Pages kept",
       {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 30 0 R >>"}},
       "3:[10w@0 11w@2] 4:[12w@0 14w@1] 5/row:[13w@0 10w@1]",
       {0, 1, 2}},
      {"a page added to the tree",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>"},
        {6, "<< /Type /Page /Parent 2 0 R /Annots [10 0 R] >>"}},
       "3:[10w@0 11w@2] 4:[12w@0 14w@1] 5/row:[13w@0 10w@1] 6:[10w@0]",
       {}},
      {"a page made a node of the tree",
       {{4, "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R] /Count 1 >>"},
        {7, "<< /Type /Page /Parent 4 0 R >>"}},
       "3:[10w@0 11w@2] 7:[] 5/row:[13w@0 10w@1] 6:[10w@0]",
       {}},
      // What an entry reads through references is its own: a change of any
      // of those objects reads the entry again.
      {"a page ordered through a /Tabs object",
       {{5, "<< /Type /Page /Parent 2 0 R /Annots 21 0 R /Tabs 22 0 R >>"}, {22, "/C"}},
       "3:[10w@0 11w@2] 7:[] 5/column:[13w@0 10w@1] 6:[10w@0]",
       {0, 1, 3}},
      {"that /Tabs object changed",
       {{22, "/R"}},
       "3:[10w@0 11w@2] 7:[] 5/row:[13w@0 10w@1] 6:[10w@0]",
       {0, 1, 3}},
      {"a widget's /Subtype through an object",
       {{13, "<< /Subtype 23 0 R /T (b) >>"}, {23, "/Widget"}},
       "3:[10w@0 11w@2] 7:[] 5/row:[13w@0 10w@1] 6:[10w@0]",
       {0, 1, 3}},
      {"that /Subtype object changed",
       {{23, "/Text"}},
       "3:[10w@0 11w@2] 7:[] 5/row:[13@0 10w@1] 6:[10w@0]",
       {0, 1, 3}},
      {"/Annots through a reference to a reference",
       {{5, "<< /Type /Page /Parent 2 0 R /Annots 24 0 R /Tabs 22 0 R >>"}, {24, "21 0 R"}},
       "3:[10w@0 11w@2] 7:[] 5/row:[13@0 10w@1] 6:[10w@0]",
       {0, 1, 3}},
      {"the array at its end changed",
       {{21, "[10 0 R]"}},
       "3:[10w@0 11w@2] 7:[] 5/row:[10w@0] 6:[10w@0]",
       {0, 1, 3}},
  };
  std::shared_ptr<const FormPages> before;
  std::optional<cos::Document> first;
  for (const Step& step : steps) {
    for (const testing::Obj& o : step.objects) doc.set_object(o.number, 0, parse(o.text));
    const std::shared_ptr<const FormPages> now = form_pages(doc);
    EXPECT_EQ(listing(doc, *now), step.listing) << step.what;
    const cos::Document fresh = uncached(doc);
    EXPECT_EQ(listing(fresh, *form_pages(fresh)), step.listing) << step.what;
    // An entry not read again is the one read before, and the steps that
    // keep entries keep the tree, whose page list is shared.
    for (const std::size_t page : step.kept) {
      EXPECT_EQ(&now->items(page), &before->items(page)) << step.what << ", page " << page;
    }
    if (!step.kept.empty()) {
      EXPECT_EQ(now->tree, before->tree) << step.what;
    }
    if (before && step.kept.empty()) {
      EXPECT_NE(now->tree, before->tree) << step.what;
    }
    // A change that leaves every entry keeps the state itself, which the
    // views that follow it by identity rely on.
    if (step.kept.size() == now->pages().size()) {
      EXPECT_EQ(now, before) << step.what;
    }
    before = now;
    if (!first) first = doc;
  }
  // A clone taken earlier, as an undo step keeps it, still reads its own state.
  EXPECT_EQ(listing(*first, *form_pages(*first)), steps[0].listing);
}

// A tree sound by its nodes' counts is read once for the page list and the
// count alike: the count is kept with the document, and the pages are those
// the page tree's walk lists. Any other tree keeps no count from it.
TEST(FormPages, ATreeSoundByItsCountsGivesTheCountToo) {
  struct Case {
    const char* name;
    std::vector<vexa::testing::objects::Obj> objects;  // the catalog is 1 0 R, the root 2 0 R
    std::optional<std::size_t> count;
    std::string listing;
  };
  const std::string page = "<< /Type /Page /Annots [9 0 R] >>";
  const Case cases[] = {
      {"nodes of counted kids",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>"},
        {3, page},
        {4, "<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 2 >>"},
        {5, "<< /Type /Page >>"},
        {6, page}},
       3,
       "3:[9w@0] 5:[] 6:[9w@0]"},
      {"the catalog among the pages",
       {{2, "<< /Type /Pages /Kids [3 0 R 1 0 R] /Count 2 >>"}, {3, page}},
       2,
       "3:[9w@0] 1:[]"},
      {"a count above the pages",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>"}, {3, page}, {4, page}},
       std::nullopt,
       "3:[9w@0] 4:[9w@0]"},
      {"a kid that is no page in a page's place",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
        {3, page},
        {4, "<< /Type /Pages /Kids [] >>"}},
       std::nullopt,
       "3:[9w@0]"},
      {"a cycle",
       {{2, "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>"}, {3, page}},
       std::nullopt,
       "3:[9w@0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<vexa::testing::objects::Obj> objects = c.objects;
    objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
    objects.push_back({9, "<< /Subtype /Widget /FT /Tx /T (a) >>"});
    const cos::Document doc = vexa::testing::objects::document(objects);
    const std::shared_ptr<const FormPages> pages = form_pages(doc);
    EXPECT_EQ(pages::kept_counted_pages(doc), c.count);
    EXPECT_EQ(pages::counted_pages(doc), c.count);
    std::vector<ObjRef> walked;
    for (const pages::PageEntry& entry : pages::walk(doc).pages) walked.push_back(ObjRef::of(entry.id));
    if (c.count) {
      EXPECT_EQ(pages->pages(), walked);
    }
    EXPECT_EQ(listing(doc, *pages), c.listing);
    // An opening's read: the same state where the tree is sound so, and
    // none, but the count's answer, elsewhere.
    const cos::Document opening = vexa::testing::objects::document(objects);
    const std::shared_ptr<const FormPages> counted = counted_form_pages(opening);
    EXPECT_EQ(counted != nullptr, c.count.has_value());
    EXPECT_EQ(pages::kept_counted_pages(opening), c.count);
    if (counted) {
      EXPECT_EQ(listing(opening, *counted), c.listing);
    }
  }
}

TEST(FormPages, AnOpeningKeepsTheFieldWidgetsAsTheFileHoldsThem) {
  // The opening's walk keeps the field widgets it reads from the file for
  // the form's first read: each must be the object the document gives, and
  // a read that takes them must find the form a fresh read finds. A tree of
  // more pages than the object cache holds has its annotations read past
  // the cache, a short one through it: both are read, the case's page first.
  struct Case {
    const char* name;
    const char* annots;
    std::vector<vexa::testing::objects::Obj> objects;
    std::size_t kept;
  };
  const std::vector<Case> cases = {
      {"a widget and a note",
       "10 0 R 11 0 R",
       {{10, "<< /Subtype /Widget /FT /Tx /T (a) /V (1) /Rect [0 0 9 9] >>"}, {11, "<< /Subtype /Text >>"}},
       1},
      {"a widget listed twice",
       "10 0 R 10 0 R",
       {{10, "<< /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 9 9] >>"}},
       1},
      {"a reference of another generation",
       "10 3 R",
       {{10, "<< /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 9 9] >>"}},
       0},
      {"a free entry and a missing object",
       "11 0 R 40 0 R 10 0 R",
       {{10, "<< /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 9 9] >>"},
        {12, "<< /Subtype /Widget /FT /Tx /T (b) /Rect [0 0 9 9] >>"}},
       1},
      {"a widget of a later generation",
       "10 2 R",
       {{10, "<< /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 9 9] >>", 2}},
       1},
      {"a widget that is a stream",
       "10 0 R",
       {{10, "<< /Subtype /Widget /FT /Tx /T (s) /Rect [0 0 9 9] /Length 4 >>\nstream\nabcd\nendstream"}},
       1},
      {"a widget whose subtype is a reference",
       "10 0 R",
       {{10, "<< /Subtype 13 0 R /FT /Btn /T (c) /Rect [0 0 9 9] >>"}, {13, "/Widget"}},
       1},
  };
  for (const std::size_t blank_pages : {std::size_t{0}, cos::Document::kMaxCachedObjects}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}, {} more pages", c.name, blank_pages));
      std::vector<vexa::testing::objects::Obj> objects = c.objects;
      std::string fields;
      for (const auto& object : c.objects) {
        if (object.text.find("/T (") != std::string::npos)
          fields += fmt::format("{} {} R ", object.number, object.generation);
      }
      objects.push_back(
          {1, fmt::format("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{}] >> >>", fields)});
      std::string kids = "3 0 R";
      for (std::size_t i = 0; i < blank_pages; ++i) {
        const auto number = static_cast<std::uint32_t>(2000 + i);
        kids += fmt::format(" {} 0 R", number);
        objects.push_back({number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
      }
      objects.push_back({2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, blank_pages + 1)});
      objects.push_back(
          {3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [{}] >>", c.annots)});
      const auto bytes = vexa::testing::objects::file(objects, "/Root 1 0 R");
      auto opening = cos::Document::open(bytes);
      auto fresh = cos::Document::open(bytes);
      ASSERT_TRUE(opening && fresh);
      KnownObjects widgets;
      const std::shared_ptr<const FormPages> pages = counted_form_pages(*opening, &widgets);
      ASSERT_TRUE(pages);
      EXPECT_EQ(widgets.size(), c.kept);
      for (const PageAnnot& annot : pages->items(0)) {
        const cos::ObjectPtr* kept = widgets.find(annot.ref);
        EXPECT_EQ(kept != nullptr, annot.field_widget) << annot.ref.num;
        if (kept) {
          EXPECT_EQ(**kept, *fresh->get_object(annot.ref.num, annot.ref.generation)) << annot.ref.num;
        }
      }
      FormReads known_reads;
      FormReads fresh_reads;
      const Form known = read_form(*opening, *form_pages(*opening), known_reads, &widgets);
      const Form read = read_form(*fresh, *form_pages(*fresh), fresh_reads);
      EXPECT_EQ(known.fields, read.fields);
      EXPECT_EQ(known_reads.shape, fresh_reads.shape);
      EXPECT_EQ(known_reads.fields, fresh_reads.fields);
    }
  }
}

TEST(FormPages, FormReadsAfterEditsMatchAFirstRead) {
  // Twelve pages (3 to 14); a field on the first.
  std::vector<std::string> annots(12);
  annots[0] = "30 0 R";
  cos::Document doc = testing::form_document(
      "/AcroForm << /Fields [30 0 R] /DA (/Helv 0 Tf 0 g) >>", annots,
      {{30, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (first) /Rect [10 10 110 30] /P 3 0 R >>"}});
  const auto page_of = [](const Form& form, std::string_view name) -> std::optional<std::uint64_t> {
    for (const Field& field : form.fields) {
      if (field.name == name && !field.widgets.empty()) return field.widgets.front().page;
    }
    return std::nullopt;
  };
  ASSERT_EQ(read_form(doc).fields.size(), 1u);
  const cos::Document opened = doc;

  ASSERT_TRUE(author::add_field(doc, 11, {100, 100, 200, 120}, author::kind::Text{}, "late"));
  EXPECT_EQ(page_of(read_form(doc), "late"), std::optional<std::uint64_t>(11));
  EXPECT_EQ(read_form(doc).fields, read_form(uncached(doc)).fields);

  author::FieldChanges tooltip;
  tooltip.tooltip = "on the last page";
  ASSERT_TRUE(author::set_field_properties(doc, "late", tooltip));
  const Form changed = read_form(doc);
  EXPECT_EQ(changed.fields.at(1).tooltip, std::optional<std::string>("on the last page"));
  EXPECT_EQ(page_of(changed, "late"), std::optional<std::uint64_t>(11));
  EXPECT_EQ(changed.fields, read_form(uncached(doc)).fields);

  // A page put first: every page moves one on, and the new one takes a field.
  std::string kids = "15 0 R";
  for (std::uint32_t page = 3; page < 15; ++page) kids += fmt::format(" {} 0 R", page);
  doc.set_object(2, 0, parse(fmt::format("<< /Type /Pages /Kids [{}] /Count 13 >>", kids)));
  doc.set_object(15, 0, parse("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"));
  ASSERT_TRUE(author::add_field(doc, 0, {100, 100, 200, 120}, author::kind::Text{}, "new"));
  const Form grown = read_form(doc);
  EXPECT_EQ(page_of(grown, "new"), std::optional<std::uint64_t>(0));
  EXPECT_EQ(page_of(grown, "late"), std::optional<std::uint64_t>(12));
  EXPECT_EQ(page_of(grown, "first"), std::optional<std::uint64_t>(1));
  EXPECT_EQ(grown.fields, read_form(uncached(doc)).fields);

  ASSERT_TRUE(author::delete_field(doc, "late"));
  const Form deleted = read_form(doc);
  EXPECT_FALSE(page_of(deleted, "late"));
  EXPECT_EQ(deleted.fields, read_form(uncached(doc)).fields);

  // The state before the edits, kept as an undo step keeps it.
  const Form undone = read_form(opened);
  ASSERT_EQ(undone.fields.size(), 1u);
  EXPECT_EQ(undone.fields, read_form(uncached(opened)).fields);
}

}  // namespace
}  // namespace vexa::forms

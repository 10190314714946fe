// A small tagged document for the tag tests.
//
// Two pages share Helvetica and an image. Page 1 (4 0 R, /StructParents 0)
// draws "Hello" as MCID 0, the image in 72 500 100 50 as MCID 1 and an
// artifact rectangle; page 2 (5 0 R, /StructParents 1) draws "World" as
// MCID 0 and a line from 200 200 to 300 250 as MCID 1.
//
// The tree: Document 11 [P 12 (Para, "Greeting", en, MCID 0 on page 1),
// Figure 13 (Pic, "A chart", MCID 1 on page 1), Sect 14 [inline Div [Span 15
// (an MCR of page 2, MCID 0)], Figure 16 (page 2, MCID 1)]], and `extra`
// kids after 14. The parent tree maps page 1 to [12 13] and page 2 to the
// array 21 0 R, [15 16].
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "cos/document.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::a11y::testing_tags {

namespace fx = testing::objects;

inline std::string stream_object(const std::string& data, const std::string& dict = "") {
  return fmt::format("<< /Length {} {} >>\nstream\n{}\nendstream", data.size(), dict, data);
}

inline const std::string kPage1 =
    "/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Hello) Tj ET EMC "
    "/Figure <</MCID 1>> BDC q 100 0 0 50 72 500 cm /Im1 Do Q EMC "
    "/Artifact BMC 0 0 10 10 re f EMC";
inline const std::string kPage2 =
    "/Span <</MCID 0>> BDC BT /F1 10 Tf 72 600 Td (World) Tj ET EMC "
    "/Figure <</MCID 1>> BDC 200 200 m 300 250 l S EMC";

struct FixtureOptions {
  std::string extra_kids;               // after 14 0 R in the Document's /K
  std::vector<fx::Obj> extra_objects;   // more objects (30 and up)
  std::string page1 = kPage1;
  std::string page2 = kPage2;
  std::string page1_entries;            // more entries of page 1's dictionary
  std::string page2_entries;
  std::string page2_contents = "7 0 R";
  std::string parent_tree_nums;         // more /Nums pairs
  std::string root_entries;             // more entries of the structure tree root
  bool tagged = true;
};

inline std::vector<fx::Obj> tagged_objects(const FixtureOptions& o = {}) {
  std::vector<fx::Obj> objects{
      {1, o.tagged ? "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R /MarkInfo << /Marked true >> >>"
                   : "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 "
          "/Resources << /Font << /F1 3 0 R >> /XObject << /Im1 8 0 R >> >> >>"},
      {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /StructParents 0 " +
              o.page1_entries + " >>"},
      {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + o.page2_contents +
              " /StructParents 1 " + o.page2_entries + " >>"},
      {6, stream_object(o.page1)},
      {7, stream_object(o.page2)},
      {8, stream_object("\xFF", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                "/BitsPerComponent 8")},
      {10, "<< /Type /StructTreeRoot /K 11 0 R /ParentTree 20 0 R "
           "/RoleMap << /Para /P /Pic /Figure /Loop1 /Loop2 /Loop2 /Loop1 >> " +
               o.root_entries + " >>"},
      {11, "<< /S /Document /P 10 0 R /K [12 0 R 13 0 R 14 0 R " + o.extra_kids + "] >>"},
      {12, "<< /S /Para /P 11 0 R /Pg 4 0 R /K 0 /T (Greeting) /Lang (en) >>"},
      {13, "<< /S /Pic /P 11 0 R /Pg 4 0 R /K 1 /Alt (A chart) >>"},
      {14, "<< /S /Sect /P 11 0 R /K [<< /S /Div /K [15 0 R] >> 16 0 R] >>"},
      {15, "<< /S /Span /P 14 0 R /K << /Type /MCR /Pg 5 0 R /MCID 0 >> >>"},
      {16, "<< /S /Figure /P 14 0 R /Pg 5 0 R /K [1] >>"},
      {20, "<< /Nums [0 [12 0 R 13 0 R] 1 21 0 R " + o.parent_tree_nums + "] >>"},
      {21, "[15 0 R 16 0 R]"},
  };
  objects.insert(objects.end(), o.extra_objects.begin(), o.extra_objects.end());
  return objects;
}

inline cos::Document tagged_document(const FixtureOptions& o = {}) {
  auto doc = cos::Document::open(fx::file(tagged_objects(o), "/Root 1 0 R"));
  EXPECT_TRUE(doc.has_value());
  return doc ? std::move(*doc) : cos::Document::create();
}

inline cos::ObjectId id(std::uint32_t number) { return {number, 0}; }

// The decoded bytes of a page's content.
inline std::string page_content_text(const cos::Document& doc, std::uint32_t page) {
  const auto dict = doc.resolve_dictionary(*doc.get_object(page, 0));
  if (!dict || !dict->get("Contents")) return {};
  cos::StreamBudget budget(1 << 20);
  std::string text;
  for (auto& part : doc.content_bytes(budget, *dict->get("Contents"))) {
    if (part) text.append(part->begin(), part->end());
  }
  return text;
}

}  // namespace vexa::a11y::testing_tags

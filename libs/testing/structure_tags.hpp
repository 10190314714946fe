// Small tagged PDFs for the tests of the structure-tag edits (header only;
// nothing in the libraries includes it).
#pragma once
#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testing/pdf_builder.hpp"

namespace vexa::testing {

// A PDF of (body, generation) objects numbered from 1, with a classic
// cross-reference table and /Root 1 <generation> R.
inline std::string assemble_with_generations(const std::vector<std::pair<std::string, int>>& objects) {
  std::string out = kBinaryHeader;
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += fmt::format("{} {} obj\n{}\nendobj\n", i + 1, objects[i].second, objects[i].first);
  }
  const std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    out += fmt::format("{:010} {:05} n \n", offsets[i], objects[i].second);
  }
  out += fmt::format("trailer\n<< /Size {} /Root 1 {} R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1,
                     objects.front().second, xref);
  return out;
}

// The objects of the tagged one-page document below.
struct TaggedObjects {
  static constexpr int kDocument = 7;
  static constexpr int kHeading = 8;
  static constexpr int kParagraph = 9;
  static constexpr int kFigure = 10;  // generation kFigureGeneration
  static constexpr int kFooter = 11;
  static constexpr int kTable = 12;
  static constexpr int kRow = 13;
  static constexpr int kHeader = 14;
  static constexpr int kFigureGeneration = 2;
};

// A tagged one-page document (612 x 792): a Document element holding a
// heading "Results" (written /Heading, role-mapped to H1), a paragraph "The
// first paragraph." titled "Intro", a figure (a red square at 72..172,
// 560..660, object 10 of generation 2, alternate text "A red square"), a
// paragraph "Page footer" and a table whose one row holds a header cell
// "Name". Each leaf tag owns one marked-content sequence of the page.
inline std::string tagged_document(const std::string& page_entries = "") {
  const std::string content =
      "/Heading <</MCID 0>> BDC BT /F1 18 Tf 72 720 Td (Results) Tj ET EMC\n"
      "/P <</MCID 1>> BDC BT /F1 12 Tf 72 690 Td (The first paragraph.) Tj ET EMC\n"
      "/Figure <</MCID 2>> BDC 1 0 0 rg 72 560 100 100 re f EMC\n"
      "/P <</MCID 3>> BDC BT /F1 9 Tf 72 40 Td (Page footer) Tj ET EMC\n"
      "/TH <</MCID 4>> BDC BT /F1 12 Tf 72 500 Td (Name) Tj ET EMC";
  return assemble_with_generations({
      {"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R /MarkInfo << /Marked true >> /Lang (en-GB) >>",
       0},
      {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 0},
      {fmt::format(
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
           "/Contents 15 0 R /StructParents 0 {}>>",
           page_entries),
       0},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", 0},
      {"<< /Type /StructTreeRoot /K [7 0 R] /ParentTree 6 0 R /ParentTreeNextKey 1 /RoleMap << /Heading /H1 "
       ">> >>",
       0},
      {"<< /Nums [0 [8 0 R 9 0 R 10 2 R 11 0 R 14 0 R]] >>", 0},
      {"<< /Type /StructElem /S /Document /P 5 0 R /K [8 0 R 9 0 R 10 2 R 11 0 R 12 0 R] >>", 0},
      {"<< /Type /StructElem /S /Heading /P 7 0 R /Pg 3 0 R /K 0 >>", 0},
      {"<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K 1 /T (Intro) >>", 0},
      {"<< /Type /StructElem /S /Figure /P 7 0 R /Pg 3 0 R /K 2 /Alt (A red square) >>",
       TaggedObjects::kFigureGeneration},
      {"<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K 3 >>", 0},
      {"<< /Type /StructElem /S /Table /P 7 0 R /K [13 0 R] >>", 0},
      {"<< /Type /StructElem /S /TR /P 12 0 R /K [14 0 R] >>", 0},
      {"<< /Type /StructElem /S /TH /P 13 0 R /Pg 3 0 R /K 4 >>", 0},
      {stream(content), 0},
  });
}

// A one-page document whose structure tree root holds `count` paragraph
// tags (objects 7 on), each owning one line of text.
inline std::string many_paragraph_tags(int count) {
  std::string content;
  std::string kids;
  std::vector<std::string> tags;
  for (int i = 0; i < count; ++i) {
    content += fmt::format("/P <</MCID {}>> BDC BT /F1 4 Tf 10 {} Td (Line {}) Tj ET EMC\n", i,
                           780 - i % 190 * 4, i + 1);
    kids += fmt::format("{} 0 R ", 7 + i);
    tags.push_back(fmt::format("<< /Type /StructElem /S /P /P 5 0 R /Pg 3 0 R /K {} >>", i));
  }
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R /MarkInfo << /Marked true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      fmt::format(
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
          "/Contents {} 0 R /StructParents 0 >>",
          7 + count),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      fmt::format("<< /Type /StructTreeRoot /K [{}] /ParentTree 6 0 R /ParentTreeNextKey 1 >>", kids),
      fmt::format("<< /Nums [0 [{}]] >>", kids),
  };
  objects.insert(objects.end(), tags.begin(), tags.end());
  objects.push_back(stream(content));
  return make_pdf(objects);
}

}  // namespace vexa::testing

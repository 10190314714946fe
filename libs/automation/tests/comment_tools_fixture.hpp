// A small document with comments for the tests of the comment listing,
// copying and thread tools: a note with a pop-up, two replies (one to the
// other), status and checkmark replies, a line, two squares that share an
// id (the first locked), and a note that keeps its orientation on a page
// turned by 90 degrees.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation::test_support {

// Page 1 /Annots, by 1-based index: 1 note n1, 2 its pop-up, 3 reply r1,
// 4 reply r2 (to r1), 5 status Accepted on n1, 6 checkmark Marked on n1,
// 7 status Rejected on r1, 8 line, 9 square "dup" (locked, blue), 10 square
// "dup". Page 2 (rotated 90): 1 note nr (NoRotate).
inline std::string commented_pdf() {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
      "/Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R 14 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Annots [15 0 R] >>",
      // 5: the note
      "<< /Type /Annot /Subtype /Text /Rect [72 700 92 720] /NM (n1) /T (Ann) /Contents (Hello \\(1\\) & "
      "<b>) "
      "/C [1 0 0] /M (D:20240102030405Z) /F 4 /Popup 6 0 R /CA 0.5 /SVFlag true >>",
      // 6: its pop-up
      "<< /Type /Annot /Subtype /Popup /Parent 5 0 R /Rect [300 500 100 400] /Open true >>",
      // 7, 8: replies
      "<< /Type /Annot /Subtype /Text /IRT 5 0 R /NM (r1) /T (Bob) /Rect [72 650 92 670] /Contents (Reply "
      "one) >>",
      "<< /Type /Annot /Subtype /Text /IRT 7 0 R /Rect [72 640 92 660] /Contents (Reply two) >>",
      // 9, 10: status and checkmark of the note
      "<< /Type /Annot /Subtype /Text /IRT 5 0 R /Rect [72 700 92 720] /State (Accepted) /StateModel "
      "(Review) "
      "/F 2 >>",
      "<< /Type /Annot /Subtype /Text /IRT 5 0 R /Rect [72 700 92 720] /State (Marked) /StateModel (Marked) "
      "/F 2 >>",
      // 11: status of the first reply
      "<< /Type /Annot /Subtype /Text /IRT 7 0 R /Rect [72 650 92 670] /State (Rejected) /StateModel "
      "(Review) "
      "/F 2 >>",
      // 12: a line without colour
      "<< /Type /Annot /Subtype /Line /L [100 100 200 150] /Rect [95 95 205 155] /NM (line1) >>",
      // 13, 14: two squares with one id
      "<< /Type /Annot /Subtype /Square /Rect [300 300 400 400] /NM (dup) /F 128 /C [0 0 1] >>",
      "<< /Type /Annot /Subtype /Square /Rect [300 200 400 290] /NM (dup) >>",
      // 15: page 2
      "<< /Type /Annot /Subtype /Text /Rect [100 100 120 130] /NM (nr) /F 16 >>",
  };
  return testing::assemble_pdf(objects, "/Root 1 0 R ");
}

// A tool session with commented_pdf() open as document `id`.
class CommentedDocumentTest : public ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    id = open("comments.pdf", commented_pdf());
  }
  nlohmann::json with_doc(nlohmann::json args) const {
    args["doc"] = id;
    return args;
  }
  // The entry of a comment_list answer whose id is `name`, or null.
  static nlohmann::json entry_named(const nlohmann::json& list, const std::string& name) {
    for (const nlohmann::json& item : list.at("comments")) {
      if (item.at("id") == name) return item;
    }
    return nullptr;
  }

  std::uint64_t id = 0;
};

}  // namespace vexa::automation::test_support

// Whether a document's page tree lists no pages, which decides whether its
// pages are looked for by scanning the file.
#include "engine/page_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/page_tree.hpp"
#include "render/document.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

cos::Document opened(const std::vector<std::string>& objects) {
  auto document = cos::Document::open(testing::shared(testing::make_pdf(objects)));
  EXPECT_TRUE(document.has_value());
  return document ? std::move(*document) : cos::Document::create();
}

TEST(PageScan, ListsNoPagesExactlyWhereTheWalkListsNone) {
  const std::string page = "<< /Type /Page /MediaBox [0 0 612 792] >>";
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    bool none;
  };
  const std::vector<Case> cases = {
      {"sound",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page},
       false},
      // Trees that the nodes' counts do not vouch for, but that list pages.
      {"wrong count",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 5 >>", page},
       false},
      {"empty node first",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 1 >>", page,
        "<< /Type /Pages /Kids [] /Count 0 >>"},
       false},
      {"untyped node",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", page,
        "<< /Kids [3 0 R] /Count 1 >>"},
       false},
      {"missing kid before a page",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [9 0 R 3 0 R] /Count 2 >>", page},
       false},
      // A tree that only leads back to itself reads the page objects no
      // node holds as its pages.
      {"loop",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R] /Count 1 >>", page},
       false},
      // Trees that list no page.
      {"empty tree",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", page},
       true},
      {"missing kid",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [9 0 R] /Count 1 >>", page},
       true},
      {"no /Pages", {"<< /Type /Catalog >>", page}, true},
      {"/Pages not a dictionary", {"<< /Type /Catalog /Pages 2 0 R >>", "[3 0 R]", page}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lists_no_pages(opened(c.objects)), c.none);
    // The full walk of a fresh opening agrees.
    const cos::Document walked = opened(c.objects);
    if (render::has_page_tree(walked)) {
      EXPECT_EQ(pages::page_index(walked)->pages.empty(), c.none);
    }
  }
}

}  // namespace
}  // namespace vexa::engine

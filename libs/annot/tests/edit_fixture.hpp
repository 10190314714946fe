// Small documents for the comment edit tests: one page whose annotations are
// written as PDF text, and the checks that an edit left the document as it
// was.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "annot/pages.hpp"
#include "cos/document.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::annot::edit_fixture {

using testing::objects::numbers;
using testing::objects::text_of;
using testing::objects::written;

inline constexpr cos::ObjectId kPage{3, 0};

// A one-page document: 1 0 R the catalog, 2 0 R the page tree, 3 0 R the
// page with `annots` as its /Annots value, and `objects` numbered from 4 0 R.
inline cos::Document page_with(const std::vector<std::string>& objects, const std::string& annots) {
  std::vector<std::string> all{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots " + annots + " >>",
  };
  all.insert(all.end(), objects.begin(), objects.end());
  return testing::objects::open(testing::make_pdf(all));
}

// A document with one annotation, 4 0 R, listed on the page.
inline cos::Document one_comment(const std::string& annotation) { return page_with({annotation}, "[4 0 R]"); }

// The state of a document, to check later that an edit changed nothing.
struct Before {
  cos::Snapshot snapshot;
  std::uint32_t next_number = 0;
  explicit Before(const cos::Document& document)
      : snapshot(document.snapshot()), next_number(document.next_number) {}
  void expect_same(const cos::Document& document) const {
    EXPECT_TRUE(document.matches_snapshot(snapshot)) << "the document changed";
    EXPECT_EQ(document.next_number, next_number) << "objects were added";
  }
};

inline cos::Dictionary object_dict(const cos::Document& document, std::uint32_t number) {
  return load_dict(document, {number, 0});
}

// The page's /Annots as PDF text.
inline std::string annots_of(const cos::Document& document) {
  const std::vector<cos::Object> annots = page_annots(document, kPage);
  const cos::Object array = cos::Object::array(cos::Array(annots.begin(), annots.end()));
  return written(&array);
}

}  // namespace vexa::annot::edit_fixture

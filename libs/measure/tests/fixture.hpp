// Small documents for the measurement tests: one or two pages whose
// dictionaries and further objects are given as value text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cos/document.hpp"
#include "measure/error.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::measure::fixture {

using testing::objects::Obj;

// 1 0 R the catalog, 2 0 R the page tree, 3 0 R the one page holding
// `page_entries`, and `more` as objects 4, 5 and so on.
inline cos::Document one_page(const std::string& page_entries, const std::vector<std::string>& more = {}) {
  std::vector<Obj> objects{
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_entries + " >>"},
  };
  std::uint32_t number = 4;
  for (const std::string& text : more) objects.push_back({number++, text});
  return testing::objects::document(objects);
}

// The text of a failed result's error, or "ok".
template <class T>
std::string outcome(const std::expected<T, Error>& result) {
  return result ? std::string("ok") : error_to_string(result.error());
}

// Whether a and b agree to `relative` of their size.
inline bool near(double a, double b, double relative = 1e-6) {
  return std::abs(a - b) <= relative * std::max(std::abs(a), std::abs(b));
}

}  // namespace vexa::measure::fixture

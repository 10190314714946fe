// Parsing small XML texts in tests: the document stays alive beside the
// element handed out.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "xfa/xml.hpp"

namespace vexa::xfa::testing {

class XmlFixture {
 public:
  explicit XmlFixture(std::string text) : text_(std::move(text)) {
    auto doc = xml::parse(text_, {.max_nodes = xml::kTemplateNodeLimit});
    EXPECT_TRUE(doc) << (doc ? "" : doc.error().text) << "\n" << text_;
    if (doc) doc_ = std::make_unique<xml::Document>(std::move(*doc));
  }
  // The root element (null when the text did not parse).
  xml::Node root() const { return doc_ ? doc_->root_element() : xml::Node(); }

 private:
  std::string text_;
  std::unique_ptr<xml::Document> doc_;
};

}  // namespace vexa::xfa::testing

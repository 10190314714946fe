// The text each page of a document shows, for tests whose pages name
// themselves ("A1", "A2", ...) so that page order can be read back (header
// only; nothing in the libraries includes it).
#pragma once

#include <string>
#include <vector>

#include "cos/document.hpp"
#include "pages/page_tree.hpp"

namespace vexa::testing {

// The first literal string of each page's content, in page order; "?" for a
// page that shows none.
inline std::vector<std::string> page_texts(const cos::Document& document) {
  std::vector<std::string> out;
  for (const pages::PageEntry& page : pages::list(document)) {
    std::string shown = "?";
    if (const cos::Object* contents = page.dictionary.get("Contents")) {
      cos::StreamBudget budget(1 << 20);
      for (auto& content : document.content_bytes(budget, *contents)) {
        if (!content) continue;
        const std::string data(content->begin(), content->end());
        const auto open = data.find('(');
        if (open != std::string::npos) shown = data.substr(open + 1, data.find(')', open) - open - 1);
      }
    }
    out.push_back(shown);
  }
  return out;
}

}  // namespace vexa::testing

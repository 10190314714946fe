// The first page's content as the editor reads it, for tests that compare a
// rewritten page's content with the expected text.
#pragma once

#include <string>

#include "cos/document.hpp"
#include "edit/page_content.hpp"
#include "edit/text/page_text_runs.hpp"

namespace vexa::edit::test_content {

// The first page's content streams joined (with the separator the joining
// adds), or "<no page>" / "<unreadable>".
inline std::string page_content(const cos::Document& document) {
  auto entry = page_entry(document, 0);
  if (!entry) return "<no page>";
  auto pieces = read_page_content_default(document, *entry);
  if (!pieces) return "<unreadable>";
  const JoinedContent joined = join_pieces(*pieces);
  return std::string(joined.bytes.begin(), joined.bytes.end());
}

}  // namespace vexa::edit::test_content

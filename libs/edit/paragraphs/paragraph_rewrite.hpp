// Rewriting one paragraph of a page: its text, formatting or position
// replaced as a whole in the page's own content.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "edit/error.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/text/text_request.hpp"

namespace vexa::edit::text::rewrite {

// The request of a paragraph rewrite.
using ParagraphEdit = TextEditRequest;

// Replaces paragraph `paragraph` (0-based, in editing-grouping order) of page
// `page` (0-based) with `text` (the paragraph's own text when absent) set as
// `request` asks. `runs` are the page's text runs in page order. Answers the
// name of the standard or fallback font the new text is set in, or none when
// the paragraph's own font is reused. `warnings`, when given, receives a
// note of the characters the paragraph's font lacks.
std::expected<std::optional<std::string>, Error> rewrite_paragraphs(
    cos::Document& document, std::uint64_t page, std::vector<PageTextRun> runs, std::uint64_t paragraph,
    std::optional<std::string_view> text, const ParagraphEdit& request,
    std::vector<std::string>* warnings = nullptr);

}  // namespace vexa::edit::text::rewrite

// The strict read of a page's content streams that group work (selecting
// objects together, locating and moving added items) starts with: every
// /Contents entry must be a stream that decodes, and the page must stay
// within the limits below, or the page is refused with a message saying so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include "cos/document.hpp"
#include "edit/error.hpp"
#include "edit/page_content.hpp"

namespace vexa::edit {

// Limits of group work on one page.
inline constexpr std::size_t kMaxSelectionStreams = 10'000;
inline constexpr std::uint64_t kSelectionPageBudget = 134'217'728;
inline constexpr std::uint64_t kSelectionStreamLimit = 67'108'864;
inline constexpr std::uint64_t kMaxSelectionOperations = 100'000;
inline constexpr std::uint64_t kMaxSelectionDepth = 1024;

namespace msg {
inline constexpr std::string_view kTooManySelectionStreams =
    "this page has too many content streams to select objects together";
inline constexpr std::string_view kContentStreamMissing = "a page content stream is missing";
inline constexpr std::string_view kSelectionUndecodable =
    "the page content cannot be decoded within its size limit";
inline constexpr std::string_view kSelectionTooLarge = "the page content is too large for group selection";
inline constexpr std::string_view kSelectionTooManyOperations =
    "this page has too many content operations for group selection";
inline constexpr std::string_view kGraphicsStateTooDeep = "the page graphics state is nested too deeply";
}  // namespace msg

// The page's /Contents entries (0-based page) with their decoded bytes,
// after checking them against the limits above. A page without /Contents
// gives no entries.
std::expected<PageContent, Error> read_selection_streams(const cos::Document& document,
                                                         std::size_t page_index);
// The same for a page already found in the page list.
std::expected<PageContent, Error> read_selection_streams(const cos::Document& document,
                                                         const pages::PageEntry& page);

}  // namespace vexa::edit

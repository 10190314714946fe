// The editable output of recognition: a new PDF of blank pages, one per
// page of the open document and of its displayed size, carrying the
// recognised words as visible Helvetica text at their places. The open
// document is not changed.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "engine/ocr/records.hpp"
#include "engine/session.hpp"
#include "render/document.hpp"

namespace vexa::engine::ocr {

inline constexpr std::string_view kNoEditableWords =
    "the recognition found no words, so there is no editable text to write";

// A word of a page moved onto the blank page of the page's displayed size:
// its corners measured within the page's visible box, turned by the page's
// rotation and set on the new page from its bottom-left corner (in 32-bit
// floating point, as the page list holds the geometry). Text that reads
// upright on the displayed page reads upright on the new page.
PageWord move_word_onto_page(const PageWord& word, const render::PageInfo& page);

// The new document for pages of these sizes: the words of each page's
// first outcome moved onto its blank page and written as visible text;
// every page's resources name the Helvetica font SVHelv. Fails with the
// word checks' texts, kNoEditableWords (with the pages passed over and
// why, where recognition skipped some), or the creation error's text.
std::expected<cos::Document, std::string> editable_document(std::span<const render::PageInfo> pages,
                                                            std::span<const PageOutcome> outcomes);

// editable_document for the pages of open document `id`, finished (saved,
// read back and checked); "no such document" when none has the id.
std::expected<SharedFile, std::string> write_result(const Session& session, std::uint64_t id,
                                                    std::span<const PageOutcome> outcomes);

}  // namespace vexa::engine::ocr

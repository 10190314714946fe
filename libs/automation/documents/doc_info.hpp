// The document information answer: everything the program knows about one
// open document as a single JSON object (state, metadata, pages, outline,
// comments, fields, links, layers, transitions, attachments, fonts and the
// notes of reading it), the views of destinations written as JSON, and the
// doc_info tool that answers it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "automation/handler.hpp"
#include "engine/session.hpp"
#include "render/document.hpp"
#include "render/inspect.hpp"

namespace vexa::automation {

namespace json {

// A view on a page of this document in tool coordinates: {"fit": "XYZ",
// left, top, zoom}, {"fit": "Fit"}, {"fit": "FitH" or "FitV", left, top} or
// {"fit": "FitR", rect}. Positions are clamped to the page box, turned with
// the page and rounded to hundredths; a missing position is null. A Top view
// gives nothing.
std::optional<nlohmann::json> destination(const render::DestinationView& view, const render::PageInfo& page);

// The outline items as nested {title, page (1-based or null), children}.
nlohmann::json outline_tree(std::span<const render::inspect::BookmarkNode> items);

// A view as the link stores it, in user space and unrounded: {"kind":
// "top" | "xyz" | "fit" | "fit_h" | "fit_v" | "fit_r", ...}.
nlohmann::json link_json(const render::DestinationView& view);

// The one-line text form of a view, for example
// "Xyz { left: Some(72.0), top: None, zoom: None }" or
// "FitR { rect: [0.0, 0.0, 612.0, 792.0] }".
std::string view_text(const render::DestinationView& view);

// The shortest text that reads back as the same single-precision number,
// always with a fractional part ("72.0") and in exponent form for
// magnitudes of 1e16 or more and below 1e-4 ("1e16", "1.5e-5"); "NaN",
// "inf" and "-inf" for the values that are not finite.
std::string float_text(float value);

// The entries of each list of the document information shown in one
// answer: at most kDocInfoListLimit of them by default and at most, from
// `start` (0-based) on.
inline constexpr std::uint64_t kDocInfoListLimit = 1000;
struct ListWindow {
  std::uint64_t start = 0;
  std::uint64_t limit = kDocInfoListLimit;
};

// The whole document information object of one open document. Every key is
// always present (and `next` when a list goes on); it cannot fail. Each list
// (custom, pages, annotations, fields, links, layers, transitions,
// attachments, fonts, warnings, repairs) shows the entries the window
// selects; `counts` holds the whole length of each, `truncated` whether any
// goes on past the window, and then `next` the `start` that continues.
nlohmann::json doc_info_json(const engine::OpenDocument& document, const ListWindow& window = {});

// The file names of the attachments that have one, in list order.
std::vector<std::string> attachment_file_names(std::span<const render::inspect::AttachmentEntry> attachments);

}  // namespace json

namespace doc_tools {

// doc_info: the document information object of the document `doc`, its
// structure report refreshed first, its lists shown from `start` (default
// 0), `limit` entries each (default and at most kDocInfoListLimit).
JsonAnswer doc_info(engine::Session& session, const nlohmann::json& args);

}  // namespace doc_tools
}  // namespace vexa::automation

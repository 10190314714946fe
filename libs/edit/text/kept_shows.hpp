// Keeping the text an edit does not touch where it was drawn.
//
// A text edit takes some shows out of a page's content (or replaces them)
// and leaves every other operation as it was. Text after a show that went
// on the same line was placed by that show's advance, and a quote operator
// that went also moved the line: without help, the text that stays would
// slide along its line or onto another. The operations worked out here are
// written in front of kept operations so that every kept show starts where
// it started before.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "content/content.hpp"
#include "content/matrix.hpp"
#include "cos/document.hpp"
#include "edit/content_emitters.hpp"
#include "edit/error.hpp"
#include "edit/page_content.hpp"

namespace vexa::edit {
struct TextRun;
}

namespace vexa::edit::text {

// Where one show started: its text matrix and the line matrix of its line.
struct ShowPlace {
  content::Matrix text_matrix = {1, 0, 0, 1, 0, 0};
  content::Matrix line_matrix = {1, 0, 0, 1, 0, 0};
};

// Show operation index -> where it started, from the shows an interpreter
// read (one per show operation, without ActualText merging).
using ShowPlaces = std::unordered_map<std::uint64_t, ShowPlace>;
ShowPlaces show_places(std::span<const TextRun> shows);

// Operation index -> the operations to write in front of it.
using LeadIns = OperationReplacements;

// The operations that keep the kept shows of `operations` in place when the
// shows in `gone` are taken out or replaced by text of another width:
// - a gone quote operator ("'" or "\"") leaves its spacing and its move to
//   the next line behind (except at `reopened`);
// - a kept show that follows, on its line, a gone show gets "Tm" with its
//   own recorded text matrix, and the line's matrix is set again with "Tm"
//   before the next operation that moves from it ("Td", "TD", "T*", "'",
//   "\""), so the lines after it keep their places too.
// `reopened` names the operation in front of which the edit closes the text
// object and opens it again at the line matrix of that operation's line
// (new text that interrupts a text object); it needs no lead-in of its own.
LeadIns kept_show_lead_ins(std::span<const content::Operation> operations, const DroppedOperations& gone,
                           const ShowPlaces& places, std::optional<std::uint64_t> reopened);

// kept_show_lead_ins with the places read from the page's content pieces
// (`pieces`, with the page's `resources`), which `operations` were parsed
// from.
std::expected<LeadIns, Error> page_kept_show_lead_ins(const cos::Document& document,
                                                      const PageContent& pieces,
                                                      const cos::Dictionary& resources,
                                                      std::span<const content::Operation> operations,
                                                      const DroppedOperations& gone,
                                                      std::optional<std::uint64_t> reopened);

// `lead_ins` of `index` moved out, then `operations` appended.
std::vector<content::Operation> with_lead_in(LeadIns& lead_ins, std::uint64_t index,
                                             std::vector<content::Operation> operations);

}  // namespace vexa::edit::text

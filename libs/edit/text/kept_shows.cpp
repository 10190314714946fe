#include "edit/text/kept_shows.hpp"

#include <iterator>
#include <string_view>
#include <utility>

#include "edit/text/page_text_runs.hpp"
#include "edit/text/text_emission.hpp"

namespace vexa::edit::text {
namespace {

using content::Operation;

Operation set_matrix(const content::Matrix& m) {
  std::vector<cos::Object> numbers;
  numbers.reserve(m.size());
  for (const double value : m) numbers.push_back(number_operand(value));
  return Operation::create("Tm", std::move(numbers));
}

bool is_quote(std::string_view op) { return op == "'" || op == "\""; }

bool moves_line(std::string_view op) { return is_quote(op) || op == "Td" || op == "TD" || op == "T*"; }

bool shows_text(std::string_view op) { return is_quote(op) || op == "Tj" || op == "TJ"; }

// Where the walk stands in the current line of the current text object.
struct LineState {
  // A show that went advanced the text matrix since the line was last set,
  // so the next kept show no longer starts where it did.
  bool shifted = false;
  // The line matrix a kept show was placed away from with its own text
  // matrix: set again before the next move from the line.
  std::optional<content::Matrix> placed_from;
};

// The lead-in of operation `index`, given the walk's state before it, which
// it brings up to the state after it.
std::vector<Operation> lead_in_of(std::span<const Operation> operations, std::uint64_t index,
                                  const DroppedOperations& gone, const ShowPlaces& places, LineState& line) {
  const Operation& operation = operations[index];
  const std::string_view op = operation.op;
  std::vector<Operation> before;
  if (op == "BT" || op == "ET" || op == "Tm") {
    line = {};
    return before;
  }
  if (moves_line(op)) {
    if (line.placed_from) before.push_back(set_matrix(*line.placed_from));
    line = {};
  }
  if (!shows_text(op)) return before;
  if (gone.contains(index)) {
    if (is_quote(op)) {
      auto moved = quote_lead_in(operation);
      std::move(moved.begin(), moved.end(), std::back_inserter(before));
    }
    line.shifted = true;
  } else if (line.shifted) {
    if (const auto place = places.find(index); place != places.end()) {
      before.push_back(set_matrix(place->second.text_matrix));
      line.placed_from = place->second.line_matrix;
      line.shifted = false;
    }
  }
  return before;
}

}  // namespace

ShowPlaces show_places(std::span<const TextRun> shows) {
  ShowPlaces places;
  for (const TextRun& show : shows) {
    places.try_emplace(show.operation, ShowPlace{show.text_matrix, show.line_matrix});
  }
  return places;
}

LeadIns kept_show_lead_ins(std::span<const Operation> operations, const DroppedOperations& gone,
                           const ShowPlaces& places, std::optional<std::uint64_t> reopened) {
  LeadIns lead_ins;
  LineState line;
  for (std::uint64_t index = 0; index < operations.size(); ++index) {
    if (reopened && index == *reopened) {
      // The text object starts again at this line's matrix, the text
      // matrix at the line's start rather than where this show began.
      line = {};
      line.shifted = true;
      continue;
    }
    auto before = lead_in_of(operations, index, gone, places, line);
    if (!before.empty()) lead_ins.emplace(index, std::move(before));
  }
  return lead_ins;
}

std::expected<LeadIns, Error> page_kept_show_lead_ins(const cos::Document& document,
                                                      const PageContent& pieces,
                                                      const cos::Dictionary& resources,
                                                      std::span<const Operation> operations,
                                                      const DroppedOperations& gone,
                                                      std::optional<std::uint64_t> reopened) {
  auto shows = interpret_page_shows(document, pieces, resources);
  if (!shows) return std::unexpected(std::move(shows.error()));
  return kept_show_lead_ins(operations, gone, show_places(shows->shows), reopened);
}

std::vector<Operation> with_lead_in(LeadIns& lead_ins, std::uint64_t index,
                                    std::vector<Operation> operations) {
  const auto found = lead_ins.find(index);
  if (found == lead_ins.end()) return operations;
  std::vector<Operation> out = std::move(found->second);
  lead_ins.erase(found);
  std::move(operations.begin(), operations.end(), std::back_inserter(out));
  return out;
}

}  // namespace vexa::edit::text

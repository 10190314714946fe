/*
 * Decides where new text operations and paragraph marks go in a page's operation list. The wrap
 * range is computed first; write_replacement then hands it, with the new and removed operations,
 * to splice_decision, which the rewriter's callback consults index by index. The row and paragraph
 * mark helpers stand apart and append to a list the caller owns.
 */
#include "edit/paragraphs/styled_write.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>

#include "edit/images/image_ops.hpp"

namespace vexa::edit::text_regions::styled {

// Finds the span of the paragraph's own operations, then the nearest text of other runs, and picks
// one of three ranges. With the text object at 10, shows at 12 and 14 and ET at 16, the result is
// {10, 17}; another run's show at 15 makes it {12, 15}, and one at 11 instead makes it {12, 16}.
std::optional<WrapRange> paragraph_wrap_range(std::span<const std::uint64_t> paragraph,
                                              std::span<const PageTextRun> runs,
                                              std::span<const content::Operation> operations) {
  std::vector<bool> inside(runs.size(), false);
  std::optional<std::uint64_t> first;
  std::optional<std::uint64_t> last;
  std::optional<std::uint64_t> first_show;
  std::vector<const PageTextRun*> members;
  for (const std::uint64_t r : paragraph) {
    if (r >= runs.size()) continue;
    inside[r] = true;
    const PageTextRun& run = runs[r];
    members.push_back(&run);
    first = std::min(first.value_or(run.text_object_operation), run.text_object_operation);
    last = std::max(last.value_or(run.text_object_operation), run.text_object_operation);
    for (const std::uint64_t s : run.operations) {
      last = std::max(*last, s);
      first_show = std::min(first_show.value_or(s), s);
    }
  }
  if (!first) return std::nullopt;
  // Without any show the two starts are equal, which rules out both ranges that begin at a show.
  if (!first_show) first_show = *first;

  std::optional<std::uint64_t> next_line;
  std::optional<std::uint64_t> next_line_run;
  std::optional<std::uint64_t> next_show;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (inside[i]) continue;
    const PageTextRun& run = runs[i];
    if (run.text_object_operation > *last && (!next_line || run.text_object_operation < *next_line)) {
      next_line = run.text_object_operation;
      next_line_run = i;
    }
    for (const std::uint64_t s : run.operations) {
      if (s > *last && (!next_show || s < *next_show)) next_show = s;
    }
  }

  // A paragraph inside one block (a marked or form context) is only wrapped
  // when the text after it lies in the same block.
  const auto& container = members.front()->block;
  if (container) {
    const bool shared =
        std::ranges::all_of(members, [&](const PageTextRun* r) { return r->block == container; });
    if (shared && next_line && runs[*next_line_run].block != container) return std::nullopt;
  }

  std::size_t text_end = operations.size();
  for (std::size_t i = *last + 1; i < operations.size(); ++i) {
    if (operations[i].op == "ET") {
      text_end = i + 1;
      break;
    }
  }

  // Other text follows in the same text object, so both marks go inside it: a marked sequence
  // begun in a text object has to end there.
  if (next_show && *next_show < text_end && *first < *first_show) return WrapRange{*first_show, *next_show};
  bool foreign_before = false;
  for (std::size_t i = 0; i < runs.size() && !foreign_before; ++i) {
    if (inside[i]) continue;
    foreign_before = std::ranges::any_of(runs[i].operations,
                                         [&](std::uint64_t s) { return s > *first && s < *first_show; });
  }
  if (foreign_before) {
    if (text_end >= 1 && text_end - 1 < operations.size() && operations[text_end - 1].op == "ET" &&
        text_end - 1 > *first_show) {
      return WrapRange{*first_show, text_end - 1};
    }
    return std::nullopt;
  }
  return WrapRange{*first, text_end};
}

// The order of the pushes decides the nesting: new operations inserted at the wrap's start follow
// BMC and lie inside the mark, while at the wrap's end they follow EMC and lie outside it.
SpliceStep splice_decision(SpliceInput& input, std::size_t index) {
  SpliceStep step;
  if (input.wrap) {
    if (index == input.wrap->first)
      step.before.push_back(content::Operation::create("BMC", {cos::Object::name("P")}));
    // An end at or past the last operation is closed at the past-the-end index; when both tests
    // hold there, still one EMC is written.
    if (index == input.wrap->second ||
        (index == input.operation_count && input.wrap->second >= input.operation_count)) {
      step.before.push_back(content::Operation::create("EMC", {}));
    }
  }
  if (index == input.insertion_point) {
    std::move(input.operations.begin(), input.operations.end(), std::back_inserter(step.before));
    // Moving the elements out leaves the vector at its old length, so without this a second call
    // here would insert emptied operations.
    input.operations.clear();
  }
  step.keep = !input.removed.contains(index);
  return step;
}

std::vector<cos::Bytes> write_replacement(const JoinedContent& joined,
                                          std::span<const content::Operation> operations,
                                          const std::optional<WrapRange>& wrap, std::size_t insertion_point,
                                          std::vector<content::Operation> new_operations,
                                          const OperationSet& removed, OperationReplacements lead_ins) {
  SpliceInput input{wrap, operations.size(), insertion_point, std::move(new_operations), removed};
  return rewrite_operations(joined, operations, [&](std::size_t index) {
    SpliceStep step = splice_decision(input, index);
    // Lead-ins come after the marks and new operations, directly in front of the operation they
    // belong to.
    if (const auto found = lead_ins.find(index); found != lead_ins.end()) {
      std::move(found->second.begin(), found->second.end(), std::back_inserter(step.before));
    }
    // No operation stands at the past-the-end index, so `removed` has no say there.
    return RewriteStep{std::move(step.before), index < operations.size() ? step.keep : true};
  });
}

void row_separator(std::vector<content::Operation>& out, const std::vector<bool>& soft,
                   std::span<const std::size_t> spaces, std::size_t row) {
  // A row past the end of `soft` counts as a hard break.
  if (row < soft.size() && soft[row]) {
    const std::size_t count = row < spaces.size() ? spaces[row] : 1;
    const auto n =
        std::min<std::uint64_t>(count, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    cos::Dictionary properties;
    properties.set("N", cos::Object::integer(static_cast<std::int64_t>(n)));
    out.push_back(content::Operation::create(
        "BDC", {cos::Object::name("SVSoft"), cos::Object::dictionary(std::move(properties))}));
  } else {
    out.push_back(content::Operation::create("BMC", {cos::Object::name("SVHard")}));
  }
  out.push_back(content::Operation::create("EMC", {}));
}

void paragraph_mark(std::vector<content::Operation>& out, bool enabled, std::string_view op) {
  if (!enabled) return;
  if (op == "BMC") {
    out.push_back(content::Operation::create("BMC", {cos::Object::name("P")}));
  } else {
    out.push_back(content::Operation::create(std::string(op), {}));
  }
}

}  // namespace vexa::edit::text_regions::styled

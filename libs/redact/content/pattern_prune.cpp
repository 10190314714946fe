// Taking out of a resource dictionary's /Pattern the patterns that painted
// only under the marks, for the page and for every form the redaction
// rewrote (a rewritten form carries resources of its own, a copy of those it
// was drawn with): a pattern drawn only under the marks must not stay in the
// file, and no content may name a pattern its resources lack.
#include <algorithm>

#include "redact/content/resource_internal.hpp"
#include "redact/content/resources.hpp"

namespace vexa::redact {

namespace {

// The references followed from one pattern name.
constexpr std::size_t kPatternChain = 50;

}  // namespace

std::optional<std::unordered_set<std::string>> painted_patterns(const cos::Document& document,
                                                                const cos::Dictionary& resources,
                                                                std::span<const cos::Bytes> streams,
                                                                PruneBudget& budget) {
  static constexpr std::string_view kPainting[] = {"f", "F",  "f*", "B", "B*", "b",  "b*", "S",
                                                   "s", "Tj", "TJ", "'", "\"", "Do", "BI"};
  static constexpr std::string_view kFillColour[] = {"g", "rg", "k", "sc", "cs"};
  static constexpr std::string_view kStrokeColour[] = {"G", "RG", "K", "SC", "CS"};
  const auto is_one_of = [](std::string_view op, std::span<const std::string_view> ops) {
    return std::find(ops.begin(), ops.end(), op) != ops.end();
  };
  // Counts the operations of the streams themselves. In the combined list below, those from this
  // index on come from forms: with 40 here and 60 in all, 40 to 59 are theirs.
  const std::size_t own = detail::parse_streams(streams).operations.size();
  auto operations = inspect_resources(document, resources, streams, budget);
  // No result means the use of patterns is unknown, which differs from an empty set.
  // prune_removed_patterns then removes nothing.
  if (!operations) return std::nullopt;

  // The pattern names selected at this point, one for filling and one for stroking; none when the
  // current colour is not a known pattern.
  struct Colours {
    std::optional<std::string> fill;
    std::optional<std::string> stroke;
  };
  std::unordered_set<std::string> painted;
  Colours current;
  std::vector<Colours> saved;
  for (std::size_t i = 0; i < operations->size(); ++i) {
    const content::Operation& operation = (*operations)[i];
    const std::string& op = operation.op;
    const bool selects = op == "scn" || op == "SCN";
    const auto name = selects ? detail::name_operand(operation, 0, true) : std::nullopt;
    if (i >= own) {
      // A form without resources of its own: whatever it selects is ours.
      if (name) painted.emplace(*name);
      continue;
    }
    if (op == "q") {
      saved.push_back(current);
    } else if (op == "Q") {
      // A Q without a matching q leaves the colours unchanged.
      if (!saved.empty()) {
        current = std::move(saved.back());
        saved.pop_back();
      }
    } else if (selects) {
      std::optional<std::string>& colour = op == "scn" ? current.fill : current.stroke;
      // A selection without a name, such as one with only numbers, ends the earlier pattern.
      colour = name ? std::optional<std::string>(*name) : std::nullopt;
    } else if (is_one_of(op, kFillColour)) {
      // A plain colour replaces the pattern: "/P1 scn 0 g f" does not count P1, while "/P1 scn f 0
      // g" does.
      current.fill.reset();
    } else if (is_one_of(op, kStrokeColour)) {
      current.stroke.reset();
    } else if (is_one_of(op, kPainting)) {
      // Both colours count for every painting operator, so a stroke pattern is kept even if only a
      // fill follows. This errs towards keeping a pattern.
      if (current.fill) painted.insert(*current.fill);
      if (current.stroke) painted.insert(*current.stroke);
    }
  }
  return painted;
}

std::vector<bool> blank_pattern_selections(std::span<cos::Bytes> streams,
                                           const std::unordered_set<std::string>& names) {
  std::vector<bool> changed(streams.size(), false);
  if (names.empty()) return changed;
  // The streams are parsed as one because a selection may begin in one and end in the next.
  const Joined joined = join_streams(streams);
  const content::Content parsed = content::parse(joined.bytes, joined.ends);
  for (const content::Operation& operation : parsed.operations) {
    if (operation.op != "scn" && operation.op != "SCN") continue;
    const auto name = detail::name_operand(operation, 0, true);
    if (!name || !names.contains(std::string(*name))) continue;
    std::size_t begin = 0;
    for (std::size_t k = 0; k < streams.size(); ++k) {
      // Takes the part of the operation that lies in stream k. With streams of 5 and 4 bytes, an
      // operation from 3 to 9 blanks bytes 3 and 4 of the first and 0 to 2 of the second; offset 5
      // is the joining space.
      const std::size_t end = begin + streams[k].size();
      const std::size_t from = std::max(begin, operation.start);
      const std::size_t to = std::min(end, operation.end);
      // Overwriting with spaces keeps every length, so the offsets of later operations stay valid.
      for (std::size_t at = from; at < to; ++at) streams[k][at - begin] = ' ';
      if (from < to) changed[k] = true;
      begin = joined.ends[k];
    }
  }
  return changed;
}

std::unordered_set<std::string> prune_removed_patterns(
    const cos::Document& document, cos::Dictionary& resources, const RemovedPaintings& removed_paintings,
    std::span<const cos::Bytes> streams, PruneBudget& budget, std::vector<cos::ObjectId>& removed_ids) {
  std::unordered_set<std::string> removed;
  // When this is set nothing is removed, whatever the lists of names hold.
  if (removed_paintings.type3_resources_used) return removed;
  if (removed_paintings.names.empty() && removed_paintings.form_patterns.empty()) return removed;
  const cos::Object* value = resources.get("Pattern");
  if (!value) return removed;
  std::optional<cos::Dictionary> patterns = deref_dict(document, *value);
  if (!patterns) return removed;
  std::vector<std::string> candidates(removed_paintings.names.begin(), removed_paintings.names.end());
  const IdSet form_patterns(removed_paintings.form_patterns.begin(), removed_paintings.form_patterns.end());
  // Patterns recorded by object id are turned into the names this dictionary gives them, since the
  // comparison with painted names goes by name.
  for (std::string& name : names_referring(*patterns, form_patterns)) candidates.push_back(std::move(name));
  if (candidates.empty()) return removed;
  // Done only once there are candidates, because it draws on the shared decoding budget.
  auto keep = painted_patterns(document, resources, streams, budget);
  if (!keep) return removed;
  keep->insert(removed_paintings.type3_names.begin(), removed_paintings.type3_names.end());
  for (const std::string& name : candidates) {
    // A name can come from both sources of candidates; the second occurrence is skipped.
    if (keep->contains(name) || removed.contains(name)) continue;
    const cos::Object* entry = patterns->get(name);
    if (!entry) continue;
    std::optional<cos::ObjectId> next = entry->as_reference();
    // Every reference on the way is recorded: if P1 names 12 and 12 names 15, both ids are added.
    // The limit ends a cycle, whose ids are then recorded repeatedly.
    for (std::size_t recorded = 0; next && recorded < kPatternChain; ++recorded) {
      removed_ids.push_back(*next);
      const cos::ObjectPtr target = document.get_object(next->number, next->generation);
      next = target ? target->as_reference() : std::nullopt;
    }
    patterns->remove(name);
    removed.insert(name);
  }
  // `patterns` is a copy, so `resources` is untouched up to here. From here it gets a direct
  // dictionary, and a /Pattern object shared with other resources is not edited.
  if (removed.empty()) return removed;
  if (patterns->empty())
    resources.remove("Pattern");
  else
    resources.set("Pattern", cos::Object::dictionary(std::move(*patterns)));
  return removed;
}

}  // namespace vexa::redact

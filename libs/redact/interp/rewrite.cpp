// Rewriting a page's or a form's content under redaction marks.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "redact/interp/internal.hpp"
#include "redact/sanitize/optional_content.hpp"

namespace vexa::redact::interp {

namespace {

// Joins the streams of one content, parses them as a whole and walks the operations once, sorting
// each into the output of the stream it ends in. Path construction is held back until its painting
// operator decides its fate; other operators go to the text, image, shading or XObject rules, or
// update the graphics state those rules read. Hidden layers are picked out before the walk, and
// replacement texts are stripped after it by comparing the outputs with the parsed operations.
// Only streams marked as changed are written out again.
constexpr std::array<std::string_view, 7> kPathConstruction{"m", "l", "c", "v", "y", "h", "re"};
// The operator n paints nothing but belongs here because it ends a path, and the pending path has
// to be settled at that point.
constexpr std::array<std::string_view, 10> kPainting{"B", "B*", "b", "b*", "f", "f*", "F", "S", "s", "n"};
// Keys whose text can repeat what a sequence shows, so it would outlive content that was removed.
constexpr std::array<std::string_view, 4> kReplacementTexts{"ActualText", "Alt", "E", "T"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& set, std::string_view op) {
  return std::find(set.begin(), set.end(), op) != set.end();
}

// The operations inside hidden optional content, for removal.
std::vector<bool> hidden_sections(cos::Document& document, RewriteContext& context,
                                  const std::vector<content::Operation>& ops,
                                  const cos::Dictionary& properties, bool& removed_any) {
  std::vector<bool> dropped(ops.size(), false);
  // One entry for each open sequence, true when it or a sequence around it is hidden. With a
  // hidden OC sequence holding a BMC, a Tj and two EMCs, all five operations are dropped and
  // hidden_found rises by 1.
  std::vector<bool> stack;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const auto& op = ops[i];
    if (op.op == "BDC" || op.op == "BMC") {
      bool hidden = !stack.empty() && stack.back();
      // Inside a hidden sequence nothing more is looked up, which keeps nested layers out of the
      // count.
      if (!hidden && op.op == "BDC" && op.operands.size() >= 2 && op.operands[0].is_name("OC")) {
        const auto& value = op.operands[1];
        if (auto name = value.as_name()) {
          if (const auto* found = properties.get(*name))
            hidden = optional_content::is_hidden(context, document, *found);
        } else {
          hidden = optional_content::is_hidden(context, document, value);
        }
        if (hidden) ++context.hidden_found;
      }
      stack.push_back(hidden);
      dropped[i] = hidden;
    } else if (op.op == "EMC") {
      // An EMC that closes nothing is kept as it stands.
      if (stack.empty()) continue;
      // The EMC shares the fate of its opening operator, so the remaining sequences stay balanced.
      dropped[i] = stack.back();
      stack.pop_back();
    } else {
      dropped[i] = !stack.empty() && stack.back();
    }
    removed_any = removed_any || dropped[i];
  }
  return dropped;
}

// The property list a BDC names, as a dictionary copy.
std::optional<cos::Dictionary> property_list(const cos::Document& document, const cos::Dictionary& properties,
                                             const cos::Object& operand) {
  // A name is looked up in the Properties resources and may lead to a dictionary or a stream,
  // whose dictionary is taken. The result is a copy, so stripping keys from it leaves the shared
  // resource as it was.
  if (auto name = operand.as_name()) {
    const auto* value = properties.get(*name);
    if (value == nullptr) return std::nullopt;
    auto resolved = document.resolve(*value);
    if (const auto* dict = resolved->as_dictionary()) return *dict;
    if (const auto* stream = resolved->as_stream()) return stream->dict;
    return std::nullopt;
  }
  if (const auto* dict = operand.as_dictionary()) return *dict;
  return std::nullopt;
}

// Strips the replacement texts of the marked-content sequences whose
// content lost or changed something.
void clean_properties(const cos::Document& document, RewriteContext& context,
                      const std::vector<content::Operation>& parsed, std::vector<Output>& outputs,
                      const cos::Dictionary& properties) {
  std::unordered_map<std::size_t, std::size_t> by_start;
  by_start.reserve(parsed.size());
  // Start offsets identify operations across the parsed list and the outputs.
  for (std::size_t i = 0; i < parsed.size(); ++i) by_start.emplace(parsed[i].start, i);
  // An operation counts as unchanged when an output holds one with the same start and equal
  // content; the offset alone would not show an edited operand.
  std::unordered_set<std::size_t> unchanged;
  for (const auto& output : outputs)
    for (const auto& op : output.ops)
      if (auto found = by_start.find(op.start); found != by_start.end() && parsed[found->second] == op)
        unchanged.insert(op.start);

  // Starts of the sequences around something that was lost or changed, including content dropped
  // with a hidden layer.
  std::unordered_set<std::size_t> affected;
  std::vector<std::size_t> open;
  for (const auto& op : parsed) {
    if (op.op == "BDC" || op.op == "BMC") {
      open.push_back(op.start);
    } else if (op.op == "EMC") {
      if (!open.empty()) open.pop_back();
    } else if (!unchanged.contains(op.start)) {
      // Marking goes outwards; an affected sequence has affected parents.
      for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (!affected.insert(*it).second) break;
    }
  }
  if (affected.empty()) return;

  for (auto& output : outputs) {
    for (auto& op : output.ops) {
      if (op.op != "BDC" || op.operands.size() < 2 || !affected.contains(op.start)) continue;
      if (!unchanged.contains(op.start)) continue;  // not a parsed BDC
      auto list = property_list(document, properties, op.operands[1]);
      if (!list) continue;
      bool stripped = false;
      // The removal stands before the || on purpose: the other way round, the first key found
      // would short-circuit the rest and leave their texts in place.
      for (auto key : kReplacementTexts) stripped = list->remove(key).has_value() || stripped;
      if (!stripped) continue;
      // The cleaned list is written inline in place of the name, so other sequences that name the
      // same resource keep theirs.
      op.operands[1] = cos::Object::dictionary(std::move(*list));
      output.changed = true;
      if (context.stats != nullptr) ++context.stats->property_lists_cleaned;
    }
  }
}

void clear_fill(GraphicsState& g) { g.fill_pattern.reset(); }
void clear_stroke(GraphicsState& g) { g.stroke_pattern.reset(); }

}  // namespace

PruneBudget& prune_budget(RewriteContext& context) {
  if (context.prune == nullptr) {
    // A caller that lends none gets one for the whole context.
    static thread_local PruneBudget fallback;
    // The object lives as long as the thread, so what an earlier context spent is cleared here.
    // Later calls find the pointer set and go on spending from the same budget.
    fallback = PruneBudget{};
    context.prune = &fallback;
  }
  return *context.prune;
}

RewriteOutcome rewrite_page(cos::Document& document, RewriteContext& context,
                            std::span<const cos::Bytes> streams, const cos::Dictionary& resources) {
  return rewrite_content(document, context, streams, resources, initial_state());
}

// Starts from the graphics state passed in, so content drawn inside other content can inherit what
// was in force there.
RewriteOutcome rewrite_content(cos::Document& document, RewriteContext& context,
                               std::span<const cos::Bytes> streams, const cos::Dictionary& resources,
                               GraphicsState graphics) {
  InterpState state;
  // The walk below indexes the first output without a check, so it needs at least one stream.
  if (streams.empty()) return std::move(state.outcome);
  state.fonts = dict_entry(document, resources, "Font");
  state.graphics_states = dict_entry(document, resources, "ExtGState");
  cos::Dictionary xobjects = dict_entry(document, resources, "XObject");
  const cos::Dictionary patterns = dict_entry(document, resources, "Pattern");
  for (const auto& entry : patterns.entries()) state.pattern_names.push_back(entry.key);
  state.fallback = std::make_shared<const fonts::PdfFont>(fonts::PdfFont::fallback_helvetica());
  state.graphics = std::move(graphics);
  if (!state.graphics.font) state.graphics.font = state.fallback;

  const Joined joined = join_streams(streams);
  std::vector<std::size_t> ends = joined.ends;
  // Ownership, comment marks and outputs are all indexed by stream, which needs exactly one end
  // for each. On a mismatch the caller gets an error and one default entry per stream.
  if (ends.size() != streams.size()) {
    state.outcome.error = refusal(msg::kContentSyntaxNotInspected);
    state.outcome.new_contents.resize(streams.size());
    return std::move(state.outcome);
  }
  content::Content parsed = content::parse(joined.bytes, ends);
  // Flagged for the caller, while the walk still goes on with what was parsed.
  if (parsed.inline_fallbacks > 0) state.outcome.unreadable = true;
  const auto marks = content::stream_marks(ends, parsed);

  std::vector<Output> outputs(streams.size());
  std::vector<bool> dropped(parsed.operations.size(), false);
  if (context.remove_hidden_layers) {
    bool removed_any = false;
    dropped = hidden_sections(document, context, parsed.operations,
                              dict_entry(document, resources, "Properties"), removed_any);
    if (removed_any)
      for (auto& output : outputs) output.changed = true;
  }

  std::vector<std::size_t> owner(parsed.operations.size());
  for (std::size_t i = 0; i < parsed.operations.size(); ++i) {
    const auto& op = parsed.operations[i];
    // The last byte lies at end - 1, so an operation that finishes exactly at a stream's end still
    // belongs to that stream.
    const std::size_t last = content::stream_index(ends, op.end > 0 ? op.end - 1 : 0);
    const std::size_t first = content::stream_index(ends, op.start);
    owner[i] = last;
    // An operation split over streams is written whole into the last one, so each stream it
    // touches has to be rewritten. One running from stream 0 to stream 2 marks 0, 1 and 2;
    // otherwise its first bytes would remain beside the complete copy.
    for (std::size_t s = first; s < last; ++s) outputs[s].changed = outputs[last].changed = true;
  }

  // The walk moves operations out of the parsed list; the property clean-up
  // compares against what was parsed, so it keeps a copy when it will run.
  const bool clean_up = !context.inspect_only;
  std::vector<content::Operation> original;
  if (clean_up) original = parsed.operations;

  PendingPath path;
  DoScope scope{document, resources, xobjects};
  std::size_t stream = 0;
  for (std::size_t i = 0; i < parsed.operations.size(); ++i) {
    while (stream < owner[i]) carry_path(path, outputs[stream++]);
    if (dropped[i]) continue;
    auto& output = outputs[stream];
    content::Operation op = std::move(parsed.operations[i]);
    // This is a view of op.op, so each branch finishes its comparisons before op is moved away.
    const std::string_view name = op.op;
    // A clip operator takes effect only with the painting that follows, so it waits with the
    // construction.
    if (one_of(kPathConstruction, name) || name == "W" || name == "W*") {
      add_path_op(path, state.graphics.ctm, std::move(op));
      continue;
    }
    if (one_of(kPainting, name)) {
      paint_path(state, context, path, std::move(op), output);
      continue;
    }
    // Any other operator ends the wait: held construction is written first to keep the order, and
    // the path's box, clip flag and carried pieces are forgotten.
    flush_path(path, output);
    auto& g = state.graphics;
    if (name == "BI") {
      inline_image(state, context, std::move(op), output);
    } else if (name == "Do") {
      draw_xobject(state, context, scope, std::move(op), output);
    } else if (name == "Tj" || name == "TJ" || name == "'" || name == "\"") {
      if (auto kept = show_text(state, context, op, output)) output.ops.push_back(std::move(*kept));
    } else if (name == "q" || name == "Q" || name == "cm" || name == "gs" || name == "Tf" || name == "w" ||
               name == "M" || name == "j") {
      apply_state_op(state, document, context, op);
      output.ops.push_back(std::move(op));
    } else if (apply_text_state_op(state, op)) {
      output.ops.push_back(std::move(op));
    } else if (name == "sh") {
      if (context.inspect_only) {
        output.ops.push_back(std::move(op));
      } else if (auto kept = clip_shading(g, context.mark_rects, op, output)) {
        output.ops.push_back(std::move(*kept));
      }
    } else {
      if (name == "g" || name == "k" || name == "rg") {
        clear_fill(g);
      } else if (name == "G" || name == "K" || name == "RG") {
        clear_stroke(g);
      } else if (name == "cs" || name == "CS") {
        // Choosing the Pattern space keeps the current name until scn or SCN sets another; any
        // other space clears it.
        if (op.operands.empty() || !op.operands.front().is_name("Pattern"))
          (name == "cs" ? g.fill_pattern : g.stroke_pattern).reset();
      } else if (name == "scn" || name == "SCN") {
        auto& target = name == "scn" ? g.fill_pattern : g.stroke_pattern;
        // A pattern name comes last, after any colour components: "1 0 0 /P1 scn" selects P1,
        // while "1 0 0 scn" ends in a number and clears the pattern.
        if (!op.operands.empty() && op.operands.back().as_name()) {
          std::string pattern(*op.operands.back().as_name());
          state.outcome.scn_patterns.push_back(pattern);
          target = std::move(pattern);
        } else {
          target.reset();
        }
      }
      output.ops.push_back(std::move(op));
    }
  }
  while (stream + 1 < outputs.size()) carry_path(path, outputs[stream++]);
  // Construction that no painting followed is still written, at the end of the last stream.
  flush_path(path, outputs[stream]);

  // Runs before the streams are written, since it edits operands in the outputs and may mark
  // further streams as changed.
  if (clean_up)
    clean_properties(document, context, original, outputs, dict_entry(document, resources, "Properties"));

  auto& outcome = state.outcome;
  // Names missing from the Pattern resources are passed over, and a name recorded twice yields its
  // value twice.
  for (const std::string& name : outcome.removed_pattern_names) {
    if (const cos::Object* value = patterns.get(name)) outcome.marked_patterns.push_back(*value);
  }
  outcome.new_contents.resize(streams.size());
  for (std::size_t s = 0; s < outputs.size(); ++s) {
    // The default entry stays for an unchanged stream, telling it apart from one rewritten to
    // nothing.
    if (!outputs[s].changed) continue;
    cos::Bytes bytes;
    // A comment may run across a stream boundary. The newline ends one left open by the stream
    // before, which would otherwise swallow the first operation written here.
    if (marks[s].begins_in_comment) bytes.push_back('\n');
    for (const auto& op : outputs[s].ops) op.write(bytes);
    // Reopens the comment the next stream begins in, so that its leading bytes, if left as they
    // were, are not read as operators.
    if (marks[s].ends_in_comment) bytes.push_back('%');
    outcome.new_contents[s] = std::move(bytes);
  }
  return std::move(outcome);
}

}  // namespace vexa::redact::interp

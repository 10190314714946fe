// Comparing the marked content of a stream before and after a rewrite, MCID
// by MCID.
#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "content/content.hpp"
#include "redact/sanitize/structure_internal.hpp"

namespace vexa::redact::structure {

namespace {

// A stream answers with its own dictionary, so callers read either form alike; anything else gives
// null. The pointer reaches into the passed object and lives no longer than that object does.
const cos::Dictionary* dictionary_of(const cos::Object& value) {
  if (const cos::Dictionary* d = value.as_dictionary()) return d;
  if (const cos::Stream* s = value.as_stream()) return &s->dict;
  return nullptr;
}

bool non_empty_string(const cos::Object& value) {
  const cos::StringValue* s = value.as_string();
  return s != nullptr && !s->bytes.empty();
}

// Decides whether an operation counts as a mark on the page. Text operators count just when they
// carry at least one byte of text, so `() Tj` and `[-20 ()] TJ` give false while `[(a) -20] TJ`
// gives true. Ending a path with `n` is not listed, and `Do` counts without a look at what the
// object draws.
bool paints(const content::Operation& op) {
  static constexpr std::array<std::string_view, 12> kPainters = {"B",  "F",  "S",  "b",  "f",  "s",
                                                                 "B*", "b*", "f*", "BI", "Do", "sh"};
  if (std::ranges::find(kPainters, op.op) != kPainters.end()) return true;
  if (op.op == "Tj" || op.op == "'" || op.op == "\"") {
    // The text is the last operand in all three cases, because `"` takes two spacing numbers
    // before its string.
    return !op.operands.empty() && non_empty_string(op.operands.back());
  }
  if (op.op == "TJ") {
    if (op.operands.empty()) return false;
    const cos::Array* items = op.operands.front().as_array();
    return items != nullptr && std::ranges::any_of(*items, non_empty_string);
  }
  return false;
}

// The MCID of a BDC's property list, inline or named in /Properties.
std::optional<std::int64_t> bdc_mcid(const cos::Document& document, const cos::Dictionary& resources,
                                     const content::Operation& op) {
  // The first operand is the tag, the second the property list, so fewer than two leave nothing to
  // read.
  if (op.operands.size() < 2) return std::nullopt;
  const cos::Object& properties = op.operands[1];
  // Declared out here so that the resolved object outlives both branches: the dictionary read
  // below points into it.
  cos::ObjectPtr value;
  if (auto name = properties.as_name()) {
    const cos::Object* entry = resources.get("Properties");
    if (entry == nullptr) return std::nullopt;
    const cos::ObjectPtr lists = document.resolve(*entry);
    const cos::Dictionary* dict = dictionary_of(*lists);
    if (dict == nullptr) return std::nullopt;
    const cos::Object* named = dict->get(*name);
    if (named == nullptr) return std::nullopt;
    value = document.resolve(*named);
  } else {
    value = document.resolve(properties);
  }
  const cos::Dictionary* dict = dictionary_of(*value);
  if (dict == nullptr) return std::nullopt;
  return dict->get_integer("MCID");
}

// Adds up the lengths and stays at the largest value instead of wrapping round. Overlapping ranges
// count twice, as nested sequences produce them: 0 to 10 and 4 to 8 give 14. A reversed range
// counts as 0.
std::uint64_t total_length(const McidSpans& spans) {
  std::uint64_t total = 0;
  for (const auto& [start, end] : spans.ranges) {
    const std::uint64_t length = end > start ? end - start : 0;
    // Comparing with the room that is left keeps the test itself from overflowing.
    total = length > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + length;
  }
  return total;
}

// The bytes of the spans' ranges one after another, without copying them.
class SpanBytes {
 public:
  // Settling at once makes done() right before the first next(), even when the leading ranges are
  // empty. Both arguments are held by reference and must outlive the reader.
  SpanBytes(const cos::Bytes& bytes, const McidSpans& spans) : bytes_(bytes), spans_(spans) { settle(); }
  bool done() const { return range_ >= spans_.ranges.size(); }
  // Call it only while done() is false: the offset is not checked here.
  std::uint8_t next() {
    const std::uint8_t b = bytes_[offset_++];
    settle();
    return b;
  }

 private:
  // Moves to the next byte that a well-formed range holds.
  void settle() {
    // With ranges {5,5} and {7,9}, the first sets the offset to 5, holds nothing and is passed
    // over; the second stops the loop at 7. A range that is reversed or ends past the buffer is
    // skipped whole.
    while (range_ < spans_.ranges.size()) {
      const auto [start, end] = spans_.ranges[range_];
      if (start <= end && end <= bytes_.size()) {
        // The flag tells a range just reached from one being read; without it each call would jump
        // back to the start of the range.
        if (!started_) {
          offset_ = start;
          started_ = true;
        }
        if (offset_ < end) return;
      }
      ++range_;
      started_ = false;
    }
  }

  const cos::Bytes& bytes_;
  const McidSpans& spans_;
  std::size_t range_ = 0;
  std::size_t offset_ = 0;
  bool started_ = false;
};

// Compares the joined bytes, not how they are cut up: one range of four bytes equals two ranges of
// two with the same content.
bool same_bytes(const MarkedContentMap& a, const McidSpans& sa, const MarkedContentMap& b,
                const McidSpans& sb) {
  SpanBytes left(a.bytes, sa);
  SpanBytes right(b.bytes, sb);
  while (!left.done() && !right.done()) {
    if (left.next() != right.next()) return false;
  }
  // Both sides must be used up, or a span that is a mere prefix of the other would pass as equal.
  return left.done() && right.done();
}

}  // namespace

// Records the range from the opening position to the current end of the buffer. The paint count
// saved at the opening is compared with the present one: opened at 3 and closed at 5 has painted,
// closed at 3 has not. The flag is never reset, so one painting sequence is enough for an MCID
// used several times.
void close_marked_content(MarkedContentMap& map, const OpenSequence& sequence, std::uint64_t paint_count) {
  if (!sequence.mcid) return;
  McidSpans& spans = map.spans[*sequence.mcid];
  spans.ranges.emplace_back(sequence.start, map.bytes.size());
  if (paint_count > sequence.paint_count) spans.paints = true;
}

MarkedContentMap marked_content_map(const cos::Document& document, const cos::Dictionary& resources,
                                    cos::BytesView content) {
  MarkedContentMap map;
  const content::Content parsed = content::parse(content);
  std::vector<OpenSequence> stack;
  std::uint64_t paint_count = 0;
  // While this is above zero, operations are copied into the map. The copy is made once however
  // deep the nesting is, and the ranges of outer and inner sequences both cover it. The
  // marked-content operators themselves are left out, so a changed tag alone does not alter the
  // bytes.
  std::size_t open_mcids = 0;
  for (const content::Operation& op : parsed.operations) {
    if (op.op == "BMC") {
      stack.push_back({std::nullopt, map.bytes.size(), paint_count});
    } else if (op.op == "BDC") {
      OpenSequence sequence{bdc_mcid(document, resources, op), map.bytes.size(), paint_count};
      if (sequence.mcid) {
        // An entry already there keeps the ranges gathered under the same MCID earlier in the
        // stream.
        map.spans.try_emplace(*sequence.mcid);
        ++open_mcids;
      }
      stack.push_back(sequence);
    } else if (op.op == "EMC") {
      // An EMC with nothing open is ignored, so it cannot disturb the stack or the counter.
      if (stack.empty()) continue;
      const OpenSequence top = stack.back();
      stack.pop_back();
      close_marked_content(map, top, paint_count);
      if (top.mcid) --open_mcids;
    } else if (open_mcids > 0) {
      op.write(map.bytes);
      if (paints(op)) ++paint_count;
    }
  }
  // Sequences still open at the end of the stream are closed there, innermost first, so their
  // content is compared as well.
  while (!stack.empty()) {
    close_marked_content(map, stack.back(), paint_count);
    stack.pop_back();
  }
  return map;
}

// An MCID is changed when its bytes differ or it is gone, and emptied when it is gone or its new
// content paints nothing. One that painted nothing before and stays the same is thus emptied but
// not changed. MCIDs found only in the new content are not reported.
McidChanges changed_mcids(const cos::Document& document, const cos::Dictionary& resources,
                          cos::BytesView old_content, cos::BytesView new_content) {
  const MarkedContentMap before = marked_content_map(document, resources, old_content);
  const MarkedContentMap after = marked_content_map(document, resources, new_content);
  McidChanges changes;
  if (after.spans.empty()) {
    for (const auto& [mcid, spans] : before.spans) {
      changes.changed.insert(mcid);
      changes.emptied.insert(mcid);
    }
    return changes;
  }
  // Limits the bytes compared over all MCIDs together. What no longer fits is reported as changed
  // without a comparison: with 100 left, totals of 60 and 50 compare the first and mark the
  // second, while a later one of 30 still fits in the remaining 40.
  std::uint64_t budget = kCompareBudget;
  for (const auto& [mcid, old_spans] : before.spans) {
    const auto found = after.spans.find(mcid);
    if (found == after.spans.end()) {
      changes.changed.insert(mcid);
      changes.emptied.insert(mcid);
      continue;
    }
    const McidSpans& new_spans = found->second;
    const std::uint64_t total = total_length(old_spans);
    if (total != total_length(new_spans) || budget < total) {
      changes.changed.insert(mcid);
    } else {
      budget -= total;
      if (!same_bytes(before, old_spans, after, new_spans)) changes.changed.insert(mcid);
    }
    if (!new_spans.paints) changes.emptied.insert(mcid);
  }
  return changes;
}

}  // namespace vexa::redact::structure

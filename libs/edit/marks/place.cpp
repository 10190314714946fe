/*
 * Puts mark streams into a page's /Contents list, finds them there, rewrites them and takes them
 * out again. The name under kMarkKey in a stream's dictionary tells marks and wrappers from the
 * page's own streams. To draw on top, place_on_top asks wrap_page_content whether the existing
 * content leaves state behind and, where needed, encloses it between an opening and a closing Wrap
 * stream. remove_marks_of_kind later drops wrappers that no longer have anything after them. It
 * recognises them through is_closing_wrapper, which must therefore accept whatever closing_bytes
 * can write.
 */
#include "edit/marks/place.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "cos/writer.hpp"
#include "edit/images/images.hpp"
#include "edit/page_content.hpp"

namespace vexa::edit {

namespace {

// The dictionary of a page object, a stream's dictionary for a stream.
const cos::Dictionary* object_dictionary(const cos::Object& object) {
  if (const cos::Dictionary* dict = object.as_dictionary()) return dict;
  if (const cos::Stream* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}

cos::Dictionary* object_dictionary(cos::Object& object) {
  if (cos::Dictionary* dict = object.as_dictionary()) return dict;
  if (cos::Stream* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}

std::string_view as_text(cos::BytesView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

cos::Bytes to_bytes(std::string_view text) { return cos::Bytes(text.begin(), text.end()); }

// The page's /Contents entries without adopting a direct stream: such a
// stream is listed as a copy of itself.
std::vector<cos::Object> contents_entries(const cos::Document& document, const cos::Dictionary& page) {
  // A missing or null /Contents gives an empty list. A reference to an array is followed and its
  // items listed, while a reference to a single stream is listed as that reference.
  const cos::Object* contents = page.get("Contents");
  if (contents == nullptr || contents->is_null()) return {};
  if (const cos::Array* items = contents->as_array()) return *items;
  if (contents->as_reference()) {
    const cos::ObjectPtr target = document.resolve(*contents);
    if (const cos::Array* items = target->as_array()) return *items;
  }
  return {*contents};
}

}  // namespace

// The list is a copy: the page itself changes only when a caller hands entries to
// set_page_contents_list. The document may still gain an object here, when /Contents is a direct
// stream. A page that is not a dictionary gives an empty list, not an error.
std::expected<std::vector<cos::Object>, Error> page_content_streams(cos::Document& document,
                                                                    cos::ObjectId page) {
  const cos::ObjectPtr object = document.get_object(page.number, page.generation);
  const cos::Dictionary* dict = object_dictionary(*object);
  if (dict == nullptr) return std::vector<cos::Object>{};
  const cos::Object* contents = dict->get("Contents");
  if (contents == nullptr || !contents->as_stream()) return contents_entries(document, *dict);
  // A direct stream becomes an object of its own so that the page's new
  // /Contents array can refer to it.
  const cos::ObjectId adopted = document.add_object(*contents);
  return std::vector<cos::Object>{cos::Object::reference(adopted)};
}

std::expected<void, Error> set_page_contents_list(cos::Document& document, cos::ObjectId page,
                                                  std::vector<cos::Object> entries) {
  // Edits a copy of the page object and stores it whole. /Contents is written as an array in the
  // page itself, even for one entry or none, so an array object the page referred to before is not
  // edited.
  cos::Object object = *document.get_object(page.number, page.generation);
  cos::Dictionary* dict = object_dictionary(object);
  if (dict == nullptr) return std::unexpected(Error::cos(cos::Error::not_dictionary(page)));
  dict->set("Contents", cos::Object::array(keep_content_streams(document, page, std::move(entries))));
  if (auto stored = document.replace_object(page.number, page.generation, std::move(object)); !stored) {
    return std::unexpected(Error::cos(stored.error()));
  }
  return {};
}

namespace place {

cos::Dictionary mark_dictionary(std::string_view kind) {
  cos::Dictionary dict;
  dict.set(std::string(kMarkKey), cos::Object::name(kind));
  return dict;
}

std::optional<std::string> mark_of_stream(const cos::Document& document, const cos::Object& object) {
  const cos::ObjectPtr resolved = document.resolve(object);
  const cos::Dictionary* dict = object_dictionary(*resolved);
  if (dict == nullptr) return std::nullopt;
  const std::optional<std::string_view> name = dict->get_name(kMarkKey);
  if (!name) return std::nullopt;
  // Copied into a string, since the view points into the resolved object, which this function may
  // be the last to hold.
  return std::string(*name);
}

bool is_wrap_stream(const cos::Document& document, const cos::Object& object) {
  const std::optional<std::string> mark = mark_of_stream(document, object);
  return mark && *mark == kWrap;
}

namespace {

// The bytes the closing tokens of a tail piece are made of.
bool is_tail_byte(char c) {
  // The NUL needs its own test: a string_view made from a literal stops at the first NUL, so it
  // cannot be listed among the others.
  return std::string_view(")]>~ \nnulIDE").find(c) != std::string_view::npos || c == '\0';
}

// The length of the tail piece that `data` begins with, or 0.
std::size_t tail_piece_length(std::string_view data) {
  if (!data.starts_with(kCloseTail) || data.starts_with(kCloseMarked) || data.starts_with(kCloseSave))
    return 0;
  // An end marker found no later than the opening text means there are no tokens between them.
  // Refusing that also keeps the subtraction below from wrapping.
  const std::size_t end = data.find(kCloseTailEnd);
  if (end == std::string_view::npos || end <= kCloseTail.size()) return 0;
  const std::string_view tokens = data.substr(kCloseTail.size(), end - kCloseTail.size());
  if (!std::all_of(tokens.begin(), tokens.end(), is_tail_byte)) return 0;
  return end + kCloseTailEnd.size();
}

}  // namespace

// Takes the data apart in the order closing_bytes writes it: an optional tail piece,
// marked-content ends, restores, then the final wrapper text. One byte out of place makes it
// false, so page content that merely resembles a wrapper is not accepted.
bool is_closing_wrapper(cos::BytesView data) {
  std::string_view rest = as_text(data);
  const std::size_t tail = tail_piece_length(rest);
  rest.remove_prefix(tail);
  std::size_t marked = 0;
  while (rest.starts_with(kCloseMarked)) {
    rest.remove_prefix(kCloseMarked.size());
    ++marked;
  }
  // The final restore alone, without its line feed, stands only for itself:
  // after "\nEMC" or "\nQ" it would run into the previous token.
  if (tail == 0 && marked == 0 && rest == "Q %VEXA\n") return true;
  if (!rest.ends_with(kCloseWrapper)) return false;
  // The final text is cut off the end first; what remains must be whole repeats of kCloseSave, and
  // none at all is fine.
  rest.remove_suffix(kCloseWrapper.size());
  if (rest.size() % kCloseSave.size() != 0) return false;
  for (std::size_t i = 0; i < rest.size(); i += kCloseSave.size()) {
    if (rest.substr(i, kCloseSave.size()) != kCloseSave) return false;
  }
  return true;
}

namespace {

// The answer for content that is too large, unreadable or damaged. Callers then treat it as
// unbalanced, with no count of open saves or marked content to close.
WrapPlan not_analysed() {
  WrapPlan plan;
  plan.kind = WrapPlan::Kind::Unbalanced;
  return plan;
}

bool is_path_builder(std::string_view op) {
  return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h" || op == "re" ||
         op == "W" || op == "W*";
}

bool is_path_painter(std::string_view op) {
  return op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" ||
         op == "b" || op == "b*" || op == "n";
}

// The operands an operator takes, for the operators that take a fixed
// number of them (0 for the others). Readers that check the count stop
// drawing a page's content at an operator given fewer.
std::size_t operands_taken(std::string_view op) {
  // The table must stay sorted by byte value, capitals before small letters, because the lookup is
  // a binary search; the assertion stops the build when a new entry is out of order.
  static constexpr std::pair<std::string_view, std::uint8_t> kTaken[] = {
      {"\"", 3}, {"'", 1},  {"BDC", 2}, {"BMC", 1}, {"CS", 1}, {"DP", 2}, {"Do", 1}, {"G", 1},  {"J", 1},
      {"K", 4},  {"M", 1},  {"MP", 1},  {"RG", 3},  {"TD", 2}, {"TJ", 1}, {"TL", 1}, {"Tc", 1}, {"Td", 2},
      {"Tf", 2}, {"Tj", 1}, {"Tm", 6},  {"Tr", 1},  {"Ts", 1}, {"Tw", 1}, {"Tz", 1}, {"c", 6},  {"cm", 6},
      {"cs", 1}, {"d", 2},  {"d0", 2},  {"d1", 6},  {"g", 1},  {"gs", 1}, {"i", 1},  {"j", 1},  {"k", 4},
      {"l", 2},  {"m", 2},  {"re", 4},  {"rg", 3},  {"ri", 1}, {"sh", 1}, {"v", 4},  {"w", 1},  {"y", 4},
  };
  static_assert(std::is_sorted(std::begin(kTaken), std::end(kTaken),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));
  const auto* end = std::end(kTaken);
  const auto* found = std::lower_bound(
      std::begin(kTaken), end, op, [](const auto& entry, std::string_view key) { return entry.first < key; });
  // The search returns the first key not below `op`, which may be a different operator, so the key
  // is compared again.
  return found != end && found->first == op ? found->second : 0;
}

// The index of the stream that holds `offset`: the number of stream ends at
// or before it, at most the last stream.
std::size_t stream_of(std::span<const std::size_t> ends, std::size_t offset) {
  // An offset equal to an end belongs to the next stream. With ends 10 and 25, offset 9 is in
  // stream 0, offset 10 in stream 1, and 30 is held at stream 1.
  const auto count =
      static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), offset) - ends.begin());
  return std::min(count, ends.empty() ? std::size_t{0} : ends.size() - 1);
}

}  // namespace

// Decodes and joins the streams, then walks the operators once, following saves, text objects,
// paths and marked content. The outcome is how the page must be enclosed before something is drawn
// after it. The document is not changed, and indexes in the plan are positions in `contents`.
WrapPlan wrap_page_content(const cos::Document& document, std::span<const cos::Object> contents) {
  const std::size_t n = contents.size();
  if (n > kMaxContentStreams) return not_analysed();

  std::vector<cos::Bytes> decoded;
  decoded.reserve(n);
  std::uint64_t allowance = kMaxDecodedContent;
  for (const cos::Object& entry : contents) {
    const cos::ObjectPtr value = document.resolve(entry);
    const cos::Stream* stream = value->as_stream();
    if (stream == nullptr) return not_analysed();
    auto data = stream->decode(allowance);
    if (!data || data->size() >= allowance) return not_analysed();
    // The size was just found to be below the allowance, so taking one more than it cannot wrap.
    // The extra one makes even empty streams use up some of the limit.
    allowance -= data->size() + 1;
    decoded.push_back(std::move(*data));
  }

  JoinedContent joined = join_streams(decoded);
  // Content that stops mid-way is analysed as the marks will follow it:
  // after the tokens that close it, as a stream of its own past the last.
  const content::OpenTail tail = content::open_tail(joined.bytes);
  const bool closes_tail = !tail.closing.empty();
  if (closes_tail) {
    joined.bytes.insert(joined.bytes.end(), kCloseTail.begin(), kCloseTail.end());
    joined.bytes.insert(joined.bytes.end(), tail.closing.begin(), tail.closing.end());
    joined.bytes.push_back(' ');
    // The closing tokens get a stream index of their own, n, which has no entry in `contents`.
    // That is why later code tests an index against n before using it.
    joined.ends.push_back(joined.bytes.size());
  }
  auto with_tail = [&](WrapPlan plan) {
    if (closes_tail) {
      plan.tail = tail.closing;
      plan.tail_uncertain = tail.uncertain;
      // Content that needs closing tokens cannot be left alone, however balanced it is: they reach
      // the page only as part of a closing wrapper.
      if (plan.kind == WrapPlan::Kind::Contained) plan.kind = WrapPlan::Kind::Loose;
    }
    return plan;
  };

  const content::Content parsed = content::parse(joined.bytes, joined.ends);
  // Operands the closed tail leaves without an operator are no damage: the
  // closing wrapper's restore follows them.
  const std::uint64_t allowed_skips = closes_tail ? parsed.trailing_operands : 0;
  if (parsed.skipped > allowed_skips || parsed.operations.size() > kMaxOperations) {
    return with_tail(not_analysed());
  }
  const std::vector<content::StreamMark> marks = content::stream_marks(joined.ends, parsed);

  // Whether each stream may close a wrapper pair, worked out once.
  std::vector<std::int8_t> opening(n, -1);
  // -1 means not looked at yet, 0 no and 1 yes. The answers are worked out only for streams that
  // hold a matched q or Q, or a Q with operands.
  std::vector<std::int8_t> closing(n, -1);
  auto is_opening = [&](std::size_t i) {
    if (opening[i] < 0) {
      opening[i] = as_text(decoded[i]) == kOpeningWrapper && is_wrap_stream(document, contents[i]) ? 1 : 0;
    }
    return opening[i] == 1;
  };
  auto is_closing = [&](std::size_t i) {
    if (closing[i] < 0)
      closing[i] = is_closing_wrapper(decoded[i]) && is_wrap_stream(document, contents[i]) ? 1 : 0;
    return closing[i] == 1;
  };

  // Holds the stream index of each open q, so that a matching Q can tell whether the two came from
  // a pair of wrapper streams.
  std::vector<std::size_t> saves;
  // The saves as readers count them: q and Q with operands still count.
  std::size_t reader_saves = 0;
  bool stops_early = false;
  bool in_text = false;
  bool path_open = false;
  std::size_t marked_depth = 0;
  bool marked_valid = true;
  bool broken = false;
  bool loose_seen = false;
  std::size_t first_loose = 0;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::size_t previous_end = 0;

  for (std::size_t index = 0; index < parsed.operations.size(); ++index) {
    const content::Operation& op = parsed.operations[index];
    const std::size_t s = stream_of(joined.ends, op.start);
    // op.end is one past the operator's last byte, so the byte before it decides the stream. An
    // operator whose operands began in an earlier stream has e greater than s.
    const std::size_t e = stream_of(joined.ends, op.end == 0 ? 0 : op.end - 1);

    // Everything before this stream is made of whole top-level groups: an
    // opening wrapper may go here unless a comment runs into the stream.
    if (saves.empty() && marked_valid && marked_depth == 0 && !in_text && !path_open && !loose_seen &&
        s < n && (index == 0 || s > previous_end) && !(s < marks.size() && marks[s].begins_in_comment)) {
      // Moves forward until the first operator outside a q/Q group is met, then stays. If stream 0
      // is one complete group and stream 1 starts with a bare "cm", the value goes from 0 to 1,
      // and the opening wrapper can go between them.
      first_loose = s;
    }
    previous_end = e;

    const std::string_view name = op.op;
    if (op.operands.size() < operands_taken(name)) stops_early = true;
    if (name == "q") ++reader_saves;
    if (name == "Q") {
      // A restore with nothing to restore takes the opening wrapper's save,
      // and the closing wrapper's restore then stops some readers.
      if (reader_saves == 0) stops_early = true;
      reader_saves -= reader_saves > 0 ? 1 : 0;
    }
    if (name == "q") {
      // A save that is not pushed leaves its later Q unmatched, so the stack can no longer be
      // relied on; `broken` records that for the final plan.
      if (!op.operands.empty() || saves.size() >= kMaxSaveDepth) {
        broken = true;
      } else {
        saves.push_back(s);
      }
      continue;
    }
    if (name == "Q") {
      // A closing wrapper's restore may follow operands that the wrapped
      // content left over when it stopped mid-way: the stream that counts
      // is the one holding the operator (e).
      const bool stray_operands = !op.operands.empty() && !(e < n && is_closing(e));
      if (stray_operands || saves.empty()) {
        broken = true;
      } else {
        const std::size_t o = saves.back();
        saves.pop_back();
        // Both ends must be wrapper streams. A page's own q closed by a wrapper's Q, or the other
        // way round, is a valid match but not a removable pair.
        if (o < n && e < n && is_opening(o) && is_closing(e)) pairs.emplace_back(o, e);
      }
      continue;
    }
    // q and Q have already gone on to the next round, so only an operator outside each group
    // counts. Complete groups by themselves never make a page loose.
    if (saves.empty()) loose_seen = true;

    if (name == "BT") {
      if (in_text) broken = true;
      in_text = true;
    } else if (name == "ET") {
      if (in_text) {
        in_text = false;
      } else {
        broken = true;
      }
    } else if (is_path_builder(name)) {
      // The path stays open until a painting operator, "n" included, ends it. Clipping operators
      // count as builders because they too wait for that painter.
      path_open = true;
    } else if (is_path_painter(name)) {
      path_open = false;
    } else if ((name == "BDC" && op.operands.size() >= 2) || (name == "BMC" && !op.operands.empty())) {
      // The tag is found by counting back from the operator, so surplus operands in front do not
      // shift it: with three operands before BDC it is the second.
      const cos::Object& tag = name == "BDC" ? op.operands[op.operands.size() - 2] : op.operands.back();
      if (marked_valid && tag.as_name()) {
        if (marked_depth < kMaxMarkedDepth) {
          ++marked_depth;
        } else {
          // Once the limit is passed the depth stays 0 for the rest of the walk, and the result is
          // TooDeep whatever follows.
          marked_valid = false;
          marked_depth = 0;
        }
      }
    } else if (name == "EMC") {
      // An EMC with nothing open is ignored and does not mark the content as broken.
      if (marked_depth > 0) --marked_depth;
    }
  }

  WrapPlan plan;
  plan.stops_early = stops_early;
  // Checked before the other faults, because callers that draw on top turn this kind into an error
  // and need no tail or counts.
  if (!marked_valid) {
    plan.kind = WrapPlan::Kind::TooDeep;
    return plan;
  }
  if (in_text || path_open || broken || !saves.empty()) {
    plan.kind = WrapPlan::Kind::Unbalanced;
    // After a mismatch the number of saves left on the stack may be wrong, so none are reported;
    // closing too many would add restores without a matching save.
    plan.open_saves = broken ? 0 : saves.size();
    plan.open_marked = marked_depth;
    return with_tail(std::move(plan));
  }
  // A last stream that ends inside a comment makes the page Loose even when its operators are all
  // in groups, so a closing wrapper is put before whatever follows.
  const bool ends_in_comment = n > 0 && n - 1 < marks.size() && marks[n - 1].ends_in_comment;
  plan.kind = !loose_seen && !ends_in_comment && marked_depth == 0 ? WrapPlan::Kind::Contained
                                                                   : WrapPlan::Kind::Loose;
  plan.first_loose = first_loose;
  plan.wrapper_pairs = std::move(pairs);
  plan.open_marked = marked_depth;
  return with_tail(std::move(plan));
}

// Asks, without touching the document, whether a mark could be refused on this page. Only marked
// content nested too deep fails; unbalanced or unreadable content passes, since it can be
// enclosed. An empty page passes too.
std::expected<void, Error> prepare_page(const cos::Document& document, const pages::PageEntry& page) {
  const cos::ObjectPtr object = document.get_object(page.id.number, page.id.generation);
  const cos::Dictionary* dict = object_dictionary(*object);
  if (dict == nullptr) return {};
  const std::vector<cos::Object> entries = contents_entries(document, *dict);
  if (entries.empty()) return {};
  if (wrap_page_content(document, entries).kind == WrapPlan::Kind::TooDeep) {
    return std::unexpected(Error::message(std::string(kTooDeepMessage)));
  }
  return {};
}

namespace {

// Ends what the page left open, innermost first: the unfinished tokens, then marked content, then
// saves, and last the wrapper's own restore. With one open BDC and two open saves the text is
// kCloseMarked, kCloseSave twice, kCloseWrapper. `open_saves` is a parameter because a Loose page
// passes 0.
cos::Bytes closing_bytes(const WrapPlan& plan, std::uint64_t open_saves) {
  const std::uint64_t open_marked = plan.open_marked;
  std::string text;
  if (!plan.tail.empty()) {
    text += kCloseTail;
    text.append(plan.tail.begin(), plan.tail.end());
    text += kCloseTailEnd;
  }
  for (std::uint64_t i = 0; i < open_marked; ++i) text += kCloseMarked;
  for (std::uint64_t i = 0; i < open_saves; ++i) text += kCloseSave;
  text += kCloseWrapper;
  return to_bytes(text);
}

cos::ObjectId add_wrap_stream(cos::Document& document, cos::Bytes data) {
  return document.add_object(
      cos::Object::stream(cos::Stream::create(mark_dictionary(kWrap), std::move(data))));
}

}  // namespace

std::expected<cos::ObjectId, Error> place_on_top(cos::Document& document, const pages::PageEntry& page,
                                                 std::string_view kind, cos::BytesView content, bool behind) {
  auto listed = page_content_streams(document, page.id);
  if (!listed) return std::unexpected(listed.error());
  // Done before any position is taken: `leading` and the plan's first_loose are indexes into this
  // very list.
  std::vector<cos::Object> entries = keep_content_streams(document, page.id, std::move(*listed));

  // The leading behind marks, and the last background among them.
  std::size_t leading = 0;
  std::optional<std::size_t> last_background;
  for (const cos::Object& entry : entries) {
    const std::optional<std::string> mark = mark_of_stream(document, entry);
    if (!mark || (*mark != kWatermark && *mark != kBackground)) break;
    if (*mark == kBackground) last_background = leading;
    ++leading;
  }

  std::optional<std::pair<std::size_t, cos::Bytes>> wrap;  // opening index, closing data
  if (!behind) {
    const WrapPlan plan = wrap_page_content(document, entries);
    switch (plan.kind) {
      case WrapPlan::Kind::TooDeep:
        return std::unexpected(Error::message(std::string(kTooDeepMessage)));
      case WrapPlan::Kind::Contained:
        break;
      case WrapPlan::Kind::Loose:
        // The stack of saves was empty at the end, so there is none to close. For entries A, B
        // with first_loose 1 the final list is A, opening, B, closing, mark; A stays outside.
        wrap.emplace(plan.first_loose, closing_bytes(plan, 0));
        break;
      case WrapPlan::Kind::Unbalanced:
        // No point inside the content is known to be balanced, so everything after the leading
        // behind marks is enclosed. If the list holds nothing but such marks, no wrapper is added.
        if (leading < entries.size()) wrap.emplace(leading, closing_bytes(plan, plan.open_saves));
        break;
    }
    if (wrap && plan.tail_uncertain) document.push_warning(msg::marks_may_not_show(page.id));
    if (plan.stops_early) document.push_warning(msg::marks_may_not_show_everywhere(page.id));
  }

  const cos::ObjectId mark =
      document.add_object(cos::Object::stream(cos::Stream::flate(mark_dictionary(kind), content)));
  if (wrap) {
    const cos::ObjectId open = add_wrap_stream(document, to_bytes(kOpeningWrapper));
    const cos::ObjectId close = add_wrap_stream(document, std::move(wrap->second));
    // The opening goes in before the closing is appended, and the mark comes after both, so it is
    // drawn with the state the opening wrapper saved.
    const std::size_t at = std::min(wrap->first, entries.size());
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), cos::Object::reference(open));
    entries.push_back(cos::Object::reference(close));
  }
  if (behind) {
    // A new behind mark goes right after the last leading background, hence below earlier
    // watermarks: background, watermark, page becomes background, new, watermark, page. No wrapper
    // was inserted in this case, so the index still fits.
    const std::size_t at = last_background ? *last_background + 1 : 0;
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), cos::Object::reference(mark));
  } else {
    entries.push_back(cos::Object::reference(mark));
  }

  if (auto stored = set_page_contents_list(document, page.id, std::move(entries)); !stored) {
    return std::unexpected(stored.error());
  }
  return mark;
}

// Adds a header or footer stream directly after the first Wrap stream, so it is drawn inside the
// saved state and before the content that follows. A page without a Wrap stream is left unchanged
// and the call still succeeds, so a caller that needs the mark must have a wrapper in place first.
std::expected<void, Error> place_inside_wrap(cos::Document& document, cos::ObjectId page,
                                             cos::BytesView content) {
  auto listed = page_content_streams(document, page);
  if (!listed) return std::unexpected(listed.error());
  std::vector<cos::Object> entries = std::move(*listed);
  const auto wrapper = std::find_if(entries.begin(), entries.end(), [&](const cos::Object& entry) {
    return is_wrap_stream(document, entry);
  });
  if (wrapper == entries.end()) return {};
  const auto at = wrapper - entries.begin() + 1;
  const cos::ObjectId mark =
      document.add_object(cos::Object::stream(cos::Stream::flate(mark_dictionary(kHeaderFooter), content)));
  entries.insert(entries.begin() + at, cos::Object::reference(mark));
  return set_page_contents_list(document, page, std::move(entries));
}

std::expected<std::vector<PageMark>, Error> list_marks(const cos::Document& document, cos::ObjectId page) {
  const cos::ObjectPtr object = document.get_object(page.number, page.generation);
  const cos::Dictionary* dict = object_dictionary(*object);
  std::vector<PageMark> marks;
  if (dict == nullptr) return marks;
  const std::vector<cos::Object> entries = contents_entries(document, *dict);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::optional<cos::ObjectId> id = entries[i].as_reference();
    // A mark is reported with an object id so that it can be rewritten later; entries that are not
    // references have none and are left out. The index still counts them, so it fits the /Contents
    // list.
    if (!id || !document.resolve(entries[i])->as_stream()) continue;
    std::optional<std::string> kind = mark_of_stream(document, entries[i]);
    if (!kind || *kind == kWrap) continue;
    marks.push_back({i, *id, std::move(*kind)});
  }
  return marks;
}

// Keeps the object number, so each /Contents entry that refers to the mark shows the new content
// without being edited. Wrappers are refused, because other data would break the pairing of their
// save and restore.
std::expected<void, Error> replace_mark(cos::Document& document, cos::ObjectId mark, cos::BytesView content) {
  const cos::ObjectPtr object = document.get_object(mark.number, mark.generation);
  const cos::Stream* stream = object->as_stream();
  const std::optional<std::string_view> kind = stream ? stream->dict.get_name(kMarkKey) : std::nullopt;
  if (!kind || *kind == kWrap) {
    return std::unexpected(Error::message(msg::not_a_mark_stream(mark)));
  }
  cos::Dictionary dict = stream->dict;
  // These keys describe the old data; left in place they would misstate the length or the decoding
  // of the new bytes. The other entries, the mark's kind among them, are carried over.
  for (std::string_view key : {"Length", "DL", "DecodeParms"}) dict.remove(key);
  auto stored = document.replace_object(mark.number, mark.generation,
                                        cos::Object::stream(cos::Stream::flate(std::move(dict), content)));
  if (!stored) return std::unexpected(Error::cos(stored.error()));
  return {};
}

namespace {

// Wrapper pairs of a /Contents list whose plan could not give them: Wrap
// streams matched up in order, openings on a stack.
std::vector<std::pair<std::size_t, std::size_t>> scan_wrapper_pairs(const cos::Document& document,
                                                                    std::span<const cos::Object> entries) {
  constexpr std::uint64_t kWrapperLimit = 65'536;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!is_wrap_stream(document, entries[i])) continue;
    const cos::ObjectPtr value = document.resolve(entries[i]);
    const cos::Stream* stream = value->as_stream();
    if (stream == nullptr) continue;
    // The limit is per stream; one that cannot be decoded within it is passed over, and its
    // partner then stays unpaired.
    auto data = stream->decode(kWrapperLimit);
    if (!data) continue;
    if (as_text(*data) == kOpeningWrapper) {
      open.push_back(i);
    } else if (is_closing_wrapper(*data) && !open.empty()) {
      // The latest opening is matched first, so nested wrappers pair from the inside out: opening,
      // opening, closing, closing gives (1, 2) and then (0, 3).
      pairs.emplace_back(open.back(), i);
      open.pop_back();
    }
  }
  return pairs;
}

}  // namespace

// Drops the streams of one kind, then the wrappers left without a purpose. The result counts both:
// removing the mark from opening, page, closing, mark returns 3. When no mark of that kind is
// found the page is not written.
std::expected<std::size_t, Error> remove_marks_of_kind(cos::Document& document, cos::ObjectId page,
                                                       std::string_view kind) {
  auto listed = page_content_streams(document, page);
  if (!listed) return std::unexpected(listed.error());
  std::vector<cos::Object> entries;
  entries.reserve(listed->size());
  std::size_t dropped = 0;
  for (cos::Object& entry : *listed) {
    const std::optional<std::string> mark = mark_of_stream(document, entry);
    if (mark && *mark == kind) {
      ++dropped;
    } else {
      entries.push_back(std::move(entry));
    }
  }
  if (dropped == 0) return 0;

  // Analysed after the marks are gone, because the pairs are indexes into `entries` and must match
  // the shortened list.
  const WrapPlan plan = wrap_page_content(document, entries);
  const auto pairs = plan.kind == WrapPlan::Kind::Contained || plan.kind == WrapPlan::Kind::Loose
                         ? plan.wrapper_pairs
                         : scan_wrapper_pairs(document, entries);
  // From the end: a closing wrapper with nothing after it goes with its
  // opening wrapper; the first entry of any other sort ends the walk.
  std::vector<bool> gone(entries.size(), false);
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (gone[i]) continue;
    const auto pair = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.second == i; });
    // Anything still standing after a closing wrapper, such as another mark, ends the walk here,
    // and the wrapper that shields it from the page's state is kept.
    if (pair == pairs.end()) break;
    // The opening lies earlier in the list, so the walk may still reach it; the test at the top of
    // the loop then steps over it.
    gone[pair->first] = true;
    gone[i] = true;
  }
  std::vector<cos::Object> kept;
  kept.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (gone[i]) {
      ++dropped;
    } else {
      kept.push_back(std::move(entries[i]));
    }
  }
  if (auto stored = set_page_contents_list(document, page, std::move(kept)); !stored) {
    return std::unexpected(stored.error());
  }
  return dropped;
}

}  // namespace place

}  // namespace vexa::edit

/*
 * Moves one image's drawing to another place in the stacking order of its page. `arrange_image`
 * parses the joined content, cuts it into units, picks the destination unit and lets `image_scope`
 * decide how much goes with the `Do`. `take_snapshots` then replays the graphics state to learn
 * what holds at the image and at the insertion point, and `carry_image_state` turns that into a
 * block to insert and operations to leave behind. Operation indexes choose the places while byte
 * offsets do the cutting, so both must come from the same parse. The edits go into a copy of the
 * document that is assigned back as the last step.
 */
#include "edit/images/image_arrange.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "content/matrix.hpp"
#include "edit/added/added_items.hpp"
#include "edit/images/image_carry.hpp"
#include "edit/images/image_gstate.hpp"
#include "edit/images/image_ops.hpp"
#include "pages/geometry.hpp"

namespace vexa::edit {
namespace {

using content::Operation;

bool is_one_of(std::string_view op, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), op) != names.end();
}

// `n` is absent because it ends a path without painting it: a run such as `re W n` only sets a
// clip and does not count as drawing.
bool is_drawing(std::string_view op) {
  return is_one_of(op,
                   {"\"", "'", "B", "F", "S", "b", "f", "s", "B*", "b*", "f*", "BI", "Do", "TJ", "Tj", "sh"});
}

bool ends_path(std::string_view op) {
  return is_one_of(op, {"B", "F", "S", "b", "f", "n", "s", "B*", "b*", "f*"});
}

// Operators that cut a run of loose operations short. In `1 w q ... Q` the run holds just the `w`,
// since `q` opens a unit of its own.
bool starts_unit(std::string_view op) {
  return is_one_of(op, {"\"", "'", "q", "Q", "BT", "BI", "Do", "TJ", "Tj", "sh", "BDC", "BMC", "EMC"});
}

Error refuse(std::string_view text) { return Error::message(std::string(text)); }

// The result points into `value`, so it may be used only while the object behind `value` is alive.
// A stream counts through its dictionary.
const cos::Dictionary* dictionary_of(const cos::Object& value) {
  if (const cos::Dictionary* dict = value.as_dictionary()) return dict;
  if (const cos::Stream* stream = value.as_stream()) return &stream->dict;
  return nullptr;
}

// The dictionary under `key`, resolved; empty when absent or another kind.
cos::Dictionary resolved_entry(const cos::Document& document, const cos::Dictionary& dict,
                               std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (!value) return {};
  const images::SharedObject resolved = document.resolve(*value);
  const cos::Dictionary* out = resolved ? dictionary_of(*resolved) : nullptr;
  // A copy is returned because `dict` entries reached through `resolved` are only held by that
  // local.
  return out ? *out : cos::Dictionary();
}

// [1, n - 1) when the whole content is one q...Q pair, else [0, n).
ContentUnit cut_range(std::span<const Operation> ops) {
  const std::size_t n = ops.size();
  const ContentUnit whole{0, n};
  // An outer pair is stripped since it would otherwise make the whole page a single unit with
  // nowhere to move the image. Only one layer goes: `q q Do Q Q` gives [1, 4).
  if (n < 2 || ops.front().op != "q" || ops.back().op != "Q") return whole;
  std::size_t depth = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (ops[k].op == "q") {
      ++depth;
    } else if (ops[k].op == "Q" && depth > 0) {
      --depth;
      // Back at depth zero before the last operation means the first `q` and the last `Q` are not
      // partners. In `q Do Q q Do Q` this happens at k = 2, so the full range [0, 6) is kept.
      if (depth == 0 && k + 1 < n) return whole;
    }
  }
  return depth == 0 ? ContentUnit{1, n - 1} : whole;
}

// The end of the unit that starts at `s`.
std::size_t unit_end(std::span<const Operation> ops, std::size_t s, std::size_t end) {
  const std::string_view op = ops[s].op;
  // A `q` or marked-content opener without its closer makes the unit run to `end`; the balance
  // check in `arrange_image` later refuses such a unit.
  if (op == "q") return images::group_end(ops, s, end, {"q"}, "Q");
  if (images::is_marked_content_start(op)) return images::group_end(ops, s, end, {"BDC", "BMC"}, "EMC");
  if (op == "BT") {
    for (std::size_t k = s + 1; k < end; ++k) {
      if (ops[k].op == "ET") return k + 1;
    }
    return end;
  }
  if (op == "BI" || op == "Do" || op == "sh") return s + 1;
  if (ends_path(op)) return s + 1;
  // A loose run includes the operator that ends its path but stops before one that starts a unit.
  // `rg re f` is one unit of three operations, while in `rg re f Do` the `Do` begins the next.
  for (std::size_t k = s + 1; k < end; ++k) {
    if (starts_unit(ops[k].op)) return k;
    if (ends_path(ops[k].op)) return k + 1;
  }
  return end;
}

// The piece that holds the byte at `offset`.
std::size_t piece_of(const JoinedContent& joined, std::size_t offset) {
  return content::stream_index(joined.ends, offset);
}

// The receiving added-item piece and the destination unit coincide
// exactly: nothing else touches the piece and the unit lies inside it.
bool unit_fills_piece(std::span<const Operation> ops, const JoinedContent& joined, const ContentUnit& unit,
                      std::size_t piece) {
  for (std::size_t k = 0; k < ops.size(); ++k) {
    const Operation& op = ops[k];
    const std::size_t first = piece_of(joined, op.start);
    // `end` is exclusive, so the last byte of an operation is at `end - 1`; an operation of no
    // length is placed by its start alone.
    const std::size_t last = piece_of(joined, op.end > op.start ? op.end - 1 : op.start);
    const bool inside = k >= unit.start && k < unit.end;
    if (inside && (first != piece || last != piece)) return false;
    // The range test, not a comparison of the two ends, also catches an outside operation that
    // begins before the piece and finishes after it.
    if (!inside && first <= piece && piece <= last) return false;
  }
  return true;
}

// The newlines keep the first and last tokens from merging with the bytes on either side. An empty
// list yields no bytes at all, so a splice with it is a plain removal.
cos::Bytes framed(const images::OperationList& ops) {
  cos::Bytes out;
  if (ops.empty()) return out;
  out.push_back('\n');
  const cos::Bytes text = content::encode(ops);
  out.insert(out.end(), text.begin(), text.end());
  out.push_back('\n');
  return out;
}

// What the walk over the page captured at the places arranging needs.
struct Snapshots {
  // The matrix on arrival at the span and the one after its last operation. The two are compared
  // to find out whether removing the span would shift the content that follows.
  Matrix before_span = kIdentity;
  Matrix after_span = kIdentity;
  Matrix inner_ctm = kIdentity;
  std::vector<images::Clip> inner_clips;
  images::ExtGStateParams image_ext;
  std::vector<images::RecordedGs> image_recorded;
  images::GraphicsParams image_params;
  // The insertion members describe the state the block will start under, which can differ from the
  // image's own in matrix, clips and parameters.
  Matrix insertion_ctm = kIdentity;
  std::vector<images::Clip> insertion_clips;
  images::ExtGStateParams insertion_ext;
  images::GraphicsParams insertion_params;
};

}  // namespace

std::vector<cos::Bytes> splice_joined_content(const JoinedContent& joined, std::size_t start, std::size_t end,
                                              cos::BytesView bytes) {
  const ContentSplice splice{start, end, cos::Bytes(bytes.begin(), bytes.end())};
  return content_rebuild(joined, std::span<const ContentSplice>(&splice, 1));
}

std::expected<void, Error> set_page_contents_array(cos::Document& document, cos::ObjectId page,
                                                   std::vector<cos::Object> items) {
  return set_page_contents(document, page, cos::Object::array(std::move(items)));
}

namespace images {

std::optional<Arrangement> arrangement_from_byte(std::uint8_t value) {
  // This relies on `Backward` having the highest value: 3 is accepted and 4 gives none. An
  // enumerator added after it needs the bound moved too.
  if (value > static_cast<std::uint8_t>(Arrangement::Backward)) return std::nullopt;
  return static_cast<Arrangement>(value);
}

std::size_t group_end(std::span<const Operation> operations, std::size_t open, std::size_t range_end,
                      std::initializer_list<std::string_view> openers, std::string_view closer) {
  range_end = std::min(range_end, operations.size());
  std::size_t depth = 0;
  for (std::size_t k = open; k < range_end; ++k) {
    const std::string_view op = operations[k].op;
    if (is_one_of(op, openers)) {
      ++depth;
    } else if (op == closer && depth > 0) {
      // For `q q Q Q` opened at 0 the depth goes 1, 2, 1, 0 and the result is 4. A closer met at
      // depth zero is passed over, so the count cannot wrap below zero.
      if (--depth == 0) return k + 1;
    }
  }
  return range_end;
}

bool draws_something(std::span<const Operation> operations, std::size_t start, std::size_t end) {
  if (start >= end || end > operations.size()) return false;
  for (std::size_t k = start; k < end; ++k) {
    if (is_drawing(operations[k].op)) return true;
  }
  return false;
}

bool is_balanced(std::span<const Operation> operations, std::size_t start, std::size_t end) {
  if (end < start || end > operations.size()) return false;
  // The two kinds are counted apart, so they need not nest within each other: `q BMC Q EMC` is
  // balanced. Order within one kind does matter, and `Q q` fails at once although its totals
  // match.
  std::size_t groups = 0;
  std::size_t marked = 0;
  for (std::size_t k = start; k < end; ++k) {
    const std::string_view op = operations[k].op;
    if (op == "q") {
      ++groups;
    } else if (op == "Q") {
      if (groups == 0) return false;
      --groups;
    } else if (is_marked_content_start(op)) {
      ++marked;
    } else if (op == "EMC") {
      if (marked == 0) return false;
      --marked;
    }
  }
  return groups == 0 && marked == 0;
}

bool is_marked_content_start(std::string_view op) { return op == "BDC" || op == "BMC"; }

std::vector<ContentUnit> content_units(std::span<const Operation> operations) {
  const ContentUnit range = cut_range(operations);
  std::vector<ContentUnit> units;
  for (std::size_t s = range.start; s < range.end;) {
    // The lower bound of `s + 1` guarantees that the loop advances by at least one operation.
    const std::size_t e = std::max(unit_end(operations, s, range.end), s + 1);
    // Units that draw nothing are dropped, so neighbours in the list need not touch in the
    // content. One step forward or backward thus passes something that paints, not merely a colour
    // or clip setting.
    if (draws_something(operations, s, e)) units.push_back({s, e});
    s = e;
  }
  return units;
}

// Picks the range that travels with the image: the whole marked-content sequence, else the image's
// own q...Q group if it lies inside the unit, else the bare `Do` when the unit draws other things,
// else the full unit. The order of the tests decides. When `image_context` gives no result, the
// image is simply treated as having no group of its own.
std::expected<ImageScope, Error> image_scope(std::span<const Operation> operations, std::size_t do_index,
                                             const ContentUnit& unit, bool holds_other_drawing,
                                             bool marked_content_unit) {
  std::optional<ImageGroup> own;
  if (auto context = image_context(operations, do_index, "arranged")) own = context->own_group;

  ImageScope scope;
  if (marked_content_unit && !holds_other_drawing) {
    scope.first = unit.start;
    scope.end = unit.end;
    // Reading starts just inside the sequence, because its opening operation is carried
    // separately. With the opener at 4 and the `Do` at 6 this is 5; the minimum keeps it from
    // passing the `Do`.
    scope.inner_start = std::min(do_index, unit.start + 1);
  } else if (own && own->open >= unit.start && own->close < unit.end) {
    scope.first = own->open;
    scope.end = own->close + 1;
    scope.inner_start = own->open;
  } else if (holds_other_drawing) {
    scope.first = do_index;
    scope.end = do_index + 1;
    scope.inner_start = do_index;
  } else {
    scope.first = unit.start;
    scope.end = unit.end;
    scope.inner_start = unit.start;
  }
  if (!is_balanced(operations, scope.first, scope.end))
    return std::unexpected(refuse(msg::kArrangeAcrossBoundaries));
  // `is_balanced` accepts an empty range, so that case has to be caught here, before `scope.end -
  // 1` is used as an index.
  if (scope.first >= scope.end || scope.end > operations.size())
    return std::unexpected(refuse(msg::kArrangeUnitNotLocated));
  scope.span_start = operations[scope.first].start;
  scope.span_end = operations[scope.end - 1].end;
  return scope;
}

bool stream_is_added_item(std::size_t piece, const PageContent& pieces, const cos::Document& document) {
  if (piece >= pieces.size()) return false;
  const SharedObject source = document.resolve(pieces[piece].source);
  const cos::Dictionary* dict = source ? dictionary_of(*source) : nullptr;
  return dict && dict->contains(kAddedKey);
}

// The unit an image not yet at the end it moves to goes beside: the last or
// first unit of the page, or the next or previous one.
ContentUnit destination_unit(const std::vector<ContentUnit>& units, std::size_t position,
                             Arrangement arrangement) {
  // The neighbouring units are read without a bounds test. The caller must have ruled out the end
  // the image would move towards: `arrange_image` calls this only when `at_end` is false.
  ContentUnit destination = units[position];
  switch (arrangement) {
    case Arrangement::ToFront:
      destination = units.back();
      break;
    case Arrangement::ToBack:
      destination = units.front();
      break;
    case Arrangement::Forward:
      destination = units[position + 1];
      break;
    case Arrangement::Backward:
      destination = units[position - 1];
      break;
  }
  return destination;
}

// Walks the graphics state of the page's content up to the last place the
// move needs a snapshot of: the image's span, its inner start, the image
// itself and the place it goes.
std::expected<Snapshots, Error> take_snapshots(const cos::Document& document, const pages::PageEntry& page,
                                               std::span<const Operation> ops, std::size_t do_index,
                                               const ImageScope& scope, std::size_t insertion_index,
                                               ExtGStateTracker& ext) {
  const cos::Dictionary resources = resolved_entry(document, page.dictionary, "Resources");
  const cos::Dictionary ext_gstates = resolved_entry(document, resources, "ExtGState");
  const pages::Rect box = pages::page_box(page.dictionary, document);
  WalkState state(Rect{box.x0, box.y0, box.x1, box.y1});
  GraphicsParamsTracker params;
  Snapshots snap;
  // The walk must get past the `Do` and the inner start and as far as the span's end and the
  // insertion point. With the `Do` at 6, the inner start at 5, the span end at 8 and insertion at
  // 12, `stop` is 12.
  const std::size_t stop = std::max({do_index + 1, scope.inner_start + 1, scope.end, insertion_index});
  // Snapshots are taken before operation `k` runs, so they show the state on arrival. `k` may
  // equal the operation count because a block can be inserted after the last operation; the break
  // below leaves before that index is read.
  for (std::size_t k = 0; k <= stop && k <= ops.size(); ++k) {
    if (k == scope.first) snap.before_span = state.graphics.ctm;
    if (k == scope.inner_start) {
      snap.inner_ctm = state.graphics.ctm;
      snap.inner_clips = state.clips();
    }
    if (k == do_index) {
      snap.image_ext = ext.params;
      snap.image_recorded = *ext.recorded;
      snap.image_params = clone_graphics_params(params.params);
    }
    if (k == insertion_index) {
      snap.insertion_ext = ext.params;
      snap.insertion_params = clone_graphics_params(params.params);
      snap.insertion_ctm = state.graphics.ctm;
      snap.insertion_clips = state.clips();
    }
    if (k == stop || k == ops.size()) break;

    const Operation& op = ops[k];
    // Copied before the trackers run, so that a `gs` is recorded with the matrix in force when it
    // is issued.
    const Matrix ctm = state.graphics.ctm;
    if (auto r = track_graphics_state(state, op); !r) return std::unexpected(r.error());
    if (auto r = track_ext_gstate(ext, op, ext_gstates, document, ctm); !r) return std::unexpected(r.error());
    if (auto r = track_graphics_params(params, op); !r) return std::unexpected(r.error());
    // A `gs` can also set the font and the rendering intent, which the parameter tracker otherwise
    // learns from `Tf` and `ri`. The stored `Tf` is dropped since it no longer describes the
    // current font, and the intent is fed in as an `ri` operation.
    if (op.op == "gs" && !op.operands.empty()) {
      if (const auto name = op.operands.front().as_name()) {
        const auto cached = ext.cache.find(std::string(*name));
        if (cached != ext.cache.end()) {
          const cos::Dictionary* dict = dictionary_of(*cached->second);
          if (dict && dict->contains("Font")) params.params.slots[GraphicsParams::kFont].reset();
        }
      }
      if (ext.params.rendering_intent) {
        const Operation intent = Operation::create("ri", {cos::Object::name(*ext.params.rendering_intent)});
        if (auto r = track_graphics_params(params, intent); !r) return std::unexpected(r.error());
      }
    }
    if (k + 1 == scope.end) snap.after_span = state.graphics.ctm;
  }
  return snap;
}

// Every refusal returns before `document` is assigned, and later steps rely on earlier ones: the
// unit has to be known before a destination is chosen, and both have to be balanced before the
// scope is cut and the state walked.
std::expected<void, Error> arrange_image(cos::Document& document, const pages::PageEntry& page,
                                         const PageContent& pieces, const ImagePlacement& placement,
                                         Arrangement arrangement) {
  // Locating the image.
  const JoinedContent joined = join_pieces(pieces);
  const content::Content parsed = content::parse(joined.bytes, joined.ends);
  const std::span<const Operation> ops = parsed.operations;
  const std::size_t do_index = placement.operation;
  // The index comes with the placement, so it is checked against this parse before anything is
  // built on it.
  if (do_index >= ops.size() || ops[do_index].op != "Do")
    return std::unexpected(refuse(msg::kArrangeNotLocated));

  // Cutting the page into units and finding the image's.
  const std::vector<ContentUnit> units = content_units(ops);
  const auto found = std::find_if(units.begin(), units.end(), [&](const ContentUnit& u) {
    return u.start <= do_index && do_index < u.end;
  });
  if (found == units.end()) return std::unexpected(refuse(msg::kArrangeUnitNotLocated));
  const ContentUnit unit = *found;
  const std::size_t position = static_cast<std::size_t>(found - units.begin());

  // Choosing the destination.
  bool holds_other = false;
  for (std::size_t k = unit.start; k < unit.end; ++k) {
    if (k != do_index && is_drawing(ops[k].op)) holds_other = true;
  }
  // A single unit leaves no other unit to pass. If it holds other drawing, though, the image can
  // still be taken out and put before or after that drawing, so only an image by itself is
  // refused.
  if (!holds_other && units.size() == 1) return std::unexpected(refuse(msg::kArrangeOnlyOneUnit));
  const bool backwards = (static_cast<std::uint8_t>(arrangement) & 1) != 0;
  // With three units, the one at position 2 is at the front end and the one at position 0 at the
  // back end. There `destination` stays the image's own unit, and the move is accepted only if
  // that unit has something else to pass.
  const bool at_end = backwards ? position == 0 : position + 1 == units.size();
  ContentUnit destination = unit;
  if (at_end) {
    if (!holds_other)
      return std::unexpected(refuse(backwards ? msg::kArrangeAlreadyBack : msg::kArrangeAlreadyFront));
  } else {
    destination = destination_unit(units, position, arrangement);
  }

  // Checks before the move.
  if (!is_balanced(ops, unit.start, unit.end) || !is_balanced(ops, destination.start, destination.end))
    return std::unexpected(refuse(msg::kArrangeAcrossBoundaries));
  const bool marked_unit = is_marked_content_start(ops[unit.start].op);
  // Counts the sequences still open when the `Do` is reached, from the start of the page and not
  // just of the unit. One is allowed if it is the unit itself; for a q...Q unit with the `Do`
  // inside a `BDC` the depth is 1 against a limit of 0, and the move is refused.
  std::size_t marked_depth = 0;
  for (std::size_t k = 0; k < do_index; ++k) {
    if (is_marked_content_start(ops[k].op)) {
      ++marked_depth;
    } else if (ops[k].op == "EMC" && marked_depth > 0) {
      --marked_depth;
    }
  }
  if (marked_depth > (marked_unit ? 1u : 0u))
    return std::unexpected(refuse(msg::kArrangeNestedMarkedContent));
  if (marked_unit && holds_other) return std::unexpected(refuse(msg::kArrangeSharedMarkedContent));

  auto scope = image_scope(ops, do_index, unit, holds_other, marked_unit);
  if (!scope) return std::unexpected(scope.error());

  if (destination.start >= destination.end || destination.end > ops.size())
    return std::unexpected(refuse(msg::kArrangeDestinationNotLocated));
  // The byte offset and the operation index below name the same place: before the destination's
  // first operation when going behind it, after its last when going in front.
  const std::size_t insertion_offset =
      backwards ? ops[destination.start].start : ops[destination.end - 1].end;
  const std::size_t insertion_index = backwards ? destination.start : destination.end;

  // An insertion after the unit points one byte past it, which may already belong to the next
  // piece. If the unit ends at 120, byte 119 is looked up instead; offset 0 is left alone because
  // subtracting would wrap.
  const std::size_t receiving =
      piece_of(joined, backwards || insertion_offset == 0 ? insertion_offset : insertion_offset - 1);
  const bool into_added_item = stream_is_added_item(receiving, pieces, document);
  // A block may go beside an added item but not into its stream. That works only if the item's
  // piece holds exactly the destination unit and the image comes from a different piece.
  if (into_added_item &&
      (placement.stream == receiving || !unit_fills_piece(ops, joined, destination, receiving)))
    return std::unexpected(refuse(msg::kArrangeInsideAddedItem));

  // Walking the state up to the last place that needs a snapshot.
  ExtGStateTracker ext;
  auto snapshots = take_snapshots(document, page, ops, do_index, *scope, insertion_index, ext);
  if (!snapshots) return std::unexpected(snapshots.error());
  Snapshots& snap = *snapshots;
  // The block expresses its matrices relative to the one in force here, which requires an inverse.
  if (!content::invert_matrix(snap.insertion_ctm)) return std::unexpected(refuse(msg::kStateNonInvertible));

  // Building the block and what stays behind.
  const bool image_only_marked = marked_unit && !holds_other;
  CarryInput input;
  input.operations = ops;
  input.first = scope->first;
  input.end = scope->end;
  input.inner_start = scope->inner_start;
  input.do_index = do_index;
  input.opening = image_only_marked ? &ops[unit.start] : nullptr;
  input.close_with_emc = image_only_marked && ops[unit.end - 1].op == "EMC";
  input.image_ctm = placement.ctm;
  input.image_clips = placement.clips;
  input.image_ext = std::move(snap.image_ext);
  input.image_recorded = std::move(snap.image_recorded);
  input.image_params = std::move(snap.image_params);
  input.inner_ctm = snap.inner_ctm;
  input.inner_clips = std::move(snap.inner_clips);
  input.insertion_ctm = snap.insertion_ctm;
  input.insertion_clips = std::move(snap.insertion_clips);
  input.insertion_ext = std::move(snap.insertion_ext);
  input.insertion_params = std::move(snap.insertion_params);
  input.before_span = snap.before_span;
  input.after_span = snap.after_span;
  input.cache = &ext.cache;
  input.document = &document;
  auto carried = carry_image_state(input);
  if (!carried) return std::unexpected(carried.error());

  const cos::Bytes block = framed(carried->block);
  const cos::Bytes left = framed(carried->left_behind);
  std::size_t taken_start = scope->span_start;
  std::size_t taken_end = scope->span_end;
  // When the image could not be separated from its surroundings, only the bytes of the `Do` are
  // cut and `left` is empty. For a marked-content unit the whole sequence goes, since the block
  // brings its own opening operation.
  if (carried->image_alone && !image_only_marked) {
    taken_start = ops[do_index].start;
    taken_end = ops[do_index].end;
  }

  // Writing back, on a copy that replaces the document only when all went
  // through.
  cos::Document work = document;
  if (!into_added_item) {
    std::vector<ContentSplice> splices;
    const ContentSplice taken{taken_start, taken_end, left};
    const ContentSplice inserted{insertion_offset, insertion_offset, block};
    // The splices are listed in order of offset. With [40, 60) taken, an insertion at 60 or later
    // comes second and one at 40 or earlier comes first; 50 would fall inside the removed text.
    if (insertion_offset >= taken_end) {
      splices = {taken, inserted};
    } else if (insertion_offset <= taken_start) {
      splices = {inserted, taken};
    } else {
      return std::unexpected(refuse(msg::kArrangeOverlapping));
    }
    const std::vector<cos::Bytes> streams = content_rebuild(joined, splices);
    if (auto r = write_page_content(work, page.id, pieces, streams); !r) return std::unexpected(r.error());
  } else {
    // The block becomes a content stream of its own beside the item's.
    const std::size_t place = receiving + (backwards ? 0 : 1);
    if (place > pieces.size()) return std::unexpected(refuse(msg::kArrangeStreamMissing));
    const std::vector<cos::Bytes> streams = splice_joined_content(joined, taken_start, taken_end, left);
    if (auto r = check_rewritable(pieces, streams); !r) return std::unexpected(r.error());
    std::vector<cos::Object> items = store_page_entries(work, pieces, streams);
    // Tested again against the stored list, whose length is what counts here: `items.begin() +
    // place` below must not run past its end.
    if (place > items.size()) return std::unexpected(refuse(msg::kArrangeStreamMissing));
    const cos::ObjectId id =
        work.add_object(cos::Object::stream(cos::Stream::flate(cos::Dictionary(), block)));
    // The entries on either side of the block keep only their streams, each
    // entry named by its place in the page's /Contents.
    std::vector<cos::Object> after(
        std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(place)),
        std::make_move_iterator(items.end()));
    // Drops the tail, whose entries have been moved into `after`. `place` is at most the size, so
    // this only shrinks the list; the block then goes between the two halves.
    items.resize(place);
    items = keep_content_streams(work, page.id, std::move(items));
    after = keep_content_streams(work, page.id, std::move(after), place);
    items.push_back(cos::Object::reference(id));
    items.insert(items.end(), std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()));
    if (auto r = set_page_contents_array(work, page.id, std::move(items)); !r)
      return std::unexpected(r.error());
  }
  document = std::move(work);
  return {};
}

}  // namespace images
}  // namespace vexa::edit

/*
 * Edits one placed image by turning a decision for each operation into splices of the page's
 * joined content text, then cutting the result back into streams. edit_image reads the page once,
 * checks the image number and its Do, and dispatches on the variant: replacing and deleting are
 * carried out here, the other edits are handed on with the pieces read. Both local edits go
 * through rewrite_operations and then finish, which checks the pieces and the page object before
 * it stores new streams. image_contexts is a separate pass that simulates the graphics state to
 * find the q...Q groups drawing a target alone, and image_unit picks the span to edit from its
 * result.
 */
#include "edit/images/image_ops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "edit/images/image_arrange.hpp"
#include "edit/images/image_crop.hpp"
#include "edit/images/image_transform.hpp"

namespace vexa::edit {
namespace {

// Relative distance from a whole number below which a written number is
// taken as that whole number.
constexpr double kWholeTolerance = 1e-12;

// Decides only whether new operations need an LF in front. NUL is not listed, so after a NUL byte
// an LF is written as well.
bool is_white_space(std::uint8_t byte) {
  return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

// The pointer returned points into `object`, so it is valid only while that object lives, and
// writing through it changes the object itself. Null means the object is neither a dictionary nor
// a stream.
cos::Dictionary* object_dictionary(cos::Object& object) {
  if (cos::Dictionary* dict = object.as_dictionary()) return dict;
  if (cos::Stream* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}

// The text of new operations, with a LF first when they would otherwise
// run into the byte before them.
cos::Bytes operations_text(std::span<const content::Operation> operations, bool separate) {
  cos::Bytes text;
  if (separate) text.push_back('\n');
  for (const content::Operation& operation : operations) operation.write(text);
  return text;
}

}  // namespace

// ends[k] is the offset just past the separator of stream k, so its own bytes stop at ends[k] - 1.
// Streams "ab" and "cd" joined as "ab\ncd\n" have ends {3, 6}. One output is returned for each
// stream, even when a splice has emptied it, so the positions still match the streams read.
std::vector<cos::Bytes> content_rebuild(const JoinedContent& joined, std::span<const ContentSplice> splices) {
  const std::vector<std::size_t>& ends = joined.ends;
  const std::size_t streams = ends.size();
  const std::size_t length = joined.bytes.size();
  std::vector<cos::Bytes> out(streams);
  for (std::size_t k = 0; k < streams; ++k) {
    const std::size_t begin = k == 0 ? 0 : ends[k - 1];
    // The test keeps the unsigned subtraction from wrapping when an end does not lie beyond the
    // one before it.
    if (ends[k] > begin) out[k].reserve(ends[k] - 1 - begin);
  }

  // Copies of old text only ever move forward, so the stream that holds
  // the copy position is followed with one cursor.
  std::size_t cursor = 0;
  // Appends the old bytes [from, to) to the streams they came from. With ends {3, 6}, copy(1, 5)
  // takes byte 1 into stream 0, jumps from the separator at 2 to offset 3, and takes bytes 3 and 4
  // into stream 1. Calls must come with rising offsets, because the cursor never goes back.
  auto copy = [&](std::size_t from, std::size_t to) {
    while (from < to) {
      while (cursor < streams && from >= ends[cursor]) ++cursor;
      // Bytes beyond the last end belong to no stream and are not copied.
      if (cursor >= streams) return;
      const std::size_t begin = cursor == 0 ? 0 : ends[cursor - 1];
      const std::size_t stop = std::min(ends[cursor] - 1, length);  // the separator is not copied
      const std::size_t a = std::max(from, begin);
      const std::size_t b = std::min(to, stop);
      if (a < b) {
        out[cursor].insert(out[cursor].end(), joined.bytes.begin() + static_cast<std::ptrdiff_t>(a),
                           joined.bytes.begin() + static_cast<std::ptrdiff_t>(b));
      }
      // Jumps over the separator. This also moves forward when `from` lay on the separator and
      // nothing was copied, so the loop always ends.
      from = ends[cursor];
    }
  };

  // The first old byte that is neither copied nor deleted yet.
  std::size_t position = 0;
  for (const ContentSplice& splice : splices) {
    // A splice that starts before `position` is moved up to it, so an overlap can't copy old bytes
    // twice. The inner max keeps the bounds in the order std::clamp requires.
    const std::size_t start = std::clamp(splice.start, position, std::max(position, length));
    copy(position, start);
    if (!splice.bytes.empty() && streams > 0) {
      // Finds the first end greater than `start`. With ends {3, 6}, start 2 (a separator) gives
      // stream 0, start 3 gives stream 1, and start 6 gives index 2, which the min brings back to
      // the last stream.
      const auto not_greater = std::upper_bound(ends.begin(), ends.end(), start);
      const std::size_t k = std::min(static_cast<std::size_t>(not_greater - ends.begin()), streams - 1);
      out[k].insert(out[k].end(), splice.bytes.begin(), splice.bytes.end());
    }
    // Skipping to the splice's end is what deletes the old bytes. An end before the start counts
    // as the start, so such a splice only inserts. A range across several streams removes bytes
    // from each of them, while the new bytes all go into the first.
    position = std::clamp(splice.end, start, std::max(start, length));
  }
  copy(position, length);
  return out;
}

// `decide` is called once for each index in ascending order, so the splices come out in the order
// content_rebuild needs.
std::vector<ContentSplice> rewrite_splices(const JoinedContent& joined,
                                           std::span<const content::Operation> operations,
                                           const RewriteDecision& decide) {
  const cos::Bytes& text = joined.bytes;
  std::vector<ContentSplice> splices;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    RewriteStep step = decide(i);
    // A default RewriteStep ends here: no splice is made and the operation's bytes stay exactly as
    // they were.
    if (step.operations.empty() && step.keep) continue;
    const content::Operation& operation = operations[i];
    const std::size_t start = std::min(operation.start, text.size());
    // Tokens must not merge: putting a `q` in front of the Do in "Q/Im1 Do" without an LF would
    // read "Qq". A pure deletion writes nothing and so needs no LF.
    const bool separate =
        !step.operations.empty() && start > 0 && !is_white_space(static_cast<std::uint8_t>(text[start - 1]));
    // A kept operation gets the empty range at its start, which puts the new ones in front of it;
    // otherwise the range covers its whole text. Offsets are held within the text, and the end
    // never falls before the start.
    splices.push_back({start, step.keep ? start : std::max(start, std::min(operation.end, text.size())),
                       operations_text(step.operations, separate)});
  }
  // The extra call for appended operations. `keep` has no meaning here, as there is no operation
  // to keep.
  RewriteStep last = decide(operations.size());
  if (!last.operations.empty()) {
    // The byte before the final separator is the last byte of the last stream.
    const bool separate =
        text.size() > 1 && !is_white_space(static_cast<std::uint8_t>(text[text.size() - 2]));
    // Starting at the end of the text, this splice is applied after all old bytes are copied, and
    // content_rebuild puts it into the last stream.
    splices.push_back({text.size(), text.size(), operations_text(last.operations, separate)});
  }
  return splices;
}

std::vector<cos::Bytes> rewrite_operations(const JoinedContent& joined,
                                           std::span<const content::Operation> operations,
                                           const RewriteDecision& decide) {
  const std::vector<ContentSplice> splices = rewrite_splices(joined, operations, decide);
  return content_rebuild(joined, splices);
}

// Without `resources`, the page's /Resources entry is left as it is. Nothing is written to the
// page object until replace_object, so the error for a non-dictionary page comes before any change
// made here.
std::expected<void, Error> set_page_contents_and_resources(cos::Document& document, cos::ObjectId page,
                                                           cos::Object contents,
                                                           std::optional<cos::Dictionary> resources) {
  // A copy: the edits below reach the document only through replace_object.
  cos::Object object = *document.get_object(page.number, page.generation);
  cos::Dictionary* dict = object_dictionary(object);
  if (dict == nullptr) return std::unexpected(Error::cos(cos::Error::not_dictionary(page)));
  dict->set("Contents", content_streams_only(document, page, std::move(contents)));
  if (resources) dict->set("Resources", cos::Object::dictionary(std::move(*resources)));
  if (auto stored = document.replace_object(page.number, page.generation, std::move(object)); !stored) {
    return std::unexpected(Error::cos(stored.error()));
  }
  return {};
}

namespace images {
namespace {

// Operators that can put marks on the page: text showing, path painting, shadings, inline images
// and XObjects. `n` is absent because it paints nothing, so the `re W n` that clips an image does
// not stop its group from counting as the image's own.
bool is_drawing(std::string_view op) {
  return op == "\"" || op == "'" || op == "B" || op == "B*" || op == "b" || op == "b*" || op == "F" ||
         op == "f" || op == "f*" || op == "S" || op == "s" || op == "BI" || op == "sh" || op == "Tj" ||
         op == "TJ" || op == "Do";
}

// Unlike is_drawing, this includes `n`: it too ends the current path and makes a pending `W` take
// effect.
bool is_path_painting(std::string_view op) {
  return op == "B" || op == "B*" || op == "b" || op == "b*" || op == "F" || op == "f" || op == "f*" ||
         op == "S" || op == "s" || op == "n";
}

bool is_path_construction(std::string_view op) {
  return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h" || op == "re";
}

// The page's /Resources and its /XObject dictionary, as copies.
struct PageResources {
  cos::Dictionary resources;
  cos::Dictionary xobjects;
};

// A missing or unresolvable dictionary comes back empty instead of as an error, so callers can add
// to it at once. Without /Resources, the XObject lookup below finds nothing either.
PageResources page_resources(const cos::Document& document, const pages::PageEntry& page) {
  PageResources out;
  if (const cos::Object* value = page.dictionary.get("Resources")) {
    if (auto dict = document.resolve_dictionary(*value)) out.resources = std::move(*dict);
  }
  if (const cos::Object* value = out.resources.get("XObject")) {
    if (auto dict = document.resolve_dictionary(*value)) out.xobjects = std::move(*dict);
  }
  return out;
}

// The XObject name a replacement image is drawn under: SVImg and its object
// number, unless the page already uses that name for another object.
std::string replacement_name(const cos::Dictionary& xobjects, cos::ObjectId image) {
  // For image object 12 the candidates are SVImg12, SVImg12_1, SVImg12_2 and so on. An entry
  // already referring to the same image counts as free, so drawing that image again reuses its
  // name. The search ends because the dictionary holds finitely many names.
  const std::string base = fmt::format("SVImg{}", image.number);
  auto free = [&](const std::string& name) {
    const cos::Object* entry = xobjects.get(name);
    return entry == nullptr || entry->as_reference() == image;
  };
  if (free(base)) return base;
  for (std::size_t n = 1;; ++n) {
    std::string name = fmt::format("{}_{}", base, n);
    if (free(name)) return name;
  }
}

// Whether the page still needs the XObject name once the Do at `skip` is
// gone: another Do draws it, or draws a form without resources of its own,
// which may reach the name through the page's resources.
bool name_still_needed(const cos::Document& document, const cos::Dictionary& xobjects,
                       std::span<const content::Operation> operations, std::size_t skip,
                       std::string_view name) {
  // Errs on the side of keeping the name: a form without its own /Resources counts as a use,
  // without a look at what its content draws.
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (i == skip || operations[i].op != "Do" || operations[i].operands.empty()) continue;
    const std::optional<std::string_view> drawn = operations[i].operands[0].as_name();
    if (!drawn) continue;
    if (*drawn == name) return true;
    const cos::Object* entry = xobjects.get(*drawn);
    if (entry == nullptr) continue;
    const cos::ObjectPtr value = document.resolve(*entry);
    const cos::Stream* stream = value->as_stream();
    if (stream != nullptr && stream->dict.get_name("Subtype") == "Form" &&
        !stream->dict.contains("Resources")) {
      return true;
    }
  }
  return false;
}

// The edit ends here: the page object is checked first, so that a page that
// can't take the new content gets no new streams either.
std::expected<void, Error> finish(cos::Document& document, cos::ObjectId page, const PageContent& pieces,
                                  std::span<const cos::Bytes> streams,
                                  std::optional<cos::Dictionary> resources) {
  // Both checks must stay ahead of store_page_content, which puts new streams into the document; a
  // failure found later would leave them behind.
  if (auto checked = check_rewritable(pieces, streams); !checked) return checked;
  cos::Object object = *document.get_object(page.number, page.generation);
  if (object_dictionary(object) == nullptr)
    return std::unexpected(Error::cos(cos::Error::not_dictionary(page)));
  cos::Object contents = store_page_content(document, page, pieces, streams);
  return set_page_contents_and_resources(document, page, std::move(contents), std::move(resources));
}

std::expected<void, Error> replace_image(cos::Document& document, const pages::PageEntry& page,
                                         const PageContent& pieces, const JoinedContent& joined,
                                         const content::Content& parsed, const ImagePlacement& placement,
                                         cos::ObjectId image) {
  if (placement.is_form) return std::unexpected(Error::message(std::string(msg::kReplaceForm)));
  // Drawing anything but an image in its place would lose the picture
  // without a word, so the new object must be an image XObject.
  const cos::ObjectPtr stored = document.get_object(image.number, image.generation);
  const cos::Stream* stream = stored->as_stream();
  if (stream == nullptr || stream->dict.get_name("Subtype") != "Image") {
    return std::unexpected(Error::message(msg::not_an_image(image)));
  }

  // Works on copies of the resources, which reach the page only through finish. The entry of the
  // image being replaced stays in the dictionary, as other operations may still draw it.
  PageResources resources = page_resources(document, page);
  const std::string name = replacement_name(resources.xobjects, image);
  resources.xobjects.set(name, cos::Object::reference(image));
  resources.resources.set("XObject", cos::Object::dictionary(std::move(resources.xobjects)));

  const content::Operation draw = content::Operation::create("Do", {cos::Object::name(name)});
  const std::vector<cos::Bytes> streams =
      rewrite_operations(joined, parsed.operations, [&](std::size_t i) -> RewriteStep {
        // Only the Do is exchanged. The matrix and clipping around it stay, so the new image fills
        // the same unit square as the old one, whatever its pixel size.
        if (i == placement.operation) return {{draw}, false};
        return {};
      });
  return finish(document, page.id, pieces, streams, std::move(resources.resources));
}

// `placement.operation` must be the index of an operation whose first operand is a name, since
// that operand is read without a check below.
std::expected<void, Error> delete_image(cos::Document& document, const pages::PageEntry& page,
                                        const PageContent& pieces, const JoinedContent& joined,
                                        const content::Content& parsed, const ImagePlacement& placement) {
  const std::vector<cos::Bytes> streams =
      rewrite_operations(joined, parsed.operations, [&](std::size_t i) -> RewriteStep {
        // Removes the Do alone; the q, cm and Q around it stay in the content.
        if (i == placement.operation) return {{}, false};
        return {};
      });
  // When the page draws the XObject nowhere else, its resource entry goes
  // too (in the page's own copy of its resources), so that the object stays
  // in the file only while another page or form still refers to it.
  std::optional<cos::Dictionary> new_resources;
  // The name's bytes as the Do writes them (the placement's name is text).
  const std::string name(*parsed.operations[placement.operation].operands[0].as_name());
  PageResources resources = page_resources(document, page);
  if (!name_still_needed(document, resources.xobjects, parsed.operations, placement.operation, name)) {
    // When the name is still needed or has no entry, new_resources stays empty and the page's
    // /Resources is not rewritten.
    if (resources.xobjects.remove(name)) {
      resources.resources.set("XObject", cos::Object::dictionary(std::move(resources.xobjects)));
      new_resources = std::move(resources.resources);
    }
  }
  return finish(document, page.id, pieces, streams, std::move(new_resources));
}

}  // namespace

content::Operation number_operation(std::string_view op, std::span<const double> values) {
  std::vector<cos::Object> operands;
  operands.reserve(values.size());
  for (double v : values) {
    // Products of matrices leave noise in the last bits; a value that is
    // whole but for that noise is written whole.
    const double whole = std::round(v);
    // The tolerance is absolute below 1 and relative above it: 2.0000000000000004 becomes 2 and
    // 1e-13 becomes 0, while 0.5 stays. At 1e12 the tolerance reaches 1, so there every value is
    // written whole.
    if (std::abs(v - whole) <= kWholeTolerance * std::max(1.0, std::abs(v))) v = whole;
    // Rounding a tiny negative number gives -0.0, which compares equal to 0 and is replaced by
    // plain 0.0.
    operands.push_back(cos::Object::real(v == 0 ? 0.0 : v));
  }
  return content::Operation::create(op, std::move(operands));
}

// Walks the operations once with a stack of open groups. Targets must be strictly ascending: with
// {4, 4}, operation 4 reaches only the first entry, the second is passed over at operation 5, and
// the call ends in the error for a missing operation.
std::expected<std::vector<ImageContext>, Error> image_contexts(std::span<const content::Operation> operations,
                                                               std::span<const std::size_t> targets,
                                                               std::string_view verb) {
  // State at a `q`: the matrix and clip are restored at its `Q`, the rest serves to judge the
  // group when it closes.
  struct Open {
    Matrix ctm = kIdentity;
    std::size_t index = 0;
    bool clip_in_effect = false;
    bool in_path = false;
    // Drawing operations (targets included) met before the q.
    std::uint64_t drawn = 0;
  };
  std::vector<ImageContext> contexts(targets.size());
  std::vector<bool> reached(targets.size(), false);
  std::vector<Open> stack;
  // Starts from the identity, so matrices are relative to the start of the page's content.
  Matrix ctm = kIdentity;
  bool in_text = false;
  bool clip_pending = false;
  bool clip_in_effect = false;
  bool in_path = false;
  // Drawing operations so far, and the target that drew the last of them.
  // A group draws only a target when exactly one drawing operation lies
  // inside it and that was a target: the group encloses it and nothing else.
  std::uint64_t drawn = 0;
  std::optional<std::size_t> last_drawn_target;

  std::size_t next = 0;  // targets[next] is the next target in operation order
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const content::Operation& operation = operations[i];
    const std::string& op = operation.op;
    if (op == "q") {
      if (stack.size() >= kMaxOpenGroups) {
        return std::unexpected(Error::message(std::string(msg::kImageNestedTooDeeply)));
      }
      stack.push_back({ctm, i, clip_in_effect, in_path, drawn});
    } else if (op == "Q") {
      // A `Q` without an open `q` changes nothing.
      if (stack.empty()) continue;
      const Open open = stack.back();
      stack.pop_back();
      ctm = open.ctm;
      clip_in_effect = open.clip_in_effect;
      // A `W` still waiting for its painting operator is dropped when its group closes.
      clip_pending = false;
      // In `q q Do Q f Q` the inner group sees one drawing operation, the target, and qualifies;
      // the outer sees two and does not. Any other drawing operation clears last_drawn_target, so
      // a group holding just an `f` fails as well. A group opened in the middle of a path is never
      // taken.
      if (drawn - open.drawn == 1 && last_drawn_target && !open.in_path) {
        ImageContext& context = contexts[*last_drawn_target];
        const ImageGroup group{open.index, i, open.ctm};
        // Groups close from the inside out, so overwriting leaves the outermost one here, while
        // own_group keeps the first that qualifies, the innermost.
        context.outer_group = group;
        if (!open.clip_in_effect && !context.own_group) context.own_group = group;
      }
    } else if (op == "cm") {
      // The new matrix applies before the current one. A `cm` without six usable numbers leaves
      // the matrix alone.
      if (const auto m = last_six_numbers(operation)) ctm = concat_matrix(*m, ctm);
    } else if (op == "BT") {
      in_text = true;
    } else if (op == "ET") {
      in_text = false;
    } else if (op == "W" || op == "W*") {
      // `W` only marks the path; clipping starts with the painting operator that ends it, handled
      // below.
      clip_pending = true;
    }
    if (is_path_construction(op)) in_path = true;
    if (is_path_painting(op)) {
      in_path = false;
      if (clip_pending) clip_in_effect = true;
      clip_pending = false;
    }
    while (next < targets.size() && targets[next] < i) ++next;
    // Reached after the operation's own effect on the state, so the context holds what is in force
    // at the target. A target counts as drawing whatever its operator is.
    if (next < targets.size() && targets[next] == i) {
      if (in_text) return std::unexpected(Error::message(msg::image_in_text_object(verb)));
      reached[next] = true;
      contexts[next].ctm_at_image = ctm;
      contexts[next].clipped_at_image = clip_in_effect;
      ++drawn;
      last_drawn_target = next;
    } else if (is_drawing(op)) {
      ++drawn;
      last_drawn_target.reset();
    }
  }
  // Catches targets at or beyond the end of the operations.
  for (bool r : reached) {
    if (!r) return std::unexpected(Error::message(std::string(msg::kImageOperationMissing)));
  }
  return contexts;
}

std::expected<ImageContext, Error> image_context(std::span<const content::Operation> operations,
                                                 std::size_t target, std::string_view verb) {
  const std::array<std::size_t, 1> targets{target};
  auto contexts = image_contexts(operations, targets, verb);
  if (!contexts) return std::unexpected(std::move(contexts.error()));
  return contexts->front();
}

// With `q re W n cm Do Q` at operations 3 to 9 the span is 3 to 9 and the matrix is the one at the
// `q`, before the inner `cm`. Without a clip the Do alone is taken, even inside a group of its
// own. A clipped image without such a group also gets the Do alone, with the placement's matrix.
ImageUnit image_unit(const ImageContext& context, const ImagePlacement& placement, std::size_t target) {
  if (!context.clipped_at_image) return {target, target, context.ctm_at_image};
  if (context.own_group) return {context.own_group->open, context.own_group->close, context.own_group->ctm};
  if (context.outer_group) {
    return {context.outer_group->open, context.outer_group->close, context.outer_group->ctm};
  }
  return {target, target, placement.ctm};
}

std::expected<PageForImageEdit, Error> read_page_for_image_edit(const cos::Document& document,
                                                                std::size_t page_index) {
  auto page = page_entry(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  // One budget covers the decoding of all the page's streams.
  cos::StreamBudget budget = content_budget();
  auto pieces = read_page_content(document, page->dictionary, budget);
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  // `page` and `pieces` are moved from here, so the later steps must use the members of `read`.
  PageForImageEdit read{std::move(*page), std::move(*pieces), {}, {}, {}};
  read.joined = join_pieces(read.pieces);
  read.parsed = content::parse(read.joined.bytes, read.joined.ends);
  auto placements = list_page_images(document, read.page, read.joined.ends, read.parsed.operations);
  if (!placements) return std::unexpected(std::move(placements.error()));
  read.placements = std::move(*placements);
  return read;
}

std::expected<void, Error> edit_image(cos::Document& document, std::size_t page_index,
                                      std::size_t image_index, const ImageOperation& operation) {
  auto read = read_page_for_image_edit(document, page_index);
  if (!read) return std::unexpected(std::move(read.error()));
  // These names refer into `read`, which must live until the edit returns.
  const auto& [page, pieces, joined, parsed, placements] = *read;
  if (image_index >= placements.size()) {
    return std::unexpected(Error::message(msg::no_such_image(page_index, image_index)));
  }
  const ImagePlacement& placement = placements[image_index];
  // The edits index the operations with this value unchecked, so it is tested here once for all of
  // them.
  if (placement.operation >= parsed.operations.size() || parsed.operations[placement.operation].op != "Do") {
    return std::unexpected(Error::message(std::string(msg::kImageOperationMissing)));
  }

  // One overload for each alternative of the variant; std::visit does not compile when one is
  // lacking, so a new kind of edit can't be forgotten here.
  struct Dispatch {
    cos::Document& document;
    const pages::PageEntry& page;
    const PageContent& pieces;
    const JoinedContent& joined;
    const content::Content& parsed;
    const ImagePlacement& placement;

    std::expected<void, Error> operator()(const ImageOperation::Transform& t) const {
      return transform_image(document, page.id, pieces, placement, t.matrix);
    }
    std::expected<void, Error> operator()(const ImageOperation::Crop& c) const {
      return crop_image(document, page.id, pieces, placement, c.rect);
    }
    std::expected<void, Error> operator()(const ImageOperation::Replace& r) const {
      return replace_image(document, page, pieces, joined, parsed, placement, r.image);
    }
    std::expected<void, Error> operator()(const ImageOperation::Delete&) const {
      return delete_image(document, page, pieces, joined, parsed, placement);
    }
    std::expected<void, Error> operator()(const ImageOperation::Arrange& a) const {
      // The byte may hold any value, so it is turned into an Arrangement, or refused, before the
      // restacking begins.
      const std::optional<Arrangement> arrangement = arrangement_from_byte(a.arrangement);
      if (!arrangement) return std::unexpected(Error::message(msg::unknown_arrangement(a.arrangement)));
      return arrange_image(document, page, pieces, placement, *arrangement);
    }
    std::expected<void, Error> operator()(const ImageOperation::RemoveCrop&) const {
      return remove_crop(document, page.id, pieces, placement.operation);
    }
  };
  return std::visit(Dispatch{document, page, pieces, joined, parsed, placement}, operation.value);
}

}  // namespace images
}  // namespace vexa::edit

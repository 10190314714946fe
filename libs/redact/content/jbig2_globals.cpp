// Storing JBIG2 images without the symbol data they shared with a redacted
// image: the shared data hold shapes from under the marks for as long as
// any image refers to them.
#include <algorithm>

#include "redact/content/images.hpp"
#include "redact/content/images_internal.hpp"

namespace vexa::redact {

namespace {

// The most objects looked at while gathering the shared symbol data.
constexpr std::size_t kMaxGlobalsVisits = 100'000;

// The returned pointer points into the object that `holder` takes over, so `holder` must live as
// long as the pointer is used. The result is null when the key is absent or its value is not a
// dictionary.
const cos::Dictionary* resolved_dictionary(const cos::Document& document, const cos::Dictionary& dict,
                                           std::string_view key, cos::ObjectPtr& holder) {
  const cos::Object* value = dict.get(key);
  if (value == nullptr) return nullptr;
  holder = document.resolve(*value);
  return holder->as_dictionary();
}

// The symbol streams of the removed images, of the images their forms draw
// and of their soft masks.
IdSet symbol_streams(const cos::Document& document, std::span<const cos::ObjectId> removed) {
  IdSet symbols;
  IdSet visited;
  std::vector<cos::ObjectId> stack(removed.begin(), removed.end());
  while (!stack.empty()) {
    const cos::ObjectId id = stack.back();
    stack.pop_back();
    // Forms can refer back to themselves through their resources, and one image can be drawn by
    // several forms; an id already in `visited` is dropped, which ends such loops.
    if (!visited.insert(id).second || visited.size() > kMaxGlobalsVisits) continue;
    const cos::ObjectPtr object = document.get_object(id.number, id.generation);
    const cos::Stream* stream = object->as_stream();
    if (stream == nullptr) continue;
    if (auto globals = document.jbig2_globals(*stream)) symbols.insert(*globals);
    cos::ObjectPtr resources_holder;
    cos::ObjectPtr xobjects_holder;
    if (const cos::Dictionary* resources =
            resolved_dictionary(document, stream->dict, "Resources", resources_holder)) {
      if (const cos::Dictionary* xobjects =
              resolved_dictionary(document, *resources, "XObject", xobjects_holder)) {
        // Images and forms are pushed alike. An image normally has no Resources, so its branch
        // ends there, while a form leads on to what it draws.
        for (const auto& entry : xobjects->entries()) {
          if (auto ref = entry.value.as_reference()) stack.push_back(*ref);
        }
      }
    }
    if (auto mask = stream->dict.get_reference("SMask")) stack.push_back(*mask);
  }
  return symbols;
}

// The images that use one of the symbol streams, in object-number order.
std::vector<cos::ObjectId> symbol_users(const cos::Document& document, const IdSet& symbols) {
  std::vector<cos::ObjectId> users;
  // Every object number is tried, not only what pages draw, because any image that still names a
  // symbol stream keeps its data in use. The redacted images can turn up here too.
  for (std::uint32_t number : document.object_numbers()) {
    const std::uint16_t generation = document.overlay_generation(number);
    const cos::Object object = document.read_object_once(number, generation);
    const cos::Stream* stream = object.as_stream();
    if (stream == nullptr) continue;
    const std::optional<cos::ObjectId> globals = document.jbig2_globals(*stream);
    if (globals && symbols.contains(*globals)) users.push_back({number, generation});
  }
  return users;
}

// Decodes a bilevel image with its shared data and encodes it again on its
// own; none when it cannot.
std::optional<cos::Stream> stand_alone(const cos::Document& document, const cos::Stream& image,
                                       cos::DecodeBudget& budget) {
  const std::optional<images::Size> size = images::image_size(document, image.dict);
  if (!size) return std::nullopt;
  // The row arithmetic below holds only for one bit per pixel. An image mask has that by
  // definition and carries no colour space, so it skips the test.
  if (!images::is_image_mask(document, image.dict)) {
    if (image_facts(document, image.dict) != 1 || image.dict.get_integer("BitsPerComponent") != 1) {
      return std::nullopt;
    }
  }
  std::uint64_t expected = 0;
  std::uint64_t limit = 0;
  // Rows are padded to whole bytes: a width of 17 gives 2 + 1 = 3. Dividing first avoids the
  // overflow that adding 7 to the width could cause.
  const std::uint64_t row = size->width / 8 + (size->width % 8 != 0 ? 1 : 0);
  // For 17 by 10 pixels, `expected` is 3 * 10 = 30 and `limit` is (30 + 10) * 3 + 4096 = 4216. A
  // size that overflows on the way is refused.
  if (__builtin_mul_overflow(row, size->height, &expected) ||
      __builtin_add_overflow(expected, size->height, &limit) || __builtin_mul_overflow(limit, 3, &limit) ||
      __builtin_add_overflow(limit, images::kDecodeSlack, &limit)) {
    return std::nullopt;
  }
  auto samples = document.decode_image_stream(budget, image, limit);
  // Too few samples would leave rows undefined, so they are refused; surplus bytes are cut off
  // when encoding.
  if (!samples || samples->size() < expected) return std::nullopt;
  cos::Dictionary dict = image.dict;
  dict.remove("Length");
  // The reference to the symbol stream sits in these parameters, so a copy that kept them would
  // still be tied to the shared data.
  dict.remove("DecodeParms");
  dict.remove("Alternates");
  return images::encode_image(std::move(dict), cos::BytesView(samples->data(), expected), size->width,
                              size->height, true, true);
}

}  // namespace

Result<std::uint64_t> unshare_jbig2_globals(cos::Document& document, std::span<const cos::ObjectId> redacted,
                                            cos::DecodeBudget& budget) {
  const IdSet symbols = symbol_streams(document, redacted);
  if (symbols.empty()) return 0;
  // The users are listed before the first store, since a stored copy no longer names its symbol
  // stream.
  const std::vector<cos::ObjectId> users = symbol_users(document, symbols);
  const IdSet removed(redacted.begin(), redacted.end());
  std::uint64_t stored = 0;
  std::uint64_t failed = 0;
  bool out_of_budget = false;
  for (cos::ObjectId user : users) {
    // A rise in this counter during one image tells a refusal by the budget from data that cannot
    // be re-encoded.
    const std::uint64_t refused_before = budget.skipped;
    const cos::ObjectPtr object = document.get_object(user.number, user.generation);
    const cos::Stream* image = object->as_stream();
    std::optional<cos::Stream> alone =
        image != nullptr ? stand_alone(document, *image, budget) : std::nullopt;
    if (alone) {
      insert_object_at(document, user, cos::Object::stream(std::move(*alone)));
      // Redacted images are stored again as well, but the count covers only the others.
      if (!removed.contains(user)) ++stored;
      continue;
    }
    if (removed.contains(user)) continue;
    if (budget.skipped > refused_before) {
      out_of_budget = true;
    } else {
      ++failed;
    }
  }
  // The budget error takes precedence over failed images. Copies stored before either error stay
  // in the document.
  if (out_of_budget) return std::unexpected(RedactError::images_over_budget());
  if (failed > 0) return std::unexpected(RedactError::shared_jbig2_data(failed));
  return stored;
}

}  // namespace vexa::redact

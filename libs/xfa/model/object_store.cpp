/*
 * Changes stored objects, either by passing whole objects on to the document or by editing one
 * dictionary entry. The entry edits share set_entry, which clones the stored object, changes the
 * clone and hands it to replace_object, so nothing in the document changes until that last step.
 */
#include "xfa/model/object_store.hpp"

namespace vexa::xfa {

namespace {

// Sets one entry of the dictionary (or stream dictionary) stored under
// (number, generation) on a copy and stores the copy back in its place.
std::expected<void, cos::Error> set_entry(cos::Document& document, std::uint32_t number,
                                          std::uint16_t generation, std::string_view key, cos::Object value) {
  cos::Object copy = document.get_object(number, generation)->clone();
  cos::Dictionary* dict = copy.as_dictionary();
  // A stream is edited through its dictionary; its data travels along in the same copy.
  if (dict == nullptr)
    if (cos::Stream* stream = copy.as_stream()) dict = &stream->dict;
  // Returning here leaves the document as it was, since only the copy has been touched.
  if (dict == nullptr) return std::unexpected(cos::Error::not_dictionary({number, generation}));
  dict->set(std::string(key), std::move(value));
  return replace_object(document, number, generation, std::move(copy));
}

}  // namespace

std::uint32_t add_object(cos::Document& document, cos::Object object) {
  return document.add_object(std::move(object)).number;
}

void set_object(cos::Document& document, std::uint32_t number, std::uint16_t generation, cos::Object object) {
  document.set_object(number, generation, std::move(object));
}

std::expected<void, cos::Error> replace_object(cos::Document& document, std::uint32_t number,
                                               std::uint16_t generation, cos::Object object) {
  return document.replace_object(number, generation, std::move(object));
}

// The generation is fixed at 0, so an annotation stored under another generation cannot be reached
// through this function.
std::expected<void, cos::Error> set_rect(cos::Document& document, std::uint32_t number,
                                         const std::array<double, 4>& rect) {
  cos::Array corners;
  // The corners are written in the order given; they are not sorted into lower left and upper
  // right.
  for (double v : rect) corners.push_back(cos::Object::real(v));
  return set_entry(document, number, 0, "Rect", cos::Object::array(std::move(corners)));
}

std::expected<void, cos::Error> set_acroform(cos::Document& document, std::uint32_t number,
                                             std::uint16_t generation, cos::Dictionary acroform) {
  return set_entry(document, number, generation, "AcroForm", cos::Object::dictionary(std::move(acroform)));
}

}  // namespace vexa::xfa

/*
 * Stores objects in the document by number and puts an AcroForm dictionary into the catalog. The
 * catalog is changed as a clone that then replaces the stored object, so a failure to find its
 * dictionary leaves the document as it was.
 */
#include "xfa/object_store.hpp"

namespace vexa::xfa {

std::uint32_t add_object(cos::Document& document, cos::Object object) {
  return document.add_object(std::move(object)).number;
}

void set_object(cos::Document& document, std::uint32_t number, std::uint16_t generation, cos::Object object) {
  document.set_object(number, generation, std::move(object));
}

std::expected<void, cos::Error> set_acroform(cos::Document& document, std::uint32_t number,
                                             std::uint16_t generation, cos::Dictionary acroform) {
  cos::Object copy = document.get_object(number, generation)->clone();
  cos::Dictionary* dict = copy.as_dictionary();
  // A stream is accepted too, through its dictionary. The pointer leads into the clone, so the
  // entry must be set before the clone is moved away.
  if (dict == nullptr)
    if (cos::Stream* stream = copy.as_stream()) dict = &stream->dict;
  if (dict == nullptr) return std::unexpected(cos::Error::not_dictionary({number, generation}));
  dict->set("AcroForm", cos::Object::dictionary(std::move(acroform)));
  return document.replace_object(number, generation, std::move(copy));
}

}  // namespace vexa::xfa

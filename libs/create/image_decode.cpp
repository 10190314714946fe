// Recognising image files by their content and decoding them.
#include "create/image_decode.hpp"

#include <string>

namespace vexa::create {

CreateError file_error(std::string_view name, std::string_view message) {
  return CreateError::context(std::string(name), std::string(message));
}

std::expected<std::vector<DecodedImage>, CreateError> decode_image_file(std::string_view name,
                                                                        cos::BytesView bytes,
                                                                        std::optional<std::size_t> limit) {
  return std::unexpected(file_error(name, "use a PNG, JPEG, JPEG 2000, TIFF, GIF or BMP image"));
}

}  // namespace vexa::create

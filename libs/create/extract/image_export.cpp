#include "create/extract/image_export.hpp"

namespace vexa::create::extract {

std::expected<ImageFile, std::string> decode_image_xobject(const cos::Document&, const cos::Stream&,
                                                           cos::DecodeBudget&) {
  return std::unexpected(std::string("image export is not available yet"));
}

std::expected<ImageFile, std::string> image_bytes(const cos::Document&, std::uint32_t, std::uint16_t,
                                                  cos::DecodeBudget&) {
  return std::unexpected(std::string("image export is not available yet"));
}

std::expected<ImageFile, std::string> save_image_as(const cos::Document&, std::uint32_t, std::uint16_t) {
  return std::unexpected(std::string("image export is not available yet"));
}

}  // namespace vexa::create::extract

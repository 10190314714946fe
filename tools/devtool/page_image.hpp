// Page images read from files for the recognition commands: PNG, binary
// PGM/PPM and JPEG decoded to the RGBA pixels recognition takes.
#pragma once

#include <expected>
#include <string>

#include "ocr/records.hpp"

namespace vexa::devtool {

// The image in the file, recognised by its first bytes; the text says why
// it could not be read.
std::expected<ocr::Image, std::string> read_page_image(const std::string& path);

}  // namespace vexa::devtool

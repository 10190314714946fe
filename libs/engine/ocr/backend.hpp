// The process-wide OCR back end: every engine, tool and table path that
// recognises text obtains it here.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "ocr/backend.hpp"

namespace vexa::engine::ocr {

// The back end, loaded by the first call that finds the models and then kept
// for the process. Any failure to load answers the message of the "models
// missing" error (the failure's own error is dropped) and leaves nothing
// kept, so a later call searches and loads again. Concurrent first callers
// wait for one load.
std::expected<std::shared_ptr<const ::vexa::ocr::Backend>, std::string> backend();

}  // namespace vexa::engine::ocr

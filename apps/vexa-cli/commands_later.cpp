// Commands whose handlers come with the engine subsystems they drive: until
// then each answers that it is not available yet. A command moves out of
// this file when its handler is written.
#include <fmt/format.h>

#include "commands.hpp"

namespace vexa::cli::commands {
namespace {

Outcome not_available(std::string_view command) {
  return std::unexpected(Error::message(fmt::format("{}: this command is not available yet", command)));
}

}  // namespace

Outcome ocr_tables(Words, Console&) { return not_available("ocr-tables"); }

}  // namespace vexa::cli::commands

// The command handlers of the front end. Each takes the words after its
// command word and the console, and returns success or a cli::Error.
#pragma once
#include <iosfwd>
#include <span>
#include <string>

#include "run.hpp"

namespace vexa::cli::commands {

using Words = std::span<const std::string>;

Outcome info(Words words, Console& console);
Outcome render(Words words, Console& console);
Outcome text(Words words, Console& console);
Outcome edit(Words words, Console& console);
Outcome combine(Words words, Console& console);
Outcome extract(Words words, Console& console);
Outcome split(Words words, Console& console);
Outcome check(Words words, Console& console);
Outcome check_one(Words words, Console& console);
Outcome audit(Words words, Console& console);
Outcome batch(Words words, Console& console);
Outcome ocr_tables(Words words, Console& console);
Outcome tools(Words words, Console& console);
Outcome run(Words words, Console& console);
Outcome mcp(Words words, Console& console);
// `mcp` reading requests from `in` and writing answers to `out`.
Outcome mcp_on(Words words, Console& console, std::istream& in, std::ostream& out);
Outcome ui(Words words, Console& console);

}  // namespace vexa::cli::commands

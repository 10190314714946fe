// autotag IN OUT: tags the text of an untagged document as paragraphs
// (a11y::autotag) and saves it in full, printing the outcome as JSON.
#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "a11y/tags.hpp"
#include "cos/document.hpp"
#include "cos/save_writer.hpp"

namespace vexa::devtool {

// Each stage stops the command at its first failure, with the message on stderr, so stdout carries
// only the final JSON. A wrong argument count returns 2 and a failed stage 1. Text that could not
// be placed is listed in the JSON and still returns 0.
int autotag_command(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    fmt::print(stderr, "usage: vexa-devtool autotag IN OUT\n");
    return 2;
  }
  std::ifstream file(args[0], std::ios::binary);
  if (!file) {
    fmt::print(stderr, "{}: cannot be read\n", args[0]);
    return 1;
  }
  auto bytes = cos::ByteBuffer::make((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto doc = cos::Document::open(bytes);
  if (!doc) {
    fmt::print(stderr, "{}: {}\n", args[0], doc.error().fmt());
    return 1;
  }
  auto outcome = a11y::autotag(*doc);
  if (!outcome) {
    fmt::print(stderr, "{}: {}\n", args[0], outcome.error().text());
    return 1;
  }
  // The file is built whole in memory before OUT is opened, because opening truncates it: a failed
  // save leaves an existing OUT as it was.
  auto saved = cos::writer::save_full(*doc, cos::SaveOptions{});
  if (!saved) {
    fmt::print(stderr, "{}: cannot be saved: {}\n", args[0], saved.error().fmt());
    return 1;
  }
  std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
  // A failed open also ends here, since write does nothing on a stream already in a failed state.
  if (!out) {
    fmt::print(stderr, "{}: cannot be written\n", args[1]);
    return 1;
  }
  nlohmann::json unplaced = nlohmann::json::array();
  // Pages count from 0 here and from 1 in the output, so page 0 is printed as 1.
  for (const a11y::UnplacedText& text : outcome->unplaced)
    unplaced.push_back({{"page", text.page + 1}, {"text", text.text}});
  fmt::print("{}\n", nlohmann::json{{"tags", outcome->tags}, {"unplaced", unplaced}}.dump());
  return 0;
}

}  // namespace vexa::devtool

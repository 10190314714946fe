// Feeds arbitrary lines to the MCP server as an agent host would send them:
// each input is split at line feeds and every line is handled in turn by one
// server over one session, so a line can open a document that later lines
// render, search or save. The session's root is a scratch folder holding one
// small PDF (a.pdf) and nothing else.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

#include "automation/dispatcher.hpp"
#include "automation/mcp_server.hpp"
#include "engine/session.hpp"

namespace {

// At most this many lines of one input are handled, so that an input of
// many short lines cannot make one run take long.
constexpr std::size_t kMaxLines = 64;

const std::filesystem::path& scratch_root() {
  static const std::filesystem::path root = [] {
    char pattern[] = "/tmp/vexa-fuzz-mcp-XXXXXX";
    std::filesystem::path folder = ::mkdtemp(pattern) ? std::filesystem::path(pattern) : "/tmp";
    std::ofstream(folder / "a.pdf", std::ios::binary)
        << "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
           "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
           "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R >> >> "
           "/Contents 4 0 R >>\nendobj\n"
           "4 0 obj\n<< /Length 37 >>\nstream\nBT /F1 12 Tf 10 50 Td (Hello) Tj ET\nendstream\nendobj\n"
           "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
           "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    return std::filesystem::canonical(folder);
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexa;
  auto session = std::make_unique<engine::Session>();
  session->root = scratch_root();
  const bool compact = size > 0 && (data[0] & 1);
  automation::mcp::McpServer server{std::make_unique<automation::mcp::Dispatcher>(std::move(session)), compact};
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 0;
  while (!input.empty() && lines++ < kMaxLines) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    (void)automation::mcp::handle_line(server, line);
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return 0;
}

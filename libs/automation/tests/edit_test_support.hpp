// What the tests of the editing, page, view and command tools share:
// calling a tool through the dispatcher, and a session with documents
// opened from a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/dispatcher.hpp"
#include "engine/session.hpp"
#include "tool_test_support.hpp"

namespace vexa::automation::test_support {

// The first JSON item of a successful call (null, and a test failure, when
// the call fails).
inline nlohmann::json call_json(engine::Session& session, std::string_view tool, nlohmann::json arguments) {
  auto output = dispatch::call_tool(session, tool, std::move(arguments));
  EXPECT_TRUE(output.has_value()) << tool << ": " << (output ? "" : output.error().fmt());
  if (!output || output->items.empty()) return nullptr;
  const nlohmann::json* value = std::get_if<nlohmann::json>(&output->items.front());
  return value ? *value : nlohmann::json(nullptr);
}

// The error text of a call, or "ok".
inline std::string call_error(engine::Session& session, std::string_view tool, nlohmann::json arguments) {
  return outcome_text(dispatch::call_tool(session, tool, std::move(arguments)));
}

// A document whose page n (from 1) is `sizes[n-1]` points, each page
// showing "Page n", so that pages can be told apart by their size.
inline std::string sized_pages(const std::vector<std::pair<int, int>>& sizes) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const int page = static_cast<int>(objects.size()) + 1;
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents {} 0 R >>",
        sizes[i].first, sizes[i].second, page + 1));
    objects.push_back(testing::stream(fmt::format("BT /F1 12 Tf 10 50 Td (Page {}) Tj ET", i + 1)));
    kids += fmt::format("{} 0 R ", page);
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, sizes.size());
  return testing::assemble_pdf(objects, "/Root 1 0 R ");
}

// Two empty letter pages, the second turned by 90 degrees.
inline std::string two_pages() {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 >>",
  };
  return testing::assemble_pdf(objects, "/Root 1 0 R ");
}

// One empty letter page whose catalog's metadata stream is an XMP packet
// whose rdf:RDF element holds `rdf_body` (its closing tag included, or left
// out for a cut packet).
inline std::string xmp_page(std::string_view rdf_body) {
  const std::string xmp = std::string(
                              "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                              "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">") +
                          std::string(rdf_body) + "</x:xmpmeta><?xpacket end=\"w\"?>";
  return testing::one_page("", "/MediaBox [0 0 612 792]", "<< >>",
                           {testing::stream(xmp, "/Type /Metadata /Subtype /XML ")}, "/Metadata 5 0 R ");
}

// One page whose metadata packet claims PDF/A-2b.
inline std::string pdfa_2b_claim_pdf() {
  return xmp_page(
      "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"2\" "
      "pdfaid:conformance=\"B\"/></rdf:RDF>");
}

// A session rooted in a temporary folder.
class ToolSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { session.root = folder.path(); }

  // Writes the bytes under the name and opens them; answers the id.
  std::uint64_t open(const std::string& name, const std::string& bytes) {
    folder.write(name, bytes);
    return call_json(session, "doc_open", nlohmann::json{{"path", name}}).at("doc").get<std::uint64_t>();
  }

  // The document the session holds under the id.
  const engine::OpenDocument& document(std::uint64_t id = 1) { return *session.find(id); }

  // The displayed widths of the document's pages, in page order.
  std::vector<float> widths(std::uint64_t id) {
    std::vector<float> out;
    for (const auto& page : session.find(id)->pages()) out.push_back(page.width);
    return out;
  }

  // The undo label doc_list shows for the document (null when there is
  // nothing to undo).
  nlohmann::json undo_label(std::uint64_t id) {
    const nlohmann::json list = call_json(session, "doc_list", nlohmann::json::object());
    for (const nlohmann::json& doc : list.at("documents")) {
      if (doc.at("doc") == id) return doc.at("undo");
    }
    return nullptr;
  }

  TempFolder folder;
  engine::Session session;
};

}  // namespace vexa::automation::test_support

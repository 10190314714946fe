// The info command: a one-shot JSON summary of a PDF file.
//
// Two readings of the same bytes meet here: the object layer's parse, which
// gives almost every value through the display load and the PDF/A and
// PDF/UA claims and the output intents; and, for a dynamic XFA form, an
// opening in a document session, which gives the laid-out state.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "args.hpp"
#include "commands.hpp"
#include "cos/dates.hpp"
#include "cos/document.hpp"
#include "cos/utf8.hpp"
#include "json.hpp"
#include "open.hpp"
#include "preflight/identify.hpp"
#include "render/document.hpp"

namespace vexa::cli::commands {
namespace {

// Page labels listed at most; "page_labels_not_listed" counts the rest.
constexpr std::size_t kMaxListedLabels = 8;

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// A size in points as the file most likely wrote it: the shortest decimal
// that reads back as the same single-precision value (489.6, not the
// 489.6000061035156 that the value widened to double would show).
Json point_size(float value) {
  const std::string text = fmt::format("{}", value);
  return Json(std::strtod(text.c_str(), nullptr));
}

// The entries of the document information dictionary that the structure
// report leaves to its caller: the dates, readable, and /Trapped.
struct DatesAndTrapping {
  Json created = nullptr;
  Json modified = nullptr;
  Json trapped = nullptr;
};

DatesAndTrapping dates_and_trapping(const cos::Document& document) {
  DatesAndTrapping out;
  const cos::Object* info_value = document.trailer.get("Info");
  if (info_value == nullptr) return out;
  const cos::ObjectPtr info = document.resolve(*info_value);
  const cos::Dictionary* dict = info->as_dictionary();
  if (dict == nullptr) return out;
  auto value_of = [&](std::string_view key) -> cos::ObjectPtr {
    const cos::Object* value = dict->get(key);
    return value != nullptr ? document.resolve(*value) : nullptr;
  };
  // A date that does not read as one is shown as the file has it.
  auto date = [&](std::string_view key) -> Json {
    const cos::ObjectPtr value = value_of(key);
    const cos::StringValue* text = value ? value->as_string() : nullptr;
    if (text == nullptr) return nullptr;
    const std::string decoded = cos::decode_text_string(text->bytes);
    return cos::readable_date(decoded).value_or(decoded);
  };
  out.created = date("CreationDate");
  out.modified = date("ModDate");
  if (const cos::ObjectPtr trapped = value_of("Trapped")) {
    if (auto name = trapped->as_name()) {
      out.trapped = cos::utf8_lossy(*name);
    } else if (auto flag = trapped->as_bool()) {
      out.trapped = *flag ? "True" : "False";
    } else if (const cos::StringValue* text = trapped->as_string()) {
      out.trapped = cos::decode_text_string(text->bytes);
    }
  }
  return out;
}

// Every outline item, nested ones included (the report's outline is at most
// render::inspect::kMaxOutlineDepth levels deep).
std::uint64_t outline_items(const std::vector<render::inspect::BookmarkNode>& nodes) {
  std::uint64_t count = nodes.size();
  for (const auto& node : nodes) count += outline_items(node.children);
  return count;
}

Json xfa_kind(render::inspect::XfaKind kind) {
  switch (kind) {
    case render::inspect::XfaKind::Static:
      return "static";
    case render::inspect::XfaKind::Dynamic:
      return "dynamic";
    case render::inspect::XfaKind::None:
      break;
  }
  return nullptr;
}

}  // namespace

Outcome info(Words words, Console& console) {
  if (auto checked = check_options("info", words, options::info); !checked) return checked;
  // "--password" is accepted with its value, but none of the readings below
  // takes a password: the value is never read, shown or passed on.
  const std::vector<std::string> positional = positional_args(words, options::info);
  if (positional.empty()) return std::unexpected(Error::message("info: missing file"));
  if (auto refused = refuse_extra_positional("info", positional, 1); !refused) return refused;
  const std::string& file = positional.front();

  // One parse serves the display load and the standards claims. The fonts
  // of the pages are not part of the summary, so they are not read.
  auto input = open_input("info", file);
  if (!input) return std::unexpected(std::move(input.error()));
  const SharedBytes& bytes = input->bytes;
  const cos::Document& parsed = input->document;
  render::inspect::ReportParts parts;
  parts.fonts = false;
  // Only the numbers of annotations and links are shown.
  parts.annotation_records = false;
  auto first = render::summarize_document(parsed, bytes->size(), kMaxListedLabels, parts);
  if (!first) return std::unexpected(input_error("info", file, first.error().text()));

  const std::uint64_t pdf_pages = first->page_count;
  const std::uint64_t acroform_fields = first->report.fields.size();
  render::DocumentSummary reported = std::move(*first);
  std::uint64_t file_size = reported.report.file_size;
  Json xfa_layout = nullptr;

  if (reported.report.xfa == render::inspect::XfaKind::Dynamic) {
    engine::Session session;
    // An opening that fails leaves the first load reported; its message is
    // not shown.
    if (auto id = open_document(session, "info.pdf", std::nullopt, bytes)) {
      const engine::OpenDocument* document = session.find(*id);
      if (document && document->xfa_layout) {
        reported = render::summarize_document(
            render::LoadedDocument{document->pages(), document->report(), document->warnings()},
            kMaxListedLabels);
        file_size = bytes->size();
        xfa_layout = Json::object();
        xfa_layout["fields"] = document->xfa_layout->fields;
        xfa_layout["pages"] = document->xfa_layout->pages;
        xfa_layout["warnings"] = json_string_array(document->xfa_layout->warnings);
      }
    }
  }

  // The standards claims.
  std::optional<preflight::Identification> standards;
  if (auto identified = preflight::identify(parsed)) standards = std::move(*identified);

  const render::inspect::StructureReport& report = reported.report;
  Json summary = Json::object();
  summary["acroform_fields"] = acroform_fields;
  summary["annotations"] = report.annotation_count;
  summary["attachments"] = report.attachments.size();
  summary["author"] = optional_text(report.info.author);
  summary["bookmarks"] = outline_items(report.outline);
  summary["creator"] = optional_text(report.info.creator);
  summary["custom_properties"] = report.info.custom.size();
  Json custom = Json::object();
  for (const render::inspect::InfoEntry& entry : report.info.custom) custom[entry.name] = entry.value;
  summary["custom_info"] = std::move(custom);
  const DatesAndTrapping dates = dates_and_trapping(parsed);
  summary["creation_date"] = dates.created;
  summary["mod_date"] = dates.modified;
  summary["trapped"] = dates.trapped;
  summary["subject"] = optional_text(report.info.subject);
  summary["keywords"] = optional_text(report.info.keywords);
  summary["encrypted"] = report.encrypted;
  summary["fields"] = report.fields.size();
  summary["file"] = file;
  summary["file_size"] = file_size;
  if (!reported.first_page) {
    summary["first_page_pt"] = nullptr;
  } else {
    summary["first_page_pt"] =
        Json::array({point_size(reported.first_page->width), point_size(reported.first_page->height)});
  }
  summary["javascript"] = report.has_javascript;
  summary["layers"] = report.layers.size();
  summary["links"] = report.link_count;
  summary["output_intents"] = standards ? json_string_array(standards->output_intents) : Json::array();
  summary["page_labels"] = json_string_array(reported.labels);
  summary["page_labels_not_listed"] =
      reported.page_count - std::min<std::uint64_t>(reported.page_count, reported.labels.size());
  summary["pages"] = reported.page_count;
  summary["pdf_pages"] = pdf_pages;
  summary["pdf_version"] = report.version;
  if (standards && standards->pdfa) {
    std::string conformance = standards->pdfa->conformance;
    for (char& c : conformance) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    summary["pdfa"] = fmt::format("PDF/A-{}{}", static_cast<unsigned>(standards->pdfa->part), conformance);
  } else {
    summary["pdfa"] = nullptr;
  }
  summary["pdfua"] =
      standards && standards->pdfua ? Json(static_cast<unsigned>(*standards->pdfua)) : Json(nullptr);
  summary["producer"] = optional_text(report.info.producer);
  summary["tagged"] = report.tagged;
  summary["title"] = optional_text(report.info.title);
  summary["transitions"] = report.transitions.size();
  summary["warnings"] = json_string_array(reported.warnings);
  summary["xfa"] = xfa_kind(report.xfa);
  summary["xfa_layout"] = std::move(xfa_layout);

  return print_stdout(console, json_text(summary, JsonForm::Indented));
}

}  // namespace vexa::cli::commands

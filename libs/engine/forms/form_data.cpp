#include "engine/forms/form_data.hpp"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "cos/utf8.hpp"
#include "engine/forms/data_files.hpp"
#include "engine/dispatch.hpp"
#include "engine/xfa/xfa_forms.hpp"
#include "forms/fields/read.hpp"
#include "forms/fields/values.hpp"
#include "organize/comments.hpp"
#include "xfa/data/write/datasets_writer.hpp"
#include "xfa/data/write/import.hpp"
#include "xfa/data/write/xdp_export.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/model/packets.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::engine {

namespace {

constexpr std::string_view kPdfSignature = "%PDF-";
constexpr std::size_t kSignatureWindow = 1024;

}  // namespace

bool pdf_signature_near_start(std::string_view bytes) {
  const std::string_view window = bytes.substr(0, std::min(bytes.size(), kSignatureWindow));
  return window.find(kPdfSignature) != std::string_view::npos;
}

namespace forms {

std::string msg::imported_xfa_nodes(std::uint64_t nodes) {
  return fmt::format("Imported XFA data: {} node(s)", nodes);
}

std::string msg::invalid_utf8(std::string_view name) {
  return fmt::format("{}: the file's text is not valid UTF-8; what could not be read shows as U+FFFD", name);
}

std::string msg::values_not_set(std::string_view name, std::span<const std::string> fields) {
  std::string list;
  for (std::size_t i = 0; i < fields.size() && i < kShownNames; ++i) {
    if (i > 0) list += ", ";
    list += fields[i];
  }
  if (fields.size() > kShownNames) list += fmt::format(" and {} more", fields.size() - kShownNames);
  return fmt::format("{}: the form refused the file's value for {} field(s): {}", name, fields.size(), list);
}

namespace {

Error exchange_error(const xfdf::ExchangeError& error) {
  return Error::wrapped(Error::Kind::Exchange, error.message());
}

Error nothing_matches() { return exchange_error(xfdf::ExchangeError::no_match()); }

bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_space(std::string_view& text) {
  while (!text.empty() && xml_space(text.front())) text.remove_prefix(1);
}

// Skips the prologue item at the start of the text; false when the text
// does not start with one or it does not end.
bool skip_prologue_item(std::string_view& text) {
  std::string_view start;
  std::string_view end;
  if (text.starts_with("<?")) {
    start = "<?", end = "?>";
  } else if (text.starts_with("<!--")) {
    start = "<!--", end = "-->";
  } else if (text.starts_with("<!")) {
    start = "<!", end = ">";
  } else {
    return false;
  }
  // A document type declaration's internal subset holds declarations of its
  // own: the declaration ends at the first ">" after the subset's "]".
  std::size_t from = start.size();
  if (const std::size_t open = text.find_first_of("[>", from); open != std::string_view::npos && text[open] == '[') {
    const std::size_t close = text.find(']', open);
    if (close == std::string_view::npos) return false;
    from = close + 1;
  }
  const std::size_t at = text.find(end, from);
  if (at == std::string_view::npos) return false;
  text.remove_prefix(at + end.size());
  return true;
}

// The comments of another PDF onto the pages with the same numbers; none
// imported is "nothing in the file matches this document".
std::expected<void, Error> import_comments_of(cos::Document& model, const cos::Document& source) {
  auto imported = organize::comments::import_comments(model, source);
  if (!imported) return std::unexpected(Error::wrapped(Error::Kind::Organize, imported.error().fmt()));
  if (*imported == 0) return std::unexpected(nothing_matches());
  return {};
}

std::expected<void, Error> import_pdf_comments(cos::Document& model, const EditOp::ImportData& op) {
  auto source = open_source_pdf(op.name, op.bytes);
  if (!source) return std::unexpected(source.error());
  return import_comments_of(model, *source);
}

// Lays a form this program laid out again from its new data, without
// scripts: rows the data adds or drops become fields.
std::expected<void, Error> lay_out_without_scripts(cos::Document& model, const xfa::Template& form) {
  auto laid_out = xfa::relayout(model, form);
  if (!laid_out) return std::unexpected(Error::write_failed(laid_out.error().fmt()));
  if (auto drawn = refresh_after_layout(model); !drawn) return std::unexpected(Error::failed(drawn.error()));
  return {};
}

// Imports XFA data into the form's datasets, then puts it into the form: a
// form with a script session is laid out again and calculated through a
// script batch, a laid-out form without one is laid out again from the data
// alone, and the fields of every XFA form take the values the data gives
// them (read-only ones too, their flags untouched). Fields the data does not
// name keep their values.
std::expected<void, Error> import_xfa_data(cos::Document& model, std::string_view name, std::string_view text,
                                           EditContext& context) {
  std::shared_ptr<const xfa::Template> form = context.xfa_form;
  if (!form) {
    if (auto read = xfa::read_template(model)) form = std::make_shared<const xfa::Template>(std::move(*read));
  }
  std::optional<std::string_view> data_root;
  if (form && form->root.common.name) data_root = *form->root.common.name;
  const std::optional<cos::ObjectId> datasets =
      context.xfa_writer_state ? context.xfa_writer_state : xfa::data::datasets_stream_id(model);
  // A file that holds no XFA data the form can take is refused as the file
  // it is; only a failure to write the data into the datasets is the
  // document's.
  auto elements = xfa::data::import_file(text, data_root);
  if (!elements) return std::unexpected(Error::cannot_use(fmt::format("{}: {}", name, elements.error().fmt())));
  auto imported = xfa::data::import_elements(model, std::move(*elements), datasets);
  if (!imported) return std::unexpected(Error::write_failed(imported.error().fmt()));
  if (imported->write.datasets_object) context.xfa_writer_state = imported->write.datasets_object;
  for (std::string& notice : imported->write.notices)
    context.form_effects.notices.push_back(std::move(notice));
  context.form_effects.messages.push_back(js::Message{msg::imported_xfa_nodes(imported->elements)});
  if (!context.xfa_form && form && xfa::layout_record(model)) {
    if (auto laid_out = lay_out_without_scripts(model, *form); !laid_out) return laid_out;
  }
  scripts::ScriptContext scripts_context = scripts::script_context(context);
  apply_imported_data(model, scripts_context, context.xfa_form, true);
  scripts::return_context(context, std::move(scripts_context));
  return {};
}

bool has_xfa_packets(const cos::Document& model) {
  // A form whose packets cannot be read is treated as one without XFA.
  auto packets = xfa::collect_packets(model);
  return packets && packets->has_value();
}

std::string_view text_of(const SharedFile& bytes) {
  if (!bytes) return {};
  return {reinterpret_cast<const char*>(bytes->data()), bytes->size()};
}

}  // namespace

bool is_xfa_data(std::string_view text) {
  if (text.size() > kXfaSniffBytes) {
    // A cut inside a character looks at the whole text instead.
    if ((static_cast<unsigned char>(text[kXfaSniffBytes]) & 0xC0) != 0x80)
      text = text.substr(0, kXfaSniffBytes);
  }
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  for (;;) {
    if (text.starts_with(kByteOrderMark)) {
      text.remove_prefix(kByteOrderMark.size());
    } else if (!text.empty() && xml_space(text.front())) {
      text.remove_prefix(1);
    } else {
      break;
    }
  }
  for (std::size_t item = 0; item < kXfaSniffPrologue && text.starts_with('<'); ++item) {
    if (!text.starts_with("<?") && !text.starts_with("<!")) break;
    // A prologue that does not end holds no root element.
    if (!skip_prologue_item(text)) return false;
    skip_space(text);
  }
  // The root element; an instruction or declaration past the items looked
  // at is not one.
  if (!text.starts_with('<') || text.starts_with("<?") || text.starts_with("<!")) return false;
  text.remove_prefix(1);
  std::size_t end = 0;
  while (end < text.size() && !xml_space(text[end]) && text[end] != '/' && text[end] != '>') ++end;
  std::string_view name = text.substr(0, end);
  if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos)
    name.remove_prefix(colon + 1);
  if (name.empty()) return false;
  for (std::string_view other : {"xfdf", "html", "body", "fields"}) {
    if (name == other) return false;
  }
  return true;
}

std::expected<void, Error> import_data(cos::Document& model, const EditOp::ImportData& op,
                                       EditContext& context) {
  const std::string_view bytes = text_of(op.bytes);
  // Another PDF brings its comments.
  if (bytes.size() > 4 && bytes.starts_with(kPdfSignature)) return import_pdf_comments(model, op);

  // The text the exchange module reads: the file decoded from the encoding
  // it announces, or its bytes as they are when that fails (an FDF file,
  // a PDF with bytes before its header, text in no encoding).
  std::string decoded;
  bool read_raw = true;
  DataFileText text = decode_data_file(bytes);
  const bool xfa_form = has_xfa_packets(model);
  if (auto* data = std::get_if<DataText>(&text)) {
    if (xfa_form && is_xfa_data(data->text)) return import_xfa_data(model, op.name, data->text, context);
    decoded = std::move(data->text);
    read_raw = false;
  } else if (const auto* refused = std::get_if<DataFileError>(&text)) {
    if (xfa_form && !pdf_signature_near_start(bytes)) return std::unexpected(Error::failed(refused->message));
  }
  const std::string_view input = read_raw ? bytes : std::string_view(decoded);

  cos::Document copy = model;
  auto imported = xfdf::import_into_form(copy, input);
  if (imported) {
    model = std::move(copy);
    // Text read as it is is decoded as UTF-8 with replacements; the user
    // hears of it, since what was replaced is lost from the values.
    const bool fdf = std::holds_alternative<DataFdf>(text);
    if (read_raw && !fdf && !cos::is_valid_utf8(bytes))
      context.warnings.push_back(msg::invalid_utf8(op.name));
    if (!imported->not_set.empty())
      context.warnings.push_back(msg::values_not_set(op.name, imported->not_set));
    return {};
  }
  // A PDF with leading bytes before its header brings its comments, when
  // it opens; otherwise the data import's error stands.
  if (pdf_signature_near_start(bytes)) {
    if (auto source = open_cos_file(op.bytes)) return import_comments_of(model, *source);
  }
  return std::unexpected(exchange_error(imported.error()));
}

std::expected<void, Error> paste_comments(cos::Document& model, const EditOp::PasteComments& op,
                                          EditContext& context) {
  // Every paste names its comments after a fresh identifier, so pasting
  // twice adds two sets instead of replacing the first.
  const CommentStamp stamp = new_comment_stamp(context);
  std::optional<xfdf::Offset> offset;
  if (op.offset) offset = xfdf::Offset{op.offset->first, op.offset->second};
  auto pasted = xfdf::paste_comments(model, op.xfdf, op.page, stamp.id, offset);
  if (!pasted) return std::unexpected(exchange_error(pasted.error()));
  if (pasted->comments == 0) return std::unexpected(Error::failed(std::string(msg::kNoComments)));
  return {};
}

namespace {

std::expected<std::string, Error> write_data(const cos::Document& copy, bool xfa_form, std::string_view name,
                                             xfdf::DataFormat format, bool with_comments, bool with_fields) {
  using F = xfdf::DataFormat;
  const auto xfa_text = [&](bool xdp) -> std::expected<std::string, Error> {
    auto written = xfa::data::write_xdp(copy, xdp, name);
    if (!written) return std::unexpected(Error::write_failed(written.error().fmt()));
    return std::move(*written);
  };
  switch (format) {
    case F::Xfdf:
      return xfdf::export_xfdf_fields(copy, with_comments, with_fields, name);
    case F::Fdf: {
      // The writer's refusals say what stopped the export and that nothing
      // was exported; no document was being written.
      auto written = xfdf::export_fdf(copy, with_comments, with_fields, name);
      if (!written) return std::unexpected(Error::failed(written.error().message()));
      return std::move(*written);
    }
    case F::Xml:
      if (xfa_form) return xfa_text(false);
      return xfdf::export_field_values(copy, format);
    case F::Csv:
    case F::Text:
      return xfdf::export_field_values(copy, format);
    case F::Xdp:
      return xfa_text(true);
  }
  return std::string();
}

}  // namespace

namespace {

// The model the document's form data and comments are read from: a copy of
// its object model, unsaved edits included, else its bytes opened afresh.
std::expected<cos::Document, Error> working_copy(const OpenDocument& document) {
  if (document.object_model) return *document.object_model;
  auto reopened = cos::Document::open(document.saved_bytes, kSourceDecodeLimit);
  if (!reopened) return std::unexpected(Error::write_failed(reopened.error().fmt()));
  return std::move(*reopened);
}

// Runs a writer, an unexpected failure inside it reported as the write's
// failure with its text.
template <typename Write>
std::expected<std::string, Error> guarded(Write&& write) {
  try {
    return write();
  } catch (const std::exception& error) {
    const std::string what = error.what();
    return std::unexpected(Error::write_failed(what.empty() ? "unknown error" : what));
  } catch (...) {
    return std::unexpected(Error::write_failed("unknown error"));
  }
}

}  // namespace

std::expected<std::string, Error> export_form_data(const Session& session, std::uint64_t id,
                                                   xfdf::DataFormat format, bool with_comments,
                                                   bool with_fields) {
  const OpenDocument* document = session.find(id);
  if (document == nullptr) return std::unexpected(Error::no_such_document());
  const bool xfa_form = document->report().xfa != render::inspect::XfaKind::None;
  if (format == xfdf::DataFormat::Xdp && !xfa_form)
    return std::unexpected(Error::failed(std::string(msg::kXdpNeedsXfa)));
  return guarded([&]() -> std::expected<std::string, Error> {
    auto copy = working_copy(*document);
    if (!copy) return std::unexpected(copy.error());
    return write_data(*copy, xfa_form, document->display_name, format, with_comments, with_fields);
  });
}

std::expected<std::string, Error> copy_comments(const Session& session, std::uint64_t id,
                                                std::span<const xfdf::CommentSlot> selection) {
  const OpenDocument* document = session.find(id);
  if (document == nullptr) return std::unexpected(Error::no_such_document());
  return guarded([&]() -> std::expected<std::string, Error> {
    auto copy = working_copy(*document);
    if (!copy) return std::unexpected(copy.error());
    return xfdf::export_xfdf_comments(*copy, selection, document->display_name);
  });
}

std::expected<MergedRows, std::string> merge_data_rows(std::span<const DataInput> inputs) {
  MergedRows merged;
  std::vector<std::vector<xfdf::DataField>> rows;
  rows.reserve(inputs.size());
  for (const DataInput& input : inputs) {
    auto row = xfdf::import_form_data(input.bytes);
    if (!row) return std::unexpected(fmt::format("{}: {}", input.label, row.error().message()));
    rows.push_back(std::move(*row));
    // FDF and PDF files carry their texts as PDF strings; the others are
    // read as UTF-8 text with replacements.
    const bool pdf_like = input.bytes.starts_with("%FDF") || input.bytes.starts_with("%PDF") ||
                          pdf_signature_near_start(input.bytes);
    if (!pdf_like && !cos::is_valid_utf8(input.bytes))
      merged.warnings.push_back(msg::invalid_utf8(input.label));
  }
  merged.csv = xfdf::records_to_csv(rows);
  return merged;
}

}  // namespace forms
}  // namespace vexa::engine

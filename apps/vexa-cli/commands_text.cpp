// `vexa-cli text <file.pdf> [--page N]`: the text of every page (or of one
// page) on standard output, pages separated by form feeds.
#include <fmt/format.h>
#include <fmt/ranges.h>


#include "args.hpp"
#include "commands.hpp"
#include "engine/export/render_command.hpp"
#include "fonts/cmap_resources.hpp"
#include "open.hpp"
#include "render/session.hpp"
#include "render/text/page_text.hpp"
#include "render/text/queries.hpp"

namespace vexa::cli::commands {

namespace {

constexpr std::string_view kBadPage = "text: bad --page: expected a positive page number";

Outcome fail(std::string text) { return std::unexpected(Error::message(std::move(text))); }

// The page chosen by "--page" (1-based), none without one. Any other option
// word is taken to have a value, which is skipped.
std::expected<std::optional<std::uint64_t>, Error> page_option(Words words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--page") {
      auto number = parse_unsigned(i + 1 < words.size() ? std::string_view(words[i + 1]) : std::string_view());
      if (!number || *number == 0) return std::unexpected(Error::message(std::string(kBadPage)));
      return number;
    }
    if (words[i].size() >= 2 && words[i].starts_with("--")) ++i;
  }
  return std::optional<std::uint64_t>{};
}

}  // namespace

Outcome text(Words words, Console& console) {
  if (auto checked = check_options("text", words, options::text); !checked) return checked;
  const auto positional = positional_args(words, options::text);
  if (positional.empty()) return fail("text: missing file");
  const std::string& path = positional.front();
  auto chosen = page_option(words);
  if (!chosen) return std::unexpected(chosen.error());
  if (auto refused = refuse_extra_positional("text", positional, 1); !refused) return refused;

  // The file is opened as every command opens it, with the object layer's
  // repairs; the renderer reads the pages from the file itself or, where
  // its page tree or cross-reference data had to be repaired, from the
  // repaired file, so that the pages are those every other command sees.
  auto input = *chosen ? open_input_for_page("text", path, **chosen - 1) : open_input("text", path);
  if (!input) return std::unexpected(input.error());
  report_repairs(console, "text", *input);
  SharedBytes bytes = display_bytes(*input);
  render::RenderSession renderer(bytes, render::RenderSource{});
  if (renderer_disagrees(*input, renderer)) {
    bytes = rewritten_bytes(*input);
    renderer = render::RenderSession(bytes, render::RenderSource{});
  }
  // Only a document that holds an XFA form is also opened in a session, so
  // that a dynamic form is read as laid out when it was opened.
  if (renderer.has_xfa()) {
    engine::Session session;
    if (auto id = open_document(session, path, std::nullopt, input->bytes)) {
      const engine::OpenDocument* document = session.find(*id);
      auto shown = document ? document->view_bytes() : std::expected<SharedBytes, engine::Error>{};
      if (document && document->xfa_layout && shown && *shown && *shown != bytes) {
        bytes = *shown;
        renderer = render::RenderSession(bytes, render::RenderSource{});
      }
    }
  }
  // Comments and fields without an appearance show their text as the
  // renderer draws them once drawn, as every viewer and the text tools show
  // it.
  if (renderer.parsed() && !renderer.has_xfa()) {
    std::optional<std::uint64_t> page;
    if (*chosen) page = **chosen - 1;
    auto drawn = engine::cli_render_page(bytes, page, bytes == input->bytes ? &input->document : nullptr);
    if (!drawn) return std::unexpected(input_error("text", path, drawn.error()));
    if (*drawn != bytes) {
      bytes = *drawn;
      renderer = render::RenderSession(bytes, render::RenderSource{});
    }
  }
  if (!renderer.parsed()) return std::unexpected(input_error("text", path, "the document could not be parsed"));

  const std::uint64_t first = *chosen ? **chosen - 1 : 0;
  // A page past the end is named with the count of pages the tree holds
  // (a root /Count that misstates them is mended in the display bytes).
  if (*chosen && first >= renderer.page_count()) {
    return std::unexpected(missing_page("text", "--page", **chosen, renderer.page_count()));
  }
  const std::uint64_t end = *chosen ? first + 1 : renderer.page_count();
  std::vector<std::uint64_t> failed;
  std::vector<std::uint64_t> unread;
  // A long document shows which page it has reached, to a person watching
  // standard error while the text goes elsewhere.
  ProgressLine progress(console, "text", console.err_is_terminal() && !console.out_is_terminal());
  for (std::uint64_t index = first; index < end; ++index) {
    progress.update(fmt::format("page {}/{}", index + 1, end));
    render::PageRequest request;
    request.page = index;
    request.option = 0;
    request.with_text = false;
    request.scale = 1.0f;
    request.text_only = true;
    render::PageResult result = renderer.render(request);
    if (result.failed() && *chosen && index >= renderer.page_count()) {
      return std::unexpected(missing_page("text", "--page", index + 1, renderer.page_count()));
    }
    if (result.failed()) {
      progress.clear();
      console.write_err(fmt::format("page {}: {}\n", index + 1, *result.error));
      failed.push_back(index + 1);
      continue;
    }
    // The separator goes by position in the list: a page after a failed
    // one is still preceded by a form feed.
    if (index != first) {
      if (auto written = print_stdout(console, "\f"); !written) return written;
    }
    std::string page_text = result.text
                                ? render::text::text_of_range(*result.text, 0, result.text->glyphs.size())
                                : std::string();
    if (auto written = print_stdout(console, page_text); !written) return written;
    if (result.text && result.text->unread_glyphs > 0) unread.push_back(index + 1);
  }
  if (fonts::cmap_resources_missed() && !fonts::cmap_resources().installed()) {
    progress.clear();
    console.write_err(fmt::format(
        "text: Adobe's CJK character maps are not installed in {} (Debian's poppler-data), so the text of "
        "predefined CJK encodings cannot be read\n",
        fonts::cmap_resources().directory()));
  }
  if (!unread.empty()) {
    progress.clear();
    console.write_err(fmt::format(
        "text: page{} {} show{} glyphs whose fonts give no readable characters; the text holds none of "
        "them\n",
        unread.size() == 1 ? "" : "s", fmt::join(unread, ", "), unread.size() == 1 ? "s" : ""));
  }

  if (!failed.empty())
    return fail(fmt::format("text: page(s) {} could not be read", fmt::join(failed, ", ")));
  return {};
}

}  // namespace vexa::cli::commands

// `vexa-cli text <file.pdf> [--page N]`: the text of every page (or of one
// page) on standard output, pages separated by form feeds.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "args.hpp"
#include "commands.hpp"
#include "engine/export/render_command.hpp"
#include "open.hpp"
#include "render/document.hpp"
#include "render/session.hpp"
#include "render/text/page_text.hpp"
#include "render/text/queries.hpp"

namespace vexa::cli::commands {

namespace {

constexpr std::string_view kBadPage = "bad --page: expected a positive page number";

Outcome fail(std::string text) { return std::unexpected(Error::message(std::move(text))); }

// The page chosen by "--page" (1-based), none without one. Every "--page"
// must carry a positive number; the first decides. Any other option word
// is taken to have a value, which is skipped.
std::expected<std::optional<std::uint64_t>, Error> page_option(Words words) {
  std::optional<std::uint64_t> page;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--page") {
      if (i + 1 == words.size()) return std::unexpected(Error::message(std::string(kBadPage)));
      auto number = parse_unsigned(words[i + 1]);
      if (!number || *number == 0) return std::unexpected(Error::message(std::string(kBadPage)));
      if (!page) page = number;
      ++i;
    } else if (words[i].size() >= 2 && words[i].starts_with("--")) {
      ++i;
    }
  }
  return page;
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

  auto input = read_input(path);
  if (!input) return std::unexpected(input.error());

  // The file is parsed once, by the renderer. Only a document that holds an
  // XFA form is also opened in a session, so that a dynamic form is read as
  // laid out when it was opened; every other document, and one that does
  // not open, is read from the file's bytes. A file the renderer cannot
  // parse is opened too, as the session may repair it.
  SharedBytes bytes = *input;
  render::RenderSession renderer(bytes, render::RenderSource{});
  if (!renderer.parsed() || renderer.has_xfa()) {
    engine::Session session;
    if (auto id = open_document(session, path, std::nullopt, *input)) {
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
    auto drawn = engine::cli_render_page(bytes, page);
    if (!drawn) return fail(fmt::format("text: {}", drawn.error()));
    if (*drawn != bytes) {
      bytes = *drawn;
      renderer = render::RenderSession(bytes, render::RenderSource{});
    }
  }
  // The renderer counts pages by the tree's root /Count, which a damaged
  // file can misstate by billions, and which it reads cut to 32 bits
  // (4294967297 as 1). A faulty tree is read repaired, as render reads it:
  // when every page is read, the count is checked against the page walk,
  // which costs far less than reading the pages' text; for one page, when
  // the page fails (the root /Count does not change which page the renderer
  // finds at a place).
  bool repaired = false;
  auto read_repaired = [&] {
    repaired = true;
    auto shown = render::repaired_display_bytes(bytes);
    if (shown) renderer = render::RenderSession(std::move(*shown), render::RenderSource{});
    return shown.has_value();
  };
  if (renderer.parsed() && !*chosen) read_repaired();
  if (!renderer.parsed() || renderer.page_count() == 0) {
    auto loaded = render::load_document(bytes);
    if (!loaded) return fail(fmt::format("text: {}", loaded.error().message));
    // A page tree that the renderer reads otherwise is read repaired.
    repaired = true;
    if (!loaded->pages.empty() && loaded->display != render::RenderBytes(bytes)) {
      renderer = render::RenderSession(loaded->display, render::RenderSource{});
    }
    if (!loaded->pages.empty() && (!renderer.parsed() || renderer.page_count() == 0)) {
      return fail("text: the document could not be parsed");
    }
    // A document without pages: nothing to print unless a page was named.
  }

  const std::uint64_t first = *chosen ? **chosen - 1 : 0;
  // A page past the end is named with the count of pages the tree holds:
  // the renderer's count once a root /Count that misstates them is mended.
  if (*chosen && renderer.parsed() && first >= renderer.page_count()) {
    if (!repaired) read_repaired();
    if (first >= renderer.page_count())
      return std::unexpected(missing_page("text", "--page", **chosen, renderer.page_count()));
  }
  const std::uint64_t end = *chosen ? first + 1 : renderer.page_count();
  std::vector<std::uint64_t> failed;
  for (std::uint64_t index = first; index < end; ++index) {
    render::PageRequest request;
    request.page = index;
    request.option = 0;
    request.with_text = false;
    request.scale = 1.0f;
    request.text_only = true;
    render::PageResult result = renderer.render(request);
    if (result.failed() && *chosen && !repaired && read_repaired()) result = renderer.render(request);
    if (result.failed() && *chosen && index >= renderer.page_count()) {
      return std::unexpected(missing_page("text", "--page", index + 1, renderer.page_count()));
    }
    if (result.failed()) {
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
  }

  if (!failed.empty())
    return fail(fmt::format("text: page(s) {} could not be read", fmt::join(failed, ", ")));
  return {};
}

}  // namespace vexa::cli::commands

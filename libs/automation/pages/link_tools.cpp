/*
 * Lists, adds, edits, deletes and follows link annotations for calls whose arguments come as JSON.
 * The readers in the links namespace turn arguments into a page, rectangle, target and style,
 * which the changing tools pack into an EditOp. Callers count pages and links from 1 while the
 * code holds them from 0. link_list and link_open refresh the structure report first, since the
 * resolved targets are taken from it. link_open then checks where the linked file lies before it
 * reads the bytes and adds the document to the session.
 */
#include "automation/pages/link_tools.hpp"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "annot/links/link_check.hpp"
#include "automation/arguments.hpp"
#include "automation/comments/comment_args.hpp"
#include "automation/coordinates.hpp"
#include "automation/documents/doc_info.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/file_access.hpp"
#include "automation/json_values.hpp"
#include "automation/outputs.hpp"
#include "automation/pages/page_args.hpp"
#include "cos/utf8.hpp"
#include "engine/review/link_services.hpp"
#include "engine/edit_op.hpp"
#include "engine/web_addresses.hpp"

namespace vexa::automation {

using engine::EditOp;

namespace {

using nlohmann::json;

// The document's links, listed once and kept until the next change.
const std::vector<annot::links::LinkInfo>& document_links(engine::OpenDocument& document) {
  return document.links();
}

// Finds the open document that `doc` names; the pointer still belongs to the session. A negative
// number is refused before the cast, since -1 would turn into the largest 64-bit id. An id that is
// not open gives a failure that points to doc_list.
std::expected<engine::OpenDocument*, ToolError> doc_by_id(engine::Session& session, const json& args) {
  auto id = args::require_int(args, "doc");
  if (!id) return std::unexpected(id.error());
  if (*id < 0) return std::unexpected(ToolError::invalid("doc must be positive"));
  engine::OpenDocument* document = session.find(static_cast<std::uint64_t>(*id));
  if (!document)
    return std::unexpected(
        ToolError::failed_owned(fmt::format("no open document with id {} (see doc_list)", *id)));
  return document;
}

ToolError no_link(std::int64_t page, std::int64_t index) {
  return ToolError::failed_owned(fmt::format("page {} has no link {} (see link_list)", page, index));
}

// Copies the appearance fields out of a listed link. link_edit lays its arguments over this copy,
// so a field left out here could be reset to its default by an edit of another field.
annot::links::LinkStyle style_of(const annot::links::LinkInfo& link) {
  annot::links::LinkStyle style;
  style.colour = link.colour;
  style.width = link.width;
  style.highlight = link.highlight;
  style.visible = link.visible;
  style.dashed = link.dashed;
  style.underline = link.underline;
  return style;
}

// Whether `path` is `folder` or lies beneath it, both canonical.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // Compares whole path components, not characters: /a/bc is not within /a/b, because bc and b
  // differ as components, while /a/b/c is. Both paths have to be canonical, as a leftover .. would
  // be compared as a plain name.
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty() && std::next(f) == folder.end()) break;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// Shows a path relative to the session's root when it lies inside, so /w/a/b.pdf under the root /w
// becomes a/b.pdf. Otherwise the full path is shown.
std::string shown_path(const engine::Session& session, const std::filesystem::path& path) {
  if (session.root && lies_within(path, *session.root)) {
    const std::filesystem::path relative = path.lexically_relative(*session.root);
    if (!relative.empty()) return relative.string();
  }
  return path.string();
}

}  // namespace

namespace links {

using nlohmann::json;

std::expected<FoundLink, ToolError> find_link(engine::Session& session, const json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto index = args::require_int(args, "index");
  if (!index) return std::unexpected(index.error());
  auto document = doc_by_id(session, args);
  if (!document) return std::unexpected(document.error());
  for (const annot::links::LinkInfo& link : document_links(**document)) {
    // The index is tested for 1 or more before the cast, so a negative number can't become a huge
    // unsigned one. Index 3 matches the link stored with index 2.
    if (link.page == *page && *index >= 1 && link.index + 1 == static_cast<std::uint64_t>(*index))
      return FoundLink{link.page, link.index, style_of(link)};
  }
  return std::unexpected(no_link(static_cast<std::int64_t>(*page) + 1, *index));
}

// Has three outcomes: an error, no rectangle, or a rectangle in user space. link_add turns a
// missing rectangle into an error, while link_edit passes it on empty.
std::expected<std::optional<annot::links::LinkRect>, ToolError> rect_arg(engine::Session& session,
                                                                         const json& args,
                                                                         std::uint64_t page) {
  const json* value = args::member(args, "rect");
  if (value == nullptr) return std::nullopt;
  const ToolError refusal = ToolError::invalid("rect must be 4 numbers");
  if (!value->is_array()) return std::unexpected(refusal);
  const std::vector<double> numbers = args::numbers(*value);
  if (numbers.size() != 4) return std::unexpected(refusal);
  auto document = doc_by_id(session, args);
  if (!document) return std::unexpected(document.error());
  const std::vector<render::PageInfo>& pages = (*document)->pages();
  if (page >= pages.size())
    return std::unexpected(ToolError::invalid(fmt::format("page {} does not exist", page + 1)));
  const coords::RectF64 user =
      coords::rect_to_user(pages[page], {numbers[0], numbers[1], numbers[2], numbers[3]});
  // The conversion can swap the corners, since the displayed page may run down where user space
  // runs up. {100, 700, 200, 650} is put in order as {100, 650, 200, 700}, lower values first.
  return annot::links::LinkRect{std::min(user[0], user[2]), std::min(user[1], user[3]),
                                std::max(user[0], user[2]), std::max(user[1], user[3])};
}

// Reads both arguments before it looks for a conflict, so a value of the wrong type is reported
// first. The document is needed only for `to_page`, whose range depends on the page count.
std::expected<std::optional<annot::links::LinkTarget>, ToolError> target_arg(engine::Session& session,
                                                                             const json& args) {
  std::optional<std::string> url;
  if (const json* value = args::member(args, "url")) {
    if (!value->is_string()) return std::unexpected(ToolError::invalid("url must be a string"));
    url = value->get<std::string>();
  }
  std::optional<std::int64_t> to_page;
  if (const json* value = args::member(args, "to_page")) {
    to_page = args::as_integer(*value);
    if (!to_page) return std::unexpected(ToolError::invalid("to_page must be an integer"));
  }
  if (url && to_page) return std::unexpected(ToolError::invalid("pass url or to_page, not both"));
  if (url) return annot::links::LinkTarget::web_address(std::move(*url));
  if (!to_page) return std::nullopt;
  auto document = doc_by_id(session, args);
  if (!document) return std::unexpected(document.error());
  const std::size_t count = (*document)->page_count();
  // Testing for less than 1 first keeps negative numbers away from the unsigned comparison. With 5
  // pages, 5 passes and is stored as 4.
  if (*to_page < 1 || static_cast<std::uint64_t>(*to_page) > count)
    return std::unexpected(ToolError::invalid(fmt::format("to_page must be 1\u2013{}", count)));
  return annot::links::LinkTarget::to_page(static_cast<std::uint64_t>(*to_page - 1));
}

// Lays the given arguments over the style passed in and leaves the other fields as they were.
// link_add starts from a default style, link_edit from the link's own, which is what lets an edit
// change the colour alone.
std::expected<annot::links::LinkStyle, ToolError> appearance_args(const json& args,
                                                                  annot::links::LinkStyle style) {
  auto visible = args::opt_bool(args, "visible");
  if (!visible) return std::unexpected(visible.error());
  if (*visible) style.visible = **visible;
  auto colour = args::opt_color(args, "color");
  if (!colour) return std::unexpected(colour.error());
  if (*colour) style.colour = {(*colour)->red, (*colour)->green, (*colour)->blue};
  if (const json* width = args::member(args, "width")) {
    if (!width->is_number()) return std::unexpected(ToolError::invalid("width must be a number"));
    const double value = width->get<double>();
    // Widths are clamped instead of refused: 0.5 becomes 1, 2.5 stays and 7 becomes 3.
    style.width = value > 3 ? 3 : value >= 1 ? value : 1;
  }
  if (const json* highlight = args::member(args, "highlight")) {
    if (!highlight->is_string()) return std::unexpected(ToolError::invalid("highlight must be a string"));
    static constexpr std::array<std::pair<std::string_view, annot::links::LinkHighlight>, 4> kNames = {{
        {"none", annot::links::LinkHighlight::None},
        {"invert", annot::links::LinkHighlight::Invert},
        {"outline", annot::links::LinkHighlight::Outline},
        {"inset", annot::links::LinkHighlight::Inset},
    }};
    const std::string text = highlight->get<std::string>();
    const auto found = std::ranges::find(kNames, std::string_view(text),
                                         &std::pair<std::string_view, annot::links::LinkHighlight>::first);
    if (found == kNames.end())
      return std::unexpected(ToolError::invalid(fmt::format("unknown highlight {}", cut_for_message(text))));
    style.highlight = found->second;
  }
  return style;
}

}  // namespace links

namespace link_tools {

using nlohmann::json;

// Joins two views of the same links: the document's link list gives place and visibility, the
// structure report gives the resolved target. They meet by page and index, both counted from 0.
JsonAnswer link_list(engine::Session& session, const json& args) {
  auto document = doc_by_id(session, args);
  if (!document) return std::unexpected(document.error());
  engine::OpenDocument& doc = **document;
  // The structure report resolves each link's action; it is read afresh so
  // that it describes the links as they are now.
  if (auto refreshed = session.refresh_structure(doc.id); !refreshed)
    return std::unexpected(ToolError::failed_owned(refreshed.error().fmt()));
  // Holds pointers into the report, so the report must not be refreshed again while the loop below
  // runs.
  std::map<std::pair<std::uint64_t, std::uint64_t>, const render::LinkRecord*> records;
  for (const render::LinkRecord& record : doc.report().links)
    records.emplace(std::pair{record.page, record.index}, &record);

  const std::vector<render::PageInfo>& pages = doc.pages();
  json listed = json::array();
  for (const annot::links::LinkInfo& link : document_links(doc)) {
    json entry;
    entry["page"] = link.page + 1;
    entry["index"] = link.index + 1;
    const coords::RectF32 rect{static_cast<float>(link.rect[0]), static_cast<float>(link.rect[1]),
                               static_cast<float>(link.rect[2]), static_cast<float>(link.rect[3])};
    // A link whose page is not among the document's pages has no page data to convert with, so its
    // rectangle is listed unconverted.
    entry["rect"] = link.page < pages.size() ? automation::json::rect_f64(coords::rect_to_display(pages[link.page], rect))
                                             : automation::json::rect_f32(rect);
    entry["visible"] = link.visible;
    using Kind = annot::links::ListedTarget::Kind;
    const auto record = records.find({link.page, link.index});
    const render::LinkPage* resolved =
        record != records.end() ? std::get_if<render::LinkPage>(&record->second->target) : nullptr;
    // A page resolved by the report goes before the list's own target, except for web addresses. A
    // link listed as Other that the report resolves to page 4, counted from 0, is given `to_page`
    // 5 and `named` true.
    if (resolved && link.target.kind != Kind::WebAddress) {
      entry["to_page"] = resolved->page + 1;
      if (resolved->page < pages.size()) {
        if (std::optional<json> view = automation::json::destination(resolved->view, pages[resolved->page]))
          entry["destination"] = std::move(*view);
      }
      if (link.target.kind == Kind::Other) entry["named"] = true;
    } else if (link.target.kind == Kind::Page) {
      entry["to_page"] = link.target.page + 1;
    } else if (link.target.kind == Kind::WebAddress) {
      entry["url"] = link.target.text;
    } else {
      entry["other"] = link.target.text;
    }
    listed.push_back(std::move(entry));
  }
  const std::size_t count = listed.size();
  return json{{"count", count}, {"links", std::move(listed)}};
}

// The shared readers allow a missing rectangle or target, so the tool itself insists on both
// before the edit is applied.
JsonAnswer link_add(engine::Session& session, const json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto rect = links::rect_arg(session, args, *page);
  if (!rect) return std::unexpected(rect.error());
  if (!*rect) return std::unexpected(ToolError::invalid("link_add needs rect"));
  auto target = links::target_arg(session, args);
  if (!target) return std::unexpected(target.error());
  if (!*target) return std::unexpected(ToolError::invalid("pass url or to_page"));
  auto style = links::appearance_args(args, annot::links::LinkStyle{});
  if (!style) return std::unexpected(style.error());
  return documents::apply_edit_tool(session, args,
                                    EditOp::AddLink{*page, **rect, std::move(**target), *style});
}

JsonAnswer link_edit(engine::Session& session, const json& args) {
  auto found = links::find_link(session, args);
  if (!found) return std::unexpected(found.error());
  auto rect = links::rect_arg(session, args, found->page);
  if (!rect) return std::unexpected(rect.error());
  auto target = links::target_arg(session, args);
  if (!target) return std::unexpected(target.error());
  auto style = links::appearance_args(args, found->style);
  if (!style) return std::unexpected(style.error());
  std::optional<annot::links::LinkStyle> changed;
  // The style is passed on only if it differs from the link's present one, so giving the colour it
  // already has leaves `changed` empty. A rectangle or target that was not given is likewise
  // handed on empty.
  if (*style != found->style) changed = *style;
  return documents::apply_edit_tool(
      session, args, EditOp::EditLink{found->page, found->index, *rect, std::move(*target), changed});
}

JsonAnswer link_delete(engine::Session& session, const json& args) {
  auto found = links::find_link(session, args);
  if (!found) return std::unexpected(found.error());
  return documents::apply_edit_tool(session, args, EditOp::DeleteLink{found->page, found->index});
}

JsonAnswer links_remove(engine::Session& session, const json& args) {
  auto listed = args::opt_int_list(args, "pages");
  if (!listed) return std::unexpected(listed.error());
  std::optional<engine::PageList> pages;
  // The first read only tells whether `pages` was given. If not, the list stays empty, which the
  // count below takes as the whole document.
  if (*listed) {
    auto read = pages::pages_arg(session, args);
    if (!read) return std::unexpected(read.error());
    pages = std::move(*read);
  }
  auto document = doc_by_id(session, args);
  if (!document) return std::unexpected(document.error());
  const std::vector<annot::links::LinkInfo>& links = document_links(**document);
  // Counted before the edit, while the links are still listed. For pages 0 and 2, links on pages
  // 0, 0, 1 and 2 give 3. The page list is moved into the edit later, so the count can't come
  // after it.
  const std::uint64_t removed =
      static_cast<std::uint64_t>(std::ranges::count_if(links, [&](const auto& link) {
        return !pages || std::ranges::find(*pages, link.page) != pages->end();
      }));
  // Nothing to remove is no error for the tool; the document is left as it
  // is rather than handed an edit that would change nothing.
  if (removed == 0) {
    json answer = automation::json::editing_answer(**document);
    answer["removed"] = 0;
    return answer;
  }
  auto answer = documents::apply_edit_tool(session, args, EditOp::RemoveAllLinks{std::move(pages)});
  if (!answer) return answer;
  (*answer)["removed"] = removed;
  return answer;
}

// Finds addresses in the text that have no link yet and links them in one edit. Unlike in
// links_remove, having nothing to do is an error here.
JsonAnswer links_from_urls(engine::Session& session, const json& args) {
  auto document = doc_by_id(session, args);
  if (!document) return std::unexpected(document.error());
  std::vector<engine::view::WebAddress> found = engine::view::find_web_addresses(session, (*document)->id);
  if (found.empty())
    return std::unexpected(ToolError::failed("no unlinked web addresses were found in the text"));
  json created = json::array();
  // The texts are copied for the answer first, because the edit takes `found` over.
  for (const engine::view::WebAddress& address : found) created.push_back(address.text);
  auto answer = documents::apply_edit_tool(session, args, EditOp::CreateUrlLinks{std::move(found), {}});
  if (!answer) return answer;
  (*answer)["created"] = std::move(created);
  return answer;
}

// Runs in a fixed order: find the link's record, check the file it names, open and read it, add it
// to the session, then describe the destination. The linked file is not opened for reading until
// the path checks have passed.
JsonAnswer link_open(engine::Session& session, const json& args) {
  auto page = args::require_int(args, "page");
  if (!page) return std::unexpected(page.error());
  auto index = args::require_int(args, "index");
  if (!index) return std::unexpected(index.error());
  if (*page < 1) return std::unexpected(ToolError::invalid("page must be 1 or more"));
  if (*index < 1) return std::unexpected(ToolError::invalid("index must be 1 or more"));
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  engine::OpenDocument& source = **document;
  const std::size_t count = source.page_count();
  if (static_cast<std::uint64_t>(*page - 1) >= count)
    return std::unexpected(
        ToolError::invalid(fmt::format("page {} is out of range: the document has {} pages", *page, count)));
  if (auto refreshed = session.refresh_structure(source.id); !refreshed)
    return std::unexpected(ToolError::failed_owned(refreshed.error().fmt()));

  const auto& records = source.report().links;
  const auto record = std::ranges::find_if(records, [&](const render::LinkRecord& r) {
    return r.page == static_cast<std::uint64_t>(*page - 1) &&
           r.index == static_cast<std::uint64_t>(*index - 1);
  });
  if (record == records.end()) return std::unexpected(no_link(*page, *index));
  const render::LinkRemote* remote = std::get_if<render::LinkRemote>(&record->target);
  if (!remote || remote->launch)
    return std::unexpected(ToolError::invalid("the selected link is not a supported local PDF GoToR link"));
  // Copies: opening the new document may move the source's records.
  const render::LinkRemote link = *remote;
  const std::optional<std::filesystem::path> source_path = source.path;

  auto target = engine::review::linked_file_check(source_path, link.file);
  if (!target) return std::unexpected(ToolError::failed_owned(target.error().text()));
  auto allow_absolute = args::opt_bool(args, "allow_absolute");
  if (!allow_absolute) return std::unexpected(allow_absolute.error());
  // Any target that is not written relative to the linking document (a
  // path from the root) is opened only on request.
  const auto parsed = annot::link_check::parse_path(link.file, false);
  // A path that can't be parsed counts as not relative, so it too needs `allow_absolute`.
  const bool relative = parsed && parsed->kind == annot::link_check::PathKind::Relative;
  if (!relative && !allow_absolute->value_or(false))
    return std::unexpected(
        ToolError::failed("this GoToR link names an absolute local path; review the target with link_list "
                          "and pass allow_absolute: "
                          "true to open it"));

  // A relative link stays inside the folders the session may read: the
  // session's root, or without one the linking document's own folder, with
  // symbolic links followed before the comparison.
  if (relative && !session.root && source_path) {
    // Two error codes, because they are treated differently: without a canonical folder nothing
    // can be compared and the link is refused, while a target that can't be resolved goes on to
    // the open.
    std::error_code folder_error;
    std::error_code target_error;
    // With the linking document at /d/a.pdf, a target that really is /d/sub/x.pdf passes and one
    // that is /x.pdf is refused, even if a symbolic link inside /d leads there.
    const std::filesystem::path folder =
        std::filesystem::canonical(std::filesystem::absolute(*source_path).parent_path(), folder_error);
    const std::filesystem::path real = std::filesystem::canonical(*target, target_error);
    // A target that does not exist fails when it is opened below.
    if (folder_error || (!target_error && !lies_within(real, folder)))
      return std::unexpected(ToolError::failed_owned(fmt::format(
          "{}: a relative link can't lead out of the linking document's folder", target->string())));
  }

  const PathPolicy policy = PathPolicy::of(session);
  auto resolved = access::resolve_path(policy, target->string(), PathAccess::Read, false);
  if (!resolved) return std::unexpected(resolved.error());
  const auto refuse = [&](std::string_view why) {
    return std::unexpected(ToolError::failed_owned(fmt::format("{}: {}", resolved->string(), why)));
  };
  if (!engine::review::names_pdf_file(*resolved)) return refuse("the linked file is not a .pdf file");
  auto fd = access::open_resolved(policy, *resolved, PathAccess::Read, outputs::input_open_flags(), 0,
                                  resolved->string());
  if (!fd) return std::unexpected(fd.error());
  // Takes O_NONBLOCK off the open descriptor before it is read; the other flags are kept. If the
  // flags can't be fetched, they are left alone.
  const int flags = ::fcntl(fd->get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd->get(), F_SETFL, flags & ~O_NONBLOCK);
  auto bytes = engine::review::read_link_target(fd->get(), *resolved);
  if (!bytes) return refuse(bytes.error().text());

  // From here on `records`, `record` and `remote` must not be used, since adding a document may
  // move what they refer to; the copy in `link` stays valid.
  auto opened =
      documents::open_document(session, resolved->filename().string(), *resolved, std::move(*bytes));
  if (!opened) return std::unexpected(documents::not_readable_pdf(opened.error()));
  const engine::OpenDocument* added = session.find(*opened);
  if (!added) return std::unexpected(ToolError::failed("the linked document vanished"));

  json destination;
  // The document stays open whatever becomes of the destination. An unusable one only sets
  // `applied` to false and gives a warning.
  bool applied = true;
  json warning = nullptr;
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, render::RemoteDestination::Default>) {
          destination = json{{"kind", "default"}};
        } else if constexpr (std::is_same_v<T, render::RemoteDestination::Page>) {
          destination = json{
              {"kind", "page"}, {"page", value.page + 1}, {"view", automation::json::link_json(value.view)}};
          // The range can be tested only now that the linked document is open. With 8 pages, a
          // stored page 9 is out of range and is shown to the caller as page 10.
          if (value.page >= added->page_count()) {
            applied = false;
            warning = "The PDF opened, but the link's page destination is out of range.";
          }
        } else {
          destination = json{{"kind", "named"}, {"name", value.name}};
          applied = false;
          warning = "The PDF opened, but the named destination was not applied.";
        }
      },
      link.destination.value);

  // `warning` is null unless the destination was not applied. `new_window` is true or false when
  // the link says so and null when it says nothing.
  return json{
      {"document", automation::json::document_state(*added)},
      {"path", shown_path(session, *resolved)},
      {"destination", std::move(destination)},
      {"destination_applied", applied},
      {"warning", std::move(warning)},
      {"new_window", link.new_window ? json(*link.new_window) : json(nullptr)},
  };
}

}  // namespace link_tools
}  // namespace vexa::automation

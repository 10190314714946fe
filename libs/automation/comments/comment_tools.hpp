// The tools that add a comment to a page (comment_add) and change an
// existing one (comment_edit), with the pieces they are built from: the
// comment type words, the geometry each type reads from its arguments, the
// stamp names, the quadrilaterals of found text and the way a new comment
// is found in the document's comment list after the edit.
//
// Geometry arguments are tool coordinates (see coordinates.hpp) and are
// answered in PDF user space. Every coordinate must be finite and lie
// within ±args::MAX_POINTS; every refusal is a ToolError and leaves the
// document untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "annot/create.hpp"
#include "annot/kinds.hpp"
#include "annot/reading.hpp"
#include "automation/arguments.hpp"
#include "automation/handler.hpp"
#include "engine/session.hpp"
#include "render/document.hpp"
#include "render/text/page_text.hpp"
#include "render/text/queries.hpp"

namespace vexa::automation::comments {

// ---- Tools ----

// `doc`, `page`, `type` and the type's geometry, style, `contents` and
// `author`; answers the document state with `comment` describing the new
// comment ({id, index, lines (text markup only), page}, or {page, type}
// for a replacement).
JsonAnswer comment_add(engine::Session& session, const nlohmann::json& args);

// The comment (`id`, or `page` and `index`) and what changes: `contents`,
// `color`, `opacity`, `width`, `fill`, `border_color`, `border_shape`,
// `fill_opacity`, `text_opacity`, `font_size`, `rect`, `move`, `points`.
// One change is one edit; several are one step labelled "Edit comment".
JsonAnswer comment_edit(engine::Session& session, const nlohmann::json& args);

// ---- Comment types ----

// What a `type` word of comment_add makes. `replace` is a text markup
// whose edit is a replacement; its kind is the strike-out's.
struct CommentType {
  std::string_view word;
  annot::CommentKind kind;
  // The text markup variant (0 highlight .. 3 squiggly); 0 elsewhere, where
  // the variant comes from the geometry (stamp kind).
  std::uint8_t markup = 0;
};

// The type of a word, compared exactly; none for an unknown word.
std::optional<CommentType> comment_type(std::string_view word);

// ---- Geometry ----

// The geometry of a new comment in user space with its kind's extras, and
// how many quadrilaterals a text markup marks.
struct Geometry {
  annot::CommentData data;
  std::size_t lines = 0;
};

// What geometry reading needs besides the arguments: the document and its
// 0-based page with the page's description, the type, the `ortho` switch
// and the `endings` list already read.
struct GeometryContext {
  engine::Session& session;
  std::uint64_t doc = 0;
  std::uint64_t page = 0;
  const render::PageInfo& info;
  const CommentType& type;
  bool ortho = false;
  const std::optional<std::vector<annot::LineEnding>>& endings;
};

// Reads the arguments of the type in their order and builds its geometry.
args::Read<Geometry> read_geometry(const GeometryContext& context, const nlohmann::json& args);

// The variant byte of a comment's kind for its default style: the markup
// variant of a text markup, the stamp kind of a stamp, 0 otherwise.
std::uint8_t style_variant(const annot::CommentData& data);

// ---- Shared pieces ----

// A dynamic stamp's "By" line for the session's current local time:
// "By {author} at {h}:{mm} {am|pm}, {Mon} {dd}, {yyyy}", without the
// "By {author} " part when the trimmed author is empty. The offset from UTC
// is the session's when it has one, 0 when it has a clock of its own, else
// the local zone's.
std::string stamp_by_line(const engine::Session& session, std::string_view author);

// For each match in order, one user-space quadrilateral per line the match
// covers, in line order.
std::vector<annot::Quad> match_quads(const render::text::PageText& text, const render::PageInfo& info,
                                     std::span<const render::text::GlyphRange> matches);

// Each comment's unique name (/NM), or none, in list order.
std::vector<std::optional<std::string>> comment_ids(std::span<const annot::CommentInfo> comments);

// The position in `comments` of the first entry on the 0-based page that is
// not a pop-up and whose unique name is not among `before` (the names taken
// before the edit); an entry without a name counts only when every earlier
// entry had one. None when there is no such entry.
std::optional<std::size_t> find_new_comment(std::span<const annot::CommentInfo> comments, std::uint64_t page,
                                            std::span<const std::optional<std::string>> before);

}  // namespace vexa::automation::comments

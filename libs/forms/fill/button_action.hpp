// The action of a push button, read from its field and widget dictionaries
// into a ButtonAction while the form is read, so that a press can be
// carried out without a script engine; a script that is not recognised is
// kept as its text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms {

// SetOCGState lists are read up to this many items.
inline constexpr std::size_t kMaxOcgStateItems = 1024;
// A hide target's name is collected over at most this many field objects.
inline constexpr std::size_t kMaxHideTargetDepth = 65;

// The 0-based position of a page object in the document's page list (the
// first position where the list holds it more than once); none for an
// object that is not in the list.
using PageLookup = std::function<std::optional<std::uint64_t>(ObjRef page)>;

// What a push button does, for the form reader to call once per push button
// (FieldKind::PushButton) and store in Field::button_action; none when the
// button has no action that is understood (a missing or malformed action, or
// Launch, GoToR, ImportData, Thread, Sound, Movie, Rendition, Trans or an
// unknown type). The reader passes:
// - `field`: the field's own dictionary (a stream's dictionary for a field
//   object that is a stream), as read from the document;
// - `widgets`: the button's widget objects in the order of the field walk,
//   each once, the field object itself when it is its own widget; when the
//   field has no action (no /A, no /AA /U) the first widget that has one
//   gives it;
// - `page_of`: the positions of the pages in the document's page list, for
//   GoTo actions;
// - `allowance`: the byte budget of the read's script decoding, charged for
//   a JavaScript held in a stream.
// Never fails; reading stays bounded on damaged input (see the limits).
std::optional<ButtonAction> button_action_kind(const cos::Document& document, const cos::Dictionary& field,
                                               std::span<const ObjRef> widgets, const PageLookup& page_of,
                                               cos::StreamBudget& allowance);

// A copy of the items of an (already resolved) array; none for any other
// value.
std::optional<cos::Array> array_items(const cos::Object& resolved);

}  // namespace vexa::forms

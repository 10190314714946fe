// The viewing options of an open document: hidden text, hidden images,
// hidden comments and reading colours. They live in the document's render source, change how
// its pages are drawn and never change the document itself, so they are
// neither undone nor saved.
#pragma once

#include <variant>

#include "engine/session.hpp"
#include "render/reading.hpp"

namespace vexa::engine::review {

struct HideText {
  bool hidden = true;
};
struct HideImages {
  bool hidden = true;
};
struct HideComments {
  bool hidden = true;
};

// One option with its new value.
using ViewOption = std::variant<HideText, HideImages, HideComments, render::reading::ReadingColours>;

// Sets the option in the document's render source. When the value differs
// from the current one the document's render pool is rebuilt so that its
// workers draw with it, and the answer is true; an unchanged value changes
// nothing and answers false. Callers that keep render sessions of their own
// for the document drop them when the answer is true.
bool set_view_option(OpenDocument& document, const ViewOption& option);

// Hands the visible flags of the document's layer list (which the caller
// has just changed) to its render source and rebuilds its render pool, so
// that later renderings draw only the visible layers.
void layer_visibility(OpenDocument& document);

}  // namespace vexa::engine::review

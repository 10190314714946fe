// The initial view: reading the catalog's page mode, layout, language,
// viewer preferences and open destination into one record, and writing a
// record back.
#include "organize/initial_view.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "organize/catalog.hpp"
#include "organize/outline/outline.hpp"
#include "organize/page_list.hpp"

namespace vexa::organize {

namespace {

// Reads the catalog entries that govern how a document opens into an InitialView, and writes such
// a record back. Both directions share the name tables and the flag table, so a name or flag is
// read and written by the same row. Reading falls back to a default for whatever it can't use, and
// sends the open action through the destination resolver to read_destination. Writing first reads
// the current view to learn whether the destination changes, then checks the record, and only
// after that edits the catalog object and stores it.
constexpr std::string_view kZoomNotANumber = "the zoom is not a number";

// The zoom factors an open destination is written with, 1% to 6400%.
constexpr double kMinZoom = 0.01;
constexpr double kMaxZoom = 64.0;
// An XYZ zoom this close to 1 is actual size.
constexpr double kActualSizeTolerance = 0.000001;

// PageMode::Default has no row, and neither has FullScreen, which the record keeps as a separate
// boolean. The writer therefore deals with both before it asks name_of for a name.
constexpr std::array<std::pair<std::string_view, PageMode>, 4> kPageModes = {{
    {"UseOutlines", PageMode::UseOutlines},
    {"UseThumbs", PageMode::UseThumbs},
    {"UseAttachments", PageMode::UseAttachments},
    {"UseOC", PageMode::UseOC},
}};
constexpr std::array<std::pair<std::string_view, PageLayout>, 6> kPageLayouts = {{
    {"SinglePage", PageLayout::SinglePage},
    {"OneColumn", PageLayout::OneColumn},
    {"TwoPageLeft", PageLayout::TwoPageLeft},
    {"TwoColumnLeft", PageLayout::TwoColumnLeft},
    {"TwoPageRight", PageLayout::TwoPageRight},
    {"TwoColumnRight", PageLayout::TwoColumnRight},
}};

// Ties a viewer preferences key to the record member it fills. The reading and the writing loop
// both run over kFlags, so a new row works in both directions.
struct Flag {
  std::string_view key;
  bool InitialView::*field;
};
constexpr std::array<Flag, 6> kFlags = {{
    {"FitWindow", &InitialView::fit_window},
    {"CenterWindow", &InitialView::center_window},
    {"DisplayDocTitle", &InitialView::display_title},
    {"HideMenubar", &InitialView::hide_menubar},
    {"HideToolbar", &InitialView::hide_toolbar},
    {"HideWindowUI", &InitialView::hide_window_ui},
}};

// Compares names exactly, case included. An unknown name gives nullopt, which leaves the choice of
// a fallback to the caller.
template <class T, std::size_t N>
std::optional<T> lookup(const std::array<std::pair<std::string_view, T>, N>& table, std::string_view name) {
  for (const auto& [text, value] : table) {
    if (text == name) return value;
  }
  return std::nullopt;
}

// The reverse of lookup. A value without a row gives an empty view, so callers must rule out the
// Default values first.
template <class T, std::size_t N>
std::string_view name_of(const std::array<std::pair<std::string_view, T>, N>& table, T value) {
  for (const auto& [text, v] : table) {
    if (v == value) return text;
  }
  return {};
}

// Page and zoom of an explicit destination array.
void read_destination(const outline::DestinationResolver& resolver, const cos::Array& destination,
                      InitialView& view) {
  // An empty array names neither page nor zoom, so the record keeps page 0 and the default zoom.
  if (destination.empty()) return;
  const cos::Object& first = destination[0];
  if (const auto id = first.as_reference()) {
    // A reference that the resolver can't match to a page opens the first page.
    view.open_page = resolver.page_index(*id).value_or(0);
  } else if (const auto number = first.as_integer()) {
    // A number is taken as a 0-based index. Negative values become 0 before the cast, which would
    // otherwise turn -1 into a huge index. The page count isn't consulted here;
    // set_viewer_preferences compares against it.
    view.open_page = *number < 1 ? 0 : static_cast<std::uint64_t>(*number);
  }

  if (destination.size() < 2) return;
  const auto kind = destination[1].as_name();
  if (!kind) return;
  // A kind without a branch here, such as FitR, leaves the zoom at Default, but the page read
  // above stays.
  if (*kind == "XYZ") {
    // The array is page, XYZ, left, top, zoom, so the zoom is the fifth element. Left and top are
    // not kept in the record.
    if (destination.size() < 5) return;
    const std::optional<double> zoom = destination[4].as_number();
    // A null zoom is no number, and zero means no change of zoom, so both stay Default. The
    // negated comparison also turns away NaN, which "<= 0" would let through.
    if (!zoom || !(*zoom > 0)) return;
    if (std::fabs(*zoom - 1) < kActualSizeTolerance) {
      view.zoom = Zoom::ActualSize;
      view.zoom_percent = *zoom;
    } else {
      view.zoom = Zoom::Percent;
      // A factor of 1.5 becomes 150 percent; open_destination divides by 100 again.
      view.zoom_percent = *zoom * 100;
    }
  } else if (*kind == "Fit") {
    view.zoom = Zoom::FitPage;
  } else if (*kind == "FitH") {
    view.zoom = Zoom::FitWidth;
  } else if (*kind == "FitV") {
    view.zoom = Zoom::FitHeight;
  } else if (*kind == "FitB" || *kind == "FitBH" || *kind == "FitBV") {
    // The three kinds share one value, and open_destination writes it as FitB. A stored FitBH
    // survives as long as page and zoom stay the same, because the action is then left alone.
    view.zoom = Zoom::FitVisible;
  }
}

// Whether the open action is a destination (or a go-to action) that a new
// open destination may replace; other actions (scripts, ...) are kept.
bool may_replace_open_action(const cos::Document& document, const cos::Dictionary& catalog) {
  const cos::Object* action = catalog.get("OpenAction");
  if (action == nullptr) return true;
  const cos::ObjectPtr resolved = document.resolve(*action);
  switch (resolved->kind()) {
    // These three kinds are destinations in themselves, either explicit or named.
    case cos::Kind::Array:
    case cos::Kind::Name:
    case cos::Kind::String:
      return true;
    default:
      break;
  }
  // What is left may be replaced only if it is a go-to action dictionary; a value without a
  // dictionary is kept.
  const cos::Dictionary* dict = dictionary_of(*resolved);
  return dict != nullptr && is_goto_action(*dict);
}

// The result points into the argument and must not outlive it. For " en " the first kept index is
// 1 and the last 2, giving a length of 2. Text made only of spaces gives an empty view, which the
// writer treats as no language.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

cos::Object null() { return cos::Object::null(); }

// The open destination for the record, or none for the viewer's default.
std::optional<cos::Array> open_destination(const InitialView& view, cos::ObjectId page) {
  // The caller must pass the id of the page that view.open_page stands for, since the index itself
  // is used only in the Default case.
  const cos::Object p = cos::Object::reference(page);
  switch (view.zoom) {
    case Zoom::Default:
      if (view.open_page == 0) return std::nullopt;
      // Three nulls leave position and zoom to the viewer. Read back, the null zoom gives Default
      // again, so only the page number survives, as intended.
      return cos::Array{p, cos::Object::name("XYZ"), null(), null(), null()};
    case Zoom::ActualSize:
      return cos::Array{p, cos::Object::name("XYZ"), null(), null(), cos::Object::integer(1)};
    case Zoom::FitPage:
      return cos::Array{p, cos::Object::name("Fit")};
    case Zoom::FitWidth:
      return cos::Array{p, cos::Object::name("FitH"), null()};
    case Zoom::FitHeight:
      return cos::Array{p, cos::Object::name("FitV"), null()};
    case Zoom::FitVisible:
      return cos::Array{p, cos::Object::name("FitB")};
    case Zoom::Percent: {
      // 10000 percent is a factor of 100 and is written as 64; 0.5 percent is 0.005 and is written
      // as 0.01. std::clamp would pass NaN through, so the caller refuses it beforehand.
      const double zoom = std::clamp(view.zoom_percent / 100, kMinZoom, kMaxZoom);
      return cos::Array{p, cos::Object::name("XYZ"), null(), null(), cos::Object::real(zoom)};
    }
  }
  return std::nullopt;
}

}  // namespace

InitialView read_viewer_preferences(const cos::Document& document) {
  InitialView view;
  auto catalog = catalog_copy(document);
  if (!catalog) return view;
  const cos::Dictionary& dict = catalog->second;

  if (const auto mode = dict_name(document, dict, "PageMode")) {
    // FullScreen sets the flag and leaves page_mode at Default, as both come from the same entry.
    if (*mode == "FullScreen") {
      view.full_screen = true;
    } else if (const auto found = lookup(kPageModes, *mode)) {
      view.page_mode = *found;
    }
  }
  if (const auto layout = dict_name(document, dict, "PageLayout")) {
    view.page_layout = lookup(kPageLayouts, *layout).value_or(PageLayout::Default);
  }
  if (const cos::Object* lang = dict.get("Lang")) {
    const cos::ObjectPtr value = document.resolve(*lang);
    if (const cos::StringValue* text = value->as_string()) {
      std::string decoded = cos::decode_text_string(text->bytes);
      // An empty text counts as no language, so the optional never holds an empty string after a
      // read.
      if (!decoded.empty()) view.language = std::move(decoded);
    }
  }
  if (const cos::Object* prefs = dict.get("ViewerPreferences")) {
    if (const auto found = document.resolve_dictionary(*prefs)) {
      for (const Flag& flag : kFlags) {
        const cos::Object* value = found->get(flag.key);
        // Only a boolean true sets the field; a missing key or a value of another kind reads as
        // false.
        view.*flag.field = value != nullptr && document.resolve(*value)->as_bool() == true;
      }
      view.right_to_left = dict_name(document, *found, "Direction") == "R2L";
      if (view.full_screen) {
        const auto mode = dict_name(document, *found, "NonFullScreenPageMode");
        // UseAttachments is not accepted here. The three names tested are all rows of kPageModes,
        // so the lookup has a value to dereference.
        if (mode == "UseOutlines" || mode == "UseThumbs" || mode == "UseOC")
          view.non_full_screen_page_mode = *lookup(kPageModes, *mode);
      }
    }
  }

  if (const cos::Object* action = dict.get("OpenAction")) {
    const cos::ObjectPtr resolved = document.resolve(*action);
    std::optional<cos::Object> destination;
    switch (resolved->kind()) {
      case cos::Kind::Array:
      case cos::Kind::Name:
      case cos::Kind::String:
        destination = *resolved;
        break;
      case cos::Kind::Dictionary: {
        const cos::Dictionary& goto_action = *resolved->as_dictionary();
        const cos::Object* target = goto_action.get("D");
        // Any other action leaves the destination unset, so a document that opens with a script
        // reads as page 0 at the default zoom.
        if (is_goto_action(goto_action) && target != nullptr) destination = *target;
        break;
      }
      default:
        break;
    }
    if (destination) {
      outline::DestinationResolver resolver(document);
      // Named and explicit destinations both come out as an array; if that fails, page and zoom
      // keep their defaults.
      if (const auto array = outline::resolve_destination(document, resolver, *destination))
        read_destination(resolver, *array, view);
    }
  }
  return view;
}

std::expected<void, Error> set_viewer_preferences(cos::Document& document, const InitialView& view) {
  const InitialView current = read_viewer_preferences(document);
  // The percentage counts only for Percent. NaN never equals itself, so a NaN percentage always
  // makes the destination differ and reaches the check below.
  const bool same_destination = view.open_page == current.open_page && view.zoom == current.zoom &&
                                (view.zoom != Zoom::Percent || view.zoom_percent == current.zoom_percent);

  auto catalog = catalog_copy(document);
  if (!catalog) return std::unexpected(catalog.error());
  const auto& [catalog_id, catalog_dict] = *catalog;
  auto list = pages(document);
  if (!list) return std::unexpected(list.error());
  // The first page at the default zoom is no destination at all, so a
  // document without pages can still take a language or window setting.
  const bool names_a_page = view.open_page != 0 || view.zoom != Zoom::Default;
  // With 3 pages, index 2 is the last one accepted. The test applies to an unchanged destination
  // too.
  if (names_a_page && view.open_page >= list->size())
    return std::unexpected(Error::page_does_not_exist(view.open_page));
  // A zoom that is not a number would be written as a meaningless value.
  if (!same_destination && view.zoom == Zoom::Percent && std::isnan(view.zoom_percent))
    return std::unexpected(Error::other(std::string(kZoomNotANumber)));

  // Starts from the stored preferences so that keys the record doesn't know survive the write.
  cos::Dictionary prefs;
  if (const cos::Object* value = catalog_dict.get("ViewerPreferences")) {
    prefs = document.resolve_dictionary(*value).value_or(cos::Dictionary());
  }
  for (const Flag& flag : kFlags) {
    if (view.*flag.field) {
      prefs.set(std::string(flag.key), cos::Object::boolean(true));
    } else {
      // A missing flag reads as false, so false is expressed by removing the key.
      prefs.remove(flag.key);
    }
  }
  if (view.right_to_left) {
    prefs.set("Direction", cos::Object::name("R2L"));
  } else {
    prefs.remove("Direction");
  }

  const bool may_replace = may_replace_open_action(document, catalog_dict);
  const std::optional<cos::Array> destination =
      names_a_page ? open_destination(view, (*list)[view.open_page].id) : std::nullopt;

  auto object = editable_object(document, catalog_id);
  if (!object) return std::unexpected(object.error());
  cos::Dictionary& out = *dictionary_of(*object);
  // Full screen takes the only PageMode entry, so a page_mode set along with it is not written.
  if (view.full_screen) {
    out.set("PageMode", cos::Object::name("FullScreen"));
  } else if (view.page_mode == PageMode::Default) {
    out.remove("PageMode");
  } else {
    out.set("PageMode", cos::Object::name(name_of(kPageModes, view.page_mode)));
  }
  if (view.page_layout == PageLayout::Default) {
    out.remove("PageLayout");
  } else {
    out.set("PageLayout", cos::Object::name(name_of(kPageLayouts, view.page_layout)));
  }
  if (prefs.empty()) {
    out.remove("ViewerPreferences");
  } else {
    out.set("ViewerPreferences", cos::Object::dictionary(std::move(prefs)));
  }
  const std::string_view language = view.language ? trimmed(*view.language) : std::string_view();
  if (language.empty()) {
    out.remove("Lang");
  } else {
    out.set("Lang", cos::Object::string(cos::encode_text_string(language)));
  }
  // An unchanged page and zoom leave the action exactly as stored, including scripts and scroll
  // positions the record can't hold. A new destination replaces any action; going back to the
  // default removes only one that may be replaced.
  if (!same_destination) {
    if (destination) {
      out.set("OpenAction", cos::Object::array(*destination));
    } else if (may_replace) {
      out.remove("OpenAction");
    }
  }
  return store_object(document, catalog_id, std::move(*object));
}

}  // namespace vexa::organize

/*
 * Holds the fixed table of the application's commands and answers two questions about it: which
 * entry has a given id, and which condition governs when an entry can be used. Three helpers
 * append their entries to one vector, which is built on first use, kept for the life of the
 * program and handed out by const reference. The id lookup is an index of pointers into that same
 * vector, so the vector must not change or move once it is built. An entry carries only a small
 * kind number; a separate switch turns that number into an enablement rule, and testing the rule
 * against the current state is left to the caller.
 */
#include "engine/commands.hpp"

#include <string_view>
#include <unordered_map>

namespace vexa::engine {
namespace {

// Fills the third column of the tables for a command that names no menu. Such a command is still a
// full entry: find_command returns it and it can have a shortcut, as view.fit_visible does. The
// name also keeps this column apart from the last one, where a bare std::nullopt means that the
// entry has no shortcut.
constexpr std::optional<std::string_view> kNoMenu = std::nullopt;

// The commands of opening, saving, viewing and editing, and the measuring tools.
void add_file_view_edit_commands(std::vector<CommandInfo>& catalogue) {
  using namespace command_kind;
  // The columns are id, title, menu, kind and shortcut. The menu is not derived from the id:
  // page.combine belongs to "File", not "Pages". The kind decides enablement, so neighbours can
  // differ: page.copy is kDocument and needs only the Document rule, while page.cut is
  // kPageEditing and needs ObjectModel. file.revert shares kUndo with edit.undo, so both follow
  // the same rule. In a Shortcut the designators have to follow the order in which the members are
  // declared, which is why the flags appear as primary, shift, control wherever several are set;
  // another order does not compile.
  catalogue.insert(catalogue.end(), {
      {"view.select_tool", "Select tool", kNoMenu, kDocument, std::nullopt},
      {"view.hand_tool", "Hand tool", kNoMenu, kDocument, std::nullopt},
      {"file.open", "Open…", "File", kAlways, Shortcut{.key = "O", .primary = true}},
      {"file.open_recent", "Open recent", "File", kAlways, std::nullopt},
      {"file.clear_recent", "Clear recent files", kNoMenu, kAlways, std::nullopt},
      {"file.pin_folder", "Pin folder…", "File", kAlways, std::nullopt},
      {"create.blank", "New blank document", "File", kAlways, std::nullopt},
      {"measure.distance", "Measure distance", kNoMenu, kMarking, std::nullopt},
      {"measure.perimeter", "Measure perimeter", kNoMenu, kMarking, std::nullopt},
      {"measure.area", "Measure area", kNoMenu, kMarking, std::nullopt},
      {"measure.scale", "Set measurement scale…", kNoMenu, kMarking, std::nullopt},
      {"measure.info", "Measurement info", kNoMenu, kDocument, std::nullopt},
      {"measure.snap", "Snap to content", kNoMenu, kDocument, std::nullopt},
      {"measure.export", "Export measurements…", kNoMenu, kDocument, std::nullopt},
      {"page.copy", "Copy pages", kNoMenu, kDocument, std::nullopt},
      {"page.cut", "Cut pages", kNoMenu, kPageEditing, std::nullopt},
      {"page.paste", "Paste pages", kNoMenu, kPageEditing, std::nullopt},
      {"create.file", "Create PDF from file…", "File", kAlways, std::nullopt},
      {"create.multiple", "Combine files into one PDF…", "File", kAlways, std::nullopt},
      {"create.multiple_separate", "Create separate PDFs from files…", "File", kAlways, std::nullopt},
      {"create.images", "Create PDF from images…", "File", kAlways, std::nullopt},
      {"create.clipboard", "Create PDF from clipboard", "File", kAlways, std::nullopt},
      {"page.combine", "Combine files…", "File", kAlways, std::nullopt},
      {"file.save", "Save", "File", kDocument, Shortcut{.key = "S", .primary = true}},
      {"file.save_as", "Save as…", "File", kDocument, Shortcut{.key = "S", .primary = true, .shift = true}},
      {"file.close", "Close file", "File", kDocument, Shortcut{.key = "W", .primary = true}},
      {"file.close_all", "Close all", "File", kDocument,
       Shortcut{.key = "W", .primary = true, .shift = true}},
      {"file.revert", "Revert", "File", kUndo, std::nullopt},
      {"print.dialog", "Print…", "File", kPrinting, Shortcut{.key = "P", .primary = true}},
      {"file.properties", "Document properties…", "File", kDocument, Shortcut{.key = "D", .primary = true}},
      {"file.word_count", "Word count", "File", kReading, std::nullopt},
      {"edit.undo", "Undo", "Edit", kUndo, Shortcut{.key = "Z", .primary = true}},
      {"edit.redo", "Redo", "Edit", kRedo, Shortcut{.key = "Z", .primary = true, .shift = true}},
      {"edit.find", "Find…", "Edit", kDocument, Shortcut{.key = "F", .primary = true}},
      {"edit.advanced_search", "Advanced search…", "Edit", kDocument,
       Shortcut{.key = "F", .primary = true, .shift = true}},
      {"view.palette", "Find tools and commands…", "View", kAlways, Shortcut{.key = "K", .primary = true}},
      {"view.layout.single", "Single page", kNoMenu, kDocument, std::nullopt},
      {"view.layout.two_up", "Two pages", kNoMenu, kDocument, std::nullopt},
      {"view.continuous", "Continuous scrolling", kNoMenu, kDocument, std::nullopt},
      {"view.page_gaps", "Show gaps between pages", kNoMenu, kDocument, std::nullopt},
      {"view.layout.cover", "Show cover page", kNoMenu, kPageLayout, std::nullopt},
      {"view.hide_images", "Hide images", kNoMenu, kDocument, std::nullopt},
      {"view.hide_text", "Hide text", kNoMenu, kDocument, std::nullopt},
      {"view.fit_width_scrolling", "Fit width", kNoMenu, kDocument, std::nullopt},
      {"view.fit_one_page", "Fit page", kNoMenu, kDocument, std::nullopt},
      {"view.fit_visible", "Fit visible", kNoMenu, kDocument, Shortcut{.key = "3", .primary = true}},
      {"view.marquee_zoom", "Marquee zoom", "View", kDocument, std::nullopt},
      {"edit.copy", "Copy", "Edit", kReading, std::nullopt},
      {"comment.copy", "Copy comment", "Edit", kDocument, std::nullopt},
      {"comment.paste", "Paste comment", "Edit", kMarking, std::nullopt},
      {"edit.column_select", "Select column", "Edit", kDocument, std::nullopt},
      {"edit.snapshot", "Take a snapshot", "Edit", kReading, std::nullopt},
      {"view.full_screen", "Full screen mode", "View", kDocument, Shortcut{.key = "L", .primary = true}},
      {"view.read_mode", "Read mode", "View", kDocument,
       Shortcut{.key = "H", .primary = true, .control = true}},
      {"view.next_tab", "Next tab", "View", kAlways, Shortcut{.key = "Tab", .control = true}},
      {"view.previous_tab", "Previous tab", "View", kAlways,
       Shortcut{.key = "Tab", .shift = true, .control = true}},
      {"view.previous_view", "Previous view", kNoMenu, kDocument, Shortcut{.key = "[", .primary = true}},
      {"view.next_view", "Next view", kNoMenu, kDocument, Shortcut{.key = "]", .primary = true}},
      {"view.focus_page_input", "Go to page…", "View", kDocument,
       Shortcut{.key = "N", .primary = true, .shift = true}},
      {"view.side_panel", "Show or hide the side panel", "View", kAlways, Shortcut{.key = "F4"}},
      {"view.tools_pane", "Show or hide the Tools panel", "View", kAlways,
       Shortcut{.key = "F4", .shift = true}},
      {"ui.dock.reset", "Reset panels", "View", kAlways, std::nullopt},
      {"view.theme", "Theme", kNoMenu, kAlways, std::nullopt},
      {"view.theme.system", "Theme: system", kNoMenu, kAlways, std::nullopt},
      {"view.theme.light", "Theme: light", kNoMenu, kAlways, std::nullopt},
      {"view.theme.dark", "Theme: dark", kNoMenu, kAlways, std::nullopt},
  });
}

// The commands of comments, forms, redaction and signing.
void add_review_commands(std::vector<CommandInfo>& catalogue) {
  using namespace command_kind;
  // Related commands can need different kinds. The sign.fill entries that put a mark on the page
  // are kMarking and so need the ObjectModel rule, whereas the four that change or remove a saved
  // signature or initials are kAlways and follow no document state. In the same way comment.list
  // is kDocument, but comment.export and comment.flatten are kComments. When adding an entry,
  // choose the kind by what the command needs and not by the prefix of its id.
  catalogue.insert(catalogue.end(), {
      {"comment.list", "Comment list", "View", kDocument, std::nullopt},
      {"comment.note", "Sticky note", kNoMenu, kMarking, std::nullopt},
      {"comment.freetext", "Text box", kNoMenu, kMarking, std::nullopt},
      {"comment.highlight", "Highlight text", kNoMenu, kMarking, std::nullopt},
      {"comment.underline", "Underline text", kNoMenu, kMarking, std::nullopt},
      {"comment.strikeout", "Strike out text", kNoMenu, kMarking, std::nullopt},
      {"comment.squiggly", "Squiggly underline", kNoMenu, kMarking, std::nullopt},
      {"comment.freehand_highlight", "Freehand highlight", kNoMenu, kMarking, std::nullopt},
      {"comment.ink", "Pencil", kNoMenu, kMarking, std::nullopt},
      {"comment.line", "Line", kNoMenu, kMarking, std::nullopt},
      {"comment.arrow", "Arrow", kNoMenu, kMarking, std::nullopt},
      {"comment.square", "Rectangle", kNoMenu, kMarking, std::nullopt},
      {"comment.circle", "Oval", kNoMenu, kMarking, std::nullopt},
      {"comment.polygon", "Polygon", kNoMenu, kMarking, std::nullopt},
      {"comment.polyline", "Connected lines", kNoMenu, kMarking, std::nullopt},
      {"comment.cloud", "Cloud", kNoMenu, kMarking, std::nullopt},
      {"comment.callout", "Callout", kNoMenu, kMarking, std::nullopt},
      {"comment.caret", "Insert text", kNoMenu, kMarking, std::nullopt},
      {"comment.replace", "Replace text", kNoMenu, kMarking, std::nullopt},
      {"comment.attach", "Attach file as comment", kNoMenu, kMarking, std::nullopt},
      {"comment.eraser", "Eraser", kNoMenu, kMarking, std::nullopt},
      {"form.fields", "Form fields", "View", kDocument, std::nullopt},
      {"form.clear", "Clear form", "Edit", kFormFields, std::nullopt},
      {"comment.flatten", "Flatten comments", kNoMenu, kComments, std::nullopt},
      {"comment.import", "Import comments…", kNoMenu, kEditing, std::nullopt},
      {"comment.stamp", "Stamp", kNoMenu, kMarking, std::nullopt},
      {"comment.export", "Export comments…", kNoMenu, kComments, std::nullopt},
      {"comment.hide_all", "Hide all comments", kNoMenu, kDocument, std::nullopt},
      {"comment.summarize", "Summarize comments…", kNoMenu, kComments, std::nullopt},
      {"form.import_data", "Import form data…", kNoMenu, kFormData, std::nullopt},
      {"form.export_data", "Export form data…", kNoMenu, kFormData, std::nullopt},
      {"standards.pdfa", "PDF/A conformance…", kNoMenu, kDocument, std::nullopt},
      {"actions.wizard", "Action wizard…", kNoMenu, kAlways, std::nullopt},
      {"actions.distribution", "Prepare for distribution…", kNoMenu, kAlways, std::nullopt},
      {"actions.optimize_scans", "Optimize scanned documents…", kNoMenu, kAlways, std::nullopt},
      {"doc.compare", "Compare documents…", kNoMenu, kDocument, std::nullopt},
      {"form.detect", "Detect form fields", kNoMenu, kEditing, std::nullopt},
      {"form.merge_data", "Merge form data into documents…", kNoMenu, kAlways, std::nullopt},
      {"form.flatten", "Flatten form", kNoMenu, kFormData, std::nullopt},
      {"form.prepare", "Prepare form", kNoMenu, kEditing, std::nullopt},
      {"form.tab_order.row", "Tab order: by rows", kNoMenu, kFormData, std::nullopt},
      {"form.tab_order.column", "Tab order: by columns", kNoMenu, kFormData, std::nullopt},
      {"form.tab_order.structure", "Tab order: by structure", kNoMenu, kFormData, std::nullopt},
      {"form.calculation_order", "Calculation order…", kNoMenu, kDocument, std::nullopt},
      {"edit.text", "Add text", kNoMenu, kEditing, std::nullopt},
      {"edit.edit_text", "Edit text and images", kNoMenu, kEditing, std::nullopt},
      {"edit.link", "Add link", kNoMenu, kEditing, std::nullopt},
      {"edit.attach", "Attach file…", "Edit", kEditing, std::nullopt},
      {"edit.links_from_urls", "Create links from web addresses", kNoMenu, kEditing, std::nullopt},
      {"edit.remove_links", "Remove all links", kNoMenu, kEditing, std::nullopt},
      {"edit.bates", "Bates numbering…", kNoMenu, kEditing, std::nullopt},
      {"edit.image", "Add image…", kNoMenu, kEditing, std::nullopt},
      {"redact.mark", "Mark for redaction", kNoMenu, kEditing, std::nullopt},
      {"redact.pages", "Mark pages for redaction…", kNoMenu, kEditing, std::nullopt},
      {"redact.search", "Find text to redact…", kNoMenu, kEditing, std::nullopt},
      {"redact.properties", "Redaction properties…", kNoMenu, kDocument, std::nullopt},
      {"redact.apply", "Apply redactions", kNoMenu, kRedactionMarks, std::nullopt},
      {"redact.clear", "Clear redaction marks", kNoMenu, kRedactionMarks, std::nullopt},
      {"protect.remove_hidden", "Remove hidden information…", kNoMenu, kEditing, std::nullopt},
      {"redact.sanitize", "Sanitize document…", kNoMenu, kEditing, std::nullopt},
      {"form.field.properties", "Field properties…", kNoMenu, kFormData, std::nullopt},
      {"form.add.text", "Text field", kNoMenu, kEditing, std::nullopt},
      {"form.add.text_table", "Text field table", kNoMenu, kEditing, std::nullopt},
      {"form.add.checkbox", "Check box", kNoMenu, kEditing, std::nullopt},
      {"form.add.radio", "Radio button", kNoMenu, kEditing, std::nullopt},
      {"form.add.combo", "Dropdown list", kNoMenu, kEditing, std::nullopt},
      {"form.add.list", "List box", kNoMenu, kEditing, std::nullopt},
      {"form.add.button", "Button", kNoMenu, kEditing, std::nullopt},
      {"form.add.image", "Image field", kNoMenu, kEditing, std::nullopt},
      {"form.add.date", "Date field", kNoMenu, kEditing, std::nullopt},
      {"sign.fill.text", "Type text", kNoMenu, kMarking, std::nullopt},
      {"sign.fill.check", "Check mark", kNoMenu, kMarking, std::nullopt},
      {"sign.fill.cross", "Cross mark", kNoMenu, kMarking, std::nullopt},
      {"sign.fill.dot", "Dot", kNoMenu, kMarking, std::nullopt},
      {"sign.fill.line", "Line mark", kNoMenu, kMarking, std::nullopt},
      {"sign.fill.date", "Date", kNoMenu, kMarking, std::nullopt},
      {"sign.fill.signature", "Add signature", kNoMenu, kMarking, std::nullopt},
      {"sign.fill.initials", "Add initials", kNoMenu, kMarking, std::nullopt},
      {"sign.fill.signature.change", "Change signature…", kNoMenu, kAlways, std::nullopt},
      {"sign.fill.signature.remove", "Remove saved signature", kNoMenu, kAlways, std::nullopt},
      {"sign.fill.initials.remove", "Remove saved initials", kNoMenu, kAlways, std::nullopt},
      {"sign.fill.initials.change", "Change initials…", kNoMenu, kAlways, std::nullopt},
  });
}

// The commands of exporting, OCR, accessibility, pages, bookmarks and help.
void add_tool_commands(std::vector<CommandInfo>& catalogue) {
  using namespace command_kind;
  // The update and remove entries for headers and footers, watermarks and backgrounds have kinds
  // of their own, while the matching add entries are plain kEditing: adding needs an editable
  // document, but updating or removing follows a rule about the item being present. The key of
  // page.rotate_ccw is the minus sign U+2212, which is a different string from the ASCII hyphen,
  // so code that compares key texts has to use the same character.
  catalogue.insert(catalogue.end(), {
      {"export.image", "Export pages as images…", "File", kReading, std::nullopt},
      {"ocr.tables", "Export tables…", "File", kReading, std::nullopt},
      {"optimize.reduce", "Reduce file size…", "File", kDocument, std::nullopt},
      {"optimize.advanced", "Optimize PDF…", "File", kDocument, std::nullopt},
      {"export.text", "Export as text…", "File", kReading, std::nullopt},
      {"export.docx", "Export as Word document…", "File", kReading, std::nullopt},
      {"export.odt", "Export as OpenDocument text…", "File", kReading, std::nullopt},
      {"export.pptx", "Export as PowerPoint presentation…", "File", kReading, std::nullopt},
      {"export.html", "Export as web page…", "File", kReading, std::nullopt},
      {"export.rtf", "Export as rich text…", "File", kReading, std::nullopt},
      {"app.preferences", "Preferences…", "Edit", kAlways, Shortcut{.key = ",", .primary = true}},
      {"tools.js_console", "JavaScript console…", kNoMenu, kDocument, Shortcut{.key = "J", .primary = true}},
      {"tools.document_js", "Document JavaScript…", kNoMenu, kEditing, std::nullopt},
      {"ocr.recognize", "Recognize text", kNoMenu, kEditing, std::nullopt},
      {"ocr.enhance_camera", "Enhance camera images", kNoMenu, kEditing, std::nullopt},
      {"ocr.enhance", "Enhance scanned pages", kNoMenu, kEditing, std::nullopt},
      {"ocr.recognize_batch", "Recognize text in several files…", kNoMenu, kAlways, std::nullopt},
      {"ocr.correct", "Correct recognized text", kNoMenu, kDocument, std::nullopt},
      {"ocr.editor", "OCR editor", kNoMenu, kDocument, std::nullopt},
      {"a11y.check", "Accessibility check", kNoMenu, kDocument, std::nullopt},
      {"a11y.find_untagged", "Find untagged content", kNoMenu, kDocument, std::nullopt},
      {"a11y.autotag", "Add tags to document", kNoMenu, kDocument, std::nullopt},
      {"a11y.report", "Accessibility report", kNoMenu, kDocument, std::nullopt},
      {"a11y.reading_options", "Reading options…", kNoMenu, kDocument, std::nullopt},
      {"a11y.alt_text", "Set alternate text…", kNoMenu, kEditing, std::nullopt},
      {"a11y.autotag_fields", "Add tags to form fields", kNoMenu, kEditing, std::nullopt},
      {"a11y.tags", "Tags", kNoMenu, kDocument, std::nullopt},
      {"export.all_images", "Export all images…", "File", kReading, std::nullopt},
      {"edit.header_footer", "Add header and footer…", kNoMenu, kEditing, std::nullopt},
      {"edit.header_footer.update", "Update header and footer…", kNoMenu, kHeaderFooterPresent, std::nullopt},
      {"edit.header_footer.remove", "Remove header and footer", kNoMenu, kHeaderFooterPresent, std::nullopt},
      {"edit.watermark", "Add watermark…", kNoMenu, kEditing, std::nullopt},
      {"edit.watermark.update", "Update watermark…", kNoMenu, kWatermarkPresent, std::nullopt},
      {"edit.watermark.remove", "Remove watermark", kNoMenu, kWatermarkPresent, std::nullopt},
      {"edit.background", "Add background…", kNoMenu, kEditing, std::nullopt},
      {"edit.background.update", "Update background…", kNoMenu, kBackgroundPresent, std::nullopt},
      {"edit.background.remove", "Remove background", kNoMenu, kBackgroundPresent, std::nullopt},
      {"page.organize", "Organize pages", "Pages", kDocument, std::nullopt},
      {"bookmark.add", "New bookmark", "Pages", kPageEditing, Shortcut{.key = "B", .primary = true}},
      {"bookmark.from_structure", "Bookmarks from structure", "Pages", kPageEditing, std::nullopt},
      {"bookmark.from_text_styles", "Bookmarks from text styles…", "Pages", kPageEditing, std::nullopt},
      {"page.rotate", "Rotate pages clockwise", "Pages", kPageEditing,
       Shortcut{.key = "+", .primary = true, .shift = true}},
      {"page.rotate_ccw", "Rotate pages counterclockwise", "Pages", kPageEditing,
       Shortcut{.key = "−", .primary = true, .shift = true}},
      {"page.delete", "Delete pages", "Pages", kPageEditing, std::nullopt},
      {"page.insert_blank", "Insert blank page", "Pages", kPageEditing, std::nullopt},
      {"page.rotate_dialog", "Rotate pages…", "Pages", kPageEditing, std::nullopt},
      {"page.duplicate", "Duplicate pages", "Pages", kPageEditing, std::nullopt},
      {"page.reverse", "Reverse pages", "Pages", kPageEditing, std::nullopt},
      {"page.crop", "Crop pages…", "Pages", kPageEditing, std::nullopt},
      {"page.boxes", "Page boxes…", "Pages", kPageEditing, std::nullopt},
      {"page.insert", "Insert pages from file…", "Pages", kPageEditing, std::nullopt},
      {"page.replace", "Replace pages…", "Pages", kPageEditing, std::nullopt},
      {"page.extract", "Extract pages…", "Pages", kPageEditing, std::nullopt},
      {"page.split", "Split document…", "Pages", kPageEditing, std::nullopt},
      {"page.number", "Number pages…", "Pages", kPageEditing, std::nullopt},
      {"page.properties", "Page properties…", "Pages", kEditing, std::nullopt},
      {"help.guide", "Help and user guide", "Help", kAlways, Shortcut{.key = "F1"}},
      {"help.shortcuts", "Keyboard shortcuts", "Help", kAlways, std::nullopt},
      {"help.app_page", "VEXA web page", "Help", kAlways, std::nullopt},
      {"help.check_updates", "Check for updates…", "Help", kAlways, std::nullopt},
      {"help.about", "About VEXA", "Help", kAlways, std::nullopt},
  });
}

// Runs the three helpers on one vector and returns it by value. Entries keep the order of the
// tables, and the tables follow the order of these calls, so anything that walks the catalogue
// sees file.open before comment.note and comment.note before export.image. Moving a row or a call
// changes that order but not the result of a lookup by id.
std::vector<CommandInfo> build_catalogue() {
  std::vector<CommandInfo> catalogue;
  // Each helper inserts at the end, which may reallocate the vector and move the entries already
  // there. No pointer to an entry may therefore be taken until all three calls are done;
  // find_command builds its index from the finished catalogue for this reason.
  add_file_view_edit_commands(catalogue);
  add_review_commands(catalogue);
  add_tool_commands(catalogue);
  return catalogue;
}

}  // namespace

EnablementRule enablement_rule(std::uint8_t kind) {
  using namespace command_kind;
  switch (kind) {
    case kHeaderFooterPresent:
      return EnablementRule::HeaderFooterPresent;
    case kWatermarkPresent:
      return EnablementRule::WatermarkPresent;
    case kBackgroundPresent:
      return EnablementRule::BackgroundPresent;
    // The rule for commands that work with nothing open, such as file.open and help.about. It
    // needs a case of its own because a kind that is not listed here ends in the default and gets
    // the Document rule.
    case kAlways:
      return EnablementRule::Always;
    // Three kinds with one result: changing pages, changing content and adding marks all get the
    // ObjectModel rule. This agrees with the engine's file operations, where split and
    // extract_pages return a not-editable error for an open document without an object model;
    // page.split and page.extract are kPageEditing and so fall under this rule.
    case kPageEditing:
    case kEditing:
    case kMarking:
      return EnablementRule::ObjectModel;
    // Clearing a form and the commands on form data share the FormFields rule. Commands that
    // create fields, such as form.add.text and form.detect, are kEditing instead, since a rule
    // that asks for existing fields would block them in a document that has none yet.
    case kFormFields:
    case kFormData:
      return EnablementRule::FormFields;
    case kComments:
      return EnablementRule::Comments;
    case kRedactionMarks:
      return EnablementRule::RedactionMarks;
    // Used by edit.undo and also by file.revert, so a change to this rule affects both commands.
    case kUndo:
      return EnablementRule::Undo;
    case kRedo:
      return EnablementRule::Redo;
    // Takes kDocument and also kReading, kPrinting and kPageLayout, which the tables use but no
    // case names: edit.copy, print.dialog and view.layout.cover all get the Document rule. Any
    // other number lands here too, without an error, so a new kind that needs a different rule
    // must be given its own case above.
    default:
      return EnablementRule::Document;
  }
}

// Returns the one shared catalogue. The reference, and pointers to its entries, stay valid until
// static objects are destroyed at program exit, so callers can keep them without copying.
const std::vector<CommandInfo>& command_catalogue() {
  // Built on the first call, not at program start. The language makes this initialisation run once
  // even when several threads arrive together; the others wait for it to finish. If building
  // throws, for example for lack of memory, the static stays uninitialised and the next call tries
  // again. Being const, the vector cannot grow later, which keeps the pointers held by
  // find_command valid.
  static const std::vector<CommandInfo> catalogue = build_catalogue();
  return catalogue;
}

// Finds an entry by its exact id through a hash index, without walking the tables. Case and every
// character count: "file.save" finds the Save command, while "File.save" and "file.sav" give
// nullptr. A caller must test for nullptr before using the result. The pointer refers to the
// shared entry itself, so the caller does not own it and must not delete it.
const CommandInfo* find_command(std::string_view id) {
  // The index is made on the first lookup and then only read. Its keys are views and its values
  // are pointers, so it depends on the catalogue for the entries it refers to. The initialiser
  // calls command_catalogue(), so the catalogue is complete before this map is, and static objects
  // are destroyed in reverse order: the map goes first and never outlives the entries.
  static const std::unordered_map<std::string_view, const CommandInfo*> by_id = [] {
    std::unordered_map<std::string_view, const CommandInfo*> map;
    // The loop variable has to be a reference, because the address stored must be that of the
    // entry in the catalogue; a copy would be gone after each pass and leave a dangling pointer.
    // emplace does not overwrite, so if two entries had the same id, the one earlier in the
    // catalogue would be found and the later one could be reached only by walking the whole list.
    for (const CommandInfo& command : command_catalogue()) map.emplace(command.id, &command);
    return map;
  }();
  // Uses find and not operator[], which would not compile on a const map and on a mutable one
  // would add an empty entry for each unknown id. The id passed in is only compared, not stored,
  // so its text need not outlive the call.
  const auto found = by_id.find(id);
  return found == by_id.end() ? nullptr : found->second;
}

}  // namespace vexa::engine

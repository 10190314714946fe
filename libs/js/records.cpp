/*
 * Builds the records that pass between a script run and the engine. The factories for events and
 * requests start from a default record and set only what their kind needs, so the other members
 * keep the defaults given in records.hpp. String and vector payloads are taken by value and moved
 * in, and nothing is checked here.
 */
#include "js/records.hpp"

namespace vexa::js {

std::string_view panel_name(Panel panel) {
  switch (panel) {
    case Panel::Bookmarks:
      return "bookmarks";
    case Panel::Thumbnails:
      return "pages";
    case Panel::Attachments:
      return "attachments";
    case Panel::Signatures:
      return "signatures";
    case Panel::Layers:
      return "layers";
  }
  // Reached only by a value outside the enumerators, such as static_cast<Panel>(9). The switch has
  // no default, so compilers can warn when a new panel lacks a case.
  return "bookmarks";
}

// An empty target_name still fills the optional, so it counts as a target and not as none.
ScriptEvent ScriptEvent::make(std::string name, std::string target_name, std::string value) {
  ScriptEvent event;
  event.name = std::move(name);
  event.type = "Field";
  event.value = std::move(value);
  event.target_name = std::move(target_name);
  event.will_commit = true;
  return event;
}

HostRequest HostRequest::reset_form(std::vector<std::string> names) {
  HostRequest request;
  request.kind = HostRequestKind::ResetForm;
  request.names = std::move(names);
  return request;
}

// Relies on Print being the default of HostRequest::kind; changing that default would change this
// request.
HostRequest HostRequest::print() { return HostRequest{}; }

HostRequest HostRequest::go_to_page(std::uint64_t page) {
  HostRequest request;
  request.kind = HostRequestKind::GoToPage;
  request.page = page;
  return request;
}

HostRequest HostRequest::launch_url(std::string url) {
  HostRequest request;
  request.kind = HostRequestKind::LaunchUrl;
  request.text = std::move(url);
  return request;
}

HostRequest HostRequest::submit_form(std::string url) {
  HostRequest request;
  request.kind = HostRequestKind::SubmitForm;
  request.text = std::move(url);
  return request;
}

HostRequest HostRequest::set_focus(std::string field) {
  HostRequest request;
  request.kind = HostRequestKind::SetFocus;
  request.text = std::move(field);
  return request;
}

HostRequest HostRequest::beep() {
  HostRequest request;
  request.kind = HostRequestKind::Beep;
  return request;
}

HostRequest HostRequest::save_as() {
  HostRequest request;
  request.kind = HostRequestKind::SaveAs;
  return request;
}

HostRequest HostRequest::show_panel(Panel panel) {
  HostRequest request;
  request.kind = HostRequestKind::ShowPanel;
  request.panel = panel;
  return request;
}

HostRequest HostRequest::mail_doc(std::string to) {
  HostRequest request;
  request.kind = HostRequestKind::MailDoc;
  request.text = std::move(to);
  return request;
}

HostRequest HostRequest::menu_item(std::string name) {
  HostRequest request;
  request.kind = HostRequestKind::MenuItem;
  request.text = std::move(name);
  return request;
}

// Echoes value and change, so a caller that stores them back leaves the event as it was.
ScriptOutcome ScriptOutcome::failed(const ScriptEvent& event, std::string error) {
  ScriptOutcome outcome;
  outcome.value = event.value;
  outcome.change = event.change;
  outcome.error = std::move(error);
  return outcome;
}

}  // namespace vexa::js

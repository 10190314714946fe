// A field's XFA scripts for one event run as an edit: a button's click, or
// any event a caller names.
#include "engine/script_batch.hpp"

namespace vexa::engine::scripts {

std::expected<void, std::string> run_form_script(cos::Document&, EditContext&, std::string_view,
                                                 std::string_view) {
  return std::unexpected(std::string("running a form script is not available yet"));
}

}  // namespace vexa::engine::scripts

/*
 * Supplies one shared table of English month and weekday names.
 */
#include "js/format/date_names.hpp"

namespace vexa::js::format {

const DateNames& english_date_names() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers.
  static const DateNames names{
      {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
       "November", "December"},
      {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
      {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
      {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
  };
  return names;
}

}  // namespace vexa::js::format

// Settings given when the program is built (CMake cache variables of the same names). A build
// without them has no release server and no project links: nothing is made up in their place.
#include "brasspane/desktop/build_settings.h"

#include "brasspane/desktop/update_check.h"

#ifndef BRASSPANE_UPDATE_SERVER
#define BRASSPANE_UPDATE_SERVER ""
#endif
#ifndef BRASSPANE_HOMEPAGE
#define BRASSPANE_HOMEPAGE ""
#endif
#ifndef BRASSPANE_FORUM
#define BRASSPANE_FORUM ""
#endif
#ifndef BRASSPANE_CONTACT_MAIL
#define BRASSPANE_CONTACT_MAIL ""
#endif

namespace brasspane {

std::string BuildUpdateServer() { return BRASSPANE_UPDATE_SERVER; }

ProjectLinks BuildProjectLinks() {
  return ProjectLinks{BRASSPANE_HOMEPAGE, BRASSPANE_FORUM, BRASSPANE_CONTACT_MAIL};
}

}  // namespace brasspane

// The session bus's address, set to none where no bus runs (see session_bus.h).
#include "platform/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace kiln {

void forgo_autolaunched_session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return;
  // The user's bus of a systemd or dbus-user-session login, which both libraries find by
  // themselves when no address is named.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat bus {};
  if (runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 &&
      S_ISSOCK(bus.st_mode))
    return;
  // An address of a transport neither library knows: connecting fails at once, quietly,
  // where the lack of an address would make each of them autolaunch a bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace kiln

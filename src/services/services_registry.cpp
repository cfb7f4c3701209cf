// Registration stubs kept until the services' handlers land.
#include "services/services.hpp"

namespace velix::services {

Service opener_service() {
  return Service::fixed("opener", {}, [](std::string_view, Invoke&, Responder&) { return false; });
}

Service notification_service() {
  return Service::fixed("notification", {}, [](std::string_view, Invoke&, Responder&) { return false; });
}

}  // namespace velix::services

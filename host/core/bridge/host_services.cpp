#include "host_services.h"

#include <algorithm>
#include <mutex>

namespace quill {

namespace {

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

std::vector<ServiceRegistration>& registry() {
  static std::vector<ServiceRegistration> list;
  return list;
}

}  // namespace

bool register_service(ServiceRegistration registration) {
  std::lock_guard lock(registry_mutex());
  registry().push_back(std::move(registration));
  return true;
}

std::vector<ServiceRegistration> registered_services() {
  std::vector<ServiceRegistration> copy;
  {
    std::lock_guard lock(registry_mutex());
    copy = registry();
  }
  std::stable_sort(copy.begin(), copy.end(),
                   [](const ServiceRegistration& a, const ServiceRegistration& b) { return a.order < b.order; });
  return copy;
}

std::optional<std::string> start_services(const std::vector<ServiceRegistration>& services, ServiceHost& host) {
  for (const auto& service : services) {
    if (!service.init) continue;
    if (auto error = service.init(host)) return service.name + ": " + *error;
  }
  return std::nullopt;
}

}  // namespace quill

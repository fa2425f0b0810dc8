/*
 * Keeps the program-wide list of services, starts them and checks the commands they registered.
 * Registrations can come in from static initialisers; registered_services hands out a sorted copy,
 * and start_services runs each init until one fails. registration_faults makes sense only after
 * that, once the commands are in the dispatcher.
 */
#include "host_services.h"

#include <algorithm>
#include <mutex>

#include "../services/permissions.h"

namespace quill {

namespace {

// Kept in a function so that it is built on first use: static initialisers in other source files
// may register before this file's own statics exist.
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

std::optional<std::string> registration_faults(const Dispatcher& dispatcher, const CommandAllowList& allowed) {
  auto join = [](const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
  };
  std::vector<std::string> refused;
  for (const auto& name : dispatcher.names()) {
    // Bare names are skipped, since the allow list does not govern them.
    if (is_service_command(name) && !allowed.contains(name)) refused.push_back(name);
  }
  // A name refused more than once is repeated in the text.
  const auto twice = dispatcher.duplicates();
  std::string text;
  if (!twice.empty()) text = "commands registered twice: " + join(twice);
  if (!refused.empty()) text += (text.empty() ? "" : "; ") + std::string("commands registered but not permitted: ") + join(refused);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace quill

#pragma once
// The update service: checks the endpoints for a newer version, downloads
// the package with progress events, verifies its signature and installs it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../services/result.h"
#include "http_client.h"
#include "manifest.h"

namespace quill {

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;           // Base64 of a minisign public key file
  std::string current_version;  // the running version
  std::vector<std::string> targets = update_targets(false);
  std::string bundle_type = "elf";
  HttpOptions http;                              // for the package download
  std::uint64_t max_manifest_bytes = 1 << 20;    // the manifest is small
  std::filesystem::path install_target;          // the file an update replaces
};

class Updater {
 public:
  explicit Updater(UpdaterConfig config);

  // null when there is no newer version; otherwise the update's metadata
  // {rid, currentVersion, version, date, body, rawJson}. The update stays
  // held under rid until the process ends.
  Result<nlohmann::json> check(const std::vector<std::string>& extra_headers = {});

  // Sends {event "Started", data {contentLength}}, {event "Progress", data
  // {chunkLength}} per chunk and {event "Finished"}, then verifies and installs.
  Status download_and_install(std::int64_t rid, const std::function<void(const nlohmann::json&)>& on_event,
                              const std::vector<std::string>& extra_headers = {});

  // Stops checks and downloads in flight and refuses new ones (at close).
  void cancel() { cancelled_ = true; }

  // The endpoint with its placeholders filled in.
  std::string endpoint_url(const std::string& endpoint) const;

 private:
  struct Pending {
    UpdateManifest manifest;
    UpdatePackage package;
  };
  UpdaterConfig config_;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::int64_t next_rid_ = 1;
  std::map<std::int64_t, Pending> pending_;
};

}  // namespace quill

/*
 * Takes an update from a list of endpoints to an installed program in two steps joined by a
 * handle. check() settles on a manifest, compares its version with the running one and stores
 * manifest and package under a new rid; download_and_install() looks that rid up, fetches the
 * package, verifies it and passes the bytes to the installer. Both hand the same cancel flag to
 * their requests. The mutex guards the table of held updates and the rid counter, not the network
 * work.
 */
#include "updater.h"

#include "installer.h"
#include "minisign.h"
#include "text/json_text.h"

using nlohmann::json;

namespace quill {

namespace {

// The search resumes behind the inserted text, so a value that contains the pattern is not
// expanded again. from must not be empty, since an empty pattern matches at every position.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

std::string user_agent(const std::string& version) { return "User-Agent: quillmark-updater/" + version; }

}  // namespace

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {}

std::string Updater::endpoint_url(const std::string& endpoint) const {
  std::string url = endpoint;
  // The architecture is what follows the first "-" of the last target: "linux-x86_64" gives
  // "x86_64". The list should therefore end with the target that has no bundle suffix, as
  // "linux-x86_64-elf" would give "x86_64-elf". Without a "-", npos + 1 wraps to 0 and the whole
  // target is used.
  const std::pair<std::string, std::string> fills[] = {
      {"current_version", config_.current_version},
      {"target", "linux"},
      {"arch", config_.targets.empty() ? "" : config_.targets.back().substr(config_.targets.back().find('-') + 1)},
      {"bundle_type", config_.bundle_type},
  };
  // The braces may arrive percent-encoded with hex digits of either case, so each name is looked
  // for in three spellings.
  for (const auto& [name, value] : fills) {
    replace_all(url, "{{" + name + "}}", value);
    replace_all(url, "%7B%7B" + name + "%7D%7D", value);
    replace_all(url, "%7b%7b" + name + "%7d%7d", value);
  }
  return url;
}

Result<json> Updater::check(const std::vector<std::string>& extra_headers) {
  if (config_.endpoints.empty()) return fail("Updater does not have any endpoints set.");
  auto current = parse_semver(config_.current_version);
  if (!current) return fail("the running version is not a semantic version: " + config_.current_version);

  std::vector<std::string> headers = {"Accept: application/json", user_agent(config_.current_version)};
  headers.insert(headers.end(), extra_headers.begin(), extra_headers.end());
  // A copy, so that the small limit for the manifest does not carry over to the package download,
  // which starts from config_.http again.
  HttpOptions options = config_.http;
  options.max_body_bytes = config_.max_manifest_bytes;
  options.cancel = &cancelled_;

  std::optional<UpdateManifest> found;
  for (const auto& endpoint : config_.endpoints) {
    const std::string url = endpoint_url(endpoint);
    if (!is_https_url(url)) continue;  // only HTTPS is ever asked
    auto answer = http_get(url, headers, options);
    if (!answer) continue;
    // 204 is a definite "no update" and ends the search, even with more endpoints in the list;
    // other statuses outside 200 to 299 move on to the next one.
    if (answer->status == 204) return json(nullptr);
    if (answer->status < 200 || answer->status >= 300) continue;
    // Refused while parsing when nested deeper than our own documents ever are.
    auto doc = parse_json(std::span<const std::uint8_t>(answer->body));
    if (!doc) continue;
    auto manifest = parse_manifest(std::move(*doc));
    if (!manifest) {
      // A bad publication date ends the check with its own message, while other manifest errors
      // let the next endpoint try.
      if (manifest.error().rfind("invalid value for `pub_date`", 0) == 0) return fail(manifest.error());
      continue;
    }
    // The first valid manifest wins, even if its version turns out not to be newer; later
    // endpoints are not asked for a better one.
    found = std::move(*manifest);
    break;
  }
  if (!found) return fail("Could not fetch a valid release JSON from the remote");

  // No downgrade, and nothing to do for the same version.
  if (compare_semver(found->semver, *current) <= 0) return json(nullptr);
  // Done after the version test, so a manifest without a package for this platform is an error
  // only when it announces something newer.
  auto package = select_package(*found, config_.targets);
  if (!package) return fail(package.error());

  // The raw document is moved into the answer, so the manifest stored below no longer holds it;
  // the download needs just the version from there.
  json meta = {
      {"currentVersion", config_.current_version},
      {"version", found->version},
      {"date", found->pub_date ? json(*found->pub_date) : json(nullptr)},
      {"body", found->notes ? json(*found->notes) : json(nullptr)},
      {"rawJson", std::move(found->raw)},
  };
  // Taken only now, so that slow requests never hold the lock. Drawing the number and storing the
  // entry happen under one lock, and numbers are not reused.
  std::lock_guard lock(mutex_);
  const std::int64_t rid = next_rid_++;
  meta["rid"] = rid;
  pending_[rid] = Pending{std::move(*found), std::move(*package)};
  return meta;
}

Status Updater::download_and_install(std::int64_t rid, const std::function<void(const json&)>& on_event,
                                     const std::vector<std::string>& extra_headers) {
  Pending pending;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(rid);
    if (it == pending_.end()) return fail("no update is held under the handle " + std::to_string(rid));
    // Copied so that the download runs without the lock. The entry stays in the table, so the same
    // rid can be tried again after a failure.
    pending = it->second;
  }
  std::vector<std::string> headers = {"Accept: application/octet-stream", user_agent(config_.current_version)};
  headers.insert(headers.end(), extra_headers.begin(), extra_headers.end());
  auto emit = [&](const json& e) {
    if (on_event) on_event(e);
  };
  HttpCallbacks callbacks{
      [&](std::optional<std::uint64_t> length) {
        // data is an object in both cases; contentLength is left out when the server gave no
        // length.
        json data = json::object();
        if (length) data["contentLength"] = *length;
        emit({{"event", "Started"}, {"data", data}});
      },
      [&](std::size_t n) { emit({{"event", "Progress"}, {"data", {{"chunkLength", n}}}}); },
  };
  HttpOptions options = config_.http;
  options.cancel = &cancelled_;
  auto answer = http_get(pending.package.url, headers, options, callbacks);
  if (!answer) return fail(answer.error());
  if (answer->status < 200 || answer->status >= 300)
    return fail("Download request failed with status: " + std::to_string(answer->status));
  emit({{"event", "Finished"}});

  // Nothing is written before the signature holds.
  if (cancelled_) return fail("the update was cancelled: the program is closing");
  // The version comes from the held manifest, so a valid signature made for a different release is
  // refused too.
  auto verified = verify_update_signature(answer->body, pending.package.signature, config_.pubkey,
                                          pending.manifest.version);
  if (!verified) return fail(verified.error());
  // The bytes just verified are passed on from memory, with no second read in between that could
  // differ.
  return install_executable(answer->body, config_.install_target);
}

}  // namespace quill

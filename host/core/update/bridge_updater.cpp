// The updater bridge service: updater.check and updater.download_and_install.

#include <cstdlib>
#include <memory>

#include "../bridge/args.h"
#include "../bridge/host_services.h"
#include "../services/bridge_services.h"
#include "../startup/app_context.h"
#include "installer.h"
#include "updater.h"

using nlohmann::json;

namespace quill {

namespace {

#ifdef QUILL_TESTING
// Test builds only: the scripts that drive the real executable point the
// updater at a local HTTPS server with its own certificate authority and
// signing key. A release build has no such switch.
void apply_test_overrides(UpdaterConfig& uc) {
  // An unset or empty variable leaves the configured value alone; a set one replaces the whole
  // list of endpoints with a single entry.
  if (const char* v = std::getenv("QUILL_TEST_UPDATE_ENDPOINT"); v && *v) uc.endpoints = {v};
  if (const char* v = std::getenv("QUILL_TEST_UPDATE_PUBKEY"); v && *v) uc.pubkey = v;
  if (const char* v = std::getenv("QUILL_TEST_UPDATE_CA"); v && *v) uc.http.ca_file = v;
}
#endif

// Builds one updater from the application's configuration and shares it between the two commands.
std::optional<std::string> start_updater_service(ServiceHost& host) {
  const AppConfig& config = host.context.config;
  UpdaterConfig uc;
  uc.endpoints = config.updater.endpoints;
  uc.pubkey = config.updater.pubkey;
  uc.current_version = config.version;
  // Asked once, so the update targets and the bundle type always describe the same kind of build.
  const bool appimage = running_as_appimage();
  uc.targets = update_targets(appimage);
  uc.bundle_type = appimage ? "appimage" : "elf";
  uc.install_target = running_executable();
#ifdef QUILL_TESTING
  // Has to come after the configured values, which it overrides, and before the configuration is
  // moved into the updater.
  apply_test_overrides(uc);
#endif
  auto updater = std::make_shared<Updater>(std::move(uc));
  // Holds the updater weakly: closing the bridge cancels work in progress, but this hook does not
  // keep the updater alive.
  on_bridge_close([weak = std::weak_ptr<Updater>(updater)] {
    if (auto u = weak.lock()) u->cancel();
  });

  host.dispatcher.add("updater.check", RunOn::WorkerPool, [updater](const BridgeRequest&) -> BridgeResponse {
    auto r = updater->check();
    if (!r) return BridgeResponse::error(r.error());
    return BridgeResponse::json(std::move(*r));
  });

  // The handler runs after this function has returned, so it captures the pointer and not host;
  // the sink must outlive the handler.
  ChannelSink* sink = host.channels;
  host.dispatcher.add(
      "updater.download_and_install", RunOn::WorkerPool, [updater, sink](const BridgeRequest& r) -> BridgeResponse {
        const CallArgs args = CallArgs::of(r);
        auto on_event = args.string("onEvent");
        if (!on_event) return BridgeResponse::error(on_event.error());
        if (on_event->rfind(kChannelPrefix, 0) != 0)
          return BridgeResponse::error(
              invalid_args_text(r.name, "onEvent", "invalid value: expected a channel reference"));
        // Two layers: the outer one fails when the value is unusable, the inner one is empty when
        // the key is absent, and each gets its own error text.
        auto rid = args.optional_integer("rid");
        if (!rid) return BridgeResponse::error(rid.error());
        if (!*rid) return BridgeResponse::error(missing_key_text(r.name, "rid"));
        const std::string& ref = *on_event;
        Channel channel(sink, ref);
        // The callback borrows the channel, so it may be called only until download_and_install
        // returns.
        auto done = updater->download_and_install(**rid,
                                                  [&channel](const json& event) { channel.send(event); });
        // Comes before the result is looked at, so the channel is ended after a failed download as
        // well.
        channel.end();
        if (!done) return BridgeResponse::error(done.error());
        return BridgeResponse::null();
      });
  return std::nullopt;
}

QUILL_REGISTER_SERVICE(4, "updater", start_updater_service);

}  // namespace

}  // namespace quill

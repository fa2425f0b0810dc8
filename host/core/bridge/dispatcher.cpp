/*
 * Maps wire names to handlers and carries a call from the permission check to its reply.
 * Registration goes through insert, which sorts handlers into plain, deferred and streaming
 * entries. dispatch then looks the name up and either runs the handler at once, lets it answer
 * later, or sends it to a worker and brings the answer back to the main thread. Handler exceptions
 * become error responses on all three ways.
 */
#include "dispatcher.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "../services/permissions.h"

namespace quill {

// The lookup compares exactly, so the name must be given in lower case, as the parameter says.
std::optional<std::string> BridgeRequest::header(std::string_view lower_name) const {
  auto it = headers.find(std::string(lower_name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::variant<std::size_t, std::string> SpanBodySource::read(std::span<std::uint8_t> into) {
  const std::size_t n = std::min(into.size(), bytes_.size());
  std::copy_n(bytes_.begin(), n, into.begin());
  // The view shrinks from the front, so the next read continues here and an exhausted source
  // returns 0.
  bytes_ = bytes_.subspan(n);
  return n;
}

const std::string* BridgeResponse::error_text() const {
  if (const auto* e = std::get_if<Error>(&value)) return &e->text;
  return nullptr;
}

bool Dispatcher::insert(std::string wire_name, Entry entry) {
  std::lock_guard lock(mutex_);
  // The first registration wins. A repeated name is recorded for duplicates() and its handler is
  // discarded.
  if (entries_.find(wire_name) != entries_.end()) {
    duplicates_.push_back(std::move(wire_name));
    return false;
  }
  entries_.emplace(std::move(wire_name), std::make_shared<const Entry>(std::move(entry)));
  return true;
}

bool Dispatcher::add(std::string wire_name, RunOn where, BridgeHandler handler) {
  return insert(std::move(wire_name), Entry{where, std::move(handler), {}, false});
}

bool Dispatcher::add_deferred(std::string wire_name, DeferredHandler handler) {
  return insert(std::move(wire_name), Entry{RunOn::MainThread, {}, std::move(handler), false});
}

bool Dispatcher::add_streaming(std::string wire_name, BridgeHandler handler) {
  return insert(std::move(wire_name), Entry{RunOn::WorkerPool, std::move(handler), {}, /*streams_body=*/true});
}

std::vector<std::string> Dispatcher::duplicates() const {
  std::lock_guard lock(mutex_);
  return duplicates_;
}

bool Dispatcher::streams_body(std::string_view wire_name) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(wire_name);
  return it != entries_.end() && it->second->streams_body;
}

bool Dispatcher::has(std::string_view wire_name) const {
  std::lock_guard lock(mutex_);
  return entries_.find(wire_name) != entries_.end();
}

std::vector<std::string> Dispatcher::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [name, _] : entries_) out.push_back(name);
  return out;
}

namespace {

BridgeResponse run_guarded(const BridgeHandler& handler, const BridgeRequest& request) {
  // A handler must answer with a value or an error text; an exception never
  // crosses into the event loop.
  try {
    return handler(request);
  } catch (const std::exception& e) {
    return BridgeResponse::error(e.what());
  } catch (...) {
    return BridgeResponse::error("command " + request.name + " failed");
  }
}

}  // namespace

void Dispatcher::dispatch(BridgeRequest request, std::function<void(BridgeResponse)> reply) const {
  // The check comes before the lookup, so a refused call never reaches the registry. Without an
  // allow list, no call is refused here.
  if (allow_list_ != nullptr) {
    if (auto refused = allow_list_->check(request.window, request.origin, request.name)) {
      reply(BridgeResponse::error(*refused));
      return;
    }
  }
  std::shared_ptr<const Entry> entry;
  {
    // The lock covers only the copy of the shared pointer. The handler runs without it and may
    // itself call has() or names(), which take the same mutex.
    std::lock_guard lock(mutex_);
    auto it = entries_.find(request.name);
    if (it != entries_.end()) entry = it->second;
  }
  if (!entry) {
    reply(BridgeResponse::error(not_found_text(request.name)));
    return;
  }
  if (entry->deferred) {
    // The reply may be called once only, whether the handler answers or throws.
    auto once = std::make_shared<BridgeReply>(std::move(reply));
    // Copies of this answer share one holder, so whichever is called first uses up the reply.
    BridgeReply answer = [once](BridgeResponse response) {
      if (!*once) return;
      // The reply is taken out and the holder cleared before the call, so answering again from
      // inside the reply does nothing.
      auto r = std::move(*once);
      *once = nullptr;
      r(std::move(response));
    };
    try {
      entry->deferred(request, answer);
    } catch (const std::exception& e) {
      // If the handler had already answered before it threw, this error is dropped.
      answer(BridgeResponse::error(e.what()));
    } catch (...) {
      answer(BridgeResponse::error("command " + request.name + " failed"));
    }
    return;
  }
  if (entry->where == RunOn::MainThread) {
    // Runs on the thread that called dispatch, and the reply is made before dispatch returns.
    reply(run_guarded(entry->handler, request));
    return;
  }
  auto shared_reply = std::make_shared<std::function<void(BridgeResponse)>>(std::move(reply));
  // dispatch returns before this job runs, so the job owns the request and shares the entry. It
  // also uses this for the executor, so the dispatcher must outlive the queued jobs.
  executor_.post_worker([this, entry, request = std::move(request), shared_reply]() mutable {
    auto response = std::make_shared<BridgeResponse>(run_guarded(entry->handler, request));
    // The reply is called on the main thread, not on the worker. The response is passed by pointer
    // and moved out at the end, so its body is not copied between the threads.
    executor_.post_main([shared_reply, response]() { (*shared_reply)(std::move(*response)); });
  });
}

}  // namespace quill

#pragma once
// The updater's HTTPS client (libcurl): HTTPS only, redirects included; the
// system's trust store; connect and stall time-outs; a cap on the body size.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../services/result.h"

namespace quill {

struct HttpOptions {
  long connect_timeout_seconds = 30;
  // The transfer fails when less than one byte arrives in this many seconds.
  long stall_timeout_seconds = 30;
  std::uint64_t max_body_bytes = 512ull * 1024 * 1024;
  long max_redirects = 5;
  // When set and true, the transfer stops at once ("the transfer was cancelled").
  const std::atomic<bool>* cancel = nullptr;
  // Tests only: a PEM file of trusted certificate authorities in place of the
  // system's trust store. Empty in the program.
  std::string ca_file;
};

struct HttpResponse {
  long status = 0;
  std::optional<std::uint64_t> content_length;
  std::vector<std::uint8_t> body;
};

struct HttpCallbacks {
  // Once the final answer's status is a success, before its first chunk.
  std::function<void(std::optional<std::uint64_t> content_length)> on_start;
  std::function<void(std::size_t chunk_length)> on_chunk;
};

// GET `url` with extra `headers` ("Name: value"). A status that is not a
// success still answers (with its body dropped, no callbacks); transport
// failures, refused schemes and oversized bodies fail with a text.
Result<HttpResponse> http_get(const std::string& url, const std::vector<std::string>& headers,
                              const HttpOptions& options, const HttpCallbacks& callbacks = {});

bool is_https_url(const std::string& url);

}  // namespace quill

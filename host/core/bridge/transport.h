#pragma once
// The ipc scheme's side of a bridge call, without the web view: reading a
// request into a BridgeRequest, deciding whether its caller may use the
// bridge, and the HTTP answer of a BridgeResponse.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dispatcher.h"

namespace quill {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// "ipc://localhost/fs.read_text_file?x" -> name "fs.read_text_file";
// header names lower-cased; the content type without its parameters.
BridgeRequest read_bridge_request(std::string_view uri, std::string_view ipc_origin, const HeaderList& headers);

struct CallerFacts {
  bool from_main_view = false;  // the request belongs to the main window's web view
  std::string page_uri;         // the address that web view shows
  std::string method;           // HTTP method of the request
};

// True when the call is a POST from the main window's page on the app
// origin carrying this run's key (and, when the request names its origin,
// that origin is the app origin).
bool bridge_caller_trusted(const BridgeRequest& call, const CallerFacts& caller, std::string_view app_origin,
                           std::string_view invoke_key);

struct BridgeAnswer {
  int status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
  // Set instead of `body` for a streamed answer: the bytes are read from it
  // while the page takes them.
  std::shared_ptr<BodySource> stream;
  HeaderList headers;
};

// The header that tells the page how many bytes a streamed answer holds, when
// that is known when it begins.
inline constexpr const char* kBodySizeHeader = "x-bridge-size";

// JSON as application/json, bytes (and streams) as application/octet-stream,
// errors as text/plain; "x-bridge-response" says ok or error.
BridgeAnswer encode_bridge_response(BridgeResponse response, std::string_view app_origin);

// The answer to a CORS preflight of the ipc origin.
BridgeAnswer bridge_preflight_answer(std::string_view app_origin, std::string_view requested_headers);

}  // namespace quill

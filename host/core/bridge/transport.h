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
#include "read_pieces.h"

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
  HeaderList headers;
};

// The header of a streamed answer's first piece that tells the page how many
// bytes the answer holds, when that is known when it begins.
inline constexpr const char* kBodySizeHeader = "x-bridge-size";

// JSON as application/json, bytes as application/octet-stream, errors as
// text/plain; "x-bridge-response" says ok or error. A streamed answer is
// given by encode_streamed_piece instead.
BridgeAnswer encode_bridge_response(BridgeResponse response, std::string_view app_origin);

// The first piece of a streamed answer (read from its source here, which
// blocks), or the next piece of one (`next`, read by kReadPieceCommand), as
// raw bytes with the answer's size and the id to ask for more with; a source
// that fails answers its error text.
BridgeAnswer encode_streamed_piece(const BridgeResponse::Stream& stream, ReadPieces& pieces, std::string_view app_origin);
BridgeAnswer encode_next_piece(const std::string& id, ReadPieces& pieces, std::string_view app_origin);

// The answer to a CORS preflight of the ipc origin.
BridgeAnswer bridge_preflight_answer(std::string_view app_origin, std::string_view requested_headers);

}  // namespace quill

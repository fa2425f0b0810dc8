/*
 * Does the string and header work between HTTP and the bridge and keeps no state of its own.
 * Header names are lower-cased when a request is read, and the caller check looks them up in that
 * form, so a call must be read before it is judged. Whole answers, pieces and errors share one
 * encoder, which adds the CORS headers and the ok or error mark. Streams that still have more to
 * give wait in the ReadPieces object passed in.
 */
#include "transport.h"

#include "text/ascii.h"

#include <algorithm>
#include <cctype>

#include "assets/asset_lookup.h"

namespace quill {

namespace {

std::string trim(std::string s) {
  // Takes unsigned char because std::isspace is undefined for negative values, which a plain char
  // above 0x7F can have.
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  return s;
}

HeaderList cors_headers(std::string_view app_origin) {
  // A page on another origin can read custom response headers only when they are exposed here.
  return {{"Access-Control-Allow-Origin", std::string(app_origin)},
          {"Access-Control-Expose-Headers", std::string("x-bridge-response, ") + kBodySizeHeader + ", " + kReadIdHeader},
          {"Cache-Control", "no-store"}};
}

}  // namespace

BridgeRequest read_bridge_request(std::string_view uri, std::string_view ipc_origin, const HeaderList& headers) {
  BridgeRequest call;
  std::string path = request_path_of(uri, ipc_origin);
  // The first character of the path is cut before decoding; the empty check is needed because
  // substr(1) throws on an empty view.
  call.name = percent_decode_lossy(path.empty() ? std::string_view() : std::string_view(path).substr(1));
  for (const auto& [name, value] : headers) call.headers[ascii_lower(name)] = value;
  if (auto type = call.header("content-type")) {
    std::string t = ascii_lower(*type);
    // Without a ';' find returns npos and the whole text is kept. "Application/JSON;
    // charset=UTF-8" becomes "application/json".
    call.content_type = trim(t.substr(0, t.find(';')));
  }
  return call;
}

bool bridge_caller_trusted(const BridgeRequest& call, const CallerFacts& caller, std::string_view app_origin,
                           std::string_view invoke_key) {
  if (!caller.from_main_view || ascii_lower(caller.method) != "post") return false;
  const std::string page_prefix = std::string(app_origin) + "/";
  if (caller.page_uri.compare(0, page_prefix.size(), page_prefix) != 0) return false;
  if (auto origin = call.header("origin"); origin && *origin != app_origin) return false;
  auto key = call.header("x-bridge-key");
  // An empty invoke_key admits no call; otherwise an empty header would equal it.
  return key && !invoke_key.empty() && *key == invoke_key;
}

BridgeAnswer encode_bridge_response(BridgeResponse response, std::string_view app_origin) {
  BridgeAnswer answer;
  answer.headers = cors_headers(app_origin);
  if (auto* json = std::get_if<nlohmann::json>(&response.value)) {
    // Invalid UTF-8 becomes U+FFFD; the default handler would throw.
    std::string text = json->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    answer.body.assign(text.begin(), text.end());
    answer.content_type = "application/json";
  } else if (auto* raw = std::get_if<BridgeResponse::Bytes>(&response.value)) {
    answer.body = std::move(raw->data);
    answer.content_type = "application/octet-stream";
  } else if (std::holds_alternative<BridgeResponse::Stream>(response.value)) {
    // Never held whole: read in pieces by encode_streamed_piece.
    const std::string text = "a streamed answer must be read in pieces";
    answer.body.assign(text.begin(), text.end());
    answer.content_type = "text/plain";
    // Marked here because this branch returns before the shared line below.
    answer.headers.emplace_back("x-bridge-response", "error");
    return answer;
  } else {
    const std::string& text = std::get<BridgeResponse::Error>(response.value).text;
    answer.body.assign(text.begin(), text.end());
    answer.content_type = "text/plain";
  }
  answer.headers.emplace_back("x-bridge-response", response.ok() ? "ok" : "error");
  return answer;
}

namespace {

BridgeAnswer encode_piece(std::variant<ReadPieces::Piece, std::string> got, std::optional<std::uint64_t> size,
                          std::string_view app_origin) {
  auto* piece = std::get_if<ReadPieces::Piece>(&got);
  // A failed read becomes an ordinary error answer, with neither size nor id.
  if (!piece) return encode_bridge_response(BridgeResponse::error(std::get<std::string>(got)), app_origin);
  std::optional<std::string> more = std::move(piece->more);
  BridgeAnswer answer = encode_bridge_response(BridgeResponse::bytes(std::move(piece->bytes)), app_origin);
  if (size) answer.headers.emplace_back(kBodySizeHeader, std::to_string(*size));
  if (more) answer.headers.emplace_back(kReadIdHeader, *more);
  return answer;
}

}  // namespace

BridgeAnswer encode_streamed_piece(const BridgeResponse::Stream& stream, ReadPieces& pieces, std::string_view app_origin) {
  return encode_piece(pieces.first(stream.source), stream.size, app_origin);
}

BridgeAnswer encode_next_piece(const std::string& id, ReadPieces& pieces, std::string_view app_origin) {
  // The size goes out only with the first piece, so none is passed here.
  return encode_piece(pieces.next(id), std::nullopt, app_origin);
}

BridgeAnswer bridge_preflight_answer(std::string_view app_origin, std::string_view requested_headers) {
  BridgeAnswer answer;
  answer.status = 204;
  answer.headers = cors_headers(app_origin);
  answer.headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
  // Grants the headers the browser asked for, or the two basic ones when it named none.
  answer.headers.emplace_back("Access-Control-Allow-Headers",
                              requested_headers.empty() ? "content-type, x-bridge-key" : std::string(requested_headers));
  // Lets the browser reuse this answer for up to 600 seconds before asking again.
  answer.headers.emplace_back("Access-Control-Max-Age", "600");
  return answer;
}

}  // namespace quill

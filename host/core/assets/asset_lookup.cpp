/*
 * Turns a request address into an answer from the compiled-in table. answer_asset_request cuts the
 * address down to a path; lookup_asset decodes it, forms a table key and tries a few candidates
 * until one is found and decompresses. Decoding happens once and before the path is split, so an
 * escaped separator splits like a plain one. The functions keep no state between calls.
 */
#include "asset_lookup.h"

#include <algorithm>

#include <brotli/decode.h>

#include "content_type.h"

namespace quill {

// Binary search, so entries out of order could be missed. lower_bound gives the first key not less
// than the wanted one, which may be a different key or the end, hence both tests.
const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  const EmbeddedAsset* end = entries + count;
  const EmbeddedAsset* it =
      std::lower_bound(entries, end, key, [](const EmbeddedAsset& e, std::string_view k) { return e.key < k; });
  if (it != end && it->key == key) return it;
  return nullptr;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence starting at `i`, or 0.
std::size_t utf8_sequence_length(const std::string& s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t len;
  // Limits for the second byte alone, narrowed for four lead bytes: E0 and F0 would otherwise
  // admit overlong forms, ED surrogates, and F4 values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return len;
}

}  // namespace

// Works in two passes because one character may be spread over several escapes: "%E4%B8%AD" must
// become three raw bytes before it can be judged as UTF-8.
std::string percent_decode_lossy(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two more characters. In "a%2" the test is 1 + 2 < 3, which fails, so the
    // percent sign is kept as text.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    raw.push_back(text[i]);
  }
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t len = utf8_sequence_length(raw, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte only, so that valid text after a broken lead byte survives: C3 28
      // gives U+FFFD and then "(".
      ++i;
    } else {
      out.append(raw, i, len);
      i += len;
    }
  }
  return out;
}

std::string asset_key(std::string_view relative_path) {
  std::string key;
  std::size_t start = 0;
  while (start <= relative_path.size()) {
    std::size_t end = relative_path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative_path.size();
    std::string_view part = relative_path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key.push_back('/');
      key.append(part);
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

bool brotli_decompress(const std::uint8_t* data, std::size_t size, std::size_t size_hint,
                       std::vector<std::uint8_t>& out) {
  out.clear();
  // The extra byte keeps the buffer from being empty, which the doubling below relies on.
  out.resize(std::max<std::size_t>(size_hint, size) + 1);
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return false;
  std::size_t available_in = size;
  const std::uint8_t* next_in = data;
  std::size_t total = 0;
  BrotliDecoderResult result;
  for (;;) {
    std::size_t available_out = out.size() - total;
    // Recomputed in each round, because resizing may have moved the buffer. total is the output
    // written so far.
    std::uint8_t* next_out = out.data() + total;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, &total);
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    break;
  }
  BrotliDecoderDestroyInstance(state);
  // Truncated input leaves the loop asking for more and fails here, as do bytes left over after
  // the end of the stream.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return false;
  out.resize(total);
  return true;
}

std::variant<FoundAsset, AssetMiss> lookup_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view trimmed = request_path;
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string path = percent_decode_lossy(trimmed);
  if (path.empty()) {
    path = "index.html";
  } else {
    // Drops the leading slash, so a non-empty request path is expected to start with one, as
    // request_path_of ensures.
    path.erase(0, 1);
  }
  const std::string key = asset_key(path);
  // Tried in this order. For "/assets" they are "/assets", "/assets.html", "/assets/index.html"
  // and "/index.html".
  const std::string candidates[] = {
      key,
      key + ".html",
      key == "/" ? std::string("/index.html") : key + "/index.html",
      "/index.html",
  };
  for (const auto& candidate : candidates) {
    const EmbeddedAsset* entry = table.find(candidate);
    if (entry == nullptr) continue;
    std::vector<std::uint8_t> bytes;
    if (!brotli_decompress(entry->data, entry->size, entry->size, bytes)) continue;  // damaged: try the next
    // The type follows the requested path, not the candidate that answered, so the page served for
    // a missing "/assets/missing.js" is labelled text/javascript.
    std::string type = content_type_for(bytes, path);
    return FoundAsset{std::move(bytes), std::move(type), candidate};
  }
  return AssetMiss{"asset not found: " + path};
}

std::string request_path_of(std::string_view uri, std::string_view app_origin) {
  std::size_t cut = uri.find_first_of("?#");
  if (cut != std::string_view::npos) uri = uri.substr(0, cut);
  if (uri.substr(0, app_origin.size()) != app_origin) return "";
  std::string_view rest = uri.substr(app_origin.size());
  if (!rest.empty() && rest.front() != '/') return "";  // "quillmark://localhost.evil"
  return std::string(rest);
}

AssetAnswer answer_asset_request(const AssetTable& table, std::string_view uri, std::string_view app_origin) {
  auto found = lookup_asset(table, request_path_of(uri, app_origin));
  if (auto* asset = std::get_if<FoundAsset>(&found)) {
    return AssetAnswer{200, std::move(asset->content_type), std::move(asset->bytes), std::string(app_origin)};
  }
  const std::string& message = std::get<AssetMiss>(found).message;
  return AssetAnswer{500, "text/plain", std::vector<std::uint8_t>(message.begin(), message.end()),
                     std::string(app_origin)};
}

}  // namespace quill

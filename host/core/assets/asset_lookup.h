#pragma once
// Answers a request path of the app origin from the embedded table, with the
// single page as the fallback for every path that names no file.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "asset_table.h"

namespace quill {

struct FoundAsset {
  std::vector<std::uint8_t> bytes;  // decompressed
  std::string content_type;
  std::string key;                  // the table key that answered
};

struct AssetMiss {
  std::string message;  // "asset not found: <path>"
};

// Percent-decodes `text`; bytes that are not valid UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// The table key of a relative path: "/" + its components joined by "/";
// either separator splits, "." and empty components disappear, ".." stays.
std::string asset_key(std::string_view relative_path);

// Decompresses one Brotli stream; false when it is damaged.
bool brotli_decompress(const std::uint8_t* data, std::size_t size, std::size_t size_hint,
                       std::vector<std::uint8_t>& out);

std::variant<FoundAsset, AssetMiss> lookup_asset(const AssetTable& table, std::string_view request_path);

// One HTTP answer of the asset scheme.
struct AssetAnswer {
  int status;
  std::string content_type;
  std::vector<std::uint8_t> body;
  std::string allow_origin;  // value of Access-Control-Allow-Origin
};

// The path part of a request address of `app_origin` ("quillmark://localhost"):
// cut at the first "?" or "#"; an address of another origin gives "".
std::string request_path_of(std::string_view uri, std::string_view app_origin);

AssetAnswer answer_asset_request(const AssetTable& table, std::string_view uri, std::string_view app_origin);

}  // namespace quill

#pragma once
// The interface's built files, compressed with Brotli and compiled into the
// executable. The table itself is generated at build time from the built
// interface (see tools/asset_pack.cpp).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quill {

struct EmbeddedAsset {
  std::string_view key;       // "/index.html", "/assets/index-abc.js"
  const std::uint8_t* data;   // Brotli-compressed bytes
  std::size_t size;           // compressed size
  std::size_t plain_size;     // size after decompression
};

// A constant map with exact string keys; `entries` are sorted by key.
struct AssetTable {
  const EmbeddedAsset* entries;
  std::size_t count;

  const EmbeddedAsset* find(std::string_view key) const;
};

// The table compiled into this executable.
const AssetTable& embedded_assets();

}  // namespace quill

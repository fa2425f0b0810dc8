/*
 * Picks a content type from a file's path and bytes. content_type_for goes by a first list of
 * extensions, then by the bytes, then by a second list, and settles on text/html.
 * sniff_content_type compares known leading bytes before it looks for text that opens like markup;
 * its "text/plain" doubles as the sign that nothing was recognised.
 */
#include "content_type.h"

#include "text/ascii.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quill {

namespace {

struct Signature {
  std::size_t offset;
  // Values containing zero bytes are given an explicit length in the table, since a string_view
  // made from a bare literal ends at the first zero.
  std::string_view magic;
  std::string_view type;
};

// Leading bytes of the file kinds a web page is likely to load.
constexpr std::array<Signature, 24> kSignatures{{
    {0, "\x89PNG\r\n\x1a\n", "image/png"},
    {0, "\xFF\xD8\xFF", "image/jpeg"},
    {0, "GIF87a", "image/gif"},
    {0, "GIF89a", "image/gif"},
    {8, "WEBP", "image/webp"},
    {8, "WAVE", "audio/wav"},
    {8, "AVI ", "video/x-msvideo"},
    {0, "BM", "image/bmp"},
    {0, std::string_view("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
    {0, "%PDF-", "application/pdf"},
    {0, "PK\x03\x04", "application/zip"},
    {0, "\x1F\x8B", "application/gzip"},
    {0, "ID3", "audio/mpeg"},
    {0, "\xFF\xFB", "audio/mpeg"},
    {0, "OggS", "audio/ogg"},
    {0, "fLaC", "audio/flac"},
    {4, "ftypM4A", "audio/mp4"},
    {4, "ftyp", "video/mp4"},
    {0, "\x1A\x45\xDF\xA3", "video/webm"},
    {0, "wOFF", "font/woff"},
    {0, "wOF2", "font/woff2"},
    {0, std::string_view("\x00\x01\x00\x00", 4), "font/ttf"},
    {0, "OTTO", "font/otf"},
    {0, std::string_view("\x00" "asm", 4), "application/wasm"},
}};

// Must be lower case and at most 16 characters, because they are compared with a lowered head of
// that length. The longest now has 14.
constexpr std::array<std::string_view, 9> kHtmlStarts{
    "<!doctype html", "<html", "<head", "<body", "<script", "<!--", "<title", "<div", "<p>",
};

bool starts_with_at(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view magic) {
  if (bytes.size() < offset + magic.size()) return false;
  // The cast matters where char is signed: 0xFF would otherwise be compared as -1 and never match.
  return std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// Bytes 4 to 7 hold the chunk size and are not compared.
bool riff_with(std::span<const std::uint8_t> bytes, std::string_view kind) {
  return starts_with_at(bytes, 0, "RIFF") && starts_with_at(bytes, 8, kind);
}

}  // namespace

std::string sniff_content_type(std::span<const std::uint8_t> bytes) {
  // The first match wins, so "ftypM4A" has to stand before the shorter "ftyp", which would call it
  // video/mp4.
  for (const auto& sig : kSignatures) {
    // Offset 8 doubles as the mark of a RIFF container, so a new signature at that offset would
    // also need "RIFF" in front.
    if (sig.offset == 8) {
      if (riff_with(bytes, sig.magic)) return std::string(sig.type);
      continue;
    }
    if (starts_with_at(bytes, sig.offset, sig.magic)) return std::string(sig.type);
  }
  // Text that opens like a page: skip a byte-order mark and leading blanks.
  std::size_t i = 0;
  if (starts_with_at(bytes, 0, "\xEF\xBB\xBF")) i = 3;
  while (i < bytes.size() && std::isspace(bytes[i])) ++i;
  std::string head;
  for (std::size_t k = i; k < bytes.size() && head.size() < 16; ++k) {
    head.push_back(static_cast<char>(std::tolower(bytes[k])));
  }
  for (auto start : kHtmlStarts) {
    if (std::string_view(head).substr(0, start.size()) == start) return "text/html";
  }
  if (std::string_view(head).substr(0, 5) == "<?xml") return "text/xml";
  return "text/plain";
}

std::string content_type_for(std::span<const std::uint8_t> bytes, std::string_view path) {
  std::size_t dot = path.rfind('.');
  // Without a dot the whole path serves as the extension: "canvas/abc" matches nothing in the
  // lists and is judged by its bytes.
  std::string ext = ascii_lower(dot == std::string_view::npos ? path : path.substr(dot + 1));

  if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl") return "text/css";
  if (ext == "csv") return "text/csv";
  if (ext == "html") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "json") return "application/json";
  if (ext == "jsonld") return "application/ld+json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "txt") return "text/plain";

  std::string sniffed = sniff_content_type(bytes);
  // Text formats without a signature arrive here as text/plain, and the extension gets a second
  // say. A plain "notes.md" matches nothing below and is served as text/html.
  if (sniffed != "text/plain") return sniffed;

  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "mp4") return "video/mp4";
  if (ext == "rtf") return "application/rtf";
  if (ext == "bin") return "application/octet-stream";
  return "text/html";
}

}  // namespace quill

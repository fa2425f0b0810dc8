/*
 * Runs the type lookup over a table of body, path and expected type, in the order the lookup
 * decides. The first rows pair bytes of one kind with an extension of another to show which of the
 * two wins. The later rows leave the decision to the bytes, and then to the extension again once
 * the bytes say nothing. A second test calls the byte check alone, with prefixes too short to
 * match.
 */
#include "content_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quill {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(ContentType, ExtensionThenSignatureThenExtension) {
  using namespace std::string_literals;
  // The s suffix keeps the whole 16 bytes. As a plain C string the text would end at the first
  // NUL, after 8 bytes, and lose the chunk length and IHDR.
  const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;
  const std::string html = "<!DOCTYPE html><html lang=\"zh-CN\">";
  struct Case {
    std::string body, path, type;
  };
  const std::vector<Case> cases = {
      // The interface's own kinds follow from the extension alone, whatever the bytes.
      {html, "assets/a.js", "text/javascript"},
      {html, "a.MJS", "text/javascript"},
      {png, "style.css", "text/css"},
      {"", "x.less", "text/css"},
      {"", "x.sass", "text/css"},
      {"", "x.styl", "text/css"},
      {"", "x.csv", "text/csv"},
      {png, "x.html", "text/html"},
      {"", "x.json", "application/json"},
      {"", "x.jsonld", "application/ld+json"},
      {"", "logo.svg", "image/svg+xml"},
      {html, "notes.txt", "text/plain"},
      // Otherwise the leading bytes decide.
      {png, "icon.ico", "image/png"},
      {"\xFF\xD8\xFF\xE0", "photo", "image/jpeg"},
      {"GIF89a....", "x.bin", "image/gif"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "a", "image/webp"},
      {"RIFF\x10\0\0\0WAVEfmt "s, "a", "audio/wav"},
      {"\0\0\0\x20" "ftypisom"s, "clip", "video/mp4"},
      {"\x1A\x45\xDF\xA3", "clip", "video/webm"},
      {"ID3\x04", "song", "audio/mpeg"},
      {"OggS\0", "song", "audio/ogg"},
      {"%PDF-1.7", "doc", "application/pdf"},
      {"PK\x03\x04", "pack", "application/zip"},
      {"wOF2", "font", "font/woff2"},
      {"\xEF\xBB\xBF  <!doctype html>", "canvas/c-1", "text/html"},
      {"\n<html>", "discover", "text/html"},
      // Nothing recognised: the extension once more, then a page.
      {"plain words", "favicon.ico", "image/vnd.microsoft.icon"},
      {"plain words", "a.mp4", "video/mp4"},
      {"plain words", "a.rtf", "application/rtf"},
      {"plain words", "a.bin", "application/octet-stream"},
      {"plain words", "a.unknown", "text/html"},
      {"", "no-dot", "text/html"},
  };
  for (const auto& c : cases) {
    auto b = bytes(c.body);
    EXPECT_EQ(content_type_for(b, c.path), c.type) << c.path;
  }
}

TEST(ContentType, ShortInputsMatchNothing) {
  // Each input stops inside or just after the start of a known signature. "RIFF" is 4 bytes, while
  // the WEBP or WAVE that tells its kinds apart begins at byte 8.
  for (std::string s : {"", "\x89P", "RIFF", "GIF8"}) {
    auto b = bytes(s);
    EXPECT_EQ(sniff_content_type(b), "text/plain") << s;
  }
}

}  // namespace
}  // namespace quill

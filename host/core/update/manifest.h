#pragma once
// The update manifest the update endpoint answers, and the choice of the
// package for this build.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "../services/result.h"
#include "semver.h"

namespace quill {

struct UpdatePackage {
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
};

struct UpdateManifest {
  std::string version;
  SemVer semver;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, UpdatePackage> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
  nlohmann::json raw;  // the whole document, as parsed
};

// Fails when the document is no manifest (the updater then tries the next
// endpoint), except for an unreadable pub_date, whose text is
// "invalid value for `pub_date`: " and the reason. The document becomes the
// manifest's `raw` (moved, never copied).
Result<UpdateManifest> parse_manifest(nlohmann::json doc);

// True for an RFC 3339 date-time ("2026-12-01T10:00:00Z", with an optional
// fraction and a numeric offset).
bool is_rfc3339(const std::string& text);

// The package for this build: the first of `targets` found in platforms,
// else the top-level url and signature.
Result<UpdatePackage> select_package(const UpdateManifest& manifest, const std::vector<std::string>& targets);

// The targets this build looks for, most specific first:
// "linux-x86_64-appimage" or "linux-x86_64-elf", then "linux-x86_64".
std::vector<std::string> update_targets(bool running_as_appimage);

}  // namespace quill

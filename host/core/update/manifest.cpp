/*
 * Turns the release JSON into an UpdateManifest and picks the package to download from it.
 * parse_manifest checks types field by field and stops at the first error, using is_rfc3339 for
 * the date. select_package then walks a list of target names, such as the one update_targets
 * builds, from the most specific to the most general.
 */
#include "manifest.h"

#include <cctype>

using nlohmann::json;

namespace quill {

namespace {

// Checks the range before reading, so callers may pass a position beyond the end and get false.
bool digits(const std::string& s, size_t at, size_t n) {
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// Call only after digits() has accepted the same range: stoi throws on text without digits. At
// most four digits are passed, so the value fits an int.
int num(const std::string& s, size_t at, size_t n) { return std::stoi(s.substr(at, n)); }

}  // namespace

// Checks the fixed first 19 characters by position, then walks the optional fraction and the
// offset with `i`. The size test comes before the direct indexing that relies on it: 19 characters
// plus at least a "Z" make 20.
bool is_rfc3339(const std::string& s) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
  if (!digits(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2))
    return false;
  char t = s[10];
  if (t != 'T' && t != 't' && t != ' ') return false;
  if (!digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2)) return false;
  int year = num(s, 0, 4), month = num(s, 5, 2), day = num(s, 8, 2);
  int hour = num(s, 11, 2), minute = num(s, 14, 2), second = num(s, 17, 2);
  // February has 29 here; the leap-year test below then refuses 2025-02-29 but lets 2024-02-29
  // through.
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > days[month - 1]) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  // Second 60 is allowed for leap seconds.
  if (hour > 23 || minute > 59 || second > 60) return false;
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    size_t start = ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == start) return false;
  }
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) return i + 1 == s.size();
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (!digits(s, i + 1, 2) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2)) return false;
    if (num(s, i + 1, 2) > 23 || num(s, i + 4, 2) > 59) return false;
    // The offset takes six characters and must end the text. In "2026-12-01T10:00:00.5+08:00" the
    // sign is at 21, and 21 + 6 is the size, 27.
    return i + 6 == s.size();
  }
  return false;
}

Result<UpdateManifest> parse_manifest(json doc) {
  if (!doc.is_object()) return fail("the release JSON is not an object");
  if (!doc.contains("version") || !doc.at("version").is_string())
    return fail("the release JSON has no `version` text");
  UpdateManifest m;
  m.version = doc.at("version").get<std::string>();
  // A leading "v" is a common way of writing a tag; the rest must be SemVer.
  std::string plain = !m.version.empty() && m.version[0] == 'v' ? m.version.substr(1) : m.version;
  auto sv = parse_semver(plain);
  if (!sv) return fail("the release JSON's `version` is not a semantic version: " + m.version);
  m.semver = *sv;
  m.version = plain;
  // A `notes` of another type is ignored, as are a top-level `url` and `signature`, whereas a
  // wrong type in `pub_date` or `platforms` fails the whole document.
  if (doc.contains("notes") && doc.at("notes").is_string()) m.notes = doc.at("notes").get<std::string>();
  if (doc.contains("pub_date") && !doc.at("pub_date").is_null()) {
    const json& d = doc.at("pub_date");
    if (!d.is_string()) return fail("invalid value for `pub_date`: expected an RFC 3339 date-time text");
    if (!is_rfc3339(d.get<std::string>()))
      return fail("invalid value for `pub_date`: " + d.get<std::string>() + " is not an RFC 3339 date-time");
    m.pub_date = d.get<std::string>();
  }
  if (doc.contains("platforms")) {
    const json& p = doc.at("platforms");
    if (!p.is_object()) return fail("the release JSON's `platforms` is not an object");
    for (const auto& [target, entry] : p.items()) {
      // Every entry is checked, including those for other systems, so one malformed platform fails
      // the manifest for all.
      if (!entry.is_object() || !entry.contains("url") || !entry.at("url").is_string() ||
          !entry.contains("signature") || !entry.at("signature").is_string())
        return fail("the release JSON's platform `" + target + "` needs `url` and `signature` texts");
      m.platforms[target] = {entry.at("url").get<std::string>(), entry.at("signature").get<std::string>()};
    }
  }
  if (doc.contains("url") && doc.at("url").is_string()) m.url = doc.at("url").get<std::string>();
  if (doc.contains("signature") && doc.at("signature").is_string())
    m.signature = doc.at("signature").get<std::string>();
  // Has to come last: the fields above are read from `doc`, which is empty of them after the move.
  m.raw = std::move(doc);
  return m;
}

Result<UpdatePackage> select_package(const UpdateManifest& m, const std::vector<std::string>& targets) {
  const bool top_level = m.url || m.signature;
  // The top-level pair counts only when `platforms` is empty. With a windows-x86_64 entry alone, a
  // Linux target fails even if a top-level `url` exists. A manifest with neither also gets the
  // platform error.
  if (!m.platforms.empty() || !top_level) {
    for (const auto& t : targets) {
      auto it = m.platforms.find(t);
      if (it != m.platforms.end()) return it->second;
    }
    if (targets.size() == 1)
      return fail("the platform `" + targets[0] + "` was not found in the response's `platforms` object");
    std::string list;
    for (const auto& t : targets) list += (list.empty() ? "`" : ", `") + t + "`";
    return fail("none of the platforms " + list + " was found in the response's `platforms` object");
  }
  if (!m.url) return fail("the release JSON has no `url` field");
  if (!m.signature) return fail("the release JSON has no `signature` field");
  return UpdatePackage{*m.url, *m.signature};
}

std::vector<std::string> update_targets(bool running_as_appimage) {
#if defined(__x86_64__)
  const std::string arch = "x86_64";
#elif defined(__aarch64__)
  const std::string arch = "aarch64";
#else
  const std::string arch = "unknown";
#endif
  // The order matters, since select_package takes the first match: the packaging-specific name
  // must precede the general one.
  return {"linux-" + arch + (running_as_appimage ? "-appimage" : "-elf"), "linux-" + arch};
}

}  // namespace quill

/*
 * Decides whether a path lies inside a mutex-guarded set of allowed and denied entries, and turns
 * a raw string into an absolute path that has passed that test. Adding an entry stores its
 * normalized spelling and, if different, the form with links resolved. A query computes both forms
 * afresh and tests each, so entries and queries must share one normalization to compare equal. The
 * resolver refuses malformed input first and asks the scope last.
 */
#include "path_scope.h"

#include <system_error>

namespace fs = std::filesystem;

namespace quill {

namespace {

constexpr std::string_view kParentTraversal =
    "Unsafe PathBuf: cannot traverse directory, rewrite the path without the use of `../`";

// Compares whole components, not characters: /a/Out is a prefix of /a/Out/x but not of /a/Outer.
// Equal paths also pass, so the caller rules them out.
bool is_prefix_of(const fs::path& dir, const fs::path& path) {
  auto d = dir.begin(), p = path.begin();
  for (; d != dir.end(); ++d, ++p) {
    if (p == path.end() || *d != *p) return false;
  }
  return true;
}

bool entry_matches(const ScopeEntry& e, const fs::path& path) {
  switch (e.kind) {
    case ScopeKind::Exact:
      return path == e.path;
    case ScopeKind::Children:
      return path != e.path && path.parent_path() == e.path;
    case ScopeKind::Descendants:
      return path != e.path && is_prefix_of(e.path, path);
  }
  return false;
}

}  // namespace

fs::path normalize_lexically(std::string_view raw) {
  fs::path out;
  if (!raw.empty() && (raw.front() == '/' || raw.front() == '\\')) out = "/";
  size_t i = 0;
  // i may equal raw.size(), which gives one last empty part; beyond that substr would throw.
  // "/a//b/" splits into "", "a", "", "b", "", and dropping the empty parts gives /a/b.
  while (i <= raw.size()) {
    size_t j = raw.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = raw.size();
    std::string_view part = raw.substr(i, j - i);
    if (!part.empty() && part != ".") out /= std::string(part);
    i = j + 1;
  }
  return out;
}

namespace {

fs::path canonical_form_at(const fs::path& path, int depth) {
  // A link cycle or an unreadable link resolves to nothing, which no entry matches.
  if (depth > 40) return {};
  std::error_code ec;
  fs::path existing = path;
  fs::path rest;
  // Walk up to the nearest ancestor that exists, then resolve it.
  while (!existing.empty()) {
    auto st = fs::symlink_status(existing, ec);
    // symlink_status examines the link itself, so a link with a missing target still counts as
    // existing and is followed below rather than passed over as a missing name.
    if (!ec && st.type() != fs::file_type::not_found) {
      fs::path resolved = fs::canonical(existing, ec);
      if (ec) {
        // A dangling link resolves to nothing; judge it by where it points.
        if (st.type() == fs::file_type::symlink) {
          fs::path target = fs::read_symlink(existing, ec);
          if (ec) return {};
          if (target.is_relative()) target = existing.parent_path() / target;
          fs::path t = canonical_form_at(normalize_lexically(target.lexically_normal().string()), depth + 1);
          if (t.empty()) return {};
          return rest.empty() ? t : t / rest;
        }
        return {};
      }
      // Joining an empty rest would add a trailing separator, and the path would no longer equal
      // its entry.
      return rest.empty() ? resolved : resolved / rest;
    }
    // The root is its own parent, so without this break the walk would never end.
    if (existing == existing.root_path()) break;
    // Grows from the back: if only /a exists, /a/b/c yields c, then b/c, which is appended to the
    // resolved /a.
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    existing = existing.parent_path();
  }
  return path;
}

}  // namespace

fs::path canonical_form(const fs::path& path) { return canonical_form_at(path, 0); }

bool PathScope::add(std::set<ScopeEntry>& set, ScopeKind kind, const fs::path& path) {
  fs::path plain = normalize_lexically(path.string());
  bool added = set.insert({kind, plain}).second;
  fs::path canon = canonical_form(plain);
  // The insert stands left of || so that it runs even when the plain form was new.
  if (!canon.empty() && canon != plain) added = set.insert({kind, canon}).second || added;
  return added;
}

bool PathScope::allow(ScopeKind kind, const fs::path& path) {
  std::lock_guard lock(mutex_);
  return add(allow_, kind, path);
}

bool PathScope::deny(ScopeKind kind, const fs::path& path) {
  std::lock_guard lock(mutex_);
  return add(deny_, kind, path);
}

// Calls add rather than allow because one thread cannot lock a std::mutex twice. Both results are
// stored before the ||, so the second insert is not short-circuited.
bool PathScope::allow_directory(const fs::path& dir, bool recursive) {
  std::lock_guard lock(mutex_);
  bool a = add(allow_, ScopeKind::Exact, dir);
  bool b = add(allow_, recursive ? ScopeKind::Descendants : ScopeKind::Children, dir);
  return a || b;
}

bool PathScope::matches(const std::set<ScopeEntry>& set, const fs::path& path) {
  for (const auto& e : set)
    if (entry_matches(e, path)) return true;
  return false;
}

bool PathScope::is_allowed(const fs::path& path) const {
  if (!path.is_absolute()) return false;
  fs::path plain = normalize_lexically(path.string());
  // Prefix matching is purely lexical, so /app/x/../../y would otherwise count as below /app.
  for (const auto& part : plain)
    if (part == "..") return false;
  fs::path canon = canonical_form(plain);
  std::lock_guard lock(mutex_);
  auto ok = [&](const fs::path& p) { return matches(allow_, p) && !matches(deny_, p); };
  return ok(plain) && ok(canon);
}

std::vector<ScopeEntry> PathScope::allowed_entries() const {
  std::lock_guard lock(mutex_);
  return {allow_.begin(), allow_.end()};
}

std::string forbidden_path_text(std::string_view path) { return "forbidden path: " + std::string(path); }

Result<fs::path> resolve_scoped_path(std::string_view raw, std::optional<int> base_dir,
                                     const fs::path& app_data, const PathScope& scope) {
  if (raw.find('\0') != std::string_view::npos)
    return fail("Unsafe PathBuf: the path contains a NUL byte");
  fs::path given = normalize_lexically(raw);
  for (const auto& part : given)
    if (part == "..") return fail(std::string(kParentTraversal));
  fs::path full;
  if (given.is_absolute()) {
    full = given;
  } else if (!base_dir) {
    // Where a relative path would land depends on the host's working
    // folder, so it is refused rather than guessed.
    return fail(forbidden_path_text(raw) + " (a relative path needs a base directory)");
  } else if (*base_dir == kAppDataBaseDir) {
    // Both "" and "." normalize to nothing and would otherwise name the data folder itself.
    if (given.empty()) return fail(forbidden_path_text(raw));
    full = normalize_lexically(app_data.string()) / given;
  } else {
    return fail("unsupported base directory: " + std::to_string(*base_dir));
  }
  if (!scope.is_allowed(full)) return fail(forbidden_path_text(full.string()));
  return full;
}

}  // namespace quill

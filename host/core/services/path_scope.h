#pragma once
// The set of paths the file service may touch, and the resolution of the
// paths the page sends into absolute, checked ones.
//
// Entries are structured, not glob strings: a folder name such as "Out [1]"
// means exactly that folder. Each entry is kept as given and, when that
// differs, in its canonical form (symbolic links resolved through the
// nearest existing ancestor), so a scope folder reached through a link
// still matches. A path is allowed only when both its lexical form and its
// canonical form are allowed, which refuses a link inside the scope that
// points outside it. Denial wins over allowance.

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "result.h"

namespace quill {

enum class ScopeKind {
  Exact,        // the path itself
  Children,     // the entries directly inside the path
  Descendants,  // everything below the path, at any depth
};

struct ScopeEntry {
  ScopeKind kind;
  std::filesystem::path path;
  bool operator<(const ScopeEntry& o) const { return std::tie(kind, path) < std::tie(o.kind, o.path); }
  bool operator==(const ScopeEntry& o) const { return kind == o.kind && path == o.path; }
};

// The application-data folder: base directory 14.
inline constexpr int kAppDataBaseDir = 14;

// "/a//b/./c" -> "/a/b/c"; either separator; ".." components are kept.
std::filesystem::path normalize_lexically(std::string_view raw);

// The path with symbolic links resolved through its nearest existing
// ancestor and the rest appended; the path itself when nothing resolves.
std::filesystem::path canonical_form(const std::filesystem::path& path);

class PathScope {
 public:
  PathScope() = default;
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;

  // Returns true when anything new was added.
  bool allow(ScopeKind kind, const std::filesystem::path& path);
  bool deny(ScopeKind kind, const std::filesystem::path& path);
  // The folder itself plus its direct entries, or everything below it.
  // All entries of one call become visible together.
  bool allow_directory(const std::filesystem::path& dir, bool recursive);

  bool is_allowed(const std::filesystem::path& path) const;
  std::vector<ScopeEntry> allowed_entries() const;

 private:
  static bool add(std::set<ScopeEntry>& set, ScopeKind kind, const std::filesystem::path& path);
  static bool matches(const std::set<ScopeEntry>& set, const std::filesystem::path& path);

  mutable std::mutex mutex_;
  std::set<ScopeEntry> allow_;
  std::set<ScopeEntry> deny_;
};

// Resolves a page-sent path: refuses NUL bytes, ".." components and relative
// paths without a base directory; joins base directory 14 with `app_data`;
// then checks the result against `scope`. The texts are the ones the page
// receives.
Result<std::filesystem::path> resolve_scoped_path(std::string_view raw, std::optional<int> base_dir,
                                                  const std::filesystem::path& app_data,
                                                  const PathScope& scope);

std::string forbidden_path_text(std::string_view path);

}  // namespace quill

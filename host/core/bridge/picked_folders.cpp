/*
 * Keeps a mutex-guarded set of absolute paths; recording and lookup normalise alike, so two
 * spellings of one folder match.
 */
#include "picked_folders.h"

#include "../services/path_scope.h"

namespace quill {

void PickedFolders::record(std::string_view path) {
  auto normal = normalize_lexically(path);
  // An empty or relative path is dropped without an error.
  if (normal.empty() || !normal.is_absolute()) return;
  std::lock_guard lock(mutex_);
  folders_.insert(std::move(normal));
}

bool PickedFolders::contains(std::string_view path) const {
  auto normal = normalize_lexically(path);
  std::lock_guard lock(mutex_);
  return folders_.count(normal) != 0;
}

}  // namespace quill

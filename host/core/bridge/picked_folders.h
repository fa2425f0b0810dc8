#pragma once
// The folders the folder picker returned during this run. `allow_export_dir`
// grants only these, so a page script cannot grant itself any other folder.

#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>

namespace quill {

class PickedFolders {
 public:
  // Called by the dialog service with each folder the user picked.
  void record(std::string_view path);
  // True when `path`, normalised, is one of the recorded folders.
  bool contains(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> folders_;
};

}  // namespace quill

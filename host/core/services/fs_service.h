#pragma once
// The file operations the page may call: read, write (text or bytes), rename
// and make directory, each on paths resolved and checked against the scope.
//
// All functions are safe to call from worker threads. Writes to one path run
// one after another; closing the program waits, bounded, for writes in flight.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/args.h"
#include "bridge/dispatcher.h"
#include "path_scope.h"
#include "result.h"

namespace quill {

// Options a write takes from its "options" header; a header that is missing
// or not a JSON object counts as no options.
struct WriteOptions {
  std::optional<int> base_dir;
  bool append = false;
  bool create = true;
  bool create_new = false;
  std::optional<unsigned> mode;
};

// Only the permission bits of "mode" are taken: a page cannot make a
// set-user-id, set-group-id or sticky file.
WriteOptions parse_write_options(std::string_view header);

// The largest file fs.read_text_file answers: as large as the largest body
// the bridge takes in (a film's clip). The interface reads only its mirror of
// the canvas, whose inline pictures are each kept under 200,000 characters
// (larger ones live in the web view's own store); a canvas far beyond any the
// program makes still fits. The host streams a read and never holds it; a
// larger file is refused with a text that says so instead of taking the
// page's memory.
inline constexpr std::uint64_t kMaxReadBytes = 512ull << 20;
std::string percent_decode(std::string_view text);

// "failed to open file at path: <p> with error: No such file or directory (os error 2)"
std::string os_error_text(int err);

// A file opened for reading, given piece by piece; it closes the file when it
// goes. Fails once more than `max_bytes` have been read (the file grew).
class FileReadSource final : public BodySource {
 public:
  FileReadSource(int fd, std::filesystem::path path, std::uint64_t size, std::uint64_t max_bytes)
      : fd_(fd), path_(std::move(path)), size_(size), max_bytes_(max_bytes) {}
  ~FileReadSource() override;
  FileReadSource(const FileReadSource&) = delete;
  FileReadSource& operator=(const FileReadSource&) = delete;
  std::variant<std::size_t, std::string> read(std::span<std::uint8_t> into) override;
  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }

 private:
  int fd_;
  std::filesystem::path path_;
  std::uint64_t size_;
  std::uint64_t max_bytes_;
  std::uint64_t read_ = 0;
  std::string failed_;
};

// "failed to read file at path: <p> with error: the file is larger than the limit of <n> bytes"
std::string read_limit_text(const std::filesystem::path& p, std::uint64_t max_bytes);

class FsService {
 public:
  FsService(std::filesystem::path app_data, std::shared_ptr<PathScope> scope);

  // fs.read_text_file {path, options {baseDir}} -> the file, opened, as a
  // source of its bytes that the answer reads piece by piece. Only a regular
  // file is read; a pipe, socket or device is refused at once, and so is a
  // file larger than `max_bytes`. A file that grows past `max_bytes` while it
  // is read fails the read when it does.
  Result<std::shared_ptr<FileReadSource>> open_read(const CallArgs& args, std::uint64_t max_bytes = kMaxReadBytes);
  // The same, read whole.
  Result<std::vector<std::uint8_t>> read_text_file(const CallArgs& args, std::uint64_t max_bytes = kMaxReadBytes);
  Result<std::vector<std::uint8_t>> read_text_file(const nlohmann::json& args,
                                                   std::uint64_t max_bytes = kMaxReadBytes);
  // fs.write_text_file and fs.write_file: raw body, percent-encoded path and
  // JSON options in headers. The body goes to the file piece by piece as it
  // is read. Only a regular file (or a new one) is written: a pipe, socket or
  // device is refused at once, as for reads.
  Status write_file(std::string_view path_header, std::string_view options_header, BodySource& body);
  Status write_file(std::string_view path_header, std::string_view options_header,
                    std::span<const std::uint8_t> body);
  // fs.rename {oldPath, newPath, options {oldPathBaseDir, newPathBaseDir}}
  Status rename(const CallArgs& args);
  Status rename(const nlohmann::json& args);
  // fs.mkdir {path, options {recursive, baseDir}}
  Status mkdir(const CallArgs& args);
  Status mkdir(const nlohmann::json& args);

  // Refuses new writes and waits up to `limit` for those in flight.
  // True when none is left.
  bool close_and_wait(std::chrono::milliseconds limit);
  int writes_in_flight();

  const std::filesystem::path& app_data() const { return app_data_; }
  PathScope& scope() { return *scope_; }

 private:
  class WriteTicket;
  std::optional<WriteTicket> begin_write(std::vector<std::string> paths);
  std::shared_ptr<std::mutex> lock_for(const std::string& path);
  void release(const std::vector<std::string>& paths);

  std::filesystem::path app_data_;
  std::shared_ptr<PathScope> scope_;

  std::mutex state_mutex_;
  std::condition_variable idle_;
  int in_flight_ = 0;
  bool closing_ = false;
  struct PathLock {
    std::shared_ptr<std::mutex> mutex;
    int users = 0;
  };
  std::map<std::string, PathLock> path_locks_;
};

}  // namespace quill

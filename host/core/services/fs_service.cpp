#include "fs_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "text/json_text.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace quill {

namespace {

constexpr const char* kReadTextFile = "fs.read_text_file";
constexpr const char* kRename = "fs.rename";
constexpr const char* kMkdir = "fs.mkdir";

std::string open_error(const fs::path& p, int err) {
  return "failed to open file at path: " + p.string() + " with error: " + os_error_text(err);
}

std::string not_regular_error(const fs::path& p, mode_t mode) {
  if (S_ISDIR(mode)) return open_error(p, EISDIR);
  return "failed to open file at path: " + p.string() + " with error: not a regular file";
}

// A base directory number as the path resolution takes it; one out of range
// is no base directory it knows.
// Whether `path` is `dir` or lies below it, compared component by component.
bool lies_in(const fs::path& path, const fs::path& dir) {
  const fs::path d = dir.lexically_normal();
  auto it = path.begin();
  for (const auto& part : d) {
    if (part.empty()) continue;  // the trailing separator of "/a/b/"
    if (it == path.end() || *it != part) return false;
    ++it;
  }
  return true;
}

std::optional<int> base_dir_of(std::optional<std::int64_t> v) {
  if (!v) return std::nullopt;
  if (*v < INT32_MIN || *v > INT32_MAX) return -1;
  return static_cast<int>(*v);
}

// Members of a write's options header: a member of the wrong type counts as absent.
std::optional<int> int_option(const json& options, const char* key) {
  auto it = options.find(key);
  if (it == options.end() || !it->is_number_integer()) return std::nullopt;
  return base_dir_of(it->get<std::int64_t>());
}

bool bool_option(const json& options, const char* key, bool fallback) {
  auto it = options.find(key);
  if (it == options.end() || !it->is_boolean()) return fallback;
  return it->get<bool>();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes the whole buffer, going on after short writes and interruptions.
int write_all(int fd, std::span<const std::uint8_t> body) {
  size_t done = 0;
  while (done < body.size()) {
    ssize_t n = ::write(fd, body.data() + done, body.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// How much of a streamed body is held at once on its way to the file.
constexpr std::size_t kWriteChunk = 1 << 20;

}  // namespace

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

WriteOptions parse_write_options(std::string_view header) {
  WriteOptions o;
  auto parsed = parse_json(header);
  if (!parsed || !parsed->is_object()) return o;
  const json& j = *parsed;
  o.base_dir = int_option(j, "baseDir");
  o.append = bool_option(j, "append", false);
  o.create = bool_option(j, "create", true);
  o.create_new = bool_option(j, "createNew", false);
  if (j.contains("mode") && j.at("mode").is_number_unsigned())
    o.mode = static_cast<unsigned>(j.at("mode").get<std::uint64_t>() & 0777u);
  return o;
}

class FsService::WriteTicket {
 public:
  WriteTicket(FsService* owner, std::vector<std::string> paths,
              std::vector<std::shared_ptr<std::mutex>> locks)
      : owner_(owner), paths_(std::move(paths)), locks_(std::move(locks)) {
    for (auto& m : locks_) m->lock();
  }
  WriteTicket(WriteTicket&& o) noexcept
      : owner_(std::exchange(o.owner_, nullptr)), paths_(std::move(o.paths_)), locks_(std::move(o.locks_)) {}
  WriteTicket(const WriteTicket&) = delete;
  ~WriteTicket() {
    if (!owner_) return;
    for (auto it = locks_.rbegin(); it != locks_.rend(); ++it) (*it)->unlock();
    owner_->release(paths_);
  }

 private:
  FsService* owner_;
  std::vector<std::string> paths_;
  std::vector<std::shared_ptr<std::mutex>> locks_;
};

FsService::FsService(fs::path app_data, std::shared_ptr<PathScope> scope)
    : app_data_(std::move(app_data)), scope_(std::move(scope)) {}

std::optional<FsService::WriteTicket> FsService::begin_write(std::vector<std::string> paths) {
  // Locks are taken in one global order (sorted paths) so that two renames
  // crossing each other cannot deadlock.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::vector<std::shared_ptr<std::mutex>> locks;
  {
    std::lock_guard lock(state_mutex_);
    if (closing_) return std::nullopt;
    ++in_flight_;
    for (const auto& p : paths) {
      auto& entry = path_locks_[p];
      if (!entry.mutex) entry.mutex = std::make_shared<std::mutex>();
      ++entry.users;
      locks.push_back(entry.mutex);
    }
  }
  return std::optional<WriteTicket>(std::in_place, this, std::move(paths), std::move(locks));
}

void FsService::release(const std::vector<std::string>& paths) {
  std::lock_guard lock(state_mutex_);
  for (const auto& p : paths) {
    auto it = path_locks_.find(p);
    if (it != path_locks_.end() && --it->second.users == 0) path_locks_.erase(it);
  }
  if (--in_flight_ == 0) idle_.notify_all();
}

int FsService::writes_in_flight() {
  std::lock_guard lock(state_mutex_);
  return in_flight_;
}

bool FsService::close_and_wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_mutex_);
  closing_ = true;
  return idle_.wait_for(lock, limit, [&] { return in_flight_ == 0; });
}

Result<std::vector<std::uint8_t>> FsService::read_text_file(const json& args, std::uint64_t max_bytes) {
  return read_text_file(CallArgs::view(kReadTextFile, args), max_bytes);
}

std::string read_limit_text(const fs::path& p, std::uint64_t max_bytes) {
  return "failed to read file at path: " + p.string() + " with error: the file is larger than the limit of " +
         std::to_string(max_bytes) + " bytes";
}

FileReadSource::~FileReadSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::variant<std::size_t, std::string> FileReadSource::read(std::span<std::uint8_t> into) {
  if (!failed_.empty()) return failed_;
  if (fd_ < 0 || into.empty()) return std::size_t{0};
  for (;;) {
    // One byte more than the limit allows is enough to know it is passed.
    const std::uint64_t left = max_bytes_ - read_;
    const std::uint64_t room = left == UINT64_MAX ? left : left + 1;
    const ssize_t n = ::read(fd_, into.data(), static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), room)));
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = "failed to read file at path: " + path_.string() + " with error: " + os_error_text(errno);
      return failed_;
    }
    read_ += static_cast<std::uint64_t>(n);
    if (read_ > max_bytes_) {
      // Grown past the limit while it was read: never answered cut short.
      failed_ = read_limit_text(path_, max_bytes_);
      return failed_;
    }
    if (n == 0) {
      ::close(fd_);
      fd_ = -1;
    }
    return static_cast<std::size_t>(n);
  }
}

Result<std::shared_ptr<FileReadSource>> FsService::open_read(const CallArgs& args, std::uint64_t max_bytes) {
  auto raw = args.string("path");
  if (!raw) return fail(raw.error());
  auto options = args.optional_object("options");
  if (!options) return fail(options.error());
  auto base = options->optional_integer("baseDir");
  if (!base) return fail(base.error());
  auto path = resolve_scoped_path(*raw, base_dir_of(*base), app_data_, *scope_);
  if (!path) return fail(path.error());
  // Only regular files: a named pipe would hold this worker until someone
  // writes into it, and opening a device can act on the device. The type is
  // checked before opening and again on what was opened; opening without
  // blocking means a pipe swapped in between cannot stall the open either.
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) return fail(open_error(*path, errno));
  if (!S_ISREG(st.st_mode)) return fail(not_regular_error(*path, st.st_mode));
  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(open_error(*path, errno));
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(not_regular_error(*path, st.st_mode));
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return fail(read_limit_text(*path, max_bytes));
  }
  return std::make_shared<FileReadSource>(fd, *path, static_cast<std::uint64_t>(st.st_size), max_bytes);
}

Result<std::vector<std::uint8_t>> FsService::read_text_file(const CallArgs& args, std::uint64_t max_bytes) {
  auto source = open_read(args, max_bytes);
  if (!source) return fail(source.error());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>((*source)->size()));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() + 65536);
    auto got = (*source)->read(std::span<std::uint8_t>(bytes).subspan(filled));
    if (auto* why = std::get_if<std::string>(&got)) return fail(*why);
    const std::size_t n = std::get<std::size_t>(got);
    if (n == 0) break;
    filled += n;
  }
  bytes.resize(filled);
  return bytes;
}

Status FsService::write_file(std::string_view path_header, std::string_view options_header,
                             std::span<const std::uint8_t> body) {
  SpanBodySource source(body);
  return write_file(path_header, options_header, source);
}

Status FsService::write_file(std::string_view path_header, std::string_view options_header, BodySource& body) {
  std::string raw = percent_decode(path_header);
  WriteOptions opt = parse_write_options(options_header);
  auto path = resolve_scoped_path(raw, opt.base_dir, app_data_, *scope_);
  if (!path) return fail(path.error());
  auto ticket = begin_write({path->string()});
  if (!ticket) return fail("failed to write file at path: " + path->string() + " with error: the program is closing");

  // Only regular files, as for reads: opening a named pipe for writing waits
  // for a reader, and opening a device can act on the device. The type is
  // checked before opening (through a link too) and again on what was
  // opened; opening without blocking means a pipe swapped in between fails
  // at once instead of waiting.
  struct stat st {};
  if (::stat(path->c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return fail(not_regular_error(*path, st.st_mode));
  } else if (errno != ENOENT) {
    return fail(open_error(*path, errno));
  }
  int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (opt.create_new) flags |= O_CREAT | O_EXCL;
  else if (opt.create) flags |= O_CREAT;
  flags |= opt.append ? O_APPEND : O_TRUNC;
  int fd = ::open(path->c_str(), flags, static_cast<mode_t>(opt.mode.value_or(0666)));
  if (fd < 0) {
    // A pipe without a reader, or a socket, put there after the check.
    if (errno == ENXIO) return fail(not_regular_error(*path, 0));
    return fail(open_error(*path, errno));
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(not_regular_error(*path, st.st_mode));
  }
  int err = 0;
  std::string body_error;
  std::vector<std::uint8_t> chunk(kWriteChunk);
  for (;;) {
    auto got = body.read(chunk);
    if (auto* why = std::get_if<std::string>(&got)) {
      body_error = *why;
      break;
    }
    const std::size_t n = std::get<std::size_t>(got);
    if (n == 0) break;
    err = write_all(fd, std::span<const std::uint8_t>(chunk.data(), n));
    if (err != 0) break;
  }
  // A file of the program's own data is flushed to disk before answering: the
  // page renames a freshly written file over the old one next, and that must
  // not leave an empty file after a crash. Files the user exports into a
  // folder of their own are new files in a new folder, written like any copy:
  // a flush for each would make an export of many pictures wait on the disk
  // each time.
  const bool own_data = opt.base_dir == kAppDataBaseDir || lies_in(*path, app_data_);
  if (err == 0 && body_error.empty() && own_data && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (!body_error.empty())
    return fail("failed to write file at path: " + path->string() + " with error: cannot read the call's body: " +
                body_error);
  if (err != 0) return fail("failed to write file at path: " + path->string() + " with error: " + os_error_text(err));
  return ok_status();
}

Status FsService::rename(const json& args) { return rename(CallArgs::view(kRename, args)); }

Status FsService::rename(const CallArgs& args) {
  auto old_raw = args.string("oldPath");
  if (!old_raw) return fail(old_raw.error());
  auto new_raw = args.string("newPath");
  if (!new_raw) return fail(new_raw.error());
  auto options = args.optional_object("options");
  if (!options) return fail(options.error());
  auto old_base = options->optional_integer("oldPathBaseDir");
  if (!old_base) return fail(old_base.error());
  auto new_base = options->optional_integer("newPathBaseDir");
  if (!new_base) return fail(new_base.error());
  auto from = resolve_scoped_path(*old_raw, base_dir_of(*old_base), app_data_, *scope_);
  if (!from) return fail(from.error());
  auto to = resolve_scoped_path(*new_raw, base_dir_of(*new_base), app_data_, *scope_);
  if (!to) return fail(to.error());
  auto ticket = begin_write({from->string(), to->string()});
  auto text = [&](const std::string& why) {
    return "failed to rename old path: " + from->string() + " to new path: " + to->string() + " with error: " + why;
  };
  if (!ticket) return fail(text("the program is closing"));
  if (std::rename(from->c_str(), to->c_str()) != 0) return fail(text(os_error_text(errno)));
  return ok_status();
}

Status FsService::mkdir(const json& args) { return mkdir(CallArgs::view(kMkdir, args)); }

Status FsService::mkdir(const CallArgs& args) {
  auto raw = args.string("path");
  if (!raw) return fail(raw.error());
  auto options = args.optional_object("options");
  if (!options) return fail(options.error());
  auto base = options->optional_integer("baseDir");
  if (!base) return fail(base.error());
  auto recursive = options->optional_bool("recursive");
  if (!recursive) return fail(recursive.error());
  auto path = resolve_scoped_path(*raw, base_dir_of(*base), app_data_, *scope_);
  if (!path) return fail(path.error());
  auto text = [&](const std::string& why) {
    return "failed to create directory at path: " + path->string() + " with error: " + why;
  };
  if (recursive->value_or(false)) {
    std::error_code ec;
    fs::create_directories(*path, ec);
    if (ec) return fail(text(os_error_text(ec.value())));
    if (!fs::is_directory(*path)) return fail(text(os_error_text(EEXIST)));
    return ok_status();
  }
  if (::mkdir(path->c_str(), 0777) != 0) return fail(text(os_error_text(errno)));
  return ok_status();
}

}  // namespace quill

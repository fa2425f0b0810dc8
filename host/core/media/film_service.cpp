#include "film_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "../bridge/args.h"
#include "../bridge/host_services.h"
#include "../services/bridge_services.h"
#include "../services/path_scope.h"
#include "../startup/app_paths.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace quill {

namespace {

bool valid_id(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

// "film-" + digits + ".webm": the only name the page may have a film written under.
bool valid_film_name(const std::string& name) {
  constexpr std::string_view head = "film-", tail = ".webm";
  if (name.size() <= head.size() + tail.size() || name.size() > 40) return false;
  if (name.compare(0, head.size(), head) != 0 || name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  for (std::size_t i = head.size(); i < name.size() - tail.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// "clip-3" → 3; "music" → -1; anything else → nothing. The number is not
// bounded here: a clip beyond the film's limit has a text of its own.
std::optional<long> part_index(const std::string& part) {
  if (part == "music") return -1;
  constexpr std::string_view head = "clip-";
  if (part.size() <= head.size() || part.size() > head.size() + 6 || part.compare(0, head.size(), head) != 0)
    return std::nullopt;
  long n = 0;
  for (std::size_t i = head.size(); i < part.size(); ++i) {
    if (part[i] < '0' || part[i] > '9') return std::nullopt;
    n = n * 10 + (part[i] - '0');
  }
  return n;
}

// A byte count given as decimal digits; nothing for anything else.
std::optional<std::uint64_t> byte_offset(const std::string& text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// Writes the whole buffer, going on after short writes and interruptions; 0 or the error.
int write_all(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// How much of a staged piece is held at once on its way to its file.
constexpr std::size_t kStageChunk = 1 << 20;

const char* stage_name(media::FilmStage s) {
  switch (s) {
    case media::FilmStage::Loading: return "loading";
    case media::FilmStage::Music: return "music";
    case media::FilmStage::Composing: return "composing";
    case media::FilmStage::Packing: return "packing";
  }
  return "loading";
}

namespace staging_text {
constexpr const char* kAssembling = "成片正在合成，不能再加入片段";
constexpr const char* kStillStaging = "片段尚未暂存完毕，无法开始合成";
std::string write_failed(const std::string& what) { return what + "无法暂存（写入缓存失败）"; }
std::string staged_too_much(std::uint64_t max_bytes) {
  return "无法暂存（所有片段合计超过 " + std::to_string(max_bytes >> 20) + " MB）";
}
}  // namespace staging_text

class FilmService {
 public:
  FilmService(ServiceHost& host, fs::path root, media::FilmLimits limits, std::uint64_t max_staged_bytes)
      : host_(host), root_(std::move(root)), limits_(limits), max_staged_bytes_(max_staged_bytes) {}
  ~FilmService() { close(); }
  FilmService(const FilmService&) = delete;
  FilmService& operator=(const FilmService&) = delete;

  // One piece of a part: headers film, part and offset (the bytes of the part
  // staged before it; 0 or none starts the part afresh). The piece is read
  // and written in chunks; the part's limit and the limit of all staging are
  // checked before each chunk is taken, so a part that passes one is refused
  // at once, and with it everything staged for that film.
  BridgeResponse stage(const BridgeRequest& r) {
    const std::string id = r.header("film").value_or("");
    if (!valid_id(id)) return BridgeResponse::error(invalid_args_text(r.name, "film", "expected an assembly id"));
    const std::string part = r.header("part").value_or("");
    const auto index = part_index(part);
    if (!index) return BridgeResponse::error(invalid_args_text(r.name, "part", "expected clip-<n> or music"));
    if (*index >= 0 && static_cast<std::size_t>(*index) >= limits_.max_clips)
      return BridgeResponse::error(media::film_text::too_many_clips(limits_.max_clips));
    const auto offset_header = r.header("offset");
    const auto offset = offset_header ? byte_offset(*offset_header) : std::optional<std::uint64_t>(0);
    if (!offset) return BridgeResponse::error(invalid_args_text(r.name, "offset", "expected a byte count"));
    const bool music = *index < 0;
    const std::uint64_t part_limit = music ? limits_.max_music_bytes : limits_.max_clip_bytes;
    const std::string what =
        music ? std::string("背景音乐") : media::film_text::clip_prefix(static_cast<int>(*index) + 1) + "视频";
    const std::string too_large = music ? media::film_text::music_too_large(part_limit)
                                        : media::film_text::clip_prefix(static_cast<int>(*index) + 1) +
                                              media::film_text::clip_too_large(part_limit);

    {
      std::lock_guard lock(mutex_);
      if (closed_ || cancelled_.count(id)) return BridgeResponse::error(media::film_text::kCancelled);
      if (running_.count(id)) return BridgeResponse::error(staging_text::kAssembling);
      Staged& film = staged_[id];
      if (film.writing.count(part))
        return BridgeResponse::error(invalid_args_text(r.name, "part", "already being staged"));
      const std::uint64_t had = film.parts.count(part) ? film.parts[part] : 0;
      if (*offset != 0 && *offset != had)
        return BridgeResponse::error(
            invalid_args_text(r.name, "offset", "expected " + std::to_string(had) + ", the bytes staged so far"));
      if (*offset == 0) {
        film.bytes -= had;
        staged_total_ -= had;
        film.parts[part] = 0;
      }
      film.writing.insert(part);
    }

    const fs::path dir = root_ / id;
    const fs::path file = dir / part;
    if (ensure_private_dir(dir)) return finish_piece(id, part, staging_text::write_failed(what));
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (*offset == 0 ? O_TRUNC : O_APPEND), 0600);
    if (fd < 0) return finish_piece(id, part, staging_text::write_failed(what));

    SpanBodySource whole(r.body);
    BodySource& body = r.body_stream ? *r.body_stream : static_cast<BodySource&>(whole);
    std::vector<std::uint8_t> chunk(kStageChunk);
    std::uint64_t written = 0;
    std::optional<std::string> failed;
    for (;;) {
      auto got = body.read(chunk);
      if (std::get_if<std::string>(&got)) {
        failed = staging_text::write_failed(what);
        break;
      }
      const std::size_t n = std::get<std::size_t>(got);
      if (n == 0) break;
      {
        std::lock_guard lock(mutex_);
        if (closed_ || cancelled_.count(id)) {
          failed = media::film_text::kCancelled;
          break;
        }
        if (*offset + written + n > part_limit) {
          failed = too_large;
          break;
        }
        if (staged_total_ + n > max_staged_bytes_) {
          failed = what + staging_text::staged_too_much(max_staged_bytes_);
          break;
        }
        Staged& film = staged_[id];
        film.parts[part] += n;
        film.bytes += n;
        staged_total_ += n;
      }
      if (write_all(fd, chunk.data(), n) != 0) {
        failed = staging_text::write_failed(what);
        break;
      }
      written += n;
    }
    if (::close(fd) != 0 && !failed) failed = staging_text::write_failed(what);
    return finish_piece(id, part, failed);
  }

  void assemble(const BridgeRequest& r, BridgeReply reply) {
    auto request = read_request(r);
    if (!request) {
      // A refused assembly (its target, its arguments) leaves nothing staged,
      // unless it is a second call for one that runs.
      auto id = CallArgs::of(r).string("film");
      if (id && valid_id(*id)) {
        std::lock_guard lock(mutex_);
        if (!running_.count(*id)) drop_locked(*id);
      }
      return reply(BridgeResponse::error(request.error()));
    }
    auto& [id, film, channel_ref] = *request;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    {
      std::lock_guard lock(mutex_);
      if (closed_ || cancelled_.count(id)) {
        cancelled_.erase(id);
        drop_locked(id);
        return reply(BridgeResponse::error(media::film_text::kCancelled));
      }
      if (running_.count(id)) return reply(BridgeResponse::error(invalid_args_text(r.name, "film", "already assembling")));
      if (auto it = staged_.find(id); it != staged_.end() && !it->second.writing.empty()) {
        drop_locked(id);
        return reply(BridgeResponse::error(staging_text::kStillStaging));
      }
      running_[id] = cancel;
      reap_finished();
    }
    // A thread of its own: an assembly takes seconds, and no worker of the
    // file service waits for it meanwhile.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([this, id = id, film = std::move(film), ref = channel_ref, cancel, finished, reply]() {
      Channel channel(host_.channels, ref);
      auto done = media::assemble_film(
          film, limits_,
          [&channel](const media::FilmProgress& p) {
            channel.send(json{{"stage", stage_name(p.stage)}, {"pct", p.pct}, {"clip", p.clip}, {"clips", p.clips}});
          },
          cancel.get());
      channel.end();
      {
        std::lock_guard lock(mutex_);
        running_.erase(id);
        cancelled_.erase(id);
        drop_locked(id);
      }
      BridgeResponse answer = done ? BridgeResponse::json(json{{"path", film.target.string()},
                                                               {"bytes", done->bytes},
                                                               {"frames", done->frames}})
                                   : BridgeResponse::error(done.error());
      host_.executor.post_main([reply, answer = std::move(answer)]() mutable { reply(std::move(answer)); });
      finished->store(true);
    });
    std::lock_guard lock(mutex_);
    jobs_.push_back({std::move(worker), finished});
  }

  BridgeResponse cancel(const BridgeRequest& r) {
    auto id = CallArgs::of(r).string("film");
    if (!id) return BridgeResponse::error(id.error());
    if (!valid_id(*id)) return BridgeResponse::error(invalid_args_text(r.name, "film", "expected an assembly id"));
    std::lock_guard lock(mutex_);
    if (auto it = running_.find(*id); it != running_.end()) {
      it->second->store(true);
    } else {
      // Still being staged: later parts and the assembly are refused.
      if (cancelled_.size() > 256) cancelled_.clear();
      cancelled_.insert(*id);
      drop_locked(*id);
    }
    return BridgeResponse::null();
  }

  // Stops every assembly and waits for them; the staged parts go.
  void close() {
    std::vector<Job> jobs;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      for (auto& [id, flag] : running_) flag->store(true);
      jobs.swap(jobs_);
    }
    for (auto& job : jobs)
      if (job.thread.joinable()) job.thread.join();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The page went: the films it was staging go with it; those assembling run to their end.
  void page_started() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> left;
    for (const auto& [id, film] : staged_)
      if (!running_.count(id)) left.push_back(id);
    for (const auto& id : left) refuse_locked(id, media::film_text::kCancelled);
  }

  void clear_root() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  struct Job {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  struct Parsed {
    std::string id;
    media::FilmRequest film;
    std::string channel;
  };

  Result<Parsed> read_request(const BridgeRequest& r) {
    const CallArgs args = CallArgs::of(r);
    auto id = args.string("film");
    if (!id) return fail(id.error());
    if (!valid_id(*id)) return fail(invalid_args_text(r.name, "film", "expected an assembly id"));
    auto clips = args.optional_integer("clips");
    if (!clips) return fail(clips.error());
    if (!*clips) return fail(missing_key_text(r.name, "clips"));
    if (**clips <= 0) return fail(media::film_text::kNoClips);
    if (static_cast<std::uint64_t>(**clips) > limits_.max_clips) return fail(media::film_text::too_many_clips(limits_.max_clips));
    auto music = args.optional_bool("music");
    if (!music) return fail(music.error());
    auto max_width = args.optional_integer("maxWidth");
    if (!max_width) return fail(max_width.error());
    auto fps = args.optional_integer("fps");
    if (!fps) return fail(fps.error());
    auto target = args.string("target");
    if (!target) return fail(target.error());
    auto progress = args.optional_string("onProgress");
    if (!progress) return fail(progress.error());
    if (*progress && (*progress)->rfind(kChannelPrefix, 0) != 0)
      return fail(invalid_args_text(r.name, "onProgress", "invalid value: expected a channel reference"));

    if (host_.file_scope == nullptr) return fail("文件系统插件未初始化");
    auto path = resolve_scoped_path(*target, std::nullopt, host_.app_data_dir, *host_.file_scope);
    if (!path) return fail(path.error());
    if (!valid_film_name(path->filename().string()))
      return fail(invalid_args_text(r.name, "target", "expected a film-<ms>.webm file"));

    Parsed p;
    p.id = *id;
    p.channel = progress->value_or("");
    const fs::path dir = root_ / p.id;
    for (std::int64_t i = 0; i < **clips; ++i) p.film.clips.push_back(dir / ("clip-" + std::to_string(i)));
    if (music->value_or(false)) p.film.music = dir / "music";
    if (*max_width) p.film.max_width = static_cast<int>(std::clamp<std::int64_t>(**max_width, 16, 7680));
    if (*fps) p.film.fps = static_cast<int>(std::clamp<std::int64_t>(**fps, 1, 120));
    p.film.target = *path;
    return p;
  }

  // Everything staged for `id` goes, from the disk and from the count (the lock is held).
  void drop_locked(const std::string& id) {
    if (auto it = staged_.find(id); it != staged_.end()) {
      staged_total_ -= it->second.bytes;
      staged_.erase(it);
    }
    std::error_code ec;
    fs::remove_all(root_ / id, ec);
  }

  // A piece that passed a limit, or could not be written: the film's staging
  // goes, and later pieces and its assembly are refused (the lock is held).
  BridgeResponse refuse_locked(const std::string& id, const std::string& text) {
    drop_locked(id);
    if (cancelled_.size() > 256) cancelled_.clear();
    cancelled_.insert(id);
    return BridgeResponse::error(text);
  }

  // Ends the writing of a piece: its answer, and on failure the film's staging goes.
  BridgeResponse finish_piece(const std::string& id, const std::string& part, const std::optional<std::string>& failed) {
    std::lock_guard lock(mutex_);
    if (auto it = staged_.find(id); it != staged_.end()) it->second.writing.erase(part);
    if (!failed) return BridgeResponse::null();
    return refuse_locked(id, *failed);
  }

  // Joins the threads of assemblies that have ended (the lock is held).
  void reap_finished() {
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      if (it->finished->load()) {
        if (it->thread.joinable()) it->thread.join();
        it = jobs_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // What is staged for one film: bytes per part, and the parts being written.
  struct Staged {
    std::map<std::string, std::uint64_t> parts;
    std::uint64_t bytes = 0;
    std::set<std::string> writing;
  };

  ServiceHost& host_;
  fs::path root_;
  media::FilmLimits limits_;
  std::uint64_t max_staged_bytes_;
  std::mutex mutex_;
  std::map<std::string, Staged> staged_;
  std::uint64_t staged_total_ = 0;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> running_;
  std::set<std::string> cancelled_;
  std::vector<Job> jobs_;
  bool closed_ = false;
};

std::optional<std::string> start_registered_film_service(ServiceHost& host) {
  // Without a cache folder the commands stay unknown, and the page says so.
  if (host.cache_dir.empty()) return std::nullopt;
  return start_film_service(host, host.cache_dir / "film");
}

// After the updater; the order among the others does not matter.
QUILL_REGISTER_SERVICE(6, "film", start_registered_film_service);

}  // namespace

std::optional<std::string> start_film_service(ServiceHost& host, const fs::path& staging_root,
                                              const media::FilmLimits& limits, std::uint64_t max_staged_bytes) {
  auto service = std::make_shared<FilmService>(host, staging_root, limits, max_staged_bytes);
  service->clear_root();
  on_bridge_close([service] { service->close(); });
  on_page_start([weak = std::weak_ptr<FilmService>(service)] {
    if (auto film = weak.lock()) film->page_started();
  });
  auto& d = host.dispatcher;
  // Its body is read as a stream: a piece is written as it comes, never held whole.
  d.add_streaming("film.stage", [service](const BridgeRequest& r) { return service->stage(r); });
  d.add_deferred("film.assemble", [service](const BridgeRequest& r, BridgeReply reply) { service->assemble(r, std::move(reply)); });
  d.add("film.cancel", RunOn::MainThread, [service](const BridgeRequest& r) { return service->cancel(r); });
  return std::nullopt;
}

}  // namespace quill

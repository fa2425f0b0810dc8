#include "film_service.h"

#include <fstream>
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

// "clip-3" → 3; "music" → -1; anything else → nothing.
std::optional<long> part_index(const std::string& part, std::size_t max_clips) {
  if (part == "music") return -1;
  constexpr std::string_view head = "clip-";
  if (part.size() <= head.size() || part.size() > head.size() + 6 || part.compare(0, head.size(), head) != 0)
    return std::nullopt;
  long n = 0;
  for (std::size_t i = head.size(); i < part.size(); ++i) {
    if (part[i] < '0' || part[i] > '9') return std::nullopt;
    n = n * 10 + (part[i] - '0');
  }
  if (static_cast<std::size_t>(n) >= max_clips) return std::nullopt;
  return n;
}

const char* stage_name(media::FilmStage s) {
  switch (s) {
    case media::FilmStage::Loading: return "loading";
    case media::FilmStage::Music: return "music";
    case media::FilmStage::Composing: return "composing";
    case media::FilmStage::Packing: return "packing";
  }
  return "loading";
}

class FilmService {
 public:
  FilmService(ServiceHost& host, fs::path root, media::FilmLimits limits)
      : host_(host), root_(std::move(root)), limits_(limits) {}
  ~FilmService() { close(); }
  FilmService(const FilmService&) = delete;
  FilmService& operator=(const FilmService&) = delete;

  BridgeResponse stage(const BridgeRequest& r) {
    const std::string id = r.header("film").value_or("");
    if (!valid_id(id)) return BridgeResponse::error(invalid_args_text(r.name, "film", "expected an assembly id"));
    const std::string part = r.header("part").value_or("");
    const auto index = part_index(part, limits_.max_clips);
    if (!index) return BridgeResponse::error(invalid_args_text(r.name, "part", "expected clip-<n> or music"));
    if (*index < 0 && r.body.size() > limits_.max_music_bytes)
      return BridgeResponse::error(media::film_text::music_too_large(limits_.max_music_bytes));
    if (*index >= 0 && r.body.size() > limits_.max_clip_bytes)
      return BridgeResponse::error(media::film_text::clip_prefix(static_cast<int>(*index) + 1) +
                                   media::film_text::clip_too_large(limits_.max_clip_bytes));
    {
      std::lock_guard lock(mutex_);
      if (closed_ || cancelled_.count(id)) return BridgeResponse::error(media::film_text::kCancelled);
    }
    const fs::path dir = root_ / id;
    if (auto failed = ensure_private_dir(dir)) return BridgeResponse::error(*failed);
    const fs::path file = dir / part;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(r.body.data()), static_cast<std::streamsize>(r.body.size()));
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(file, ec);
      return BridgeResponse::error("无法暂存视频片段：" + file.string());
    }
    return BridgeResponse::null();
  }

  void assemble(const BridgeRequest& r, BridgeReply reply) {
    auto request = read_request(r);
    if (!request) return reply(BridgeResponse::error(request.error()));
    auto& [id, film, channel_ref] = *request;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    {
      std::lock_guard lock(mutex_);
      if (closed_ || cancelled_.count(id)) {
        cancelled_.erase(id);
        remove_staged(id);
        return reply(BridgeResponse::error(media::film_text::kCancelled));
      }
      if (running_.count(id)) return reply(BridgeResponse::error(invalid_args_text(r.name, "film", "already assembling")));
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
      }
      remove_staged(id);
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
      remove_staged(*id);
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

  void remove_staged(const std::string& id) {
    std::error_code ec;
    fs::remove_all(root_ / id, ec);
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

  ServiceHost& host_;
  fs::path root_;
  media::FilmLimits limits_;
  std::mutex mutex_;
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
                                              const media::FilmLimits& limits) {
  auto service = std::make_shared<FilmService>(host, staging_root, limits);
  service->clear_root();
  on_bridge_close([service] { service->close(); });
  auto& d = host.dispatcher;
  d.add("film.stage", RunOn::WorkerPool, [service](const BridgeRequest& r) { return service->stage(r); });
  d.add_deferred("film.assemble", [service](const BridgeRequest& r, BridgeReply reply) { service->assemble(r, std::move(reply)); });
  d.add("film.cancel", RunOn::MainThread, [service](const BridgeRequest& r) { return service->cancel(r); });
  return std::nullopt;
}

}  // namespace quill

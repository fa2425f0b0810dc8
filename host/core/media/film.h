#pragma once
// The film assembler: finished clips joined into one WebM film, frame by
// frame and never in real time. Every clip's pictures are taken in film order
// at the film's frame rate and stretched to the film's frame (the first
// clip's size, never wider than the cap); music is decoded, looped or cut to
// the film's length and laid under the pictures. The film is written to a
// hidden file beside the target and moved into place at the end, never over
// a file that stands there; on failure or cancel nothing of it is left. A
// cancel is seen within one picture's work, also while a file is being
// opened or a clip decodes without giving a picture.
//
// The same input gives the same file whatever the machine is doing: nothing
// here depends on the clock.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../services/result.h"

namespace quill::media {

struct FilmLimits {
  std::size_t max_clips = 100;
  std::uintmax_t max_clip_bytes = 512ull << 20;   // per clip
  std::uintmax_t max_music_bytes = 128ull << 20;
  double max_film_seconds = 30.0 * 60.0;  // as many frames as fit, at the film's rate
};

struct FilmRequest {
  std::vector<std::filesystem::path> clips;  // in film order
  std::optional<std::filesystem::path> music;
  int max_width = 1280;
  int fps = 30;
  // Where the film goes; its folder must exist and the file must not.
  std::filesystem::path target;
};

enum class FilmStage { Loading, Music, Composing, Packing };

struct FilmProgress {
  FilmStage stage;
  int pct;    // 0 … 100; never 100 before packing
  int clip;   // from 1, while composing
  int clips;
};

struct FilmDone {
  std::uintmax_t bytes = 0;
  std::int64_t frames = 0;  // pictures in the film
  int width = 0;
  int height = 0;
};

using FilmProgressFn = std::function<void(const FilmProgress&)>;

// The film's frame: the first clip's size (1280 × 720 when it reports none),
// scaled down to `max_width` when wider, each side rounded to whole pixels.
struct FrameSize {
  int width;
  int height;
};
FrameSize film_frame_size(int width, int height, int max_width);

// How many film frames a clip of `seconds` gives at `fps`: its length at the
// film's rate rounded to the nearest frame, and at least one.
std::int64_t film_frames_for(double seconds, int fps);

// The most frames a film may have: as many as fit in `max_seconds` at `fps`.
std::int64_t film_frame_cap(double max_seconds, int fps);

// Joins the clips. Failure texts are the ones the user reads: a clip's
// failure begins with "第 " + its number + " 段", the music's with "背景音乐";
// a cancel (the flag set) fails with "已取消合成".
Result<FilmDone> assemble_film(const FilmRequest& request, const FilmLimits& limits,
                               const FilmProgressFn& progress, const std::atomic<bool>* cancel);

// Moves the finished film from `from` to `to` without ever replacing a file
// that stands at `to`, whoever made it and whenever: it fails with
// film_text::kTargetExists then, and `from` stays. Where the file system
// cannot rename that way, a second name is made for the film (which fails
// just as well when `to` exists) and the first one removed;
// `rename_first` false goes that way at once.
Status move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                              bool rename_first = true);

// Gives a codec one input (`give`: a packet to a decoder, a frame to an
// encoder). A codec may refuse more input until its output has been taken:
// then `take` takes it (answering how many outputs it took, or a negative
// error) and the same input is given again, so that nothing is dropped.
// Answers what `give` last answered, or `take`'s error.
int feed_codec(const std::function<int()>& give, const std::function<int()>& take);

// Texts of the failures, shared with the tests.
namespace film_text {
inline constexpr const char* kNoClips = "没有可合成的视频片段";
inline constexpr const char* kCancelled = "已取消合成";
inline constexpr const char* kUnreadable = "视频无法读取（不是视频文件或已损坏）";
inline constexpr const char* kIncomplete = "视频数据不完整（文件可能被截断）";
inline constexpr const char* kNoPicture = "视频没有可用的画面";
inline constexpr const char* kMusicUnreadable = "背景音乐无法读取（不是音频文件或已损坏）";
inline constexpr const char* kMusicSilent = "背景音乐没有声音";
inline constexpr const char* kTargetExists = "成片文件已存在";
inline constexpr const char* kWriteFailed = "无法写入成片文件";
std::string clip_prefix(int k);  // "第 k 段"
std::string too_many_clips(std::size_t max);
std::string clip_too_large(std::uintmax_t max_bytes);
std::string music_too_large(std::uintmax_t max_bytes);
std::string film_too_long(double max_seconds);
}  // namespace film_text

}  // namespace quill::media

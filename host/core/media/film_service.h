#pragma once
// The film bridge service. The page fetches each clip (and the music) itself
// and hands over its bytes; the host never fetches an address the page names.
//
//   film.stage     raw body: a piece of a part's bytes; headers film (the
//                  assembly's id), part ("clip-0", "clip-1", … or "music")
//                  and offset (the part's bytes staged before this piece; 0
//                  or none starts it afresh); answers null. A part is staged
//                  in pieces, each refused as soon as the part passes its
//                  limit or all staging passes `max_staged_bytes`; a refused
//                  piece takes the film's staging with it
//   film.assemble  {film, clips, music, maxWidth, fps, target, onProgress}:
//                  joins the staged parts into `target`, a "film-<ms>.webm"
//                  inside a folder the file scope allows; progress messages
//                  {stage, pct, clip, clips} on the channel; answers
//                  {path, bytes, frames}
//   film.cancel    {film}: stops that assembly (or one still being staged)
//
// Staged bytes live in "film" in the program's cache folder and are removed once the
// assembly ends, fails, is refused or cancelled, the web view starts a page
// (the page that staged them reloaded; their later pieces are refused), or the
// program closes. A film that is assembling takes no more pieces, and runs to
// its end when its page goes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "film.h"

namespace quill {

struct ServiceHost;

// All the films being staged at once hold at most this much.
inline constexpr std::uint64_t kMaxStagedBytes = 4ull << 30;

// Registers the three commands on `host`, staging under `staging_root`,
// which is emptied now (parts left by an earlier run).
std::optional<std::string> start_film_service(ServiceHost& host, const std::filesystem::path& staging_root,
                                              const media::FilmLimits& limits = {},
                                              std::uint64_t max_staged_bytes = kMaxStagedBytes);

}  // namespace quill

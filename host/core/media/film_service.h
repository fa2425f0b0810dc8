#pragma once
// The film bridge service. The page fetches each clip (and the music) itself
// and hands over its bytes; the host never fetches an address the page names.
//
//   film.stage     raw body: the bytes; headers film (the assembly's id) and
//                  part ("clip-0", "clip-1", … or "music"); answers null
//   film.assemble  {film, clips, music, maxWidth, fps, target, onProgress}:
//                  joins the staged parts into `target`, a "film-<ms>.webm"
//                  inside a folder the file scope allows; progress messages
//                  {stage, pct, clip, clips} on the channel; answers
//                  {path, bytes, frames}
//   film.cancel    {film}: stops that assembly (or one still being staged)
//
// Staged bytes live in "film" in the program's cache folder and are removed once the
// assembly ends, is cancelled, or the program closes.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "film.h"

namespace quill {

struct ServiceHost;

// Registers the three commands on `host`, staging under `staging_root`,
// which is emptied now (parts left by an earlier run).
std::optional<std::string> start_film_service(ServiceHost& host, const std::filesystem::path& staging_root,
                                              const media::FilmLimits& limits = {});

}  // namespace quill

#pragma once
// Raw bodies that the page sends ahead of their call, in pieces. A body
// crossing from the page into the host is copied whole on its way at least
// once more; sent in pieces, each copy is a piece, and the host holds the
// body once. The page posts each piece to kBodyPieceCommand with the body's
// id in the x-bridge-body header, then the call itself with the same header
// and no body; the call reads the pieces as its body stream.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dispatcher.h"

namespace quill {

inline constexpr const char* kBodyPieceCommand = "__body_piece";
inline constexpr const char* kBodyIdHeader = "x-bridge-body";
inline constexpr std::uint64_t kMaxWaitingBodyBytes = 512ull << 20;

class BodyPieces {
 public:
  using Clock = std::chrono::steady_clock;
  // `max_bytes`: all bodies waiting for their call together, no more than the
  // largest body a command takes (a film's clip); `max_wait`: a body whose
  // next piece or call does not come within it is dropped. The page's own
  // large transfers (file writes, a film's clips) go as calls of a piece each
  // and never wait here.
  explicit BodyPieces(std::uint64_t max_bytes = kMaxWaitingBodyBytes, Clock::duration max_wait = std::chrono::seconds(60))
      : max_bytes_(max_bytes), max_wait_(max_wait) {}

  // Adds the next piece of body `id`; an error text when the pieces waiting
  // would pass the limit (the body is then dropped).
  std::optional<std::string> add(const std::string& id, std::vector<std::uint8_t> piece, Clock::time_point now = Clock::now());
  // Takes body `id` as a source that gives its pieces in order, freeing each
  // once read; null when no piece of it arrived (or it was dropped).
  std::shared_ptr<BodySource> take(const std::string& id);
  std::uint64_t waiting_bytes() const;

 private:
  struct Body {
    std::deque<std::vector<std::uint8_t>> pieces;
    std::uint64_t bytes = 0;
    Clock::time_point last;
  };
  void drop_stale(Clock::time_point now);

  std::uint64_t max_bytes_;
  Clock::duration max_wait_;
  mutable std::mutex mutex_;
  std::map<std::string, Body> bodies_;
  std::uint64_t total_ = 0;
};

}  // namespace quill

/*
 * Collects the pieces of several bodies under their ids and hands a finished body over as a
 * stream. One mutex guards the map and total_, which must equal the sum of the bytes of the bodies
 * still in the map, so each removal subtracts first. Stale bodies are dropped only when a piece is
 * added, as no timer runs here.
 */
#include "body_pieces.h"

#include <algorithm>

namespace quill {

namespace {

class PieceSource final : public BodySource {
 public:
  explicit PieceSource(std::deque<std::vector<std::uint8_t>> pieces) : pieces_(std::move(pieces)) {}
  std::variant<std::size_t, std::string> read(std::span<std::uint8_t> into) override {
    std::size_t filled = 0;
    // An empty piece copies nothing but is still popped, so the loop moves on. Given a non-empty
    // buffer, the result is 0 only when no piece is left.
    while (filled < into.size() && !pieces_.empty()) {
      auto& front = pieces_.front();
      const std::size_t n = std::min(into.size() - filled, front.size() - offset_);
      std::copy_n(front.begin() + static_cast<std::ptrdiff_t>(offset_), n, into.begin() + static_cast<std::ptrdiff_t>(filled));
      filled += n;
      offset_ += n;
      if (offset_ == front.size()) {
        pieces_.pop_front();  // written: its memory goes now
        offset_ = 0;
      }
    }
    return filled;
  }

 private:
  std::deque<std::vector<std::uint8_t>> pieces_;
  std::size_t offset_ = 0;
};

}  // namespace

void BodyPieces::drop_stale(Clock::time_point now) {
  for (auto it = bodies_.begin(); it != bodies_.end();) {
    if (now - it->second.last > max_wait_) {
      total_ -= it->second.bytes;
      it = bodies_.erase(it);
    } else {
      ++it;
    }
  }
}

std::optional<std::string> BodyPieces::add(const std::string& id, std::vector<std::uint8_t> piece, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  drop_stale(now);
  // Checked before bodies_[id] can create an entry, so a refused first piece leaves nothing
  // behind.
  if (total_ + piece.size() > max_bytes_) {
    if (auto it = bodies_.find(id); it != bodies_.end()) {
      total_ -= it->second.bytes;
      bodies_.erase(it);
    }
    return "the call's body is larger than the limit of " + std::to_string(max_bytes_) + " bytes";
  }
  Body& body = bodies_[id];
  total_ += piece.size();
  body.bytes += piece.size();
  body.last = now;
  body.pieces.push_back(std::move(piece));
  return std::nullopt;
}

std::shared_ptr<BodySource> BodyPieces::take(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = bodies_.find(id);
  if (it == bodies_.end()) return nullptr;
  total_ -= it->second.bytes;
  // The pieces move into the source, which can then be read without the lock.
  auto source = std::make_shared<PieceSource>(std::move(it->second.pieces));
  bodies_.erase(it);
  return source;
}

std::uint64_t BodyPieces::waiting_bytes() const {
  std::lock_guard lock(mutex_);
  return total_;
}

}  // namespace quill

/*
 * Cuts a source's bytes into pieces of a fixed size and keeps unfinished sources in a map under an
 * id. The first call stores its source only when the piece came back full; later calls find it by
 * id, read on, and erase it at the end or on failure. The map has its own lock, which is not held
 * while a source is read, so a slow read does not hold up other answers.
 */
#include "read_pieces.h"

#include <random>

namespace quill {

std::string read_piece_gone_text(const std::string& id) {
  return "the rest of the answer " + id + " is no longer there";
}

std::variant<ReadPieces::Piece, std::string> ReadPieces::read_piece(BodySource& source) {
  Piece piece;
  piece.bytes.resize(piece_bytes_);
  std::size_t filled = 0;
  while (filled < piece.bytes.size()) {
    auto got = source.read(std::span<std::uint8_t>(piece.bytes).subspan(filled));
    if (auto* why = std::get_if<std::string>(&got)) return *why;
    const std::size_t n = std::get<std::size_t>(got);
    if (n == 0) {
      // A read of 0 bytes is the end: the buffer shrinks to what arrived and `more` stays unset.
      piece.bytes.resize(filled);
      return piece;
    }
    filled += n;
  }
  // Full: whether more remains is known only by asking the source, so a piece
  // that ends exactly with the answer is followed by an empty one.
  piece.more = "";
  return piece;
}

void ReadPieces::drop_stale(Clock::time_point now) {
  for (auto it = open_.begin(); it != open_.end();) {
    if (now - it->second.last > max_wait_) it = open_.erase(it);
    else ++it;
  }
}

std::variant<ReadPieces::Piece, std::string> ReadPieces::first(std::shared_ptr<BodySource> source, Clock::time_point now) {
  auto got = read_piece(*source);
  auto* piece = std::get_if<Piece>(&got);
  if (!piece || !piece->more) return got;
  std::lock_guard lock(mutex_);
  drop_stale(now);
  // Room is made before the insert: with a limit of 2 and two waiting, the one used longest ago
  // goes.
  while (open_.size() >= max_open_) {
    auto oldest = open_.begin();
    for (auto it = open_.begin(); it != open_.end(); ++it)
      if (it->second.last < oldest->second.last) oldest = it;
    open_.erase(oldest);
  }
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const std::string id = std::to_string(next_id_++) + "-" + std::to_string(random() & 0xffffffffu);
  open_[id] = Open{std::move(source), std::make_shared<std::mutex>(), now};
  piece->more = id;
  return got;
}

std::variant<ReadPieces::Piece, std::string> ReadPieces::next(const std::string& id, Clock::time_point now) {
  std::shared_ptr<BodySource> source;
  std::shared_ptr<std::mutex> reading;
  {
    std::lock_guard lock(mutex_);
    drop_stale(now);
    auto it = open_.find(id);
    if (it == open_.end()) return read_piece_gone_text(id);
    // These copies keep the source and its lock alive if another call erases the entry during the
    // read.
    source = it->second.source;
    reading = it->second.reading;
    it->second.last = now;
  }
  std::variant<Piece, std::string> got;
  {
    std::lock_guard one_at_a_time(*reading);
    got = read_piece(*source);
  }
  std::lock_guard lock(mutex_);
  auto* piece = std::get_if<Piece>(&got);
  if (piece && piece->more) {
    piece->more = id;
    // Looked up again because the entry may have gone while the lock was released.
    if (auto it = open_.find(id); it != open_.end()) it->second.last = now;
  } else {
    open_.erase(id);
  }
  return got;
}

std::size_t ReadPieces::open() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

}  // namespace quill

#pragma once
// Raw answers that go to the page in pieces. An answer read from a source
// (a file) is handed over a piece at a time: the host reads the first piece
// and answers it with the answer's size and, while more remains, an id under
// which the page asks for the next piece (kReadPieceCommand). The page asks
// for a piece only once it has taken the one before, so neither side holds
// more than a piece on its way: the web view delivers an answer to the page
// as fast as the host gives it, whether or not the page keeps up.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dispatcher.h"

namespace quill {

inline constexpr const char* kReadPieceCommand = "__read_piece";
// Request header of kReadPieceCommand, and answer header of a piece after
// which more remains: the id of the answer.
inline constexpr const char* kReadIdHeader = "x-bridge-more";

class ReadPieces {
 public:
  using Clock = std::chrono::steady_clock;
  struct Piece {
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> more;  // the id to ask with for the next piece
  };
  // `piece_bytes`: the size of a piece; `max_open`: answers waiting for their
  // next ask at once (the oldest goes beyond); `max_wait`: one whose next ask
  // does not come within it goes.
  explicit ReadPieces(std::size_t piece_bytes = 8u << 20, std::size_t max_open = 16,
                      Clock::duration max_wait = std::chrono::seconds(60))
      : piece_bytes_(piece_bytes), max_open_(max_open), max_wait_(max_wait) {}

  // The first piece of `source`, which is kept for the next asks while more
  // remains; an error text when the source fails. Blocks while it reads.
  std::variant<Piece, std::string> first(std::shared_ptr<BodySource> source, Clock::time_point now = Clock::now());
  // The next piece of answer `id`; the answer goes once it has ended or failed.
  std::variant<Piece, std::string> next(const std::string& id, Clock::time_point now = Clock::now());
  std::size_t open() const;

 private:
  struct Open {
    std::shared_ptr<BodySource> source;
    std::shared_ptr<std::mutex> reading;  // one piece at a time
    Clock::time_point last;
  };
  std::variant<Piece, std::string> read_piece(BodySource& source);
  void drop_stale(Clock::time_point now);

  std::size_t piece_bytes_;
  std::size_t max_open_;
  Clock::duration max_wait_;
  mutable std::mutex mutex_;
  std::map<std::string, Open> open_;
  std::uint64_t next_id_ = 1;
};

// "the answer <id> is no longer there"
std::string read_piece_gone_text(const std::string& id);

}  // namespace quill

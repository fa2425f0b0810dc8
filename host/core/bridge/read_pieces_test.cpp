/*
 * Checks how a body is cut into pieces, what a failing source answers, and when waiting answers
 * are dropped. An in-memory source and pieces of 2 or 4 bytes keep the cases small. The expiry
 * test passes its own time points, so it never sleeps.
 */
#include "read_pieces.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

using namespace std::chrono_literals;

// Gives `text`, then fails with `error` when one is set.
class TextSource final : public BodySource {
 public:
  explicit TextSource(std::string text, std::string error = "") : text_(std::move(text)), error_(std::move(error)) {}
  std::variant<std::size_t, std::string> read(std::span<std::uint8_t> into) override {
    // The error comes only once the whole text was given, so the bytes before it can fill a piece
    // first.
    if (at_ == text_.size() && !error_.empty()) return error_;
    // At the end of the text n is 0, which read_piece takes as the end of the answer.
    const std::size_t n = std::min(into.size(), text_.size() - at_);
    std::copy_n(text_.begin() + static_cast<std::ptrdiff_t>(at_), n, into.begin());
    at_ += n;
    return n;
  }

 private:
  std::string text_, error_;
  std::size_t at_ = 0;
};

std::string text_of(const ReadPieces::Piece& p) { return {p.bytes.begin(), p.bytes.end()}; }

TEST(ReadPieces, AnAnswerComesInPiecesAskedForOneAfterAnother) {
  struct Case {
    std::string body;
    std::vector<std::string> pieces;
  };
  // Pieces of 4 bytes: a body of exactly a piece is followed by an empty one.
  for (const Case& c : {Case{"", {""}}, Case{"abc", {"abc"}}, Case{"abcd", {"abcd", ""}}, Case{"abcdefghij", {"abcd", "efgh", "ij"}}}) {
    ReadPieces pieces(4);
    std::vector<std::string> got;
    auto first = pieces.first(std::make_shared<TextSource>(c.body));
    ASSERT_TRUE(std::holds_alternative<ReadPieces::Piece>(first));
    auto piece = std::get<ReadPieces::Piece>(first);
    got.push_back(text_of(piece));
    while (piece.more) {
      auto next = pieces.next(*piece.more);
      // The message is evaluated only when the assertion fails, and then `next` does hold a
      // string.
      ASSERT_TRUE(std::holds_alternative<ReadPieces::Piece>(next)) << std::get<std::string>(next);
      // Copied before `piece` is overwritten, to check that the id stays the same from piece to
      // piece.
      const std::string id = *piece.more;
      piece = std::get<ReadPieces::Piece>(next);
      if (piece.more) EXPECT_EQ(*piece.more, id);
      got.push_back(text_of(piece));
    }
    EXPECT_EQ(got, c.pieces) << c.body;
    EXPECT_EQ(pieces.open(), 0u) << "an answer read to its end is let go";
  }
}

TEST(ReadPieces, AFailureOfTheSourceEndsTheAnswerWithItsText) {
  ReadPieces pieces(4);
  // "abcd" fills the first piece, so the failure shows only in the next call: "ef" is read, then
  // the error, and those two bytes are not handed over.
  auto first = std::get<ReadPieces::Piece>(pieces.first(std::make_shared<TextSource>("abcdef", "grew past the limit")));
  ASSERT_TRUE(first.more);
  EXPECT_EQ(std::get<std::string>(pieces.next(*first.more)), "grew past the limit");
  EXPECT_EQ(pieces.open(), 0u);
  EXPECT_EQ(std::get<std::string>(pieces.next(*first.more)), read_piece_gone_text(*first.more));
  // A source failing at once answers the text and keeps nothing.
  EXPECT_EQ(std::get<std::string>(pieces.first(std::make_shared<TextSource>("", "disk on fire"))), "disk on fire");
}

TEST(ReadPieces, AnswersNotAskedForAgainGo) {
  const auto t0 = ReadPieces::Clock::time_point{};
  // With a wait of 60 s, an answer last used at 2 s is still kept at 62 s and gone at 63 s.
  ReadPieces pieces(2, /*max_open=*/2, /*max_wait=*/60s);
  auto open = [&](std::chrono::seconds at) {
    // Six bytes in pieces of 2 leave more after the first piece, so the id is there to
    // dereference.
    return *std::get<ReadPieces::Piece>(pieces.first(std::make_shared<TextSource>("abcdef"), t0 + at)).more;
  };
  const std::string a = open(0s), b = open(1s);
  // A third goes beyond the limit: the oldest goes.
  const std::string c = open(2s);
  EXPECT_EQ(std::get<std::string>(pieces.next(a, t0 + 3s)), read_piece_gone_text(a));
  // Takes "cd" of b, which was last used at 1 s and so is within the wait.
  EXPECT_TRUE(std::holds_alternative<ReadPieces::Piece>(pieces.next(b, t0 + 3s)));
  // One not asked for within the wait goes.
  EXPECT_EQ(std::get<std::string>(pieces.next(c, t0 + 63s)), read_piece_gone_text(c));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace quill

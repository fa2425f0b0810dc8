/*
 * Feeds pieces in, takes bodies out and compares the bytes, the waiting total and the refusals.
 * Times are passed in explicitly, so expiry is tested without sleeping.
 */
#include "body_pieces.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> piece(const std::string& s) { return {s.begin(), s.end()}; }

// Reads a source to its end in reads of `step` bytes.
std::string drain(BodySource& source, std::size_t step) {
  std::string out;
  std::vector<std::uint8_t> buf(step);
  for (;;) {
    auto got = source.read(buf);
    const std::size_t n = std::get<std::size_t>(got);
    if (n == 0) return out;
    out.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
  }
}

TEST(BodyPieces, PiecesMakeTheBodyInOrderWhateverTheReadSize) {
  // The first piece is three characters of 3 bytes each, so reads of 1 and 4 bytes split
  // characters and cross from piece to piece.
  for (std::size_t step : {1u, 3u, 4u, 100u}) {
    BodyPieces pieces;
    ASSERT_FALSE(pieces.add("a", piece("片段一")));
    ASSERT_FALSE(pieces.add("b", piece("other")));
    // An empty piece in the middle must not look like the end of the body.
    ASSERT_FALSE(pieces.add("a", piece("")));
    ASSERT_FALSE(pieces.add("a", piece("-two")));
    auto body = pieces.take("a");
    ASSERT_TRUE(body);
    EXPECT_EQ(drain(*body, step), "片段一-two") << step;
    EXPECT_EQ(pieces.take("a"), nullptr) << "taken once";
    // Only the 5 bytes of "other" are still counted.
    EXPECT_EQ(pieces.waiting_bytes(), 5u);
  }
  BodyPieces none;
  EXPECT_EQ(none.take("never"), nullptr);
}

TEST(BodyPieces, TheLimitDropsTheBodyThatPassesIt) {
  BodyPieces pieces(10);
  ASSERT_FALSE(pieces.add("a", piece("12345")));
  ASSERT_FALSE(pieces.add("b", piece("123")));
  // 5 + 3 bytes are waiting, and 3 more would make 11, over the limit of 10.
  auto refused = pieces.add("a", piece("123"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "the call's body is larger than the limit of 10 bytes");
  EXPECT_EQ(pieces.take("a"), nullptr);
  EXPECT_EQ(pieces.waiting_bytes(), 3u);
  // 3 + 7 is exactly 10, which is still allowed.
  EXPECT_FALSE(pieces.add("c", piece("1234567"))) << "the room is free again";
}

TEST(BodyPieces, ABodyWhoseCallNeverComesIsDropped) {
  BodyPieces pieces(1 << 20, 60s);
  const auto t0 = BodyPieces::Clock::now();
  ASSERT_FALSE(pieces.add("left", piece("abandoned"), t0));
  ASSERT_FALSE(pieces.add("alive", piece("x"), t0 + 50s));
  ASSERT_FALSE(pieces.add("alive", piece("y"), t0 + 100s));  // "left" waited 100 s
  // take checks no times, so the body was dropped by the last add.
  EXPECT_EQ(pieces.take("left"), nullptr);
  auto alive = pieces.take("alive");
  ASSERT_TRUE(alive);
  EXPECT_EQ(drain(*alive, 8), "xy");
}

}  // namespace
}  // namespace quill

// Tests of the stream an answer's body reaches WebView2 through: what a reader that reads, seeks, asks the size
// and clones sees of the shared bytes.
#include "platform/win32/body_stream.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velix::platform::win32 {
namespace {

// Gives back the one COM reference the pointer owns; unique_ptr does not call this for null.
struct Released {
  void operator()(IUnknown* object) const { object->Release(); }
};
using Stream = std::unique_ptr<IStream, Released>;

// Bytes are appended before the end test, so a short last read is kept: 11 bytes in chunks of 4
// arrive as 4, 4 and 3. A count of zero also ends the loop, in case the stream answers S_OK at its
// end.
std::string read_all(IStream* stream, ULONG chunk) {
  std::string text;
  std::string buffer(chunk, '\0');
  for (;;) {
    ULONG got = 0;
    const HRESULT read = stream->Read(buffer.data(), chunk, &got);
    EXPECT_TRUE(SUCCEEDED(read));
    text.append(buffer.data(), got);
    if (read == S_FALSE || got == 0) return text;
  }
}

TEST(BodyStream, ReadsTheSharedBytesInAnyChunkSize) {
  const auto bytes = std::make_shared<const Bytes>(Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
  for (const ULONG chunk : {1u, 4u, 11u, 64u}) {
    SCOPED_TRACE(chunk);
    Stream stream(make_body_stream(bytes));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(read_all(stream.get(), chunk), "hello world");
  }
  // The stream keeps the bytes alive, not a copy of them.
  Stream stream(make_body_stream(bytes));
  // One owner is the test, the other this stream; the streams of the loop above have already let
  // go.
  EXPECT_EQ(bytes.use_count(), 2);
  stream.reset();
  EXPECT_EQ(bytes.use_count(), 1);
}

TEST(BodyStream, SeeksStatsAndClonesAsAMemoryStreamDoes) {
  Stream stream(make_body_stream(std::make_shared<const Bytes>(Bytes{'a', 'b', 'c', 'd', 'e'})));
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 5u);
  EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));

  struct Case {
    LONGLONG move;
    DWORD origin;
    HRESULT result;
    ULONGLONG position;
    std::string rest;
  };
  // Seeking past the end succeeds and leaves nothing to read. Seeking before the start fails and
  // leaves the position where it was, here 0, so all five bytes follow.
  const Case cases[] = {
      {2, STREAM_SEEK_SET, S_OK, 2, "cde"},
      {-1, STREAM_SEEK_END, S_OK, 4, "e"},
      {0, STREAM_SEEK_END, S_OK, 5, ""},
      {9, STREAM_SEEK_SET, S_OK, 9, ""},
      {-1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 0, "abcde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.move);
    // The case before has read to the end, so each one goes back to 0 first.
    LARGE_INTEGER reset{};
    ASSERT_EQ(stream->Seek(reset, STREAM_SEEK_SET, nullptr), S_OK);
    LARGE_INTEGER move{};
    move.QuadPart = c.move;
    ULARGE_INTEGER at{};
    EXPECT_EQ(stream->Seek(move, c.origin, &at), c.result);
    if (c.result == S_OK) EXPECT_EQ(at.QuadPart, c.position);
    EXPECT_EQ(read_all(stream.get(), 3), c.rest);
  }

  // A clone starts where its original stands and moves on its own.
  LARGE_INTEGER three{};
  three.QuadPart = 3;
  ASSERT_EQ(stream->Seek(three, STREAM_SEEK_SET, nullptr), S_OK);
  IStream* copy = nullptr;
  ASSERT_EQ(stream->Clone(&copy), S_OK);
  Stream clone(copy);
  // Reading the clone to its end must not move the original, which still yields the same two bytes
  // next.
  EXPECT_EQ(read_all(clone.get(), 8), "de");
  EXPECT_EQ(read_all(stream.get(), 1), "de");

  // Starts at a value other than zero, so the 0 expected below must have been stored by Write.
  ULONG written = 7;
  EXPECT_EQ(stream->Write("x", 1, &written), STG_E_ACCESSDENIED);
  EXPECT_EQ(written, 0u);
}

// A null pointer still gives a working stream, one that is at its end from the start.
TEST(BodyStream, NoBytesReadAsAnEmptyBody) {
  Stream stream(make_body_stream(nullptr));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(read_all(stream.get(), 16), "");
}

}  // namespace
}  // namespace velix::platform::win32

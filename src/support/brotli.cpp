// Brotli decompression: a streaming decoder loop that grows one output buffer.
#include "support/brotli.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace velix {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

}  // namespace

std::expected<std::vector<std::uint8_t>, BrotliError> brotli_decompress(std::span<const std::uint8_t> stream,
                                                                        std::size_t max_output) {
  Decoder decoder{BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)};
  if (!decoder) return std::unexpected(BrotliError{"brotli: cannot create decoder"});

  // The compressed length is a cheap first guess; text compresses a few times over, so it doubles a few times.
  std::vector<std::uint8_t> out(std::max<std::size_t>(1, std::min(stream.size(), max_output)));
  std::size_t produced = 0;
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = stream.size();

  for (;;) {
    std::uint8_t* next_out = out.data() + produced;
    std::size_t avail_out = out.size() - produced;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    produced = out.size() - avail_out;

    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return std::unexpected(BrotliError{"brotli: data after the end of the stream"});
        if (produced > max_output) return std::unexpected(BrotliError{"brotli: output exceeds the limit"});
        out.resize(produced);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: {
        if (out.size() >= max_output) return std::unexpected(BrotliError{"brotli: output exceeds the limit"});
        out.resize(out.size() > max_output / 2 ? max_output : out.size() * 2);  // never past the limit
        break;
      }
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // All input was offered up front, so asking for more means the stream was cut short.
        return std::unexpected(BrotliError{"brotli: truncated stream"});
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::unexpected(
            BrotliError{std::string{"brotli: "} + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get()))});
    }
  }
}

}  // namespace velix

// Argument reader benchmarks: a large numeric payload (an image's pixels as JSON numbers) through the call path,
// beside a plain nlohmann parse of the same text, and an object with many keys (the duplicate-key check, and
// finding one argument among them: the payload keeps the page's member order, so a key is found by a walk).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/json_args.hpp"

namespace {

// What the page sends for `Image.new` of a 512 x 512 image: 1 MiB of pixel values as a JSON array, 3.7 MB of text.
std::string image_payload() {
  constexpr std::size_t size = std::size_t{1} << 20;
  std::string text = R"({"width":512,"height":512,"rgba":[)";
  for (std::size_t i = 0; i < size; ++i) {
    if (i > 0) text.push_back(',');
    text.append(std::to_string((i * 7) & 255));
  }
  text.append("]}");
  return text;
}

// An object with as many distinct keys as `state.range(0)`, the worst case of the duplicate-key check.
std::string wide_object(std::int64_t keys) {
  std::string text = "{";
  for (std::int64_t i = 0; i < keys; ++i) {
    if (i > 0) text.push_back(',');
    text.append("\"key").append(std::to_string(i)).append("\":").append(std::to_string(i));
  }
  text.push_back('}');
  return text;
}

// The reference is nlohmann's own sorted object: its order-keeping one checks each key against all before it,
// which makes a wide object quadratic (the payload reader builds order-keeping objects itself, for that reason).
void plain_nlohmann_parse(benchmark::State& state) {
  const std::string text = image_payload();
  for (auto _ : state) {
    auto json = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void payload_parse(benchmark::State& state) {
  const std::string text = image_payload();
  for (auto _ : state) {
    auto json = velix::parse_json_payload(text);
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Parsed and checked, as the image service reads it: the pixel array as bytes.
void payload_parse_and_read_bytes(benchmark::State& state) {
  const std::string text = image_payload();
  for (auto _ : state) {
    auto json = velix::parse_json_payload(text);
    if (!json) {
      state.SkipWithError(json.error().c_str());
      return;
    }
    const velix::Payload payload(std::move(*json));
    auto rgba = velix::read_arg<std::vector<std::uint8_t>>(payload, "plugin:image|new", "rgba");
    if (!rgba || rgba->size() != (std::size_t{1} << 20)) {
      state.SkipWithError("the pixels were not read back");
      return;
    }
    benchmark::DoNotOptimize(rgba);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void plain_nlohmann_parse_wide_object(benchmark::State& state) {
  const std::string text = wide_object(state.range(0));
  for (auto _ : state) {
    auto json = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void payload_parse_wide_object(benchmark::State& state) {
  const std::string text = wide_object(state.range(0));
  for (auto _ : state) {
    auto json = velix::parse_json_payload(text);
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// A command's argument read from a payload that also carries `state.range(0)` other keys, the last one written.
void payload_read_an_argument_of_a_wide_object(benchmark::State& state) {
  std::string text = wide_object(state.range(0));
  text.back() = ',';
  text.append(R"("value":7})");
  const velix::Payload payload(*velix::parse_json_payload(text));
  for (auto _ : state) {
    auto value = velix::read_arg<std::uint32_t>(payload, "command", "value");
    benchmark::DoNotOptimize(value);
  }
}

BENCHMARK(plain_nlohmann_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(payload_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(payload_parse_and_read_bytes)->Unit(benchmark::kMillisecond);
BENCHMARK(plain_nlohmann_parse_wide_object)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(payload_parse_wide_object)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(payload_read_an_argument_of_a_wide_object)->Arg(3)->Arg(1000)->Arg(100000);

}  // namespace

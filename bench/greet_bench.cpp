// Cost of one `greet` dispatch: reading the "name" argument and building the reply, for a short and a 4 KiB name.
#include <benchmark/benchmark.h>

#include <string>

#include "greet.hpp"
#include "support/json_args.hpp"

namespace {

velix::Payload payload_with_name(std::size_t length) { return velix::Json{{"name", std::string(length, 'a')}}; }

// The payload is already parsed, as the bridge hands it over.
void greet_dispatch(benchmark::State& state) {
  const velix::Payload payload = payload_with_name(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto answer = nubo::greet("greet", payload);
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(greet_dispatch)->Arg(3)->Arg(4096);

// The same call including parsing the request body.
void greet_parse_and_dispatch(benchmark::State& state) {
  const std::string body = velix::Json{{"name", std::string(static_cast<std::size_t>(state.range(0)), 'a')}}.dump();
  for (auto _ : state) {
    auto parsed = velix::parse_json_payload(body);
    auto answer = nubo::greet("greet", velix::Payload(std::move(*parsed)));
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(greet_parse_and_dispatch)->Arg(3)->Arg(4096);

// A rejected call: the wrong type, so the reason text is built.
void greet_rejected(benchmark::State& state) {
  const velix::Payload payload = velix::Json{{"name", 5}};
  for (auto _ : state) {
    auto answer = nubo::greet("greet", payload);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(greet_rejected);

}  // namespace

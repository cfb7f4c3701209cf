// URL parser benchmarks: the page URLs the bridge classifies on every call, and the URL pieces around them.
#include <benchmark/benchmark.h>

#include <string>

#include "url/percent_encoding.hpp"
#include "url/url.hpp"

namespace {

// The result is not dereferenced, so an input that fails to parse could be timed here too.
void parse_absolute(benchmark::State& state, const char* input) {
  for (auto _ : state) {
    auto url = velix::url::parse(input);
    benchmark::DoNotOptimize(url);
  }
}

void parse_relative(benchmark::State& state, const char* input, const char* base_text) {
  // Parsed once and passed by pointer, so the loop times only the resolution against it. The base
  // text must be a valid URL.
  const auto base = *velix::url::parse(base_text);
  for (auto _ : state) {
    auto url = velix::url::parse(input, &base);
    benchmark::DoNotOptimize(url);
  }
}

void parse_and_serialize(benchmark::State& state, const char* input) {
  for (auto _ : state) {
    // Dereferences the result directly, so this takes valid URLs only.
    auto href = velix::url::parse(input)->href();
    benchmark::DoNotOptimize(href);
  }
}

void bench_percent_decode(benchmark::State& state) {
  // Mixes a three-byte UTF-8 character, single escaped ASCII characters and "%zz", which is not a
  // valid escape.
  const std::string input = "/projects/%E2%9C%93%20done/board%3Fview%3Dlist/%zz";
  for (auto _ : state) {
    auto decoded = velix::percent_decode(input);
    benchmark::DoNotOptimize(decoded);
  }
}

BENCHMARK_CAPTURE(parse_absolute, root, "https://app.nubo.in/");
BENCHMARK_CAPTURE(parse_absolute, path_query_fragment, "https://app.nubo.in/projects/42/board?view=list#card-7");
// The literal is split because the "c" after \xBC is a hex digit and would be read as part of the
// escape.
BENCHMARK_CAPTURE(parse_absolute, idn_host,
                  "https://b\xC3\xBC"
                  "cher.example/katalog");
BENCHMARK_CAPTURE(parse_absolute, ipv6_host_port, "http://[2001:db8::1]:8080/x");
BENCHMARK_CAPTURE(parse_absolute, app_scheme, "velix://localhost/index.html");
// Resolves to "/projects/settings/profile?tab=2": "board" is dropped, then ".." removes "42".
BENCHMARK_CAPTURE(parse_relative, relative_path, "../settings/profile?tab=2", "https://app.nubo.in/projects/42/board");
BENCHMARK_CAPTURE(parse_and_serialize, path_query_fragment, "https://app.nubo.in/projects/42/board?view=list#card-7");
BENCHMARK(bench_percent_decode);

}  // namespace

// Cost of answering one app-scheme request per page file, decompression included, and of the bare decompression.
#include <benchmark/benchmark.h>

#include <string>

#include "context/page_bundle.hpp"
#include "support/brotli.hpp"

namespace {

// Throughput is counted from the body sizes of the answers, not from the stored sizes, so files of
// different compression can be compared.
void serve(benchmark::State& state, const std::string& url) {
  const velix::PageBundle& bundle = nubo::page_bundle();
  std::size_t bytes = 0;
  for (auto _ : state) {
    velix::AppResponse response = velix::serve_app_request(bundle, url, "https://app.nubo.in");
    bytes += response.body.size();
    benchmark::DoNotOptimize(response);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void decompress(benchmark::State& state, const std::string& key) {
  // Looked up once outside the loop, so only the decompression is timed. The result is
  // dereferenced at once, so the key must name a stored file; keys are paths with a leading slash,
  // not URLs.
  const auto stream = *nubo::page_bundle().stored(key);
  for (auto _ : state) {
    auto bytes = velix::brotli_decompress(stream);
    benchmark::DoNotOptimize(bytes);
  }
  // The compressed size, shown beside the time it took to unpack.
  state.counters["stored_bytes"] = static_cast<double>(stream.size());
}

// The five files, the root, and names that fall back to index.html after three misses.
BENCHMARK_CAPTURE(serve, index_html, std::string{"velix://localhost/index.html"});
BENCHMARK_CAPTURE(serve, root, std::string{"velix://localhost/"});
BENCHMARK_CAPTURE(serve, main_js, std::string{"velix://localhost/main.js"});
BENCHMARK_CAPTURE(serve, styles_css, std::string{"velix://localhost/styles.css"});
BENCHMARK_CAPTURE(serve, javascript_svg, std::string{"velix://localhost/assets/javascript.svg"});
BENCHMARK_CAPTURE(serve, velix_svg, std::string{"velix://localhost/assets/velix.svg"});
BENCHMARK_CAPTURE(serve, fallback_about, std::string{"velix://localhost/about"});
// Beside fallback_about, the 4096-letter name shows what the length of a missing name adds to the
// fallback.
BENCHMARK_CAPTURE(serve, fallback_long_path, "velix://localhost/" + std::string(4096, 'a'));

BENCHMARK_CAPTURE(decompress, index_html, std::string{"/index.html"});
BENCHMARK_CAPTURE(decompress, styles_css, std::string{"/styles.css"});

}  // namespace

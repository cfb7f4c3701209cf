// Benchmarks of the grant check as the bridge runs it: page URL parsing, pattern tests, access resolutions.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bridge/origin.hpp"
#include "context/grants.hpp"
#include "context/hosted_origin.hpp"

namespace {

// classifier() reads this on its first call, inside a running benchmark, so the vector is already
// built by then.
const std::vector<std::string> linux_schemes = {"velix", "ipc"};

// Path, query and fragment are all present, so parsing goes through every one of those parts. The
// appended text brings its own slash, so the origin has to come without one.
std::string typical_page() {
  return std::string(nubo::hosted_origin) + "/app/projects/42/board?view=week&sort=due#card-17";
}

// Built once, on the first call, and kept for the life of the process, so the returned reference
// stays valid. The first star unwraps the result, the second what it holds.
const velix::Grants& grants() {
  static const auto built = nubo::build_grants();
  return **built;
}

const velix::OriginClassifier& classifier() {
  static const auto made = velix::OriginClassifier::create("velix://localhost", linux_schemes);
  return *made;
}

void BM_ParsePageUrl(benchmark::State& state) {
  const std::string page = typical_page();
  for (auto _ : state) benchmark::DoNotOptimize(velix::url::parse(page));
}
BENCHMARK(BM_ParsePageUrl);

void BM_ClassifyPageUrl(benchmark::State& state) {
  const std::string page = typical_page();
  for (auto _ : state) benchmark::DoNotOptimize(classifier().classify(std::string_view(page)));
}
BENCHMARK(BM_ClassifyPageUrl);

void BM_GrantPatternTest(benchmark::State& state) {
  const auto* records = grants().allowed_records("plugin:notification|notify");
  // Parsed ahead of the loop, so only the match is timed.
  const auto page = *velix::url::parse(typical_page());
  // Relies on the order of the grants: this identifier needs at least two records, and the one at
  // index 1 must carry a remote part.
  const auto& pattern = (*records)[1].remote->pattern;
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(page));
}
BENCHMARK(BM_GrantPatternTest);

/// One resolution from an already classified page, as the bridge holds it.
void resolve_parsed(benchmark::State& state, std::string_view identifier, const std::string& page) {
  // Classified once outside the loop. Set against resolve_with_parse(), which repeats this in each
  // iteration, the difference is the price of classification.
  const auto origin = classifier().classify(std::string_view(page));
  for (auto _ : state) benchmark::DoNotOptimize(grants().resolve(identifier, "main", "main", origin));
}

/// Classification of the page URL text and one resolution.
void resolve_with_parse(benchmark::State& state, std::string_view identifier, const std::string& page) {
  for (auto _ : state) {
    const auto origin = classifier().classify(std::string_view(page));
    benchmark::DoNotOptimize(grants().resolve(identifier, "main", "main", origin));
  }
}

void BM_ResolveAdmittedRemote(benchmark::State& state) {
  resolve_parsed(state, "plugin:notification|notify", typical_page());
}
BENCHMARK(BM_ResolveAdmittedRemote);

void BM_ResolveRefusedRemote(benchmark::State& state) {
  // Keeps the path of typical_page() under another host.
  resolve_parsed(state, "plugin:notification|notify", "https://evil.example/app/projects/42/board?view=week#card");
}
BENCHMARK(BM_ResolveRefusedRemote);

void BM_ResolveUngrantedIdentifier(benchmark::State& state) {
  resolve_parsed(state, "plugin:window|set_title", typical_page());
}
BENCHMARK(BM_ResolveUngrantedIdentifier);

void BM_ResolveAdmittedLocal(benchmark::State& state) {
  resolve_parsed(state, "plugin:notification|notify", "velix://localhost/index.html");
}
BENCHMARK(BM_ResolveAdmittedLocal);

void BM_ResolveAdmittedRemoteWithParse(benchmark::State& state) {
  resolve_with_parse(state, "plugin:notification|notify", typical_page());
}
BENCHMARK(BM_ResolveAdmittedRemoteWithParse);

void BM_ResolveRefusedRemoteWithParse(benchmark::State& state) {
  resolve_with_parse(state, "plugin:notification|notify", "https://evil.example/app/projects/42/board?view=week#card");
}
BENCHMARK(BM_ResolveRefusedRemoteWithParse);

void BM_GlobLiteral(benchmark::State& state) {
  const auto glob = *velix::Glob::compile("main");
  for (auto _ : state) benchmark::DoNotOptimize(glob.matches("main"));
}
BENCHMARK(BM_GlobLiteral);

// Worst case of star backtracking: grows with pattern × text, not exponentially.
void BM_GlobManyStars(benchmark::State& state) {
  // The pattern ends in "b" and the text holds only "a", so no attempt can succeed and the matcher
  // cannot stop early on a match.
  const auto glob = *velix::Glob::compile("*a*a*a*a*b");
  const std::string text(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(glob.matches(text));
  state.SetComplexityN(state.range(0));
}
// Runs the lengths 64, 256, 1024, 4096 and 16384; the length given to SetComplexityN() is the n
// against which the growth is fitted.
BENCHMARK(BM_GlobManyStars)->RangeMultiplier(4)->Range(64, 16384)->Complexity();

void BM_BuildGrants(benchmark::State& state) {
  // Calls the builder directly, because grants() would build only once. Destroying the result
  // counts towards the time too.
  for (auto _ : state) benchmark::DoNotOptimize(nubo::build_grants());
}
BENCHMARK(BM_BuildGrants)->Unit(benchmark::kMillisecond);

}  // namespace

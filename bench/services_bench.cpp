// The services' cost on the fake platform: a "notify" call dispatched and answered beside greet, an image's 1 MiB
// read back, and notifications carried through the task pool into the desktop per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_shell.hpp"
#include "bridge/shell.hpp"
#include "builtin/builtins.hpp"
#include "context/context.hpp"
#include "context/hosted_origin.hpp"
#include "greet.hpp"
#include "platform/fake/fake_platform.hpp"
#include "services/services.hpp"

namespace {

using velix::platform::SchemeRequest;
using velix::platform::SchemeResponse;

using nubo_bench::key;

/// The app's shell (its two services, the built-in ones, greet) with window `main` on the hosted page.
struct Bench {
  Bench() {
    context = std::make_unique<velix::Context>(std::move(nubo::build_context().value()));
    velix::Builder builder;
    builder.register_service(velix::services::opener_service());
    builder.register_service(velix::services::notification_service());
    velix::builtin::register_builtins(builder);
    builder.set_command_handler(nubo::dispatch_greeting);
    shell = nubo_bench::start_shell(std::move(builder), *context, platform, std::string(nubo::hosted_origin) + "/");
    view = platform.webview("main");
  }

  /// A call as the page's transport sends it; greet is only granted to the local page.
  [[nodiscard]] SchemeRequest request(std::string_view path, std::string_view origin, std::string_view body) const {
    SchemeRequest r;
    r.method = "POST";
    r.url = "ipc://localhost/" + std::string(path);
    r.headers = {{"Content-Type", "application/json"},
                 {"Origin", std::string(origin)},
                 {"Velix-Callback", "1234567"},
                 {"Velix-Error", "7654321"},
                 {"Velix-Invoke-Key", std::string(key)}};
    r.body.assign(body.begin(), body.end());
    return r;
  }

  /// Lets the task pool and the UI queue run dry.
  void settle() {
    do {
      shell->tasks().wait_idle();
    } while (platform.run_posted() != 0);
  }

  velix::platform::fake::FakePlatform platform;
  std::unique_ptr<velix::Context> context;
  std::unique_ptr<velix::Shell> shell;
  velix::platform::fake::FakeWebView* view = nullptr;
};

void run_calls(benchmark::State& state, Bench& bench, const SchemeRequest& prototype) {
  std::size_t answered = 0;
  for (auto _ : state) {
    bench.shell->on_ipc_request(*bench.view, SchemeRequest(prototype),
                                [&answered](SchemeResponse response) { answered += response.body.size(); });
  }
  bench.settle();
  benchmark::DoNotOptimize(answered);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// A 1 MiB image read back with "rgba", as the page's downloads do: the answer's body, without the engine.
void BM_ImageRgbaCall(benchmark::State& state) {
  Bench bench;
  constexpr int side = 512;
  nlohmann::json pixels = nlohmann::json::array();
  for (int i = 0; i < side * side * 4; ++i) pixels.push_back((i * 7) & 255);
  const nlohmann::json made_args = {{"rgba", pixels}, {"width", side}, {"height", side}};
  std::string rid;
  bench.shell->on_ipc_request(
      *bench.view, bench.request("plugin:image|new", nubo::hosted_origin, made_args.dump()),
      [&rid](SchemeResponse response) { rid.assign(response.body.begin(), response.body.end()); });
  bench.settle();
  const auto request = bench.request("plugin:image|rgba", nubo::hosted_origin, R"({"rid":)" + rid + "}");
  std::size_t answered = 0;
  for (auto _ : state) {
    bench.shell->on_ipc_request(*bench.view, SchemeRequest(request),
                                [&answered](SchemeResponse response) { answered += response.body.size(); });
  }
  bench.settle();
  if (answered != static_cast<std::size_t>(state.iterations()) * side * side * 4)
    state.SkipWithError("bad rgba answer");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ImageRgbaCall);

void BM_GreetCall(benchmark::State& state) {
  Bench bench;
  run_calls(state, bench, bench.request("greet", "velix://localhost", R"({"name":"Ada"})"));
}
BENCHMARK(BM_GreetCall);

// Dispatch and the answer null only: with no notification server, what is left on the pool is one failed query.
void BM_NotifyCallAnswered(benchmark::State& state) {
  Bench bench;
  bench.platform.fake_desktop().body_markup = std::unexpected(std::string("no notification server"));
  run_calls(state, bench,
            bench.request("plugin%3Anotification%7Cnotify", nubo::hosted_origin,
                          R"({"options":{"title":"Tea","body":"Milk & sugar","sound":"Default"}})"));
}
BENCHMARK(BM_NotifyCallAnswered);

// Call, answer, and the notification built on the pool and handed to the desktop, in batches of `range(0)`.
void BM_NotifyDelivered(benchmark::State& state) {
  Bench bench;
  bench.platform.fake_desktop().body_markup = true;
  const SchemeRequest prototype =
      bench.request("plugin%3Anotification%7Cnotify", nubo::hosted_origin,
                    R"({"options":{"title":"Tea","body":"Milk & sugar","sound":"Default"}})");
  const auto batch = state.range(0);
  for (auto _ : state) {
    for (std::int64_t i = 0; i < batch; ++i) {
      bench.shell->on_ipc_request(*bench.view, SchemeRequest(prototype), [](SchemeResponse) {});
    }
    bench.settle();
  }
  state.SetItemsProcessed(state.iterations() * batch);
  state.counters["delivered"] = static_cast<double>(bench.platform.fake_desktop().notifications().size());
}
// The fake desktop keeps every notification: a fixed number of rounds bounds its memory.
BENCHMARK(BM_NotifyDelivered)->Arg(1)->Arg(64)->Iterations(2000)->UseRealTime();

}  // namespace

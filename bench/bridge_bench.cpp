// The bridge's own cost per call on the fake platform: request bytes in, response bytes (or answer script) out.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_shell.hpp"
#include "bridge/shell.hpp"
#include "context/context.hpp"
#include "greet.hpp"
#include "platform/fake/fake_platform.hpp"

namespace {

using velix::Builder;
using velix::Bytes;
using velix::Invoke;
using velix::Json;
using velix::Responder;
using velix::platform::SchemeRequest;
using velix::platform::SchemeResponse;

using nubo_bench::key;

/// A shell with greet and a "notification" service whose "batch" command keeps the bytes payload it receives
/// (so the benchmark can hand the same buffer back) and answers with its size.
struct Bench {
  Bench() {
    context = std::make_unique<velix::Context>(std::move(nubo::build_context().value()));
    Builder builder;
    builder.set_command_handler(nubo::dispatch_greeting);
    builder.register_service(velix::Service::fixed(
        "notification", {}, [this](std::string_view command, Invoke& invoke, Responder& responder) {
          if (command != "batch") return false;
          auto& bytes = std::get<Bytes>(invoke.payload);
          handler_saw = bytes.data();
          responder.resolve(bytes.size());
          kept = std::move(bytes);
          return true;
        }));
    shell = nubo_bench::start_shell(std::move(builder), *context, platform, "velix://localhost/index.html");
    view = platform.webview("main");
  }

  SchemeRequest request(std::string_view path, std::string_view type) const {
    SchemeRequest r;
    r.method = "POST";
    r.url = "ipc://localhost/" + std::string(path);
    r.headers = {{"Content-Type", std::string(type)},
                 {"Origin", "velix://localhost"},
                 {"Velix-Callback", "1234567"},
                 {"Velix-Error", "7654321"},
                 {"Velix-Invoke-Key", std::string(key)}};
    return r;
  }

  velix::platform::fake::FakePlatform platform;
  std::unique_ptr<velix::Context> context;
  const std::uint8_t* handler_saw = nullptr;
  Bytes kept;
  std::unique_ptr<velix::Shell> shell;
  velix::platform::fake::FakeWebView* view = nullptr;
};

void BM_SchemeSmallCall(benchmark::State& state) {
  Bench bench;
  const std::string body = R"({"name":"Ada"})";
  const SchemeRequest prototype = bench.request("greet", "application/json");
  std::size_t answered = 0;
  for (auto _ : state) {
    SchemeRequest request = prototype;
    request.body.assign(body.begin(), body.end());
    bench.shell->on_ipc_request(*bench.view, std::move(request),
                                [&answered](SchemeResponse response) { answered += response.body.size(); });
  }
  benchmark::DoNotOptimize(answered);
}
BENCHMARK(BM_SchemeSmallCall);

// The same call as the GTK edition makes it: its head screened first (key and grants), then the whole request.
void BM_SchemeSmallCallScreened(benchmark::State& state) {
  Bench bench;
  const std::string body = R"({"name":"Ada"})";
  const SchemeRequest prototype = bench.request("greet", "application/json");
  std::size_t answered = 0;
  for (auto _ : state) {
    SchemeRequest request = prototype;
    request.body.assign(body.begin(), body.end());
    if (auto refused = bench.shell->screen_ipc_request(*bench.view, request)) {
      answered += refused->body.size();
      continue;
    }
    bench.shell->on_ipc_request(*bench.view, std::move(request),
                                [&answered](SchemeResponse response) { answered += response.body.size(); });
  }
  benchmark::DoNotOptimize(answered);
}
BENCHMARK(BM_SchemeSmallCallScreened);

void BM_MessageSmallCall(benchmark::State& state) {
  Bench bench;
  // As the message sender writes it: the key first.
  const std::string message = R"({"__VELIX_INVOKE_KEY__":"HelloWorldHelloWorld","cmd":"greet","callback":1234567,)"
                              R"("error":7654321,"options":{},"payload":{"name":"Ada"}})";
  for (auto _ : state) {
    bench.shell->on_page_message(*bench.view, message);
    bench.view->scripts.clear();
  }
}
BENCHMARK(BM_MessageSmallCall);

// A 1 MiB bytes payload on the scheme transport: the body vector is moved from the request into the handler.
// The counter "copies" is 1 if the handler ever saw a different buffer than the one the request carried.
void BM_SchemeBytesPayload1MiB(benchmark::State& state) {
  Bench bench;
  const SchemeRequest prototype = bench.request("plugin%3Anotification%7Cbatch", "application/octet-stream");
  Bytes buffer(1 << 20, 0xAB);
  bool copied = false;
  for (auto _ : state) {
    SchemeRequest request = prototype;
    const std::uint8_t* sent = buffer.data();
    request.body = std::move(buffer);
    bench.shell->on_ipc_request(*bench.view, std::move(request),
                                [](SchemeResponse response) { benchmark::DoNotOptimize(response.body.data()); });
    copied |= bench.handler_saw != sent;
    buffer = std::move(bench.kept);  // the same allocation goes round again
  }
  state.counters["copies"] = copied ? 1 : 0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_SchemeBytesPayload1MiB);

}  // namespace

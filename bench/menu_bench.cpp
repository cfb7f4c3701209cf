// The menu service's cost on the fake platform, through the whole bridge: building a 200-item menu (one "new" with
// 10 inline submenus of 20 items, and item by item into a shown menu), text updates of an item of a shown menu, and
// the pixels 200 icon items made from one 1024 x 1024 image hold.
#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <string>

#include "bench_shell.hpp"
#include "bridge/shell.hpp"
#include "builtin/builtins.hpp"
#include "builtin/image.hpp"
#include "context/context.hpp"
#include "platform/fake/fake_platform.hpp"

namespace {

using velix::Json;
using velix::platform::SchemeRequest;
using velix::platform::SchemeResponse;

using nubo_bench::key;
// Used by the one-by-one and the icon benchmarks. inline_items() has its own 10 times 20, so
// change both together or the figures no longer compare.
constexpr int menu_items = 200;

// One shell with the built-in services on its own fake platform. Each benchmark makes a fresh one,
// so menus and resources do not carry over from one benchmark to another.
struct Bench {
  Bench() {
    context = std::make_unique<velix::Context>(std::move(nubo::build_context().value()));
    velix::Builder builder;
    velix::builtin::register_builtins(builder);
    shell = nubo_bench::start_shell(std::move(builder), *context, platform, "velix://localhost/index.html");
  }

  /// One "plugin:menu|<command>" call over the ipc scheme; the answer's JSON.
  Json call(std::string_view command, const Json& args) {
    SchemeRequest request;
    request.method = "POST";
    // "%3A" is ":" and "%7C" is "|", so the command "new" asks for "plugin:menu|new".
    request.url = "ipc://localhost/plugin%3Amenu%7C" + std::string(command);
    request.headers = {{"Content-Type", "application/json"},
                       {"Origin", "velix://localhost"},
                       {"Velix-Callback", "1"},
                       {"Velix-Error", "2"},
                       {"Velix-Invoke-Key", std::string(key)}};
    const std::string body = args.dump();
    request.body.assign(body.begin(), body.end());
    // The callback writes to this local by reference, so an answer counts only if it arrives
    // before call() returns.
    std::optional<SchemeResponse> answer;
    shell->on_ipc_request(*platform.webview("main"), std::move(request),
                          [&answer](SchemeResponse response) { answer = std::move(response); });
    // Runs the work posted to the platform's queue before the answer is looked at, so an answer
    // given from there is caught as well.
    platform.run_posted();
    if (!answer) return nullptr;
    // With exceptions turned off, a body that is not JSON gives a discarded value instead of
    // throwing; a call without an answer gives null above.
    return Json::parse(answer->body.begin(), answer->body.end(), nullptr, false);
  }

  // Members are destroyed in reverse order, so the shell goes first, while the platform and the
  // context it was started with still exist.
  velix::platform::fake::FakePlatform platform;
  std::unique_ptr<velix::Context> context;
  std::unique_ptr<velix::Shell> shell;
};

/// 200 items as a menu bar holds them: 10 submenus of 20.
Json inline_items() {
  // Ids run on across the submenus: m = 3 holds "item-60" to "item-79". BM_TextUpdateOfAShownItem
  // looks one of them up by id, so their form must stay the same.
  Json menus = Json::array();
  for (int m = 0; m < 10; ++m) {
    Json items = Json::array();
    for (int i = m * 20; i < (m + 1) * 20; ++i)
      items.push_back({{"id", "item-" + std::to_string(i)}, {"text", "Item " + std::to_string(i)}});
    menus.push_back({{"text", "Menu " + std::to_string(m)}, {"items", std::move(items)}});
  }
  return menus;
}

void BM_MenuOf200InlineItems(benchmark::State& state) {
  Bench bench;
  // Built once, but call() turns it into text again for each request, so that serialization is
  // part of the measured time.
  const Json args = {{"kind", "Menu"}, {"options", {{"items", inline_items()}}}, {"handler", "__CHANNEL__:9"}};
  for (auto _ : state) {
    const Json menu = bench.call("new", args);
    benchmark::DoNotOptimize(menu);
    state.PauseTiming();
    bench.shell->resources().drop_window("main");  // keeps the table from growing across iterations
    state.ResumeTiming();
  }
  state.counters["menus/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MenuOf200InlineItems)->Unit(benchmark::kMillisecond);

void BM_MenuOf200ItemsAppendedOneByOne(benchmark::State& state) {
  Bench bench;
  for (auto _ : state) {
    const Json menu = bench.call("new", {{"kind", "Menu"}, {"handler", "__CHANNEL__:9"}});
    // Attached while still empty, so each append below changes a menu that is already shown. One
    // iteration makes 402 calls: two here and two for each of the 200 items.
    bench.call("set_as_window_menu", {{"rid", menu[0]}});
    for (int i = 0; i < menu_items; ++i) {
      const Json item = bench.call(
          "new",
          {{"kind", "MenuItem"}, {"options", {{"text", "Item " + std::to_string(i)}}}, {"handler", "__CHANNEL__:9"}});
      // With a number first, nlohmann reads the inner pair as an array, giving [[rid,
      // "MenuItem"]]. With a string first it would become an object.
      bench.call("append", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {{item[0], "MenuItem"}}}});
    }
    state.PauseTiming();
    bench.shell->resources().drop_window("main");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MenuOf200ItemsAppendedOneByOne)->Unit(benchmark::kMillisecond);

void BM_TextUpdateOfAShownItem(benchmark::State& state) {
  Bench bench;
  const Json menu =
      bench.call("new", {{"kind", "Menu"}, {"options", {{"items", inline_items()}}}, {"handler", "__CHANNEL__:9"}});
  bench.call("set_as_window_menu", {{"rid", menu[0]}});
  // With 20 items to a submenu, "item-100" is the first item of "Menu 5", so the update reaches an
  // item inside a submenu and not a top-level entry.
  const Json item = bench.call("get", {{"rid", menu[0]}, {"kind", "Menu"}, {"id", "item-100"}});
  // Goes into the text, so no update repeats the one before it.
  std::uint64_t n = 0;
  for (auto _ : state) {
    const Json done =
        bench.call("set_text", {{"rid", item[0]}, {"kind", "MenuItem"}, {"text", "Text " + std::to_string(n++)}});
    benchmark::DoNotOptimize(done);
  }
  state.counters["updates/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextUpdateOfAShownItem)->Unit(benchmark::kMicrosecond);

void BM_IconItemsFromOneLargeImage(benchmark::State& state) {
  Bench bench;
  constexpr std::uint32_t side = 1024;
  double held = 0;
  for (auto _ : state) {
    // Filling the 1024 x 1024 x 4 = 4,194,304 bytes of pixels stays out of the time. Building the
    // 200 item descriptions below is timed.
    state.PauseTiming();
    const std::uint32_t image = bench.shell->resources().add<velix::builtin::Image>(
        "main", std::make_shared<velix::builtin::Image>(
                    velix::builtin::Image{std::vector<std::uint8_t>(std::size_t{side} * side * 4, 128), side, side}));
    state.ResumeTiming();
    Json items = Json::array();
    for (int i = 0; i < menu_items; ++i) items.push_back({{"text", "Icon " + std::to_string(i)}, {"icon", image}});
    const Json menu =
        bench.call("new", {{"kind", "Menu"}, {"options", {{"items", std::move(items)}}}, {"handler", "__CHANNEL__:9"}});
    bench.call("set_as_window_menu", {{"rid", menu[0]}});
    state.PauseTiming();
    // The icon pixels the shown bar holds, each copy counted once.
    std::set<const velix::platform::MenuImage*> copies;
    // The bar is found under the window's label, so this has to come after "set_as_window_menu"
    // and before drop_window() clears the window's resources.
    for (const auto& entry : bench.platform.menu_bars.at("main").entries)
      if (entry.state.icon && entry.state.icon->image) copies.insert(entry.state.icon->image.get());
    // Reset each round, so the counter shows what the last round held and not a sum over the
    // rounds.
    held = 0;
    // Copies are told apart by address. One shared full-size copy would give about 4.19 MB in the
    // counter, 200 separate ones about 838.9 MB.
    for (const auto* copy : copies) held += static_cast<double>(copy->rgba.size());
    bench.shell->resources().drop_window("main");
    state.ResumeTiming();
  }
  state.counters["icon_pixels_MB"] = held / 1e6;
}
BENCHMARK(BM_IconItemsFromOneLargeImage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

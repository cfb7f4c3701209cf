// The shell: dispatcher, both transports' delivery, page scripts per web view, and run().
#include "bridge/shell.hpp"

#include <charconv>
#include <cstdio>
#include <map>

#include "bridge/channel_store.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/transport.hpp"
#include "context/context.hpp"
#include "support/os_random.hpp"
#include "support/task_pool.hpp"

namespace velix {
namespace detail {
namespace {

// JSON object and array answers at least this long, and byte answers at least `bytes_park_limit` long, are
// parked and fetched by the page instead of being pushed through script evaluation.
constexpr std::size_t json_park_limit = 8192;
constexpr std::size_t bytes_park_limit = 1024;

constexpr std::string_view channel_service = "__VELIX_CHANNEL__";

// Status codes of refused requests; the page reads only the headers and the body.
constexpr int status_bad_request = 400;
constexpr int status_method_not_allowed = 405;
constexpr int status_gone = 410;

}  // namespace

class Bridge {
 public:
  Bridge(Builder builder, ShellParts parts, platform::Platform& platform, std::string key, OriginClassifier classifier)
      : platform_(platform),
        ui_(platform),
        form_(parts.options.form),
        key_(std::move(key)),
        grants_(parts.grants),
        bundle_(parts.bundle),
        classifier_(std::move(classifier)),
        with_global_api_(parts.with_global_api),
        api_scripts_(std::move(parts.api_scripts)),
        error_line_(std::move(parts.error_line)),
        services_(builder.take_services()),
        builtins_(builder.take_builtins()),
        command_handler_(builder.take_command_handler()),
        events_(ui_, std::move(parts.clock)),
        tasks_(parts.options.task_threads),
        env_{platform, ui_, tasks_, events_, grants_, form_} {
    if (!error_line_) {
      error_line_ = [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
      };
    }
    Service channel;
    channel.name = std::string(channel_service);
    channel.handle = [this](std::string_view command, Invoke& invoke, Responder& responder) {
      return fetch_channel_data(command, invoke, responder);
    };
    builtins_.push_back(std::move(channel));
  }

  std::expected<void, std::string> setup_services() {
    for (auto* list : {&services_, &builtins_}) {
      for (auto& service : *list) {
        if (!service.setup) continue;
        if (auto done = service.setup(env_); !done) return done;
      }
    }
    return {};
  }

  // Dispatching steps 1-7; `sink` gets the one answer on the UI thread, or nothing when the key is wrong.
  void dispatch(Invoke invoke, Responder::Sink sink) {
    // 1. A call without this process's key is dropped without an answer.
    if (invoke.invoke_key != key_) {
      error_line_("__VELIX_INVOKE_KEY__ expected " + key_ + " but received " + invoke.invoke_key + "\n");
      return;
    }
    Responder responder(invoke.identifier, std::move(sink), ui_);
    // 2. Origin class.
    invoke.origin = classifier_.classify(invoke.page_url);
    // 3-4. Grant lookup and check.
    Resolution resolution =
        grants_.resolve(invoke.identifier, invoke.window_label, invoke.webview_label, invoke.origin);
    if (needs_grant(invoke.identifier, invoke.origin.is_remote(), resolution.app_commands) && !resolution.allowed()) {
      responder.reject("Command " + invoke.identifier + " not allowed by ACL");
      return;
    }
    invoke.grant = std::move(resolution.grant);
    // 5-6. Routing; 7. the handler answers exactly once (the Responder rejects if it never does).
    try {
      route(invoke, responder);
    } catch (const std::exception& error) {
      responder.reject(std::string(error.what()));
    } catch (...) {
      responder.reject("Command " + invoke.identifier + " failed");
    }
  }

  void route(Invoke& invoke, Responder& responder) {
    constexpr std::string_view prefix = "plugin:";
    if (!invoke.identifier.starts_with(prefix)) {
      if (!command_handler_(invoke, responder) && !responder.answered()) {
        responder.reject("Command " + invoke.identifier + " not found");
      }
      return;
    }
    const std::string_view service_name = service_name_of(invoke.identifier);
    Service* service = find_service(service_name);
    if (service == nullptr) {
      responder.reject("plugin " + std::string(service_name) + " not found");
      return;
    }
    const std::string_view command = command_name_of(invoke.identifier);
    if (!service->handle || (!service->handle(command, invoke, responder) && !responder.answered())) {
      responder.reject("Command " + std::string(command) + " not found");
    }
  }

  Service* find_service(std::string_view name) {
    for (auto* list : {&services_, &builtins_}) {
      for (auto& service : *list) {
        if (service.name == name) return &service;
      }
    }
    return nullptr;
  }

  bool fetch_channel_data(std::string_view command, Invoke& invoke, Responder& responder) {
    if (command != "fetch") return false;
    const std::string* header = invoke.header("Velix-Channel-Id");
    if (header == nullptr) {
      responder.reject("missing Velix-Channel-Id header");
      return true;
    }
    std::uint32_t id = 0;
    const auto [end, error] = std::from_chars(header->data(), header->data() + header->size(), id);
    if (error != std::errc() || end != header->data() + header->size() || header->empty()) {
      responder.reject("Velix-Channel-Id header value must be a numeric string");
      return true;
    }
    auto data = channel_store_.take(id);
    if (!data) {
      responder.reject("channel data " + *header + " not found");
      return true;
    }
    responder.respond(InvokeResult(std::move(*data)));
    return true;
  }

  // Custom-scheme transport.
  void handle_scheme(platform::WebView& webview, platform::SchemeRequest request, platform::SchemeResponder respond) {
    if (request.method == "OPTIONS") return respond(transport::preflight());
    if (request.method != "POST") {
      return respond(transport::plain_text(status_method_not_allowed, "only POST and OPTIONS are allowed"));
    }
    if (platform_.find_webview(webview.label()) != &webview) {
      return respond(transport::plain_text(status_gone, "failed to acquire webview reference"));
    }
    auto invoke = transport::read_scheme_request(std::move(request));
    if (!invoke) return respond(transport::plain_text(status_bad_request, invoke.error()));
    invoke->webview_label = webview.label();
    invoke->window_label = webview.window().label();
    dispatch(std::move(*invoke), [respond = std::move(respond)](InvokeResult result) {
      respond(transport::scheme_answer(std::move(result)));
    });
  }

  // Message-channel transport.
  void handle_message(platform::WebView& webview, std::string_view text) {
    auto message = transport::read_page_message(text);
    if (!message) {
      webview.evaluate_script(page_scripts::console_error(message.error()));
      return;
    }
    Invoke& invoke = message->invoke;
    invoke.page_url = webview.url();
    invoke.webview_label = webview.label();
    invoke.window_label = webview.window().label();
    const bool direct = message->custom_protocol_blocked || invoke.identifier == page_scripts::channel_data_command;
    Responder::Sink sink = [this, label = webview.label(), callback = invoke.callback, error = invoke.error,
                            direct](InvokeResult result) {
      deliver_message_answer(label, callback, error, direct, std::move(result));
    };
    dispatch(std::move(invoke), std::move(sink));
  }

  void deliver_message_answer(const std::string& webview_label, std::uint32_t callback, std::uint32_t error,
                              bool direct, InvokeResult result) {
    platform::WebView* webview = platform_.find_webview(webview_label);
    if (webview == nullptr) return;  // the web view is gone; nobody waits for this answer
    if (!result) {
      webview->evaluate_script(page_scripts::answer_json(error, page_scripts::to_json_text(result.error())));
      return;
    }
    if (auto* bytes = std::get_if<Bytes>(&*result)) {
      if (!direct && bytes->size() >= bytes_park_limit) {
        const std::uint32_t id = channel_store_.park(std::move(*bytes));
        webview->evaluate_script(page_scripts::answer_fetch(callback, id));
      } else {
        webview->evaluate_script(page_scripts::answer_bytes(callback, *bytes));
      }
      return;
    }
    Json& json = std::get<Json>(*result);
    std::string text = page_scripts::to_json_text(json);
    const bool structured = !text.empty() && (text.front() == '{' || text.front() == '[');
    if (structured && !direct && text.size() >= json_park_limit) {
      const std::uint32_t id = channel_store_.park(std::move(json));
      webview->evaluate_script(page_scripts::answer_fetch(callback, id));
      return;
    }
    webview->evaluate_script(page_scripts::answer_json(callback, text));
  }

  std::vector<std::string> page_scripts(std::string_view window_label, std::string_view webview_label) const {
    std::vector<std::string> scripts;
    scripts.push_back(page_scripts::marker());
    scripts.push_back(page_scripts::transport(key_, form_));
    scripts.push_back(page_scripts::metadata(window_label, webview_label));
    scripts.push_back(page_scripts::core(form_, "brownfield"));
    for (const auto* list : {&services_, &builtins_}) {
      for (const auto& service : *list) {
        if (!service.start_script.empty()) scripts.push_back(service.start_script);
      }
    }
    scripts.push_back(page_scripts::path_values(form_));
    scripts.push_back(page_scripts::drag_region());
    if (with_global_api_) {
      std::string api = page_scripts::api_bundle();
      for (const auto& script : api_scripts_) api.append("\n").append(script);
      scripts.push_back(std::move(api));
    }
    return scripts;
  }

  std::expected<void, std::string> create_window(platform::WindowSpec window, platform::WebViewSpec webview,
                                                 platform::Host& host) {
    auto origin = window_origin_for(webview.start_url);
    if (!origin) return std::unexpected(std::move(origin.error()));
    window_origins_.insert_or_assign(webview.label, std::move(*origin));
    webview_windows_.insert_or_assign(webview.label, window.label);
    webview.document_start_scripts = page_scripts(window.label, webview.label);
    if (auto made = platform_.create_window(window, webview, host); !made) return made;
    events_.emit("velix://window-created", {{"label", window.label}});
    events_.emit("velix://webview-created", {{"label", webview.label}});
    return {};
  }

  platform::SchemeResponse serve_app(platform::WebView& webview, const platform::SchemeRequest& request) const {
    const auto origin = window_origins_.find(webview.label());
    AppResponse served =
        serve_app_request(bundle_, request.url, origin == window_origins_.end() ? "null" : std::string_view(origin->second));
    platform::SchemeResponse response;
    response.status = served.status;
    for (auto& header : served.headers) response.headers.push_back({std::move(header.name), std::move(header.value)});
    response.body = std::move(served.body);
    return response;
  }

  void window_event(platform::Window& window, const platform::WindowEvent& event) {
    events_.on_window_event(window, event);
    if (std::holds_alternative<platform::window_event::Destroyed>(event)) {
      for (const auto& [webview, owner] : webview_windows_) {
        if (owner == window.label()) events_.drop_webview(webview);
      }
    }
  }

  const std::string& key() const { return key_; }
  EventHub& events() { return events_; }

 private:
  platform::Platform& platform_;
  UiThread ui_;
  PlatformForm form_;
  std::string key_;
  const Grants& grants_;
  const PageBundle& bundle_;
  OriginClassifier classifier_;
  bool with_global_api_;
  std::vector<std::string> api_scripts_;
  std::function<void(std::string_view)> error_line_;
  std::vector<Service> services_;
  std::vector<Service> builtins_;
  AppCommandHandler command_handler_;
  std::map<std::string, std::string, std::less<>> window_origins_;   ///< web view label → app scheme origin
  std::map<std::string, std::string, std::less<>> webview_windows_;  ///< web view label → window label
  ChannelStore channel_store_;
  EventHub events_;
  // Declared last so its workers (and the Responders they hold) finish before anything they may reach goes.
  TaskPool tasks_;
  ServiceEnv env_;
};

}  // namespace detail

std::expected<std::unique_ptr<Shell>, std::string> Shell::create(Builder builder, ShellParts parts,
                                                                 platform::Platform& platform) {
  RandomSource random = parts.random ? parts.random : RandomSource(os_random_fill);
  auto key = make_invoke_key(random);
  if (!key) return std::unexpected("failed to make the invoke key: " + key.error());
  const std::vector<std::string> schemes{"velix", "ipc"};
  auto classifier = OriginClassifier::create(parts.options.form.app_base_url(), schemes);
  if (!classifier) return std::unexpected(std::move(classifier.error()));
  auto bridge = std::make_unique<detail::Bridge>(std::move(builder), std::move(parts), platform, std::move(*key),
                                                 std::move(*classifier));
  if (auto ready = bridge->setup_services(); !ready) return std::unexpected(std::move(ready.error()));
  return std::unique_ptr<Shell>(new Shell(std::move(bridge)));
}

Shell::Shell(std::unique_ptr<detail::Bridge> bridge) : bridge_(std::move(bridge)) {}
Shell::~Shell() = default;

std::expected<void, std::string> Shell::create_window(platform::WindowSpec window, platform::WebViewSpec webview) {
  return bridge_->create_window(std::move(window), std::move(webview), *this);
}

std::vector<std::string> Shell::page_scripts(std::string_view window_label, std::string_view webview_label) const {
  return bridge_->page_scripts(window_label, webview_label);
}

const std::string& Shell::invoke_key() const { return bridge_->key(); }
EventHub& Shell::events() { return bridge_->events(); }

void Shell::on_webview_created(platform::WebView&) {
  // Nothing to prepare: the page scripts went with the web view's spec, and listeners start empty.
}

void Shell::on_ipc_request(platform::WebView& webview, platform::SchemeRequest request,
                           platform::SchemeResponder respond) {
  bridge_->handle_scheme(webview, std::move(request), std::move(respond));
}

platform::SchemeResponse Shell::on_app_request(platform::WebView& webview, const platform::SchemeRequest& request) {
  return bridge_->serve_app(webview, request);
}

void Shell::on_page_message(platform::WebView& webview, std::string_view message) {
  bridge_->handle_message(webview, message);
}

void Shell::on_document_replaced(platform::WebView& webview) { bridge_->events().drop_webview(webview.label()); }

bool Shell::on_close_requested(platform::Window& window) { return bridge_->events().on_close_requested(window); }

void Shell::on_window_event(platform::Window& window, const platform::WindowEvent& event) {
  bridge_->window_event(window, event);
}

namespace {

platform::WindowSpec window_spec(const WindowConfig& config, const Context& context) {
  platform::WindowSpec spec;
  spec.label = config.label;
  spec.title = config.title;
  spec.inner_size = {config.width, config.height};
  if (config.min_width || config.min_height) spec.min_inner_size = platform::LogicalSize{config.min_width.value_or(0), config.min_height.value_or(0)};
  if (config.max_width || config.max_height) {
    spec.max_inner_size = platform::LogicalSize{config.max_width.value_or(1e9), config.max_height.value_or(1e9)};
  }
  spec.resizable = config.resizable;
  spec.decorations = config.decorations;
  spec.visible = config.visible;
  spec.focused = config.focus;
  spec.maximized = config.maximized;
  spec.fullscreen = config.fullscreen;
  spec.center = config.center;
  spec.icon = context.default_window_icon;
  return spec;
}

platform::WebViewSpec webview_spec(const WindowConfig& config, const ShellOptions& options) {
  platform::WebViewSpec spec;
  spec.label = config.label;
  if (const auto* app = std::get_if<AppUrl>(&config.url)) {
    std::string_view path = app->path;
    if (path.starts_with('/')) path.remove_prefix(1);
    spec.start_url = options.form.scheme_address("velix") + std::string(path);
  } else {
    spec.start_url = std::get<ExternalUrl>(config.url).url.href();
  }
  spec.data_directory = options.data_directory;
  spec.file_drop_events = config.drag_drop_enabled;
  spec.devtools = config.devtools.value_or(false);
  spec.zoom_hotkeys = config.zoom_hotkeys_enabled;
  spec.autofill = config.general_autofill;
  spec.automation = options.automation;
  return spec;
}

}  // namespace

std::expected<int, std::string> run(Builder builder, Context context, platform::Platform& platform,
                                    const ShellOptions& options) {
  if (!context.grants || context.page_bundle == nullptr) {
    return std::unexpected(std::string("error while running velix application: the app context is incomplete"));
  }
  ShellParts parts{*context.grants, *context.page_bundle, context.app.with_global_api, {}, options, {}, {}, {}};
  for (auto script : context.global_api_scripts) parts.api_scripts.emplace_back(script);
  if (parts.api_scripts.empty()) {
    for (const auto& service : builder.services()) {
      if (!service.api_script.empty()) parts.api_scripts.push_back(service.api_script);
    }
  }
  auto shell = Shell::create(std::move(builder), std::move(parts), platform);
  if (!shell) return std::unexpected("error while running velix application: " + shell.error());
  for (const WindowConfig& config : context.windows) {
    if (!config.create) continue;
    if (auto made = (*shell)->create_window(window_spec(config, context), webview_spec(config, options)); !made) {
      return std::unexpected("Failed to setup app: " + made.error());
    }
  }
  return platform.run();
}

}  // namespace velix

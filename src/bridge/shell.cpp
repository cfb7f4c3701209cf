// The shell: the core's side of the platform (platform::Core) on top of the dispatcher, the transports and the answers;
// and run().
#include "bridge/shell.hpp"

#include <cstdio>

#include "bridge/answers.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/names.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/transport.hpp"
#include "context/context.hpp"
#include "support/os_random.hpp"

namespace velix {
namespace {

// Status codes of refused requests; the page reads only the headers and the body.
constexpr int status_bad_request = 400;
constexpr int status_forbidden = 403;
constexpr int status_method_not_allowed = 405;
constexpr int status_gone = 410;

// The most long texts without a key that wait to be read for their console error.
constexpr std::size_t max_refused_texts_waiting = 4;

// Writes by length because a string_view need not end in a null character. No line break is added,
// so the caller's text must carry its own.
void write_to_stderr(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

// Leaves dispatcher_ unset; create() runs start() to fill it before it hands the shell out. The
// clock is moved out of parts, so parts cannot supply it again.
Shell::Shell(ShellParts& parts, platform::Platform& platform)
    : platform_(platform),
      ui_(platform),
      context_(parts.context),
      form_(parts.options.form),
      events_(ui_, std::move(parts.clock)),
      tasks_(parts.options.task_threads),
      desktop_tasks_(parts.options.task_threads, TaskPool::AtShutdown::drop_queued) {}

Shell::~Shell() = default;

// Settles the key, the origin classifier and the error output before it builds the shell, so a
// failure there leaves nothing to undo. If start() fails, the unique_ptr destroys the half-started
// shell and the caller gets only the error text.
std::expected<std::unique_ptr<Shell>, std::string> Shell::create(Builder builder, ShellParts parts,
                                                                 platform::Platform& platform) {
  // Both are dereferenced later without another check: grants in start(), page_bundle in
  // on_app_request().
  if (!parts.context.grants || parts.context.page_bundle == nullptr) {
    return std::unexpected(std::string("the app context is incomplete"));
  }
  // An empty random source selects the operating system's generator; a caller can pass its own
  // instead.
  RandomSource random = parts.random ? parts.random : RandomSource(os_random_fill);
  auto key = make_invoke_key(random);
  if (!key) return std::unexpected("failed to make the invoke key: " + key.error());
  const std::vector<std::string> schemes(bridge::registered_schemes.begin(), bridge::registered_schemes.end());
  auto classifier = OriginClassifier::create(parts.options.form.app_base_url(), schemes);
  if (!classifier) return std::unexpected(std::move(classifier.error()));
  auto error_line = parts.error_line ? std::move(parts.error_line) : write_to_stderr;
  std::unique_ptr<Shell> shell(new Shell(parts, platform));
  if (auto started = shell->start(std::move(builder), std::move(*key), std::move(*classifier), std::move(error_line));
      !started) {
    return std::unexpected(std::move(started.error()));
  }
  return shell;
}

std::expected<void, std::string> Shell::start(Builder builder, std::string key, OriginClassifier classifier,
                                              std::function<void(std::string_view)> error_line) {
  // A local that ends with start(). A service that needs these parts later must copy the
  // references it wants and not hold on to env itself.
  ServiceEnv env{platform_, ui_, tasks_, desktop_tasks_, events_, parked_answers_, resources_, context_, form_};
  std::vector<ServiceRoute> routes;
  // App services first, then the built-in ones: both their scripts and their start-up run in that order.
  for (auto list : {builder.take_services(), builder.take_builtins()}) {
    for (auto& service : list) {
      // The first failure ends the start-up, and services further down the list are never started.
      if (!service.start) return std::unexpected("service " + service.name + " cannot start");
      auto running = service.start(env);
      if (!running) return std::unexpected(std::move(running.error()));
      if (!running->start_script.empty()) start_scripts_.push_back(std::move(running->start_script));
      routes.push_back({std::move(service.name), std::move(running->handle)});
    }
  }
  // Built last because it takes the finished routes. Until this line invoke_key() has nothing to
  // read, so no service may cause a call to be dispatched from within its start().
  dispatcher_.emplace(std::move(key), std::move(classifier), *context_.grants, ui_, std::move(error_line),
                      std::move(routes), builder.take_command_handler());
  return {};
}

// Valid only once start() has succeeded, since it dereferences dispatcher_ without a check.
const std::string& Shell::invoke_key() const { return dispatcher_->invoke_key(); }

// The order is part of the contract: marker, transport, metadata and core come first, then the
// service scripts in start order, and the script library last. Labels differ per web view, so the
// list is built anew for each one.
std::vector<std::string> Shell::page_scripts(std::string_view window_label, std::string_view webview_label) const {
  std::vector<std::string> scripts;
  scripts.push_back(page_scripts::marker());
  scripts.push_back(page_scripts::transport(invoke_key(), form_));
  scripts.push_back(page_scripts::metadata(window_label, webview_label));
  scripts.push_back(page_scripts::core(form_, context_.app.pattern_name()));
  scripts.insert(scripts.end(), start_scripts_.begin(), start_scripts_.end());
  if (context_.app.with_global_api) {
    std::string api = page_scripts::api_bundle();
    // Joined into the same text as the library, so they form one script with it. The line break
    // keeps a closing line comment in one script from swallowing the next.
    for (const auto script : context_.global_api_scripts) api.append("\n").append(script);
    scripts.push_back(std::move(api));
  }
  return scripts;
}

std::expected<void, std::string> Shell::create_window(platform::WindowSpec window, platform::WebViewSpec webview) {
  auto origin = window_origin_for(webview.start_url);
  if (!origin) return std::unexpected(std::move(origin.error()));
  window_origins_.insert_or_assign(webview.label, std::move(*origin));
  webview_windows_.insert_or_assign(webview.label, window.label);
  webview.document_start_scripts = page_scripts(window.label, webview.label);
  webview.bridge_world_scripts = {page_scripts::message_sender(invoke_key())};
  webview.schemes.assign(bridge::registered_schemes.begin(), bridge::registered_schemes.end());
  webview.own_pages = {webview.start_url, form_.scheme_address(bridge::app_scheme)};
  webview.max_ipc_body = bridge::max_call_body;
  webview.ipc_body_too_large_text = transport::body_too_large_text();
  if (auto made = platform_.create_window(window, webview, *this); !made) return made;
  events_.emit("velix://window-created", {{"label", window.label}});
  events_.emit("velix://webview-created", {{"label", webview.label}});
  return {};
}

// Custom-scheme transport. Every request is judged by its head before its body is read: its method, web view, headers
// and key, and then whether the grants allow its identifier from this caller at all. Only a call that may run has its
// body read, and a long JSON body is parsed off the UI thread.
std::expected<transport::SchemeHead, platform::SchemeResponse> Shell::screen(platform::WebView& webview,
                                                                             const platform::SchemeRequest& request) {
  if (request.method == "OPTIONS") return std::unexpected(transport::preflight());
  if (request.method != "POST") {
    return std::unexpected(transport::plain_text(status_method_not_allowed, "only POST and OPTIONS are allowed"));
  }
  if (platform_.find_webview(webview.label()) != &webview) {
    return std::unexpected(transport::plain_text(status_gone, platform::no_webview_text));
  }
  auto head = transport::read_scheme_head(request, known_origins_);
  if (!head) return std::unexpected(transport::plain_text(status_bad_request, head.error()));
  head->invoke.webview_label = webview.label();
  head->invoke.window_label = webview.window().label();
  head->invoke.document_id = webview.document_id();
  if (!dispatcher_->accepts_key(head->invoke)) {
    return std::unexpected(transport::plain_text(status_forbidden, transport::wrong_key_text));
  }
  if (auto refusal = dispatcher_->grant_refusal(head->invoke)) {
    return std::unexpected(transport::scheme_answer(std::unexpected(Json(std::move(*refusal)))));
  }
  return std::move(*head);
}

std::optional<platform::SchemeResponse> Shell::screen_ipc_request(platform::WebView& webview,
                                                                  const platform::SchemeRequest& head) {
  auto screened = screen(webview, head);
  if (!screened) return std::move(screened.error());
  return std::nullopt;
}

// The request is judged again: the body may have arrived turns after the platform screened its head.
void Shell::on_ipc_request(platform::WebView& webview, platform::SchemeRequest request,
                           platform::SchemeResponder respond) {
  auto screened = screen(webview, request);
  if (!screened) return respond(std::move(screened.error()));
  if (transport::body_lost(*screened, request)) return respond(transport::body_lost_answer());
  read_and_dispatch(webview, std::move(*screened), std::move(request), std::move(respond));
}

void Shell::read_and_dispatch(platform::WebView& webview, transport::SchemeHead head, platform::SchemeRequest request,
                              platform::SchemeResponder respond) {
  const auto finish = [this](std::expected<Invoke, std::string> invoke, platform::SchemeResponder respond) {
    if (!invoke) return respond(transport::plain_text(status_bad_request, invoke.error()));
    dispatcher_->dispatch(std::move(*invoke), [respond = std::move(respond)](InvokeResult result) {
      respond(transport::scheme_answer(std::move(result)));
    });
  };
  if (!transport::long_json_body(head, request))
    return finish(transport::read_scheme_body(std::move(head), std::move(request)), std::move(respond));
  // Parsed on a worker; the call then goes on only if its document is still the one that made it.
  message_calls_.run(
      [this, finish, label = webview.label(), document = webview.document_id(), head = std::move(head),
       request = std::move(request), respond = std::move(respond)]() mutable -> OrderedWork::Finish {
        auto invoke = std::make_shared<std::expected<Invoke, std::string>>(
            transport::read_scheme_body(std::move(head), std::move(request)));
        return [this, finish, label = std::move(label), document, invoke, respond = std::move(respond)]() mutable {
          const platform::WebView* target = platform_.find_webview(label);
          if (target == nullptr || target->document_id() != document)
            return respond(transport::plain_text(status_gone, platform::no_webview_text));
          finish(std::move(*invoke), std::move(respond));
        };
      },
      true);
}

// Message-channel transport. The message sender writes the key first, then the call's identifier and ids: a text
// without this process's key there is refused, and a call the grants refuse is answered, before the text is parsed.
// What is parsed and long is parsed off the UI thread, and calls are dispatched in the order they came.
void Shell::on_page_message(platform::WebView& webview, std::string_view text) {
  // An empty reply makes the answer go through answers::deliver instead of straight back to the
  // sender.
  on_page_message(webview, text, nullptr);
}

Shell::Caller Shell::caller_of(platform::WebView& webview) {
  return {webview.url(), webview.window().label(), webview.label(), webview.document_id()};
}

Responder::Sink Shell::message_sink(platform::WebView& webview, const answers::MessageAnswer& answer,
                                    platform::PageReply reply) {
  // The answer goes to the document that asked: a later document of the same web view has other callbacks.
  return [this, label = webview.label(), document = webview.document_id(), answer,
          reply = std::move(reply)](InvokeResult result) {
    platform::WebView* target = platform_.find_webview(label);
    if (target == nullptr || target->document_id() != document) return;  // nobody waits for this answer
    if (reply) return reply(answers::reply_text(answer, result));
    answers::deliver(*target, parked_answers_, answer, std::move(result));
  };
}

void Shell::dispatch_message(platform::WebView& webview, std::expected<transport::PageMessage, std::string> message,
                             Caller caller, platform::PageReply reply) {
  if (!message) {
    webview.evaluate_script(page_scripts::console_error(message.error()));
    return;
  }
  Invoke& invoke = message->invoke;
  invoke.page_url = std::move(caller.page_url);
  invoke.webview_label = std::move(caller.webview_label);
  invoke.window_label = std::move(caller.window_label);
  invoke.document_id = caller.document_id;
  const answers::MessageAnswer answer{
      invoke.callback, invoke.error,
      message->custom_protocol_blocked || invoke.identifier == bridge::channel_data_command};
  dispatcher_->dispatch(std::move(invoke), message_sink(webview, answer, std::move(reply)));
}

void Shell::on_page_message(platform::WebView& webview, std::string_view text, platform::PageReply reply) {
  if (text.size() > bridge::max_call_body) {
    webview.evaluate_script(page_scripts::console_error(transport::body_too_large_text()));
    return;
  }
  const auto head = transport::read_message_head(text);
  if (!head || head->key != dispatcher_->invoke_key()) return refuse_unkeyed(webview, text);
  Caller caller = caller_of(webview);
  if (const auto& call = head->call) {
    if (auto refusal =
            dispatcher_->grant_refusal(call->identifier, caller.window_label, caller.webview_label, caller.page_url)) {
      message_sink(webview, {call->callback, call->error, false},
                   std::move(reply))(std::unexpected(Json(std::move(*refusal))));
      return;
    }
  }
  const bool long_text = text.size() > bridge::max_text_parsed_on_ui_thread;
  if (!long_text && message_calls_.idle())
    return dispatch_message(webview, transport::read_page_message(text), std::move(caller), std::move(reply));
  message_calls_.run(
      [this, long_text, label = webview.label(), document = webview.document_id(), reply = std::move(reply),
       caller = std::move(caller), copy = std::string(text)]() mutable -> OrderedWork::Finish {
        auto message =
            std::make_shared<std::expected<transport::PageMessage, std::string>>(transport::read_page_message(copy));
        if (long_text) std::string().swap(copy);  // the worker frees the long text, not the UI thread
        return [this, label = std::move(label), document, message, reply = std::move(reply),
                caller = std::move(caller)]() mutable {
          platform::WebView* target = platform_.find_webview(label);
          if (target == nullptr || target->document_id() != document) return;  // its document is gone
          // The caller as the edition told it while the message was in hand: only then does it know the sender.
          dispatch_message(*target, std::move(*message), std::move(caller), std::move(reply));
        };
      },
      long_text);
}

void Shell::refuse_unkeyed(platform::WebView& webview, std::string_view text) {
  // Read whole, such a text ends in its console error, or in a wrong key: a key anywhere but where the message
  // sender writes it is none.
  const auto judged = [](std::string_view text) -> std::optional<std::string> {
    auto message = transport::read_page_message(text);
    if (!message) return std::move(message.error());
    return std::nullopt;
  };
  const auto finish = [this](platform::WebView& webview, const std::optional<std::string>& console_error) {
    if (console_error) return webview.evaluate_script(page_scripts::console_error(*console_error));
    Invoke unkeyed;
    unkeyed.webview_label = webview.label();
    unkeyed.document_id = webview.document_id();
    (void)dispatcher_->accepts_key(unkeyed);  // reports it on the error line
  };
  const bool long_text = text.size() > bridge::max_text_parsed_on_ui_thread;
  if (!long_text && refused_messages_.idle()) return finish(webview, judged(text));
  // Each waiting text is a copy: a page that floods the channel faster than they are read gets no console error
  // for the texts beyond these, rather than the host's memory filling with them.
  if (long_text && refused_messages_.waiting() >= max_refused_texts_waiting) return;
  refused_messages_.run(
      [this, judged, finish, long_text, label = webview.label(), document = webview.document_id(),
       copy = std::string(text)]() mutable -> OrderedWork::Finish {
        auto console_error = judged(copy);
        if (long_text) std::string().swap(copy);
        return [this, finish, label = std::move(label), document, console_error = std::move(console_error)]() {
          platform::WebView* target = platform_.find_webview(label);
          if (target == nullptr || target->document_id() != document) return;
          finish(*target, console_error);
        };
      },
      long_text);
}

platform::SchemeResponse Shell::on_app_request(platform::WebView& webview, const platform::SchemeRequest& request) {
  const auto origin = window_origins_.find(webview.label());
  // A web view with no recorded origin is served as "null", the way browsers write an opaque
  // origin. The view into the map stays valid because the entry is not touched during the call.
  AppResponse served = serve_app_request(*context_.page_bundle, request.url,
                                         origin == window_origins_.end() ? "null" : std::string_view(origin->second));
  platform::SchemeResponse response;
  response.status = served.status;
  for (auto& header : served.headers) response.headers.push_back({std::move(header.name), std::move(header.value)});
  response.body = std::move(served.body);
  return response;
}

void Shell::on_document_replaced(platform::WebView& webview) {
  events_.drop_webview(webview.label());
  // The new document could not take these anyway, since take() compares document ids; dropping
  // them frees the memory.
  parked_answers_.drop_webview(webview.label());
  // What the old document made goes with it, but for menus a window still shows.
  if (auto owner = webview_windows_.find(webview.label()); owner != webview_windows_.end())
    resources_.drop_document(owner->second);
}

// Judged as the document's own call would be: the same key, grants and opener scope, so a page that may not open
// the address by a link may not by navigating either. Like the link-click script's call, nobody waits for the answer.
void Shell::on_external_navigation(platform::WebView& webview, std::string url) {
  Invoke invoke;
  invoke.identifier = bridge::open_link_command;
  invoke.payload = Json{{"url", std::move(url)}};
  invoke.invoke_key = dispatcher_->invoke_key();
  invoke.page_url = webview.url();
  invoke.webview_label = webview.label();
  invoke.window_label = webview.window().label();
  invoke.document_id = webview.document_id();
  dispatcher_->dispatch(std::move(invoke), [](InvokeResult) {});
}

bool Shell::on_close_requested(platform::Window& window) { return events_.on_close_requested(window); }

void Shell::on_window_event(platform::Window& window, const platform::WindowEvent& event) {
  // The event hub hears of the event first, while the listeners of the window's web views are
  // still registered; the clean-up below follows.
  events_.on_window_event(window, event);
  if (std::holds_alternative<platform::window_event::Destroyed>(event)) {
    // Goes through all entries because the map runs from web view to window, and one window may
    // own several web views.
    for (const auto& [webview, owner] : webview_windows_) {
      if (owner != window.label()) continue;
      events_.drop_webview(webview);
      parked_answers_.drop_webview(webview);
    }
    // Unlike a document change, this removes kept resources as well, since no window is left to
    // show them.
    resources_.drop_window(window.label());
  }
}

platform::WindowSpec window_spec(const WindowConfig& config, const Context& context) {
  platform::WindowSpec spec;
  spec.label = config.label;
  spec.title = config.title;
  spec.class_name = std::string(config.class_name());
  spec.inner_size = {config.width, config.height};
  // One bound is enough to set a minimum size, and the missing one becomes 0: a min_width of 400
  // alone gives 400 by 0.
  if (config.min_width || config.min_height) {
    spec.min_inner_size = platform::LogicalSize{config.min_width.value_or(0), config.min_height.value_or(0)};
  }
  // Here the missing bound becomes 1e9, which in practice means no limit: a max_height of 600
  // alone gives 1e9 by 600.
  if (config.max_width || config.max_height) {
    spec.max_inner_size = platform::LogicalSize{config.max_width.value_or(1e9), config.max_height.value_or(1e9)};
  }
  spec.resizable = config.resizable;
  spec.maximizable = config.maximizable;
  spec.minimizable = config.minimizable;
  spec.closable = config.closable;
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
    // The scheme address already ends in a slash, so one leading slash is cut: "/index.html" and
    // "index.html" lead to the same address. An empty path gives the bare scheme address.
    if (path.starts_with('/')) path.remove_prefix(1);
    spec.start_url = options.form.scheme_address(bridge::app_scheme) + std::string(path);
  } else {
    spec.start_url = std::get<ExternalUrl>(config.url).url.href();
  }
  spec.data_directory = options.data_directory;
  spec.file_drop_events = config.drag_drop_enabled;
  // Developer tools stay off unless the window's configuration turns them on.
  spec.devtools = config.devtools.value_or(false);
  spec.zoom_hotkeys = config.zoom_hotkeys_enabled;
  spec.autofill = config.general_autofill;
  spec.automation = options.automation;
  return spec;
}

// The shell is a local here, so it lives through the whole event loop and is destroyed when run()
// returns. Every failure comes back as text with a prefix that tells whether the shell or a window
// failed.
std::expected<int, std::string> run(Builder builder, const Context& context, platform::Platform& platform,
                                    const ShellOptions& options) {
  // The empty members make create() fall back to the system's random source and to stderr for
  // error lines.
  auto shell = Shell::create(std::move(builder), ShellParts{context, options, {}, {}, {}}, platform);
  if (!shell) return std::unexpected("error while running velix application: " + shell.error());
  for (const WindowConfig& config : context.windows) {
    // Windows with create switched off are skipped and not counted as failures.
    if (!config.create) continue;
    if (auto made = (*shell)->create_window(window_spec(config, context), webview_spec(config, options)); !made) {
      return std::unexpected("Failed to setup app: " + made.error());
    }
  }
  // Reached only when every requested window exists; the platform's exit code becomes the result.
  return platform.run();
}

}  // namespace velix

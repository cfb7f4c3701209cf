// The event service: names, listen/unlisten/emit, target matching, window events, the close veto and the
// dropping of a replaced document's listeners.
#include "bridge/events.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/answers.hpp"
#include "bridge_fixture.hpp"

namespace velix::testing {
namespace {

using Kind = EventTarget::Kind;

TEST(EventNames, LettersDigitsAndFourMarksOnly) {
  // The empty name holds no character outside the set.
  for (std::string_view good : {"velix://resize", "a-b_c:d/e", "X9", "0", ""})
    EXPECT_TRUE(is_valid_event_name(good)) << good;
  // The explicit length of 3 keeps the embedded NUL in the view; built from the bare literal, it
  // would stop at "a", which is a valid name. The "é" covers a letter outside ASCII.
  const std::string_view bad_names[] = {"a b", "a.b", "é", "a\nb", "a*", std::string_view("a\0b", 3)};
  for (std::string_view bad : bad_names) EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

// Walks pairs of listener target and sent target through target_matches. The pairs are not
// symmetric in meaning: the first is what a listener registered for, the second what the sender
// aimed at.
TEST(EventTargets, MatchingTable) {
  const EventTarget any{Kind::any, ""};
  const EventTarget app{Kind::app, ""};
  // The label defaults to "main", so a row that spells out "other" is one where the labels are
  // meant to differ.
  const auto t = [](Kind kind, std::string label = "main") { return EventTarget{kind, std::move(label)}; };
  struct Case {
    EventTarget listener;
    std::optional<EventTarget> sent;
    bool match;
  };
  // The rows pin these rules: `any` on either side matches, and so does an emit with no target.
  // `app` pairs only with `app` or `any`. With equal labels, `any_label` and `webview_window`
  // match both window and webview targets, while plain window and webview do not match each other.
  // Differing labels fail even for `any_label`.
  const std::vector<Case> cases = {
      {any, t(Kind::window, "other"), true},
      {t(Kind::window), std::nullopt, true},
      {t(Kind::window), any, true},
      {app, app, true},
      {t(Kind::window), app, false},
      {app, t(Kind::window), false},
      {t(Kind::any_label), t(Kind::window), true},
      {t(Kind::window), t(Kind::any_label), true},
      {t(Kind::webview), t(Kind::any_label), true},
      {t(Kind::window), t(Kind::window), true},
      {t(Kind::webview_window), t(Kind::window), true},
      {t(Kind::webview), t(Kind::window), false},
      {t(Kind::webview), t(Kind::webview), true},
      {t(Kind::window), t(Kind::webview), false},
      {t(Kind::window), t(Kind::webview_window), true},
      {t(Kind::webview), t(Kind::webview_window), true},
      {t(Kind::window), t(Kind::window, "other"), false},
      {t(Kind::any_label, "other"), t(Kind::any_label), false},
  };
  // The table is walked by index so that a failure prints the row's position, counted from 0.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(target_matches(cases[i].listener, cases[i].sent), cases[i].match) << "case " << i;
  }
}

TEST(EventTargets, ReadsTheTaggedJson) {
  EXPECT_EQ(EventTarget::from_json(Json::parse(R"({"kind":"Any"})")).value(), EventTarget::any());
  // The extra parentheses are needed because the preprocessor does not treat braces as grouping;
  // without them the comma inside the initializer would split the macro's arguments.
  EXPECT_EQ(EventTarget::from_json(Json::parse(R"({"kind":"WebviewWindow","label":"main"})")).value(),
            (EventTarget{Kind::webview_window, "main"}));
  // Reading and writing back must give the same object, so a target can pass through the service
  // without changing its tag or label.
  EXPECT_EQ(EventTarget::from_json(Json::parse(R"({"kind":"Window","label":"w"})"))->to_json(),
            Json::parse(R"({"kind":"Window","label":"w"})"));
  EXPECT_EQ(EventTarget::from_json(Json::parse(R"({"kind":"Nope"})")).error(),
            "unknown variant `Nope`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
  // `Any` above is accepted without a label, but a `Window` target names one window, so leaving
  // the label out is an error and not an empty label.
  EXPECT_EQ(EventTarget::from_json(Json::parse(R"({"kind":"Window"})")).error(), "missing field `label`");
}

class Events : public ShellFixture {
 protected:
  void SetUp() override { start(); }

  /// Calls an event command from the hosted page over the message channel; returns the evaluated scripts.
  std::vector<std::string> call(std::string_view command, const Json& args) {
    // Commands go in under the full name, so "listen" is sent as "plugin:event|listen". Tests
    // compare the number of returned scripts: a lone script is just the answer, and a second one
    // means the command also evaluated something in the page.
    return message(message_text("plugin:event|" + std::string(command), args.dump()));
  }

  /// Registers a listener and returns its id.
  std::uint32_t listen(std::string_view event, const Json& target, std::uint32_t handler) {
    // A successful listen yields two scripts, the registry script first and the answer last, so
    // the id is read from the back. The check below is an EXPECT because gtest's ASSERT macros
    // need a function returning void.
    const auto scripts = call("listen", {{"event", event}, {"target", target}, {"handler", handler}});
    EXPECT_EQ(scripts.size(), 2u);
    const std::string answer = scripts.back();
    // The answer script ends in "(<callback>, <id>);".
    const auto comma = answer.rfind(", ");
    // Skips the two characters of ", " and drops the closing ");". For a tail of "(11, 42);" the
    // comma is at 3 and the size is 9, so this takes 9 - 3 - 4 = 2 characters from position 5,
    // which is "42".
    return static_cast<std::uint32_t>(std::stoul(answer.substr(comma + 2, answer.size() - comma - 4)));
  }

  // Builds the expected script. The comparison is on the whole text, so the ids must be given in
  // the order the listeners were registered, not just as the right set.
  std::string delivery(std::string_view event, const Json& payload, std::vector<std::uint32_t> ids) {
    return page_scripts::event_emit(event, payload, ids);
  }
};

TEST_F(Events, ListenRecordsEvaluatesTheRegistryScriptAndAnswersTheId) {
  const auto scripts = call("listen", {{"event", "my-event"}, {"target", {{"kind", "Any"}}}, {"handler", 77}});
  ASSERT_EQ(scripts.size(), 2u);
  // The id is 0 because this is the first listener of a freshly started shell; the registry script
  // carries it together with the page's handler, 77.
  EXPECT_EQ(scripts[0], page_scripts::event_listen("my-event", 0, {{"kind", "Any"}}, 77));
  // Throughout these tests 11 is the callback that receives a success and 22 the one that receives
  // a rejection.
  EXPECT_EQ(scripts[1], answers::json_script(11, "0"));
  EXPECT_EQ(listen("my-event", {{"kind", "Any"}}, 78), 1u);  // one counter, increasing by one
  EXPECT_EQ(shell->events().listener_count("main"), 2u);
}

TEST_F(Events, RejectionsRecordNothing) {
  struct Case {
    std::string command;
    Json args;
    std::string text;
  };
  // Each row breaks one thing: the name, the target's tag, a missing key or a wrong type. The
  // command's name is part of the argument errors, so the text differs between commands.
  const std::vector<Case> cases = {
      {"listen",
       {{"event", "a b"}, {"target", {{"kind", "Any"}}}, {"handler", 1}},
       "only alphanumeric, '-', '/', ':', '_' permitted for event names: a b"},
      {"listen",
       {{"event", "ok"}, {"target", {{"kind", "Bad"}}}, {"handler", 1}},
       "invalid args `target` for command `listen`: unknown variant `Bad`, expected one of `Any`, `AnyLabel`, "
       "`App`, `Window`, `Webview`, `WebviewWindow`"},
      {"listen",
       {{"event", "ok"}, {"target", {{"kind", "Any"}}}},
       "invalid args `handler` for command `listen`: "
       "command listen missing required key handler"},
      {"emit", {{"event", "x.y"}}, "only alphanumeric, '-', '/', ':', '_' permitted for event names: x.y"},
      {"emit_to",
       {{"event", "x"}},
       "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
      {"unlisten",
       {{"event", "x"}, {"eventId", "1"}},
       "invalid args `eventId` for command `unlisten`: invalid type: string \"1\", expected u32"},
  };
  for (const auto& c : cases) {
    const auto scripts = call(c.command, c.args);
    // One script means that the rejection was answered and no registry script was evaluated, so
    // the page and the host agree that nothing was registered.
    ASSERT_EQ(scripts.size(), 1u) << c.text;
    // The message is dumped as a JSON string, which adds the quotes and escapes those inside it,
    // as in the `eventId` row.
    EXPECT_EQ(scripts[0], answers::json_script(22, Json(c.text).dump())) << c.text;
  }
  EXPECT_EQ(shell->events().listener_count("main"), 0u);
}

TEST_F(Events, ADocumentsListenersAreBounded) {
  // Straight to the event service, without a page message each: only the count matters here.
  Invoke invoke;
  // The label decides whose count the listeners go to; it must be the hosted page's, since the
  // page's own listen below has to meet the full count.
  invoke.webview_label = "main";
  invoke.payload = Json{{"event", "e"}, {"target", {{"kind", "Any"}}}, {"handler", 1}};
  // Fills the document exactly to its limit. All of these must succeed, and they take ids from 0
  // upwards, which the unlisten of id 0 further down relies on.
  for (std::size_t i = 0; i < max_listeners_per_document; ++i) {
    Responder responder(
        "plugin:event|listen", [](InvokeResult) {}, UiThread(platform));
    ASSERT_TRUE(shell->events().handle("listen", invoke, responder));
  }
  // Runs what the direct calls posted before the page's call is made, so that its result holds
  // only its own scripts.
  platform.run_posted();
  const auto refused = call("listen", {{"event", "e"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0], answers::json_script(22, Json(too_many_listeners_text()).dump()));
  // The refused listener was not recorded: the count stays at the limit and does not go past it.
  EXPECT_EQ(shell->events().listener_count("main"), max_listeners_per_document);
  // An unlisten makes room again; a new document starts from none.
  call("unlisten", {{"event", "e"}, {"eventId", 0}});
  EXPECT_EQ(call("listen", {{"event", "e"}, {"target", {{"kind", "Any"}}}, {"handler", 1}}).size(), 2u);
  shell->on_document_replaced(webview());
  EXPECT_EQ(shell->events().listener_count("main"), 0u);
}

TEST_F(Events, EmitAndEmitToReachMatchingListenersOnly) {
  // The three "ping" listeners differ only in their target, so each delivery below shows which
  // targets matched. The "pong" listener matches by target but must stay out of every list because
  // of its name.
  const auto any = listen("ping", {{"kind", "Any"}}, 1);
  const auto label = listen("ping", {{"kind", "AnyLabel"}, {"label", "main"}}, 2);
  const auto other = listen("ping", {{"kind", "Window"}, {"label", "other"}}, 3);
  listen("pong", {{"kind", "Any"}}, 4);

  // An emit has no target and therefore reaches every listener of the name, even the one
  // registered for the window "other".
  auto scripts = call("emit", {{"event", "ping"}, {"payload", {{"n", 1}}}});
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], delivery("ping", {{"n", 1}}, {any, label, other}));

  // A text target is the page module's shorthand; the command itself takes only the tagged object.
  scripts = call("emit_to", {{"target", "main"}, {"event", "ping"}});
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], answers::json_script(22, Json("invalid args `target` for command `emit_to`: invalid "
                                                      "type: string \"main\", expected internally tagged enum "
                                                      "EventTarget")
                                                     .dump()));

  // The listener for "other" drops out because its label differs. The payload was left out here,
  // and the listeners get null.
  scripts = call("emit_to", {{"target", {{"kind", "AnyLabel"}, {"label", "main"}}}, {"event", "ping"}});
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], delivery("ping", nullptr, {any, label}));

  // An `App` target carries no label, so the listeners bound to "main" or "other" miss it and only
  // the `Any` listener hears it.
  scripts = call("emit_to", {{"target", {{"kind", "App"}}}, {"event", "ping"}, {"payload", 5}});
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], delivery("ping", 5, {any}));

  scripts = call("emit", {{"event", "nobody"}});
  EXPECT_EQ(scripts.size(), 1u);  // dropped: only the answer
}

// What the page emits reaches the listeners as the page wrote it, members in the page's order.
TEST_F(Events, EmittedPayloadsKeepThePagesMemberOrder) {
  const auto id = listen("ping", {{"kind", "Any"}}, 1);
  // The members are deliberately out of alphabetical order at each level, "zeta" before "alpha"
  // and "y" before "x", so a parser or writer that sorts keys would change the text.
  const std::string payload = R"({"zeta":1,"alpha":{"y":[{"b":1,"a":2}],"x":null},"mid":"m"})";
  // The arguments are joined as text, not built as Json, so the page's spelling reaches the host
  // untouched by the test.
  const auto scripts = message(message_text("plugin:event|emit", R"({"event":"ping","payload":)" + payload + "}"));
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], delivery("ping", Json::parse(payload), {id}));
  // The comparison above passes through Json on both sides and could hide a shared reordering;
  // looking for the original text cannot.
  EXPECT_NE(scripts[0].find(payload), std::string::npos) << scripts[0];
}

TEST_F(Events, UnlistenRemovesTheRecordAndTheCallback) {
  const auto id = listen("ping", {{"kind", "Any"}}, 9);
  auto scripts = call("unlisten", {{"event", "ping"}, {"eventId", id}});
  ASSERT_EQ(scripts.size(), 2u);
  // The page sent only the name and the id; the handler 9 in the script comes from the record made
  // by listen.
  EXPECT_EQ(scripts[0], page_scripts::event_unlisten("ping", id, 9));
  EXPECT_EQ(scripts[1], answers::json_script(11, "null"));
  EXPECT_EQ(call("emit", {{"event", "ping"}}).size(), 1u);
  // Unlistening again (the page removed it already) is fine and evaluates nothing.
  EXPECT_EQ(call("unlisten", {{"event", "ping"}, {"eventId", id}}).size(), 1u);
}

// Each of the host's window events with its payload, and which of a page's listeners hears it: the file drags
// reach every listener of the window's label (the page's Window, Webview and WebviewWindow handles), the others
// the window's listeners.
TEST_F(Events, WindowEventsCarryTheirPayloadsToTheirListeners) {
  namespace we = platform::window_event;
  // The first member is only a key, matched against the `heard_by` lists; the second is the target
  // that is registered.
  const std::vector<std::pair<std::string, Json>> listeners = {
      {"Any", {{"kind", "Any"}}},
      {"AnyLabel", {{"kind", "AnyLabel"}, {"label", "main"}}},
      {"Window", {{"kind", "Window"}, {"label", "main"}}},
      {"Webview", {{"kind", "Webview"}, {"label", "main"}}},
      {"WebviewWindow", {{"kind", "WebviewWindow"}, {"label", "main"}}},
      {"App", {{"kind", "App"}}},
      {"Window other", {{"kind", "Window"}, {"label", "other"}}},
      {"Webview other", {{"kind", "Webview"}, {"label", "other"}}},
  };
  const std::vector<std::string> every_handle = {"Any", "AnyLabel", "Window", "Webview", "WebviewWindow"};
  // Lacks "Webview" alone: a listener bound to the web view does not hear what happens to the
  // window around it.
  const std::vector<std::string> window_handles = {"Any", "AnyLabel", "Window", "WebviewWindow"};
  struct Case {
    platform::WindowEvent event;
    std::string name;
    Json payload;
    // A reference to one of the two lists above, which must outlive the cases.
    const std::vector<std::string>& heard_by;
  };
  const std::vector<Case> cases = {
      {we::Resized{{800, 600}}, "velix://resize", {{"width", 800}, {"height", 600}}, window_handles},
      {we::Moved{{-5, 7}}, "velix://move", {{"x", -5}, {"y", 7}}, window_handles},
      {we::Focused{true}, "velix://focus", nullptr, window_handles},
      {we::Focused{false}, "velix://blur", nullptr, window_handles},
      {we::ScaleChanged{1.5, {10, 20}},
       "velix://scale-change",
       {{"scaleFactor", 1.5}, {"size", {{"width", 10}, {"height", 20}}}},
       window_handles},
      {we::ThemeChanged{true}, "velix://theme-changed", "dark", window_handles},
      {we::ThemeChanged{false}, "velix://theme-changed", "light", window_handles},
      {we::DragEnter{{"/a b", "/c"}, {1, 2}},
       "velix://drag-enter",
       {{"paths", {"/a b", "/c"}}, {"position", {{"x", 1}, {"y", 2}}}},
       every_handle},
      {we::DragOver{{3, 4}}, "velix://drag-over", {{"position", {{"x", 3}, {"y", 4}}}}, every_handle},
      {we::DragDrop{{"/d"}, {5, 6}},
       "velix://drag-drop",
       {{"paths", {"/d"}}, {"position", {{"x", 5}, {"y", 6}}}},
       every_handle},
      {we::DragLeave{}, "velix://drag-leave", nullptr, every_handle},
      {we::Destroyed{}, "velix://destroyed", nullptr, window_handles},
  };
  for (const auto& c : cases) {
    // Drops the previous case's listeners, since two cases can share a name, as the theme changes
    // do. The id counter is not assumed to restart, so the ids are collected anew.
    shell->on_document_replaced(webview());  // the listeners of one case
    std::vector<std::uint32_t> heard;
    for (std::size_t i = 0; i < listeners.size(); ++i) {
      const auto id = listen(c.name, listeners[i].second, static_cast<std::uint32_t>(i + 1));
      if (std::find(c.heard_by.begin(), c.heard_by.end(), listeners[i].first) != c.heard_by.end()) heard.push_back(id);
    }
    // Taken after the listens, because each of them evaluates scripts of its own.
    const std::size_t before = webview().scripts.size();
    shell->on_window_event(*platform.window("main"), c.event);
    platform.run_posted();
    // One event gives one script that carries all matching ids, not one script per listener.
    // `Destroyed` must stay the last case: the count of zero after the loop comes from it, and its
    // event is still delivered.
    ASSERT_EQ(webview().scripts.size(), before + 1) << c.name;
    EXPECT_EQ(webview().scripts.back(), delivery(c.name, c.payload, heard)) << c.name;
  }
  // The window is destroyed: its web view's listeners are gone.
  EXPECT_EQ(shell->events().listener_count("main"), 0u);
}

TEST_F(Events, TheEmptyNameIsListenedToAndEmitted) {
  const auto id = listen("", {{"kind", "Any"}}, 3);
  auto scripts = call("emit", {{"event", ""}, {"payload", 1}});
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], delivery("", 1, {id}));
  scripts = call("emit_to", {{"target", {{"kind", "AnyLabel"}, {"label", "main"}}}, {"event", ""}});
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], delivery("", nullptr, {id}));
}

TEST_F(Events, CloseRequestVetoNeedsATargetNamingTheWindow) {
  auto& window = *platform.window("main");
  const auto first_any = listen("velix://close-requested", {{"kind", "Any"}}, 1);
  listen("velix://close-requested", {{"kind", "Window"}, {"label", "other"}}, 2);
  const auto first_label = listen("velix://close-requested", {{"kind", "AnyLabel"}, {"label", "main"}}, 4);
  listen("velix://close-requested", {{"kind", "Webview"}, {"label", "main"}}, 5);
  const std::size_t first_before = webview().scripts.size();
  // True lets the window close. Neither `Any` nor `AnyLabel` holds it back, although both match
  // the event, and a `Window` listener for another label does not either.
  EXPECT_TRUE(shell->on_close_requested(window));
  // The window closes; the `Any` and label listeners still hear of the request, the web view's does not.
  platform.run_posted();
  ASSERT_EQ(webview().scripts.size(), first_before + 1);
  EXPECT_EQ(webview().scripts.back(), delivery("velix://close-requested", nullptr, {first_any, first_label}));

  for (const auto* kind : {"Window", "WebviewWindow"}) {
    shell->on_document_replaced(webview());
    const auto any = listen("velix://close-requested", {{"kind", "Any"}}, 1);
    const auto named = listen("velix://close-requested", {{"kind", kind}, {"label", "main"}}, 3);
    const std::size_t before = webview().scripts.size();
    // Moves the clock well past the 3 seconds in which a repeated request closes the window, so
    // the veto from the previous pass cannot decide this one.
    now += std::chrono::seconds(10);
    EXPECT_FALSE(shell->on_close_requested(window)) << kind;
    platform.run_posted();
    ASSERT_EQ(webview().scripts.size(), before + 1);
    // Only the named listener causes the veto, but the `Any` listener is told of the request as
    // well.
    EXPECT_EQ(webview().scripts.back(), delivery("velix://close-requested", nullptr, {any, named}));
  }
}

TEST_F(Events, TheUserCanAlwaysCloseByAskingAgain) {
  auto& window = *platform.window("main");
  listen("velix://close-requested", {{"kind", "Window"}, {"label", "main"}}, 3);
  struct Step {
    // The gap since the previous step, not since the start.
    std::chrono::milliseconds after;
    bool closes;
  };
  // Vetoed, then asked again 2.999 s later: closes. A request 3 s or more after a veto is vetoed again.
  const std::vector<Step> steps = {{std::chrono::milliseconds(0), false},
                                   {std::chrono::milliseconds(2999), true},
                                   {std::chrono::milliseconds(10000), false},
                                   {std::chrono::milliseconds(3000), false},
                                   {std::chrono::milliseconds(1), true}};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // The requests fall at 0, 2999, 12999, 15999 and 16000 ms. The one at 15999 comes exactly 3000
    // ms after the veto at 12999, which is too late to count as a repeat, so it is vetoed and
    // starts a new period; the last comes 1 ms into that and closes.
    now += steps[i].after;
    EXPECT_EQ(shell->on_close_requested(window), steps[i].closes) << "step " << i;
  }
}

TEST_F(Events, AReplacedDocumentsListenersNeitherReceiveNorVeto) {
  listen("velix://close-requested", {{"kind", "Window"}, {"label", "main"}}, 3);
  listen("ping", {{"kind", "Any"}}, 4);
  shell->on_document_replaced(webview());
  EXPECT_EQ(shell->events().listener_count("main"), 0u);
  // The same `Window` listener would have vetoed this first request had its record outlived the
  // document.
  EXPECT_TRUE(shell->on_close_requested(*platform.window("main")));
  EXPECT_EQ(call("emit", {{"event", "ping"}}).size(), 1u);  // only the answer
}

TEST_F(Events, HostEmitsFromAnotherThreadAreMarshalled) {
  const auto id = listen("ping", {{"kind", "Any"}}, 4);
  // Joining at once means the emit has returned before anything is checked, so the test does not
  // depend on timing.
  std::thread([&] { shell->events().emit("ping", 1); }).join();
  // Read before the posted work runs: had the other thread evaluated the script directly, it would
  // already be counted here and the check for one more would fail.
  const std::size_t before = webview().scripts.size();
  EXPECT_EQ(platform.run_posted(), 1u);
  ASSERT_EQ(webview().scripts.size(), before + 1);
  EXPECT_EQ(webview().scripts.back(), delivery("ping", 1, {id}));
}

}  // namespace
}  // namespace velix::testing

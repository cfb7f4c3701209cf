#!/usr/bin/env python3
"""End-to-end tests of nubo-desktop in the real engine: the shipped build, pointed at a loopback https fixture of
the hosted app, started and driven by WebKitWebDriver under Xvfb. Tests run in order, serially; the last line
is "e2e: N passed, M failed".

Usage: run_e2e.py --app BIN --send-close BIN [--drag-files BIN] --origin https://127.0.0.1:PORT --work-dir DIR [--only NAME...]"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402
import webdriver  # noqa: E402
from e2e_registry import TESTS, Failure, Skip, check, equal, test  # noqa: E402

GREETING = "Hello, {}! You've been greeted from Vesk!"
WRONG_KEY_LINE = "__VELIX_INVOKE_KEY__ expected the invoke key of this process but received another one"
CLOSE_VETO_SECONDS = 3.0

with open(os.path.join(HERE, "page_helpers.js")) as f:
    PAGE_HELPERS = f.read()


# ----------------------------------------------------------------------------------------------- page access
class Page:
    """One app start and its WebDriver session, with the calls the tests make in its page."""

    def __init__(self, run, session):
        self.run = run
        self.session = session
        self.start = session.start

    def open(self, url):
        self.session.navigate(url)
        current = self.session.url()
        # A failed navigation answers success and leaves the page on about:blank.
        check(current.rstrip("/") == url.rstrip("/"), f"navigation to {url} ended on {current!r}; app log:\n"
              f"{self.start.log_tail()}")
        self.session.execute(PAGE_HELPERS)

    def js(self, body, *args):
        return self.session.execute(body, *args)

    def js_async(self, body, *args):
        """`body` is an expression giving a promise; its value is returned."""
        script = ("const done = arguments[arguments.length - 1];"
                  f"Promise.resolve().then(() => ({body})).then(done, (e) => done({{__threw: String(e)}}));")
        value = self.session.execute_async(script, *args)
        if isinstance(value, dict) and "__threw" in value:
            raise Failure(f"page script threw: {value['__threw']}")
        return value

    def call(self, cmd, args=None, options=None):
        return self.js_async("window.__e2e.call(arguments[0], arguments[1], arguments[2])", cmd,
                             {} if args is None else args, options)

    def poll(self, expression, timeout=5.0, *args):
        """Evaluates `expression` until it is truthy; returns its last value."""
        return harness.wait_for(lambda: self.js(f"return ({expression});", *args), timeout, 0.1)

    def wrong_key_lines(self):
        """The app's standard error lines about calls with a wrong invoke key."""
        try:
            with open(self.start.log, errors="replace") as f:
                return [line for line in f.read().splitlines() if line.startswith("__VELIX_INVOKE_KEY__ expected ")]
        except OSError:
            return []


class Run:
    def __init__(self, args, bed):
        self.args = args
        self.bed = bed
        self.origin = args.origin
        self.pages = {}
        # A sanitized build runs our code several times slower: long waits stretch by this factor.
        self.slowdown = 4 if args.sanitizer_suppressions else 1

    def page(self, name, extra_env=None, accessible=False):
        """The page of group `name`: one app start shared by the tests of that group (started with `extra_env`
        added to its environment, if given; `accessible` starts the app with its accessibility bridge on)."""
        if name not in self.pages:
            # The driver holds one session at a time: the groups before this one are done.
            for other in list(self.pages):
                self.drop(other)
            self.pages[name] = Page(self, self.bed.new_session(extra_env=extra_env, accessible=accessible))
        return self.pages[name]

    def drop(self, name):
        page = self.pages.pop(name, None)
        if page is not None:
            self.bed.end_session(page.session)

    def windows_titled(self, title="NUBO"):
        out = subprocess.run([self.args.send_close, "--count", title], env=self.bed.x_env(), capture_output=True,
                             text=True, timeout=10)
        return int(out.stdout.strip() or -1)

    def send_close(self, title="NUBO"):
        out = subprocess.run([self.args.send_close, title, "2000"], env=self.bed.x_env(), capture_output=True,
                             text=True, timeout=10)
        check(out.returncode == 0, f"send_close: {out.stderr.strip()}")


# ------------------------------------------------------------------------------------------------------ tests
@test("hosted")
def page_scripts_run_before_the_page(run):
    page = run.page("hosted")
    page.open(run.origin + "/")
    first = page.js("return window.__e2eFirstScript;")
    check(first, "the fixture's first script did not run")
    for key, expected in (("isVelix", True), ("internals", "object"), ("invoke", "function"), ("api", "object"),
                          ("apiInvoke", "function"), ("ipc", "object"), ("ipcPostMessage", "function"),
                          ("eventInternals", "object")):
        equal(first[key], expected, f"at the page's first script, {key}")
    # Insertion order of the internals' members shows the order the scripts ran in: marker, transport,
    # metadata, core.
    names = first["internalsKeys"]
    order = ["plugins", "postMessage", "metadata", "__VELIX_PATTERN__", "ipc", "transformCallback", "invoke"]
    check(all(n in names for n in order), f"internals members {names} lack some of {order}")
    positions = [names.index(n) for n in order]
    equal(positions, sorted(positions), f"order of the internals members {names}")
    check("event" in first["apiModules"] and "core" in first["apiModules"],
          f"__VELIX__ modules at the first script: {first['apiModules']}")
    # Document-start scripts are not elements of the document.
    equal(first["pageScriptsInDom"], 1, "script elements seen by the first script")


@test("hosted")
def a_wrong_key_gets_no_answer_and_a_line_that_names_no_key(run):
    page = run.page("hosted")
    page.open(run.origin + "/")
    before = len(page.wrong_key_lines())
    # Sent as a page can: text on window.ipc, with a key of its own.
    page.js("window.__e2eWrong = [];"
            "for (let i = 0; i < 20; i++) window.__e2eWrong.push(window.__e2e.postRaw("
            "'plugin:event|emit', {event: 'x', payload: null}, 'wrong-key-' + i));")
    check(page.call("plugin:event|emit", {"event": "e2e-key", "payload": None})["ok"], "a call after the wrong keys")
    time.sleep(0.3)
    equal(page.js("return window.__e2eWrong.filter((r) => r.settled).length;"), 0, "wrong-key calls that settled")
    lines = page.wrong_key_lines()[before:]
    # A few lines per document, none naming a key (the page's own guess included).
    check(1 <= len(lines) <= 3, f"{len(lines)} wrong-key lines for 20 wrong keys: {lines}")
    check(all(line.startswith(WRONG_KEY_LINE) and "wrong-key" not in line for line in lines), f"lines: {lines}")


# A page's attempt to read the key: the message handler's prototype replaced (the channel's lookup at call time),
# every built-in the bridge touches wrapped, listeners for every event on the window, then calls that used to push a
# document onto the message channel (a header fetch refuses) and calls on the message channel itself. Nothing the
# page installed may see a key: no "__VELIX_INVOKE_KEY__" member, no "Velix-Invoke-Key" header.
KEY_ATTACK = """(() => {
  const seen = [];
  const record = (where, value) => {
    let text = '';
    try { text = typeof value === 'string' ? value : JSON.stringify(value); } catch (e) { text = String(value); }
    if (/__VELIX_INVOKE_KEY__|Velix-Invoke-Key/i.test(String(text))) seen.push(where + ': ' + String(text).slice(0, 200));
  };
  const attempts = {};
  try {
    Object.getPrototypeOf(window.webkit.messageHandlers.ipc).postMessage = function (m) { record('handler', m); };
    attempts.handler = 'hooked';
  } catch (e) { attempts.handler = 'unreachable: ' + e.name; }
  const nativeStringify = JSON.stringify;
  JSON.stringify = function (...args) { const out = nativeStringify.apply(this, args); record('stringify', out); return out; };
  const nativeDispatch = EventTarget.prototype.dispatchEvent;
  EventTarget.prototype.dispatchEvent = function (event) { record('dispatchEvent', event.detail); return nativeDispatch.call(this, event); };
  const nativeFetch = window.fetch;
  window.fetch = function (url, init) { record('fetch', init && init.headers); return nativeFetch.apply(this, arguments); };
  for (const type of ['message', 'velix-ipc-call-port', 'velix-ipc-message-port'])
    window.addEventListener(type, (e) => { record('listener ' + type, e.detail); record('listener ' + type, e.data); }, true);
  return {seen, attempts};
})()"""


@test("hosted")
def the_page_never_sees_the_invoke_key(run):
    page = run.page("hosted")
    page.open(run.origin + "/")
    page.js(f"window.__e2eAttack = {KEY_ATTACK}; return true;")
    # A header name with a space: fetch refuses it, which used to move the document onto the message channel.
    outcome = page.call("plugin:event|emit", {"event": "e2e-key", "payload": None}, {"headers": {"bad name": "x"}})
    equal(outcome, {"ok": True, "value": None}, "a call with a header fetch refuses")
    equal(page.call("plugin:window|title"), {"ok": True, "value": "NUBO"}, "the next call")
    state = page.js("return {attack: window.__e2eAttack, warnings: window.__e2e.state.warnings};")
    check(not any("IPC custom protocol failed" in w for w in state["warnings"]),
          f"a header fetch refuses moved the document to the message channel: {state['warnings']}")
    equal(state["attack"]["seen"], [], "what the page's hooks saw of a key")
    check(state["attack"]["attempts"]["handler"].startswith("unreachable"),
          f"the native message handler is reachable from the page: {state['attack']['attempts']}")
    # The same hooks on a page whose policy blocks the ipc scheme: every call goes through the message channel.
    page.open(run.origin + "/csp-blocks-ipc.html")
    page.js(f"window.__e2eAttack = {KEY_ATTACK}; return true;")
    equal(page.call("plugin:window|title"), {"ok": True, "value": "NUBO"}, "a call on the message channel")
    equal(page.call("plugin:window|title"), {"ok": True, "value": "NUBO"}, "a second one")
    equal(page.js("return window.__e2eAttack.seen;"), [], "what the page's hooks saw of a key on the message channel")


# Frames inside the hosted page (data:, blob: and sandboxed srcdoc) try the native channel with a key of their own
# and report what they could reach. None may reach the channel: no message of theirs arrives at the host at all.
FRAME_ATTACK = """(() => {
  const probe = `<script>
    const report = {webkit: typeof window.webkit, ipc: typeof window.ipc, sent: false};
    const message = JSON.stringify({cmd: 'plugin:opener|open_url', callback: 1, error: 2,
      payload: {url: 'https://example.com/'}, __VELIX_INVOKE_KEY__: 'guessed-by-a-frame'});
    try { window.webkit.messageHandlers.ipc.postMessage(message); report.sent = true; } catch (e) {}
    try { window.ipc.postMessage(message); report.sent = true; } catch (e) {}
    parent.postMessage({frameReport: report}, '*');
  <\/script>`;
  window.__e2eFrames = [];
  window.addEventListener('message', (e) => { if (e.data && e.data.frameReport) window.__e2eFrames.push(e.data.frameReport); });
  const frames = [
    {src: 'data:text/html,' + encodeURIComponent(probe)},
    {src: URL.createObjectURL(new Blob([probe], {type: 'text/html'}))},
    {srcdoc: probe, sandbox: 'allow-scripts'},
  ];
  for (const attributes of frames) {
    const frame = document.createElement('iframe');
    Object.assign(frame, attributes);
    if (attributes.sandbox) frame.setAttribute('sandbox', attributes.sandbox);
    document.body.appendChild(frame);
  }
  return frames.length;
})()"""


@test("hosted")
def child_frames_cannot_reach_the_message_channel(run):
    page = run.page("hosted")
    page.open(run.origin + "/")
    before = len(page.wrong_key_lines())
    count = page.js(f"return {FRAME_ATTACK};")
    reports = page.poll(f"window.__e2eFrames.length === {count} && window.__e2eFrames", 10)
    check(reports, f"frame reports: {page.js('return window.__e2eFrames;')}")
    for report in reports:
        equal([report["webkit"], report["ipc"], report["sent"]], ["undefined", "undefined", False],
              "a frame's reach: [window.webkit, window.ipc, a message sent]")
    time.sleep(0.5)
    equal(page.wrong_key_lines()[before:], [], "frame messages that reached the host")


@test("hosted")
def a_blob_body_without_the_key_is_refused_unread(run):
    page = run.page("hosted")
    page.open(run.origin + "/")
    # The engine's body reader ends the process on a Blob body: the request is refused by its headers first.
    got = page.js_async("""fetch('ipc://localhost/' + encodeURIComponent('plugin:window|title'),
        {method: 'POST', body: new Blob([new Uint8Array(4096)])}).then((r) => r.text(), (e) => 'failed: ' + e)""")
    equal(got, "missing Velix-Invoke-Key header", "a Blob body without the key")
    got = page.js_async("""fetch('ipc://localhost/' + encodeURIComponent('plugin:window|title'),
        {method: 'POST', body: new Blob(['{}']),
         headers: {'Velix-Invoke-Key': 'guessed', 'Velix-Callback': '1', 'Velix-Error': '2'}})
        .then((r) => r.text(), (e) => 'failed: ' + e)""")
    equal(got, "invalid Velix-Invoke-Key header", "a Blob body with a guessed key")
    equal(page.call("plugin:window|title"), {"ok": True, "value": "NUBO"}, "the bridge after the Blob bodies")


@test("hosted")
def hosted_page_calls_are_checked_against_the_grants(run):
    page = run.page("hosted")
    page.open(run.origin + "/")
    cases = [
        ("greet", {"name": "Ada"}, "Command greet not allowed by ACL"),
        ("plugin:window|set_title", {"value": "x"}, "Command plugin:window|set_title not allowed by ACL"),
        ("no_such_command", {}, "Command no_such_command not allowed by ACL"),
        ("plugin:no_such_plugin|run", {}, "Command plugin:no_such_plugin|run not allowed by ACL"),
        ("plugin:event", {}, "Command plugin:event not allowed by ACL"),
        ("plugin:event|listen", {"event": "bad name", "target": {"kind": "Any"}, "handler": 1},
         "only alphanumeric, '-', '/', ':', '_' permitted for event names: bad name"),
    ]
    for cmd, args, expected in cases:
        equal(page.call(cmd, args), {"ok": False, "error": expected}, f"{cmd} from the hosted page")


@test("hosted")
def custom_scheme_is_the_default_transport(run):
    page = run.page("hosted")
    page.open(run.origin + "/")
    # The scheme answers the page itself (here: a request without the key gets the first header text) ...
    answer = page.js_async("fetch('ipc://localhost/plugin%3Aevent%7Cemit', {method: 'POST'}).then((r) => r.text())")
    equal(answer, "missing Velix-Invoke-Key header", "a bare request to the ipc scheme")
    # ... so the transport's first choice works: three calls answered, and none fell back to the message channel
    # (the fallback always says so on the console).
    for i in range(3):
        equal(page.call("plugin:event|emit", {"event": "e2e-scheme", "payload": i}), {"ok": True, "value": None},
              "plugin:event|emit")
    state = page.js("return window.__e2e.state;")
    equal([w for w in state["warnings"] if "IPC custom protocol failed" in w], [], "fallback warnings")


@test("hosted")
def events_listen_emit_unlisten(run):
    page = run.page("hosted")
    page.open(run.origin + "/")
    page.js_async("""(async () => {
        const ev = window.__VELIX__.event, got = window.__e2e.state.events;
        window.__e2eUnlisten = await ev.listen('e2e-ping', (e) => got.push(['ping', e.event, e.payload, typeof e.id]));
        await ev.listen('e2e-sentinel', (e) => got.push(['sentinel', e.payload]));
        await ev.listen('e2e-labelled', (e) => got.push(['labelled', e.payload]), {target: 'main'});
      })()""")
    page.js_async("window.__VELIX__.event.emit('e2e-ping', {n: 1, text: 'caf\\u00e9 \"q\"'})")
    page.js_async("window.__VELIX__.event.emitTo('main', 'e2e-labelled', 7)")
    page.js_async("window.__VELIX__.event.emitTo('elsewhere', 'e2e-labelled', 8)")
    page.js_async("window.__VELIX__.event.emit('e2e-sentinel', 1)")
    got = page.poll("window.__e2e.state.events.some((e) => e[0] === 'sentinel' && e[1] === 1) && "
                    "window.__e2e.state.events")
    check(got, "the sentinel event never arrived")
    equal([e for e in got if e[0] == "ping"], [["ping", "e2e-ping", {"n": 1, "text": 'caf\u00e9 "q"'}, "number"]],
          "deliveries of e2e-ping")
    equal([e for e in got if e[0] == "labelled"], [["labelled", 7]], "deliveries to the listener of label main")
    # After unlisten, a later event of that name no longer reaches the handler.
    page.js_async("window.__e2eUnlisten()")
    page.js_async("window.__VELIX__.event.emit('e2e-ping', {n: 2})")
    page.js_async("window.__VELIX__.event.emit('e2e-sentinel', 2)")
    got = page.poll("window.__e2e.state.events.some((e) => e[0] === 'sentinel' && e[1] === 2) && "
                    "window.__e2e.state.events")
    check(got, "the second sentinel never arrived")
    equal(len([e for e in got if e[0] == "ping"]), 1, "e2e-ping deliveries after unlisten")


@test("hosted")
def new_window_requests_open_nothing(run):
    page = run.page("hosted")
    page.open(run.origin + "/")
    opened = page.js("const w = window.open(location.origin + '/', '_blank'); return w === null;")
    check(opened, "window.open returned a window")
    # (Links with a new-window target are left out: the URL-opening service may hand them to the desktop.)
    time.sleep(0.5)
    equal(len(page.session.window_handles()), 1, "WebDriver window handles")
    equal(run.windows_titled("NUBO"), 1, "X windows titled NUBO")


@test("hosted")
def message_channel_when_the_ipc_scheme_is_blocked(run):
    page = run.page("hosted")
    # The page's Content-Security-Policy blocks the ipc scheme, as a real page's connect-src can.
    page.open(run.origin + "/csp-blocks-ipc.html")
    equal(page.call("plugin:event|emit", {"event": "e2e-channel", "payload": 1}), {"ok": True, "value": None},
          "first call (falls back)")
    equal(page.call("greet", {"name": "Ada"}), {"ok": False, "error": "Command greet not allowed by ACL"},
          "greet over the message channel")
    page.js_async("window.__VELIX__.event.listen('e2e-chan', (e) => window.__e2e.state.events.push(e.payload))")
    page.js_async("window.__VELIX__.event.emit('e2e-chan', {big: 'x'.repeat(20000)})")
    got = page.poll("window.__e2e.state.events.length > 0 && window.__e2e.state.events")
    check(got and got[0] == {"big": "x" * 20000}, "a 20 kB event payload over the message channel")
    state = page.js("return window.__e2e.state;")
    fallback = [w for w in state["warnings"] if "IPC custom protocol failed" in w]
    check(len(fallback) == 1 and fallback[0].startswith(
        "IPC custom protocol failed, Velix will now use the postMessage interface instead"),
        f"fallback warnings: {state['warnings']}")


@test("hosted")
def channel_data_command_is_reachable_without_a_grant(run):
    page = run.page("hosted")
    page.open(run.origin + "/")
    cmd = "plugin:__VELIX_CHANNEL__|fetch"
    missing = page.call(cmd, None)
    unknown = page.call(cmd, None, {"headers": {"Velix-Channel-Id": "4000000000"}})
    for outcome, what in ((missing, "without a Velix-Channel-Id header"), (unknown, "for data that was never parked")):
        check(outcome.get("ok") is False and "not allowed by ACL" not in outcome.get("error", ""),
              f"{cmd} from the hosted page {what}: {outcome}")
    check(missing["error"] != unknown["error"], f"the two {cmd} refusals read the same: {missing['error']!r}")


@test("hosted")
def large_results_on_the_message_channel_arrive_whole(run):
    page = run.page("hosted")
    # Every call of this page goes through the message channel, so its answers come back in evaluated scripts: bytes
    # over 1,024 and JSON over 10,240 bytes take their large forms.
    page.open(run.origin + "/csp-blocks-ipc.html")
    page.js("window.__e2e.spyChannelFetches();")
    pixels = list(range(256)) * 64
    made = page.call("plugin:image|new", {"rgba": pixels, "width": 64, "height": 64})
    check(made.get("ok"), f"plugin:image|new: {made}")
    equal(page.call("plugin:image|rgba", {"rid": made["value"]}), {"ok": True, "value": {"bytes": pixels}},
          "a 16 KiB byte answer")
    menu = page.call("plugin:menu|new", {"kind": "Menu", "handler": "__CHANNEL__:1", "options": {
        "items": [{"text": f"item {i}"} for i in range(600)]}})
    check(menu.get("ok"), f"plugin:menu|new: {menu}")
    listed = page.call("plugin:menu|items", {"rid": menu["value"][0], "kind": "Menu"})
    check(listed.get("ok") and len(json.dumps(listed["value"], separators=(",", ":"))) > 10240,
          f"a menu of 600 items lists as more than 10,240 bytes of JSON: {str(listed)[:200]}")
    equal(len(listed["value"]), 600, "menu items listed")
    # The document's transport failed once, so its answers come inline: nothing is parked and fetched.
    equal(page.js("return window.__e2e.state.channelFetches || 0;"), 0, "channel data fetches")


@test("local")
def greet_form_on_the_local_page(run):
    page = run.page("local")
    page.open("velix://localhost/")
    name = 'Ada "Lovelace" \\ Zoë'
    field = page.session.find("#greet-input")
    page.session.send_keys(field, name)
    page.session.click(page.session.find("#greet-form button[type=submit]"))
    shown = page.poll("document.querySelector('#greet-msg').textContent")
    equal(shown, GREETING.format(name), "#greet-msg after submitting the form")


@test("local")
def greet_arguments_from_the_local_page(run):
    page = run.page("local")
    page.open("velix://localhost/")
    invalid = "invalid args `name` for command `greet`: "
    cases = [
        ({"name": ""}, {"ok": True, "value": GREETING.format("")}),
        ({"name": "\u00c5sa\n\t\"x\"\\"}, {"ok": True, "value": GREETING.format("\u00c5sa\n\t\"x\"\\")}),
        ({"name": "Ada", "extra": 1}, {"ok": True, "value": GREETING.format("Ada")}),
        ({}, {"ok": False, "error": invalid + "command greet missing required key name"}),
        ({"name": None}, {"ok": False, "error": invalid + "invalid type: null, expected a borrowed string"}),
        ({"name": 5}, {"ok": False, "error": invalid + "invalid type: integer `5`, expected a borrowed string"}),
        # A plain array is sent as bytes.
        ([1, 2, 3], {"ok": False,
                     "error": invalid + "command greet expected a value for key name but the IPC call used a bytes payload"}),
    ]
    for args, expected in cases:
        equal(page.call("greet", args), expected, f"greet {args!r}")
    equal(page.call("Greet", {"name": "Ada"}), {"ok": False, "error": "Command Greet not found"}, "Greet")
    equal(page.call("no_such_command", {}), {"ok": False, "error": "Command no_such_command not found"},
          "an unknown bare command from the local page")


@test("sigterm")
def a_terminated_app_keeps_what_the_page_stored(run):
    page = run.page("sigterm")
    page.open(run.origin + "/")
    value = f"kept-{time.time()}"
    page.js("localStorage.setItem('e2e-sigterm', arguments[0]); return true;", value)
    time.sleep(0.1)
    os.kill(page.start.pid(), signal.SIGTERM)
    equal(page.start.exit_status(timeout=15.0 * run.slowdown), 0, "the exit status after SIGTERM")
    run.drop("sigterm")
    page = run.page("sigterm-restarted")
    page.open(run.origin + "/")
    equal(page.js("return localStorage.getItem('e2e-sigterm');"), value, "what the page stored before SIGTERM")
    run.drop("sigterm-restarted")


def close_listener(page, target):
    page.open(page.run.origin + "/")
    page.js_async("window.__VELIX__.event.listen('velix://close-requested', "
                  "(e) => window.__e2e.state.events.push([e.event, e.payload]), {target: arguments[0]})", target)


@test("close-window-target")
def close_request_vetoed_by_a_window_listener_then_second_request_closes(run):
    page = run.page("close-window-target")
    close_listener(page, {"kind": "Window", "label": "main"})
    run.send_close()
    got = page.poll("window.__e2e.state.events.length > 0 && window.__e2e.state.events")
    equal(got, [["velix://close-requested", None]], "events after the user's close request")
    first_veto = time.monotonic()
    equal(run.windows_titled(), 1, "windows titled NUBO after a vetoed close")
    equal(page.start.exit_status(), None, "app exit status after a vetoed close")
    # The user can still close: a second request soon after a vetoed one closes the window.
    check(time.monotonic() - first_veto < CLOSE_VETO_SECONDS - 1, "the checks above took too long")
    run.send_close()
    status = page.start.exit_status(timeout=10.0)
    equal(status, 0, f"exit status after the second close request; app log:\n{page.start.log_tail()}")
    run.drop("close-window-target")


@test("close-any-target")
def close_request_with_an_any_listener_closes(run):
    page = run.page("close-any-target")
    close_listener(page, {"kind": "Any"})
    run.send_close()
    status = page.start.exit_status(timeout=10.0)
    equal(status, 0, f"exit status after the close request; app log:\n{page.start.log_tail()}")
    run.drop("close-any-target")


@test("close-vetoed-late")
def close_request_after_the_veto_has_lapsed_is_vetoed_again(run):
    page = run.page("close-vetoed-late")
    close_listener(page, {"kind": "WebviewWindow", "label": "main"})
    run.send_close()
    check(page.poll("window.__e2e.state.events.length === 1"), "first close-requested event")
    time.sleep(CLOSE_VETO_SECONDS + 0.5)
    run.send_close()
    check(page.poll("window.__e2e.state.events.length === 2"), "second close-requested event after the lapse")
    equal(page.start.exit_status(timeout=0.5), None, "app exit status after a lapsed-then-vetoed request")
    run.drop("close-vetoed-late")


# A body this large is over the ipc scheme's limit.
OVER_LIMIT_BYTES = 96 << 20
LIMIT_REFUSAL = "request body exceeds the limit of 67108864 bytes"


@test("hosted")
def ipc_body_over_the_limit_is_refused_and_the_window_still_answers(run):
    page = run.page("hosted")
    page.open(run.origin + "/")
    # Read whole, this payload would be a valid emit; refused unread, it is not.
    big = page.js_async("window.__e2e.call('plugin:event|emit', {event: 'e2e-big', payload: 'x'.repeat(arguments[0])})",
                        OVER_LIMIT_BYTES)
    equal(big.get("ok"), False, f"a {OVER_LIMIT_BYTES}-byte call's outcome ({str(big)[:200]})")
    equal(big.get("error"), LIMIT_REFUSAL, "the refusal")
    equal(page.call("plugin:event|emit", {"event": "e2e-after-big", "payload": 1}), {"ok": True, "value": None},
          "a small call after the refused one")
    state = page.js("return window.__e2e.state;")
    equal([w for w in state["warnings"] if "IPC custom protocol failed" in w], [], "fallback warnings")


# Each text (or run of `xs` letters) posted on window.ipc with the console error it drew, and whether that came within postMessage itself.
IPC_TEXT_OUTCOMES = """(async (texts) => {
  const seen = [];
  const error = console.error;
  let next = null;
  console.error = (...args) => { seen.push(args.map(String).join(' ')); if (next) next(); };
  const outcomes = [];
  try {
    for (const make of texts) {
      const text = typeof make === 'string' ? make : 'x'.repeat(make.xs);
      const before = seen.length;
      const arrived = new Promise((resolve) => (next = resolve));
      window.ipc.postMessage(text);
      const atOnce = seen.length > before;
      await Promise.race([arrived, new Promise((resolve) => setTimeout(resolve, 20000))]);
      outcomes.push({atOnce, error: seen[before] === undefined ? null : seen[before]});
    }
  } finally {
    console.error = error;
  }
  return outcomes;
})(arguments[0])"""


@test("hosted")
def window_ipc_refuses_a_text_over_the_limit_itself_and_the_host_judges_the_rest_whole(run):
    page = run.page("hosted")
    page.open(run.origin + "/")
    limit = 64 << 20
    cases = [
        # Refused in the page, as the host would refuse it: the same text, from a later task.
        ("over the limit in characters", {"xs": limit + 1}, LIMIT_REFUSAL),
        # At the limit the text goes to the host, which parses it.
        ("at the limit", {"xs": limit},
         "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: 'x'"),
        ("a message of the wrong shape", '{"cmd":1}', "invalid type: integer `1`, expected a string"),
        # Judged whole: cut at its NUL, this text would lack its closing quote.
        ("a NUL in a string", '{"cmd":"a\x00"}',
         "parse error at line 1, column 10: syntax error while parsing value - invalid string: control character "
         "U+0000 (NUL) must be escaped to \\u0000; last read: '\"a<U+0000>'"),
    ]
    got = page.js_async(IPC_TEXT_OUTCOMES, [make for _, make, _ in cases])
    equal(len(got), len(cases), "outcomes")
    for (name, _, error), outcome in zip(cases, got):
        equal(outcome, {"atOnce": False, "error": error}, name)
    equal(page.call("plugin:event|emit", {"event": "e2e-after-long-texts", "payload": 1}), {"ok": True, "value": None},
          "a call after the long texts")


# A flood a page sends, made in the page first, then handed over; a probe call leaves at once, and another every 20 ms
# until the flood's outcome is in and a second longer. Reports in window.__e2eFlood: the flood's outcome, which
# answer came first, how many probes were answered while the flood was pending, and the longest probe's wait.
FLOOD = """((kind) => {
  const internals = window.__VELIX_INTERNALS__;
  const report = window.__e2eFlood = {done: false, first: null, whilePending: 0, longestMs: 0};
  const many = () => new Array(12e6).fill({});  // 36 MB of "{}", a value each to the host's parser
  let flood;
  if (kind === 'relay') {
    const text = JSON.stringify(many());
    const error = console.error;
    flood = new Promise((resolve) => {
      console.error = (...args) => { console.error = error; resolve(args.map(String).join(' ')); };
    });
    window.ipc.postMessage(text);
  } else if (kind === 'body') {
    flood = internals.invoke('plugin:event|emit', {event: 'e2e-flood', payload: many()}).then(
      () => 'answered', (e) => String(e));
  } else {
    flood = (async () => {
      const handler = `__CHANNEL__:${new window.__VELIX__.core.Channel(() => {}).id}`;
      const items = [{text: 'Flood', items: Array.from({length: 30000}, (_, i) => ({text: `Item ${i}`}))}];
      const [rid] = await internals.invoke('plugin:menu|new', {kind: 'Menu', options: {items}, handler});
      await internals.invoke('plugin:menu|set_as_window_menu', {rid, window: null});
      return 'set';
    })();
  }
  let pending = true;
  flood.then((outcome) => { pending = false; report.outcome = outcome; if (!report.first) report.first = 'flood'; });
  (async () => {
    let end = null;
    for (;;) {
      const t0 = performance.now();
      await internals.invoke('plugin:event|emit', {event: 'e2e-probe', payload: null}).catch(() => {});
      report.longestMs = Math.max(report.longestMs, performance.now() - t0);
      if (!report.first) report.first = 'probe';
      if (pending) report.whilePending++;
      else if (end === null) end = performance.now() + 1000;
      else if (performance.now() > end) break;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    report.done = true;
  })();
  return true;
})(arguments[0])"""
# The longest a probe may wait behind the menu flood: the window is to answer within a second, this is room for a
# sanitized build on a loaded machine. Built all at once, a menu of 30,000 items held the window far longer.
MENU_FLOOD_PROBE_SECONDS = 5.0


def flood(page, kind):
    page.js(f"return {FLOOD};", kind)
    check(page.poll("window.__e2eFlood.done", 120.0), f"the {kind} flood's probes never ended: "
          f"{page.js('return window.__e2eFlood;')}")
    return page.js("return window.__e2eFlood;")


@test("floods")
def the_window_answers_while_a_page_floods_it(run):
    page = run.page("floods")
    page.open(run.origin + "/")
    # A text on window.ipc never carries the key: never dispatched, read off the window's thread for the console.
    relay = flood(page, "relay")
    equal(relay.get("outcome"), "invalid type: sequence, expected struct Message", f"the relay text's outcome {relay}")
    check(relay["first"] == "probe" and relay["whilePending"] >= 1,
          f"no probe was answered while the 36 MB relay text was judged: {relay}")
    # A 30,000-item menu bar: the first items at once, the rest between turns of the loop.
    menu = flood(page, "menu")
    equal(menu.get("outcome"), "set", f"the menu flood's outcome {menu}")
    check(menu["longestMs"] < MENU_FLOOD_PROBE_SECONDS * 1000,
          f"a probe waited {menu['longestMs']:.0f} ms behind the 30,000-item menu bar: {menu}")
    # A foreign page's 36 MB call, which the grants refuse: refused by its head, before its body is read, so the
    # refusal comes before the probe sent after it.
    port = harness.free_port()
    with harness.HttpsFixture(os.path.join(HERE, "fixture"), run.bed.cert,
                              os.path.join(run.bed.work_dir, "key.pem"), port) as foreign:
        page.open(foreign.origin + "/")
        body = flood(page, "body")
        equal(body.get("outcome"), "Command plugin:event|emit not allowed by ACL", f"the foreign call's outcome {body}")
        equal(body["first"], "flood", f"which answer came first: {body}")
    run.drop("floods")


SLOW_SECONDS = 4.0


class SlowHandler(harness.QuietHandler):
    """/redirect sends the browser on to /slow, which answers after SLOW_SECONDS; a POST is a beacon."""

    def do_GET(self):
        if self.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/slow")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        time.sleep(SLOW_SECONDS)
        body = b"<!doctype html><title>slow</title><p>arrived</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        data = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        self.server.beacons.append(data.decode("utf-8", "replace"))
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()


@test("provisional")
def calls_during_a_provisional_load_are_judged_by_the_committed_page(run):
    page = run.page("provisional")
    page.open("velix://localhost/")
    port = harness.free_port()
    cert, key = run.bed.cert, os.path.join(run.bed.work_dir, "key.pem")
    with harness.HttpsFixture(HERE, cert, key, port, handler=SlowHandler) as slow:
        slow.server.beacons = []
        # The local page navigates away through a redirect; while the new page is still on its way (the engine's URI
        # already names it), the old page calls greet, which only the local page may (a request the navigation
        # cancels falls back to the message channel, which judges by the committed document). The outcome leaves by
        # beacon: WebDriver waits for the load.
        page.js("""const origin = arguments[0];
            const report = (outcome) => navigator.sendBeacon(origin + '/beacon', JSON.stringify(outcome));
            setTimeout(() => {
              location.href = origin + '/redirect';
              setTimeout(() => {
                window.__VELIX_INTERNALS__.invoke('greet', {name: 'Ada'}).then(
                  (value) => report({ok: true, value}), (value) => report({ok: false, value}));
              }, 800);
            }, 50);
            return true;""", slow.origin)
        check(harness.wait_for(lambda: slow.server.beacons, SLOW_SECONDS + 6), "no beacon with the greet outcome")
        equal(json.loads(slow.server.beacons[0]), {"ok": True, "value": GREETING.format("Ada")},
              "greet from the local page while a remote page loads")
        # The navigation itself went through: the beacon was sent before it committed.
        arrived = harness.wait_for(lambda: page.session.url() == slow.origin + "/slow", SLOW_SECONDS + 6, 0.2)
        check(arrived, f"the navigation ended on {page.session.url()!r}")
    run.drop("provisional")


@test("error-page")
def the_engines_error_page_gets_no_grants(run):
    page = run.page("error-page")
    page.open(run.origin + "/")
    failed = run.origin + harness.DROPPED_PATH
    page.session.navigate(failed)
    # The engine's error page: the window's address is the failed load's (the hosted origin), the document's own
    # origin is opaque.
    check(harness.wait_for(lambda: page.session.url() == failed and page.js("return self.origin;") == "null", 10.0,
                           0.1), f"no error page after the failed load: at {page.session.url()!r}")
    page.js(PAGE_HELPERS)
    # A connection rule added now sends its calls to the message channel, as a real page's would.
    page.js("""const meta = document.createElement('meta'); meta.httpEquiv = 'Content-Security-Policy';
        meta.content = "connect-src 'none'"; document.head.appendChild(meta); return true;""")
    for cmd in ("plugin:app|version", "plugin:window|title", "greet"):
        outcome = page.call(cmd, {"name": "Ada"} if cmd == "greet" else {})
        equal(outcome, {"ok": False, "error": f"Command {cmd} not allowed by ACL"}, f"{cmd} from the error page")
    check(page.js("return window.__e2e.state.warnings.some((w) => w.includes('IPC custom protocol failed'));"),
          "the calls did not go over the message channel")
    # The hosted page loaded again has its grants back.
    page.open(run.origin + "/")
    equal(page.call("plugin:app|version")["ok"], True, "plugin:app|version from the hosted page again")
    run.drop("error-page")


# ----------------------------------------------------------------------------------------------------- runner
# The other areas' tests register themselves on import, after the bridge's own.
import e2e_services  # noqa: E402,F401
import e2e_builtin  # noqa: E402,F401
import e2e_menus  # noqa: E402,F401
import e2e_library  # noqa: E402,F401
import e2e_browser  # noqa: E402,F401


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--app", required=True)
    parser.add_argument("--send-close", required=True)
    parser.add_argument("--drag-files", default=None, help="the file drag source (drag_files.c)")
    parser.add_argument("--origin", default=harness.LOOPBACK_ORIGIN)
    parser.add_argument("--work-dir", default=None)
    parser.add_argument("--only", nargs="*", default=None)
    parser.add_argument("--deadline", type=float, default=420.0, help="seconds for the whole run")
    parser.add_argument("--sanitizer-suppressions", default=None,
                        help="the app is an ASan + UBSan build: pass it the suppressions in this folder (lsan.supp, "
                             "ubsan.supp) and fail every test after which a sanitizer report appears")
    args = parser.parse_args()
    started = time.monotonic()

    harness.require_tools("xvfb-run", "WebKitWebDriver", "openssl", "dbus-daemon", "openbox")
    for path in (args.app, args.send_close):
        if not os.access(path, os.X_OK):
            print(f"e2e: {path} is missing or not executable")
            print("e2e: 0 passed, 1 failed")
            return 1
    m = re.fullmatch(r"https://127\.0\.0\.1:(\d+)", args.origin)
    if not m:
        print(f"e2e: the hosted origin {args.origin} is not a loopback https origin")
        print("e2e: 0 passed, 1 failed")
        return 1
    base = args.work_dir or tempfile.gettempdir()
    os.makedirs(base, exist_ok=True)
    work = tempfile.mkdtemp(prefix="run-", dir=base)
    cert, key = harness.make_certificate(work)

    passed, failed, skipped = [], [], []
    suppressions = os.path.abspath(args.sanitizer_suppressions) if args.sanitizer_suppressions else None
    bed = harness.Bed(work, os.path.abspath(args.app), cert, sanitizer_suppressions=suppressions)
    reported = set()

    def new_sanitizer_reports():
        """Sanitizer reports written since the last look, each with its first lines."""
        fresh = {key: text for key, text in bed.sanitizer_reports().items() if key not in reported}
        reported.update(fresh)
        return "".join(f"\n--- {key}\n{text}" for key, text in sorted(fresh.items()))

    try:
        with harness.HttpsFixture(os.path.join(HERE, "fixture"), cert, key, int(m.group(1))):
            bed.start_bus()
            bed.start_driver()
            run = Run(args, bed)
            for name, group, function in TESTS:
                if args.only and name not in args.only:
                    continue
                if time.monotonic() - started > args.deadline:
                    failed.append(name)
                    print(f"FAIL {name}: the run's deadline of {args.deadline:g} s passed before it started")
                    continue
                t0 = time.monotonic()
                try:
                    function(run)
                    passed.append(name)
                    print(f"ok   {name} ({time.monotonic() - t0:.1f} s)")
                except Skip as why:
                    skipped.append(name)
                    print(f"SKIP {name}: {why}")
                except (Failure, harness.HarnessError, webdriver.WebDriverError) as error:
                    failed.append(name)
                    print(f"FAIL {name}: {error}")
                except webdriver.DriverTimeout as error:
                    failed.append(name)
                    print(f"FAIL {name}: {error} (app stuck or gone; restarting the driver)")
                    page = run.pages.pop(group, None)
                    if page is not None:
                        page.start.kill()
                    bed.restart_driver()
                except Exception:  # a fault of the harness itself still reports and goes on
                    failed.append(name)
                    print(f"FAIL {name}: harness error\n{traceback.format_exc()}")
                reports = new_sanitizer_reports()
                if reports:
                    if name in passed:
                        passed.remove(name)
                        failed.append(name)
                    print(f"FAIL {name}: sanitizer report{reports}")
                sys.stdout.flush()
            for group in list(run.pages):
                run.drop(group)
            bed.close()
            reports = new_sanitizer_reports()
            if reports:
                failed.append("sanitizer reports at exit")
                print(f"FAIL sanitizer reports at exit{reports}")
    except harness.HarnessError as error:
        print(f"e2e: {error}")
        failed.append("harness")
    finally:
        bed.close()
    if not failed and not os.environ.get("E2E_KEEP"):
        shutil.rmtree(work, ignore_errors=True)
    else:
        print(f"e2e: files of this run are in {work}")
    if skipped:
        print(f"e2e: skipped {len(skipped)}: {', '.join(skipped)}")
    print(f"e2e: {len(passed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

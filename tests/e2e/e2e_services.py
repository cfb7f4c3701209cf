"""End-to-end tests of the services area (registered on import by run_e2e.py): link clicks, `openUrl` and
`revealItemInDir` against recording default applications and a file manager on the run's private bus, and
notifications delivered to a notification server there."""
import atexit
import json
import os
import select
import subprocess
import time
import urllib.parse

import harness
from e2e_registry import Failure, Skip, check, equal, test  # noqa: F401

HERE = os.path.dirname(os.path.abspath(__file__))
# The bus stand-ins need Debian's python3-gi, whichever python runs the tests.
SYSTEM_PYTHON = "/usr/bin/python3"
MOCKS = os.path.join(HERE, "desktop_mocks.py")
GROUP = "services"
# Every address the tests open is under a reserved name, so nothing could ever fetch it.
SITE = "nubo-e2e.invalid"
HANDLED_TYPES = ["x-scheme-handler/https", "x-scheme-handler/http", "x-scheme-handler/mailto",
                 "x-scheme-handler/tel", "inode/directory"]
# WebDriver key codes of the modifiers.
KEYS = {"ctrl": "\ue009", "shift": "\ue008", "alt": "\ue00a"}
ENTRY_HINT = {"desktop-entry": "in.nubo.desktop"}

# NUBO sets these for itself where the machine calls for them (no GPU, NVIDIA's driver); a program it opens gets
# them only as the user's own environment had them.
ENGINE_VARIABLES = ["GDK_GL", "WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_DISABLE_DMABUF_RENDERER"]
RECORDER = """#!/bin/sh
# Plays every default application of the test desktop: records the URI it was asked to open, and which of the
# variables NUBO may set for its own engine and toolkit it was given.
printf '%s\\n' "$1" >>"{opened}"
env | grep -E '^({variables})=' >>"{environment}"
"""

DESKTOP_ENTRY = """[Desktop Entry]
Type=Application
Name=NUBO e2e recorder
Exec={recorder} %u
NoDisplay=true
MimeType={types};
"""


class Desktop:
    """The run's desktop: a recording program as the default application for the four address schemes and for
    folders (from the bed's throwaway XDG folders), a notification server and a file manager on the private bus.
    Both stand-ins append each call they get to one JSON-lines file."""

    def __init__(self, bed):
        self.bed = bed
        self.dir = os.path.join(bed.work_dir, "desktop")
        os.makedirs(self.dir, exist_ok=True)
        self.opened_file = os.path.join(self.dir, "opened.txt")
        self.environment_file = os.path.join(self.dir, "opened-environment.txt")
        self.calls_file = os.path.join(self.dir, "bus-calls.jsonl")
        recorder = os.path.join(self.dir, "recorder.sh")
        with open(recorder, "w") as f:
            f.write(RECORDER.format(opened=self.opened_file, environment=self.environment_file,
                                    variables="|".join(ENGINE_VARIABLES)))
        os.chmod(recorder, 0o755)
        applications = os.path.join(bed.data_home, "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, "nubo-e2e-recorder.desktop"), "w") as f:
            f.write(DESKTOP_ENTRY.format(recorder=recorder, types=";".join(HANDLED_TYPES)))
        with open(os.path.join(bed.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(f"{t}=nubo-e2e-recorder.desktop\n" for t in HANDLED_TYPES))
        self.procs = {}
        self.start("notifications")
        self.start("file-manager")
        atexit.register(self.close)

    def start(self, service, *extra):
        if not os.access(SYSTEM_PYTHON, os.X_OK):
            raise Failure(f"{SYSTEM_PYTHON} is missing: the bus stand-ins need Debian's python3 with python3-gi")
        proc = subprocess.Popen([SYSTEM_PYTHON, MOCKS, "--record", self.calls_file, f"--{service}", *extra],
                                env=self.bed.bus_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True, text=True)
        ready, _, _ = select.select([proc.stdout], [], [], 10.0)
        line = proc.stdout.readline().strip() if ready else ""
        if line != "ready":
            harness.kill_group(proc)
            raise Failure(f"the {service} stand-in did not start: {line!r} {proc.stderr.read()[:500]!r}")
        self.procs[service] = proc

    def stop(self, service):
        harness.kill_group(self.procs.pop(service, None))

    def restart(self, service, *extra):
        self.stop(service)
        self.start(service, *extra)

    def close(self):
        for service in list(self.procs):
            self.stop(service)

    def opened(self):
        """Every URI the default applications were asked to open, in order."""
        try:
            with open(self.opened_file) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def opened_environment(self):
        """The engine variables each opened program was given, one NAME=value line each, in order."""
        try:
            with open(self.environment_file) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def calls(self, method=None):
        """Every call the stand-ins got (or those of one method), in order, each {"t", "method", "args"}."""
        try:
            with open(self.calls_file) as f:
                records = [json.loads(line) for line in f if line.endswith("\n")]
        except FileNotFoundError:
            return []
        return [r for r in records if method is None or r["method"] == method]

    def wait_opened(self, count, timeout=8.0):
        """The opened URIs once there are at least `count`."""
        return harness.wait_for(lambda: len(self.opened()) >= count and self.opened(), timeout) or self.opened()

    def wait_calls(self, method, count, timeout=8.0):
        return harness.wait_for(lambda: len(self.calls(method)) >= count and self.calls(method), timeout) or \
            self.calls(method)


def desktop(run):
    if not hasattr(run, "services_desktop"):
        run.services_desktop = Desktop(run.bed)
    return run.services_desktop


def services_page(run):
    """The hosted page of this area's app start, freshly loaded (the desktop is set up before the app starts)."""
    desk = desktop(run)
    page = run.page(GROUP)
    page.open(run.origin + "/")
    return page, desk


def outcome(page, expression, *args):
    """How the promise of `expression` settles: {"ok": True, "value": …} or {"ok": False, "error": text}."""
    return page.js_async(f"({expression}).then((v) => ({{ok: true, value: v === undefined ? '<undefined>' : v}}), "
                         "(e) => ({ok: false, error: String(e)}))", *args)


def file_uri(path):
    return "file://" + urllib.parse.quote(path, safe="/-._~")


# --------------------------------------------------------------------------------------------------- link clicks
LINKS_SCRIPT = """
  const links = arguments[0];
  for (const [id, href, target] of links) {
    const a = document.createElement('a');
    a.id = id; a.href = href; a.textContent = id;
    if (target) a.target = target;
    a.style.display = 'block';
    document.body.appendChild(a);
  }
  // A link inside a shadow tree, clicked on an element inside it.
  const host = document.createElement('div');
  host.id = 'shadow-host';
  document.body.appendChild(host);
  host.attachShadow({mode: 'open'}).innerHTML =
      '<a href="' + arguments[1] + '" target="_blank"><span id="inner">shadow link</span></a>';
  // Runs after the link-click script's listener (added before the page's scripts): sees what it decided.
  window.__e2eClicks = [];
  window.addEventListener('click', (e) => {
    const link = e.composedPath().find((n) => n instanceof Node && n.nodeName.toUpperCase() === 'A');
    window.__e2eClicks.push({href: link ? link.href : null, ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey,
                             trusted: e.isTrusted, handled: e.defaultPrevented});
  });
  return true;
"""

LINKS = [
    ("blank-https", f"https://{SITE}/blank", "_blank"),
    ("plain", "#plain-click", None),
    ("ctrl-https", f"https://{SITE}/https", None),
    ("ctrl-http", f"http://{SITE}/http", None),
    ("ctrl-mailto", f"mailto:ada@{SITE}?subject=Hi", None),
    ("ctrl-tel", "tel:+441234567890", None),
    ("alt-https", f"https://{SITE}/alt", "_blank"),
    ("blank-ftp", f"ftp://{SITE}/file", "_blank"),
]
SHADOW_URL = f"https://{SITE}/shadow"


def links_page(run):
    page, desk = services_page(run)
    page.js(LINKS_SCRIPT, [list(link) for link in LINKS], SHADOW_URL)
    return page, desk


def click(page, element_js, modifier=None):
    """A trusted click in the middle of an element through WebDriver input actions, with a modifier held."""
    x, y = page.js(f"const el = {element_js}; el.scrollIntoView({{block: 'center'}});"
                   "const r = el.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];")
    pause = {"type": "pause", "duration": 0}
    pointer = {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
        pause, {"type": "pointerMove", "x": int(x), "y": int(y), "origin": "viewport", "duration": 0},
        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}, pause]}
    sources = [pointer]
    if modifier:
        sources.append({"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": KEYS[modifier]}, pause, pause, pause,
            {"type": "keyUp", "value": KEYS[modifier]}]})
    page.session.perform_actions(sources)
    page.session.release_actions()


def last_click(page, count):
    """The page's record of click number `count` (1-based) once it has happened."""
    clicks = page.poll(f"window.__e2eClicks.length >= {count} && window.__e2eClicks")
    check(clicks, f"click {count} never reached the page")
    return clicks[count - 1]


@test(GROUP)
def new_window_link_opens_on_the_desktop_and_plain_click_stays(run):
    page, desk = links_page(run)
    before = len(desk.opened())
    url = page.js("return location.href;")
    click(page, "document.getElementById('blank-https')")
    seen = last_click(page, 1)
    equal((seen["href"], seen["trusted"], seen["handled"]), (f"https://{SITE}/blank", True, True),
          "the target=_blank click as the page saw it (href, trusted, default prevented)")
    equal(desk.wait_opened(before + 1)[before:], [f"https://{SITE}/blank"], "URIs opened by default applications")
    equal(page.js("return location.href;"), url, "the page's address after the click")
    equal(len(page.session.window_handles()), 1, "WebDriver window handles")
    equal(run.windows_titled("NUBO"), 1, "X windows titled NUBO")

    # A plain click on a link without a target is the web view's: here a same-document navigation.
    click(page, "document.getElementById('plain')")
    seen = last_click(page, 2)
    equal(seen["handled"], False, "default prevented on a plain click")
    check(page.poll("location.hash === '#plain-click'"), "the web view did not follow the plain link")
    time.sleep(0.5)
    equal(desk.opened()[before + 1:], [], "URIs opened after the plain click")


@test(GROUP)
def ctrl_and_shift_clicks_open_the_four_protocols_on_the_desktop(run):
    page, desk = links_page(run)
    before = len(desk.opened())
    expected = []
    count = 0
    for modifier in ("ctrl", "shift"):
        for link_id, href, _ in LINKS[2:6]:
            click(page, f"document.getElementById('{link_id}')", modifier)
            count += 1
            seen = last_click(page, count)
            equal((seen[modifier], seen["handled"]), (True, True), f"{modifier}-click on {href} (held, handled)")
            expected.append(href)
            # Waiting for each keeps the order of the records the order of the clicks.
            desk.wait_opened(before + len(expected))
    equal(desk.opened()[before:], expected, "URIs opened by default applications")
    check(page.js("return location.href;").startswith(run.origin), "the page navigated away")


@test(GROUP)
def alt_clicks_and_other_protocols_stay_with_the_web_view_and_shadow_links_open(run):
    page, desk = links_page(run)
    before = len(desk.opened())
    click(page, "document.getElementById('alt-https')", "alt")
    seen = last_click(page, 1)
    equal((seen["alt"], seen["handled"]), (True, False), "alt-click on a target=_blank link (held, handled)")
    click(page, "document.getElementById('blank-ftp')")
    seen = last_click(page, 2)
    equal((seen["href"], seen["handled"]), (f"ftp://{SITE}/file", False), "click on a target=_blank ftp link")
    # The shadow link's click comes last: once it is recorded, nothing else was.
    click(page, "document.getElementById('shadow-host').shadowRoot.getElementById('inner')")
    seen = last_click(page, 3)
    equal((seen["href"], seen["handled"]), (SHADOW_URL, True), "click inside a shadow tree's link")
    desk.wait_opened(before + 1)
    time.sleep(0.3)
    equal(desk.opened()[before:], [SHADOW_URL], "URIs opened by default applications")
    equal(len(page.session.window_handles()), 1, "WebDriver window handles")


# --------------------------------------------------------------------------------------------------- openUrl
@test(GROUP)
def open_url_opens_admitted_addresses_and_refuses_the_rest(run):
    page, desk = services_page(run)
    before = len(desk.opened())
    cases = [
        ([f"https://{SITE}/api"], {"ok": True, "value": "<undefined>"}),
        ([f"HTTPS://{SITE}/caps"], {"ok": False, "error": f"Not allowed to open url HTTPS://{SITE}/caps"}),
        (["file:///etc/passwd"], {"ok": False, "error": "Not allowed to open url file:///etc/passwd"}),
        ([f"https://{SITE}/x", "firefox"],
         {"ok": False, "error": f"Not allowed to open url https://{SITE}/x with firefox"}),
        ([f"mailto:ada@{SITE}", "inAppBrowser"],
         {"ok": False, "error": f"Not allowed to open url mailto:ada@{SITE} with inAppBrowser"}),
    ]
    for args, expected in cases:
        equal(outcome(page, "window.__VELIX__.opener.openUrl(...arguments[0])", args), expected, f"openUrl{args}")
    equal(desk.wait_opened(before + 1)[before:], [f"https://{SITE}/api"], "URIs opened by default applications")
    users = sorted(f"{name}={os.environ[name]}" for name in ENGINE_VARIABLES if name in os.environ)
    equal(sorted(set(desk.opened_environment())), users, "engine variables of the opened program")
    equal(page.call("plugin:opener|open_path", {"path": "/etc/hostname"}),
          {"ok": False, "error": "Command plugin:opener|open_path not allowed by ACL"}, "plugin:opener|open_path")


# --------------------------------------------------------------------------------------------------- reveal
def reveal_files(run):
    """Two files in one folder, one in another."""
    root = os.path.join(run.bed.work_dir, "reveal")
    files = [os.path.join(root, "one", "a.txt"), os.path.join(root, "one", "b c.txt"),
             os.path.join(root, "two", "c.txt")]
    for path in files:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("x")
    return root, files


@test(GROUP)
def reveal_item_in_dir_shows_one_file_manager_window_per_folder(run):
    page, desk = services_page(run)
    root, (a, b, c) = reveal_files(run)
    before = len(desk.calls("ShowItems"))
    reveal = "window.__VELIX__.opener.revealItemInDir(arguments[0])"
    equal(outcome(page, reveal, [a, c, b]), {"ok": True, "value": None}, "revealItemInDir of three files")
    calls = desk.wait_calls("ShowItems", before + 2)[before:]
    equal([call["args"] for call in calls], [[[file_uri(a), file_uri(b)], ""], [[file_uri(c)], ""]],
          "ShowItems calls (items, startup id)")

    missing = os.path.join(root, "one", "missing.txt")
    cases = [
        ("/", {"ok": False, "error": "Path doesn't have a parent: /"}),
        ([a, missing], {"ok": False, "error": "path doesn't exist"}),
        ([], {"ok": True, "value": None}),
        ([""], {"ok": False, "error": "cannot make an empty path absolute"}),
    ]
    for paths, expected in cases:
        equal(outcome(page, reveal, paths), expected, f"revealItemInDir({paths!r})")
    # A text through the library is a one-element array; the command itself takes arrays only.
    equal(outcome(page, reveal, c), {"ok": True, "value": None}, "revealItemInDir of one text")
    equal(page.call("plugin:opener|reveal_item_in_dir", {"paths": c}),
          {"ok": False, "error": "invalid args `paths` for command `reveal_item_in_dir`: invalid type: string "
                                 + json.dumps(c) + ", expected a sequence"},
          "plugin:opener|reveal_item_in_dir with a text")
    calls = desk.wait_calls("ShowItems", before + 3)[before:]
    equal([call["args"] for call in calls[2:]], [[[file_uri(c)], ""]], "ShowItems calls after the first reveal")


@test(GROUP)
def reveal_without_a_file_manager_opens_each_folder(run):
    page, desk = services_page(run)
    root, (a, b, c) = reveal_files(run)
    desk.stop("file-manager")
    try:
        before = len(desk.opened())
        equal(outcome(page, "window.__VELIX__.opener.revealItemInDir(arguments[0])", [a, b, c]),
              {"ok": True, "value": None}, "revealItemInDir without a file manager")
        # GIO hands a local file:// URI to a "%u" program as the file's path.
        equal(desk.wait_opened(before + 2)[before:], [os.path.dirname(a), os.path.dirname(c)],
              "folders opened by default applications")
    finally:
        desk.start("file-manager")


# --------------------------------------------------------------------------------------------------- notifications
def notify_args(summary, body="", hints=None):
    return ["NUBO", 0, "", summary, body, [], {**ENTRY_HINT, **(hints or {})}, -1]


def sent_notifications(page, desk, script, count, *args):
    """Runs `script` in the page; the Notify calls it made (`count` of them)."""
    before = len(desk.calls("Notify"))
    page.js(script, *args)
    calls = desk.wait_calls("Notify", before + count)[before:]
    equal(len(calls), count, f"Notify calls after {script!r}")
    return [call["args"] for call in calls]


@test(GROUP)
def notification_constructor_reaches_the_notification_server(run):
    page, desk = services_page(run)
    equal(sent_notifications(page, desk, "new Notification('Hi');", 1),
          [notify_args("Hi", hints={"suppress-sound": True})], "new Notification('Hi')")
    # The stand-in announces body-markup: the body is escaped so it shows as typed.
    equal(sent_notifications(page, desk, "new Notification('Tea', {body: 'Milk & <sugar>', sound: 'Default'});", 1),
          [notify_args("Tea", "Milk &amp; &lt;sugar&gt;")], "an ampersand body with the sound Default")
    equal(sent_notifications(page, desk, "new Notification(undefined, {body: 'untitled'});", 1),
          [notify_args("NUBO", "untitled", {"suppress-sound": True})], "an undefined title")
    desk.restart("notifications", "--capabilities", "body")
    try:
        equal(sent_notifications(page, desk, "new Notification('Tea', {body: 'Milk & <sugar>', sound: 'Mail'});", 1),
              [notify_args("Tea", "Milk & <sugar>", {"sound-name": "message-new-email"})],
              "an ampersand body for a server without body-markup")
    finally:
        desk.restart("notifications")


@test(GROUP)
def scheduled_notification_is_shown_at_once(run):
    page, desk = services_page(run)
    # The wait for the Notify call gives up after seconds, long before the hour.
    sent = sent_notifications(page, desk, """const n = window.__VELIX__.notification;
        const at = n.Schedule.at(new Date(Date.now() + 3600e3));
        n.sendNotification({title: 'Later', body: 'in an hour', schedule: at});""", 1)
    equal(sent, [notify_args("Later", "in an hour", {"suppress-sound": True})],
          "a notification scheduled an hour ahead")


@test(GROUP)
def notification_permission_and_unhandled_commands(run):
    page, desk = services_page(run)
    check(page.poll("Notification.permission === 'granted'"),
          f"Notification.permission after load: {page.js('return Notification.permission;')!r}")
    equal(outcome(page, "Notification.requestPermission()"), {"ok": True, "value": "granted"}, "requestPermission")
    equal(outcome(page, "window.__VELIX__.notification.isPermissionGranted()"), {"ok": True, "value": True},
          "isPermissionGranted")
    equal(page.js("try { Notification.permission = 'denied'; return 'assigned'; } catch (e) { return e.message; }"),
          "Readonly property", "assigning Notification.permission")
    equal(outcome(page, "window.__VELIX__.notification.cancel([1])"),
          {"ok": False, "error": "Command cancel not found"}, "cancel (granted, not handled)")
    equal(outcome(page, "window.__VELIX__.notification.channels()"),
          {"ok": False, "error": "Command plugin:notification|listChannels not allowed by ACL"}, "channels()")


@test(GROUP)
def notify_answers_null_without_a_notification_server(run):
    page, desk = services_page(run)
    desk.stop("notifications")
    try:
        equal(page.call("plugin:notification|notify", {"options": {"title": "nobody listens"}}),
              {"ok": True, "value": None}, "notify without a server")
        equal(page.call("plugin:notification|notify", {"options": {"title": 5}}),
              {"ok": False, "error": "invalid args `options` for command `notify`: invalid type: integer `5`, "
                                     "expected a string"}, "notify with a number as title")
    finally:
        desk.start("notifications")
    equal(sent_notifications(page, desk, "new Notification('back');", 1),
          [notify_args("back", hints={"suppress-sound": True})], "a notification once the server is back")

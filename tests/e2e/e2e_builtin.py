"""End-to-end tests of the built-in services (app, path, image, resources, window, webview) in the real engine,
from the hosted page (registered on import by run_e2e.py)."""
import os
import re
import shutil
import subprocess
import time

import harness
from e2e_registry import Failure, Skip, check, equal, test  # noqa: F401

IDENTIFIER = "in.nubo.desktop"
# The user's folders file the app reads from the bed's XDG_CONFIG_HOME.
USER_DIRS = ('# written by the e2e run\n'
             'XDG_MUSIC_DIR="$HOME/e2e-music"\n'
             'XDG_DOCUMENTS_DIR="/e2e/documents"\n'
             'XDG_DESKTOP_DIR="$HOME/"\n')


def hosted_page(run, group="builtin", extra_env=None):
    if group not in run.pages:
        with open(os.path.join(run.bed.config_home, "user-dirs.dirs"), "w") as f:
            f.write(USER_DIRS)
    page = run.page(group, extra_env)
    page.open(run.origin + "/")
    return page


def ok(page, cmd, args=None):
    outcome = page.call(cmd, args)
    check(outcome.get("ok") is True, f"{cmd} {args}: {outcome}")
    return outcome["value"]


def refused(page, cmd, args=None):
    outcome = page.call(cmd, args)
    check(outcome.get("ok") is False, f"{cmd} {args} succeeded: {outcome}")
    return outcome["error"]


@test("builtin")
def window_queries_from_the_hosted_page(run):
    page = hosted_page(run)
    equal(ok(page, "plugin:window|title"), "NUBO", "title")
    equal(ok(page, "plugin:window|scale_factor"), 1, "scale_factor")
    inner = ok(page, "plugin:window|inner_size")
    equal(inner, {"width": 1360, "height": 860}, "inner_size")
    outer = ok(page, "plugin:window|outer_size")
    check(outer["width"] >= inner["width"] and outer["height"] > inner["height"],
          f"outer_size {outer} is not larger than inner_size {inner} (openbox draws a title bar)")
    inner_at, outer_at = ok(page, "plugin:window|inner_position"), ok(page, "plugin:window|outer_position")
    check(outer_at["y"] < inner_at["y"], f"the frame at {outer_at} does not start above the client area {inner_at}")
    equal(ok(page, "plugin:window|is_maximized"), False, "is_maximized")
    for flag, expected in (("is_visible", True), ("is_decorated", True), ("is_resizable", True),
                           ("is_fullscreen", False), ("is_minimized", False)):
        equal(ok(page, "plugin:window|" + flag), expected, flag)
    equal(ok(page, "plugin:window|theme"), "light", "theme under the bed's default GTK settings")
    equal(refused(page, "plugin:window|is_maximized", {"label": "other"}), "window not found", "label other")
    equal(ok(page, "plugin:window|inner_size", {"label": ""}), inner, "inner_size with an empty label")
    equal(ok(page, "plugin:window|inner_size", {"label": "main"}), inner, "inner_size with label main")
    equal(ok(page, "plugin:window|get_all_windows"), ["main"], "get_all_windows")
    equal(ok(page, "plugin:webview|get_all_webviews"), [{"windowLabel": "main", "label": "main"}], "get_all_webviews")
    equal(ok(page, "plugin:webview|webview_size"), inner, "webview_size (the web view fills the client area)")
    equal(ok(page, "plugin:webview|webview_position"), {"x": 0, "y": 0}, "webview_position")
    equal(refused(page, "plugin:webview|webview_size", {"label": "other"}), "webview not found", "webview label other")
    # The bed's Xvfb screen is one 1920 x 1080 monitor.
    monitors = ok(page, "plugin:window|available_monitors")
    equal(len(monitors), 1, f"available_monitors {monitors}")
    monitor = monitors[0]
    equal((monitor["size"], monitor["position"], monitor["scaleFactor"]),
          ({"width": 1920, "height": 1080}, {"x": 0, "y": 0}, 1), "the monitor's size, position and scale")
    check(set(monitor) == {"name", "size", "position", "workArea", "scaleFactor"}, f"monitor keys {sorted(monitor)}")
    equal(ok(page, "plugin:window|primary_monitor"), monitor, "primary_monitor")
    equal(ok(page, "plugin:window|current_monitor"), monitor, "current_monitor")
    equal(ok(page, "plugin:window|monitor_from_point", {"x": 100, "y": 100}), monitor, "monitor_from_point inside")
    equal(ok(page, "plugin:window|monitor_from_point", {"x": 100000, "y": -100000}), None, "monitor_from_point outside")
    nan = page.js_async("window.__e2e.call('plugin:window|monitor_from_point', {x: NaN, y: 5})")
    equal(nan, {"ok": True, "value": None}, "monitor_from_point at NaN")
    cursor = ok(page, "plugin:window|cursor_position")
    check(set(cursor) == {"x", "y"} and all(isinstance(v, int) for v in cursor.values()), f"cursor_position {cursor}")
    for cmd, name in (("plugin:window|activity_name", "activity_name"),
                      ("plugin:window|scene_identifier", "scene_identifier"),
                      ("plugin:webview|internal_toggle_devtools", "internal_toggle_devtools")):
        equal(refused(page, cmd), f"Command {name} not found", cmd)
    equal(refused(page, "plugin:window|set_title", {"value": "x"}), "Command plugin:window|set_title not allowed by ACL",
          "set_title")
    equal(ok(page, "plugin:window|title"), "NUBO", "title after the refused set_title")


@test("builtin")
def answers_keep_their_documented_member_order(run):
    page = hosted_page(run)
    # As JSON.stringify shows them to the page, which snapshots compare.
    texts = page.js_async("""(async () => {
        const out = {};
        const pixels = Array.from({length: 64}, (_, i) => i % 256);
        const image = (await window.__e2e.call('plugin:image|new', {rgba: pixels, width: 4, height: 4})).value;
        for (const [cmd, args] of [['plugin:window|inner_size'], ['plugin:window|outer_size'],
            ['plugin:window|inner_position'], ['plugin:window|outer_position'], ['plugin:window|cursor_position'],
            ['plugin:window|current_monitor'], ['plugin:window|available_monitors'],
            ['plugin:webview|get_all_webviews'], ['plugin:webview|webview_position'], ['plugin:webview|webview_size'],
            ['plugin:image|size', {rid: image}]]) {
          const answer = await window.__e2e.call(cmd, args || {});
          out[cmd] = answer.ok ? JSON.stringify(answer.value) : 'refused: ' + answer.error;
        }
        return out;
      })()""")
    shape = {"size": r'\{"width":\d+,"height":\d+\}', "position": r'\{"x":-?\d+,"y":-?\d+\}'}
    monitor = (r'\{"name":(null|"[^"]*"),"size":%(size)s,"position":%(position)s,'
               r'"workArea":\{"position":%(position)s,"size":%(size)s\},"scaleFactor":\d+(\.\d+)?\}' % shape)
    expected = {
        "plugin:window|inner_size": shape["size"], "plugin:window|outer_size": shape["size"],
        "plugin:window|inner_position": shape["position"], "plugin:window|outer_position": shape["position"],
        "plugin:window|cursor_position": shape["position"],
        "plugin:window|current_monitor": monitor, "plugin:window|available_monitors": r"\[" + monitor + r"\]",
        "plugin:webview|get_all_webviews": re.escape('[{"windowLabel":"main","label":"main"}]'),
        "plugin:webview|webview_position": shape["position"], "plugin:webview|webview_size": shape["size"],
        "plugin:image|size": re.escape('{"width":4,"height":4}'),
    }
    for cmd, pattern in expected.items():
        check(re.fullmatch(pattern, texts[cmd]), f"{cmd} answered {texts[cmd]}")


def double_click(run, page, selector):
    """A real double click (X events through xdotool) in the middle of the element `selector`."""
    at = ok(page, "plugin:window|inner_position")
    box = page.js("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                  "return [r.left + r.width / 2, r.top + r.height / 2];", selector)
    x, y = at["x"] + int(box[0]), at["y"] + int(box[1])
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "--repeat", "2", "--delay", "80", "1"],
                   env=run.bed.x_env(), check=True, timeout=10)


@test("builtin")
def double_click_on_a_drag_region_toggles_maximize(run):
    if shutil.which("xdotool") is None:
        raise Skip("xdotool is not installed")
    page = run.page("builtin")
    page.open(run.origin + "/builtin-drag.html")
    equal(ok(page, "plugin:window|is_maximized"), False, "is_maximized before the double click")
    double_click(run, page, "#bar")
    check(harness.wait_for(lambda: page.call("plugin:window|is_maximized").get("value") is True, 5.0, 0.1),
        "the window is not maximised after a double click on the drag region")
    inner = ok(page, "plugin:window|inner_size")
    check(inner["width"] > 1360, f"inner_size {inner} of the maximised window")
    double_click(run, page, "#bar")
    check(harness.wait_for(lambda: page.call("plugin:window|is_maximized").get("value") is False, 5.0, 0.1),
          "the window is still maximised after a second double click")
    harness.wait_for(lambda: ok(page, "plugin:window|inner_size") == {"width": 1360, "height": 860}, 5.0, 0.1)
    equal(ok(page, "plugin:window|inner_size"), {"width": 1360, "height": 860}, "inner_size after restoring")


@test("builtin")
def app_commands(run):
    page = hosted_page(run)
    for cmd, expected in (("version", "0.1.0"), ("name", "NUBO"), ("velix_version", "2.11.5"),
                          ("identifier", IDENTIFIER), ("bundle_type", None), ("supports_multiple_windows", True)):
        equal(ok(page, "plugin:app|" + cmd), expected, "plugin:app|" + cmd)
    equal(refused(page, "plugin:app|register_listener", {"event": "back-button", "handler": 1}),
          "Command register_listener not found", "register_listener")
    equal(refused(page, "plugin:app|app_hide"), "Command plugin:app|app_hide not allowed by ACL", "app_hide")


def app_environment(page):
    pid = page.start.pid()
    with open(f"/proc/{pid}/environ", "rb") as f:
        pairs = [item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item]
    return {k.decode(): v.decode(errors="replace") for k, v in pairs}, os.readlink(f"/proc/{pid}/cwd"), \
        os.path.dirname(os.readlink(f"/proc/{pid}/exe"))


@test("builtin")
def path_commands_and_base_directories(run):
    page = hosted_page(run)
    env, cwd, exe_dir = app_environment(page)
    home = env["HOME"]
    config = env["XDG_CONFIG_HOME"]
    equal(config, run.bed.config_home, "the app's XDG_CONFIG_HOME")
    data = env["XDG_DATA_HOME"]
    cache = env.get("XDG_CACHE_HOME") or home + "/.cache"
    runtime = env.get("XDG_RUNTIME_DIR")
    expected = {
        1: home + "/e2e-music", 2: cache, 3: config, 4: data, 5: data, 6: "/e2e/documents",
        7: None, 11: exe_dir, 12: env.get("TMPDIR") or "/tmp", 13: f"{config}/{IDENTIFIER}",
        14: f"{data}/{IDENTIFIER}", 15: f"{data}/{IDENTIFIER}", 16: f"{cache}/{IDENTIFIER}",
        17: f"{data}/{IDENTIFIER}/logs", 18: None, 19: home + "/.local/bin", 20: data + "/fonts", 21: home,
        22: runtime if runtime and runtime.startswith("/") else None,
    }
    for number, folder in expected.items():
        outcome = page.call("plugin:path|resolve_directory", {"directory": number})
        want = {"ok": True, "value": folder} if folder else {"ok": False, "error": "unknown path"}
        equal(outcome, want, f"resolve_directory {number}")
    equal(ok(page, "plugin:path|resolve_directory", {"directory": 11, "path": "../x"}), exe_dir + "/_up_/x",
          "resolve_directory Resource ../x")
    equal(ok(page, "plugin:path|resolve_directory", {"directory": 14, "path": "a/b"}), f"{data}/{IDENTIFIER}/a/b",
          "resolve_directory AppData a/b")
    equal(refused(page, "plugin:path|resolve_directory", {"directory": 24}),
          "invalid args `directory` for command `resolve_directory`: invalid value: integer `24`, expected a base "
          "directory number from 1 to 23", "resolve_directory 24")
    cases = [
        ("resolve", {"paths": ["a", "../b"]}, {"ok": True, "value": os.path.normpath(cwd + "/b")}),
        ("resolve", {"paths": []}, {"ok": True, "value": cwd}),
        ("join", {"paths": ["a", "..", "b"]}, {"ok": True, "value": "b"}),
        ("join", {"paths": []}, {"ok": True, "value": "."}),
        ("normalize", {"path": "a//./b/../c/"}, {"ok": True, "value": "a/c/"}),
        ("dirname", {"path": "/"}, {"ok": False, "error": "path does not have a parent"}),
        ("dirname", {"path": "/x/y.txt"}, {"ok": True, "value": "/x"}),
        ("extname", {"path": "archive.tar.gz"}, {"ok": True, "value": "gz"}),
        ("extname", {"path": ".profile"}, {"ok": False, "error": "path does not have an extension"}),
        ("basename", {"path": "/d/file.txt", "ext": ".txt"}, {"ok": True, "value": "file"}),
        ("basename", {"path": "/d/file.txt", "ext": ".md"}, {"ok": True, "value": "file.txt"}),
        ("is_absolute", {"path": "/x"}, {"ok": True, "value": True}),
        ("is_absolute", {"path": "x"}, {"ok": True, "value": False}),
    ]
    for cmd, args, want in cases:
        equal(page.call("plugin:path|" + cmd, args), want, f"{cmd} {args}")
    equal(page.js("return [window.__VELIX_INTERNALS__.plugins.path.sep, window.__VELIX_INTERNALS__.plugins.path.delimiter];"),
          ["/", ":"], "the page's path separators")


# Makes a width x height image in the page, stores it with plugin:image|new, reads it back with plugin:image|rgba,
# compares the bytes in the page and closes the image.
IMAGE_ROUND_TRIP = """(async () => {
    const [width, height] = arguments;
    const internals = window.__VELIX_INTERNALS__;
    const pixels = new Uint8Array(width * height * 4);
    for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 7 + (i >> 10)) & 255;
    const rid = await internals.invoke('plugin:image|new', {rgba: pixels, width, height});
    const bytes = await internals.invoke('plugin:image|rgba', {rid});
    const size = await internals.invoke('plugin:image|size', {rid});
    await internals.invoke('plugin:resources|close', {rid});
    const got = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : null;
    let same = got !== null && got.length === pixels.length;
    for (let i = 0; same && i < got.length; i++) same = got[i] === pixels[i];
    return {rid, size, type: Object.prototype.toString.call(bytes), length: got && got.length, same};
  })()"""


def image_round_trip(page, width, height, seconds=60):
    """Large images take seconds: the page writes their bytes as JSON numbers, which the host parses."""
    seconds *= page.run.slowdown
    page.session.set_script_timeout(seconds)
    script = ("const done = arguments[arguments.length - 1];"
              f"Promise.resolve().then(() => ({IMAGE_ROUND_TRIP})).then(done, (e) => done({{error: String(e)}}));")
    try:
        got = page.session.execute_async(script, width, height, timeout=seconds + 10)
    finally:
        page.session.set_script_timeout(15)
    check("error" not in got, f"image round trip: {got}")
    equal((got["size"], got["type"], got["length"], got["same"]),
          ({"width": width, "height": height}, "[object ArrayBuffer]", width * height * 4, True),
          f"a {width} x {height} image's size and bytes back")
    return got["rid"]


@test("builtin")
def image_new_size_rgba_close(run):
    page = hosted_page(run)
    rid = ok(page, "plugin:image|new", {"rgba": [1, 2, 3, 4, 5, 6, 7, 8], "width": 2, "height": 1})
    equal(ok(page, "plugin:image|size", {"rid": rid}), {"width": 2, "height": 1}, "size")
    equal(ok(page, "plugin:image|rgba", {"rid": rid}), {"bytes": [1, 2, 3, 4, 5, 6, 7, 8]}, "rgba")
    equal(ok(page, "plugin:resources|close", {"rid": rid}), None, "close")
    invalid = f"The resource id {rid} is invalid."
    equal(refused(page, "plugin:image|rgba", {"rid": rid}), invalid, "rgba after close")
    equal(refused(page, "plugin:resources|close", {"rid": rid}), invalid, "close twice")
    equal(refused(page, "plugin:image|new", {"rgba": [1, 2, 3], "width": 1, "height": 1}),
          "a 1 × 1 image needs 4 bytes of RGBA data, but 3 were given", "new with a short buffer")
    check("image-decoding" in refused(page, "plugin:image|from_bytes", {"bytes": [137, 80, 78, 71]}), "from_bytes")
    check("image-decoding" in refused(page, "plugin:image|from_path", {"path": "/tmp/x.png"}), "from_path")


@test("builtin")
def large_image_bytes_come_back_intact_on_every_path(run):
    page = hosted_page(run)
    # 4 MiB over the custom scheme, the default transport (the message channel's form: the builtin-csp group).
    image_round_trip(page, 1024, 1024)


@test("builtin-csp")
def large_image_bytes_on_a_page_whose_policy_blocks_the_ipc_scheme(run):
    page = run.page("builtin-csp")
    page.open(run.origin + "/builtin-csp.html")
    # With the scheme blocked the answer comes inline in an evaluated script: a smaller image keeps that quick.
    image_round_trip(page, 256, 256)
    warnings = page.js("return window.__e2e.state.warnings;")
    check(any("IPC custom protocol failed" in w for w in warnings), f"no fallback warning: {warnings}")
    equal(ok(page, "plugin:window|title"), "NUBO", "a small call after the fallback")
    run.drop("builtin-csp")


def x_window_places(run):
    """Where the X server has the NUBO window: its client area's and its frame's top-left corners on the screen."""
    env = run.bed.x_env()
    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^NUBO$"], env=env, capture_output=True,
                            text=True, timeout=10).stdout.split()[0]
    info = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True, timeout=10).stdout
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    extents = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], env=env, capture_output=True, text=True,
                             timeout=10).stdout
    left, _, top, _ = (int(v) for v in re.findall(r"\d+", extents.split("=", 1)[1]))
    return window, {"x": x, "y": y}, {"x": x - left, "y": y - top}


def odd_placed_window(run):
    """Moves the NUBO window until the X server has its client area and its frame each at an odd coordinate;
    gives their places, or None."""
    for target in ((61, 71), (62, 72), (63, 73), (62, 71), (61, 72)):
        window, _, _ = x_window_places(run)
        subprocess.run(["xdotool", "windowmove", window, *map(str, target)], env=run.bed.x_env(),
                       check=True, timeout=10)
        time.sleep(0.5)
        _, inner, frame = x_window_places(run)
        if any(v % 2 for v in inner.values()) and any(v % 2 for v in frame.values()):
            return inner, frame
    return None


@test("builtin-scale2")
def sizes_are_physical_at_gdk_scale_2(run):
    # The window manager fits a window into the screen: at scale 2 the window needs a screen of 2720 x 1720 and more.
    for group in list(run.pages):
        run.drop(group)
    screen = run.bed.screen
    run.bed.screen = "3840x2160x24"
    run.bed.restart_driver()
    try:
        page = hosted_page(run, "builtin-scale2", {"GDK_SCALE": "2"})
        equal(ok(page, "plugin:window|scale_factor"), 2, "scale_factor with GDK_SCALE=2")
        equal(ok(page, "plugin:window|inner_size"), {"width": 2720, "height": 1720}, "inner_size with GDK_SCALE=2")
        outer = ok(page, "plugin:window|outer_size")
        check(outer["height"] > 1720, f"outer_size {outer} with GDK_SCALE=2")
        equal(ok(page, "plugin:webview|webview_size"), {"width": 2720, "height": 1720},
              "webview_size with GDK_SCALE=2")
        monitor = ok(page, "plugin:window|current_monitor")
        equal((monitor["size"], monitor["scaleFactor"]), ({"width": 3840, "height": 2160}, 2),
              "the monitor at GDK_SCALE=2")
        # Odd physical pixels, which whole logical ones times 2 never reach.
        subprocess.run(["xdotool", "mousemove", "--sync", "321", "235"], env=run.bed.x_env(), check=True, timeout=10)
        equal(ok(page, "plugin:window|cursor_position"), {"x": 321, "y": 235}, "cursor_position with GDK_SCALE=2")
        page.js_async("""window.__VELIX__.window.getCurrentWindow().onMoved((e) => {
            window.__moves = (window.__moves || []).concat([{x: e.payload.x, y: e.payload.y}]);
          })""")
        client = odd_placed_window(run)
        check(client, "the window manager placed the window at no odd position")
        inner, frame = client
        equal(ok(page, "plugin:window|inner_position"), inner, "inner_position with GDK_SCALE=2")
        equal(ok(page, "plugin:window|outer_position"), frame, "outer_position with GDK_SCALE=2")
        moved = page.poll("window.__moves && window.__moves.length && window.__moves[window.__moves.length - 1]",
                          5.0)
        equal(moved, frame, "the last velix://move payload with GDK_SCALE=2")
    finally:
        run.drop("builtin-scale2")
        run.bed.screen = screen
        run.bed.restart_driver()

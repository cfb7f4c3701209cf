"""End-to-end tests of the browser defaults (registered on import by run_e2e.py): reload, history, find and print
keys pressed with xdotool, the find bar read through AT-SPI, the print dialog, where the window may navigate, a web
process killed from outside, downloads into a throwaway Downloads folder (user-dirs.dirs) announced to the
notification stand-in, and notification clicks."""
import http.server
import json
import os
import subprocess
import time
import urllib.parse

import e2e_menus
import harness
from e2e_registry import Skip, check, equal, test
from e2e_services import SITE, click, desktop

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"
with open(os.path.join(HERE, "page_helpers.js")) as f:
    PAGE_HELPERS = f.read()
WORD_PAGE = ("document.body.innerHTML = '<p>banana bread</p><p>Banana split</p><p>a banana</p>"
             "<textarea id=\"t\"></textarea>'; return true;")


# ----------------------------------------------------------------------------------------------------- helpers
def xdotool(run, *args):
    out = subprocess.run(["xdotool", *args], env=run.bed.x_env(), capture_output=True, text=True, timeout=20)
    check(out.returncode == 0, f"xdotool {' '.join(args)}: {out.stderr.strip()}")
    return out.stdout


def window_ids(run, name):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=run.bed.x_env(),
                         capture_output=True, text=True, timeout=10)
    return out.stdout.split()


def main_window(run):
    ids = harness.wait_for(lambda: window_ids(run, "^NUBO$"), 5.0)
    check(ids, "no visible window titled NUBO")
    return ids[0]


def press(run, *keys):
    """Keys typed into the NUBO window as a person does, after bringing it to the front."""
    xdotool(run, "windowactivate", "--sync", main_window(run))
    for key in keys:
        xdotool(run, "key", "--clearmodifiers", key)
        time.sleep(0.15)


def wait_reloaded(page, timeout=8.0):
    """Whether the document marked by mark() went and a new one took its place."""
    def fresh():
        try:
            return page.js("return document.readyState === 'complete' && window.__e2eMark === undefined;")
        except Exception:  # the script met the document being replaced
            return False
    return harness.wait_for(fresh, timeout, 0.1)


def mark(page):
    page.js("window.__e2eMark = 1; return true;")


def labels(run, page):
    out = subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "atspi_labels.py"), str(page.start.pid())],
                         env=run.bed.bus_env(), capture_output=True, text=True, timeout=30)
    check(out.returncode == 0, f"atspi_labels.py failed: {out.stderr.strip()[-800:]}")
    return json.loads(out.stdout) or []


def match_count(run, page):
    """The find bar's match count as the user sees it; None while the bar is hidden."""
    shown = [label["text"] for label in labels(run, page) if label["role"] == "label" and label["showing"]
             and (" of " in label["text"] or label["text"] == "No matches")]
    return shown[0] if shown else None


def wait_count(run, page, expected, timeout=6.0):
    got = harness.wait_for(lambda: match_count(run, page) == expected, timeout, 0.3)
    check(got, f"the find bar's match count: expected {expected!r}, shows {match_count(run, page)!r}")


# ------------------------------------------------------------------------------------------------------- keys
@test("browser")
def reload_keys_reload_unless_the_page_keeps_them(run):
    page = run.page("browser")
    page.open(run.origin + "/")
    for keys in (["F5"], ["ctrl+r"], ["ctrl+shift+r"], ["ctrl+F5"]):
        mark(page)
        press(run, *keys)
        check(wait_reloaded(page), f"{'+'.join(keys)} did not reload the page")
    # A page that handles the key itself keeps it: its editor shortcut wins over ours.
    page.js("window.__e2eMark = 1; window.__e2eKeys = [];"
            "addEventListener('keydown', (e) => { if (e.key.length < 3 || e.key === 'F5') window.__e2eKeys.push(e.key);"
            "e.preventDefault(); }); return true;")
    press(run, "F5", "ctrl+r")
    check(page.poll("window.__e2eKeys.length >= 2"), "the page never saw F5 and Ctrl+R")
    time.sleep(1.0)
    equal(page.js("return [window.__e2eMark, window.__e2eKeys];"), [1, ["F5", "r"]],
          "[mark, keys seen] after keys the page prevented")


# Records the arrow keys the page (or its frame of the id given) sees, and keeps them while __e2eKeep is set there.
ARROW_KEYS = ("const w = arguments[0] ? document.getElementById(arguments[0]).contentWindow : window; w.__e2eKeys = []; w.__e2eKeep = true;"
              "w.addEventListener('keydown', (e) => { if (e.key.startsWith('Arrow')) { w.__e2eKeys.push(e.key);"
              "if (w.__e2eKeep) e.preventDefault(); } }); return true;")


@test("browser")
def alt_arrows_go_back_and_forward_unless_the_page_keeps_them(run):
    page = run.page("browser")
    first, second = run.origin + "/", run.origin + "/builtin-csp.html"
    page.open(first)
    page.open(second)
    # A page that binds Alt+Left itself keeps it, as it keeps F5; so does a frame with the focus.
    page.js(ARROW_KEYS)
    press(run, "alt+Left")
    time.sleep(1.0)
    equal(page.session.url(), second, "the address after an Alt+Left the page prevented")
    equal(page.js("return window.__e2eKeys;"), ["ArrowLeft"], "the keys the page saw")
    page.js("const f = document.createElement('iframe'); f.id = 'f'; f.src = '/csp-blocks-ipc.html';"
            "document.body.appendChild(f); return true;")
    check(page.poll("document.getElementById('f').contentDocument?.readyState === 'complete'"), "the frame never loaded")
    page.js(ARROW_KEYS, "f")
    page.js("document.getElementById('f').contentWindow.focus(); return true;")
    press(run, "alt+Left")
    check(page.poll("document.getElementById('f').contentWindow.__e2eKeys.length >= 1"),
          "the frame never saw Alt+Left")
    time.sleep(1.0)
    equal(page.session.url(), second, "the address after an Alt+Left the frame prevented")
    # Not kept, in the frame: back.
    page.js("document.getElementById('f').contentWindow.__e2eKeep = false; return true;")
    press(run, "alt+Left")
    check(harness.wait_for(lambda: page.session.url() == first, 8.0, 0.2), f"Alt+Left ended on {page.session.url()}")
    press(run, "alt+Right")
    check(harness.wait_for(lambda: page.session.url() == second, 8.0, 0.2),
          f"Alt+Right ended on {page.session.url()}")


@test("browser")
def print_dialog_opens_by_key_and_by_window_print(run):
    page = run.page("browser")
    page.open(run.origin + "/")
    for how in ("window.print()", "ctrl+p"):
        if how == "ctrl+p":
            press(run, "ctrl+p")
        else:
            page.js("setTimeout(() => window.print(), 0); return true;")
        dialogs = harness.wait_for(lambda: window_ids(run, "^Print$"), 10.0, 0.2)
        check(dialogs, f"no print dialog after {how}")
        xdotool(run, "windowactivate", "--sync", dialogs[0])
        xdotool(run, "key", "Escape")
        check(harness.wait_for(lambda: not window_ids(run, "^Print$"), 8.0, 0.2), f"Esc left the dialog of {how} open")
        # The page and the bridge go on once the dialog is closed.
        equal(page.call("plugin:event|emit", {"event": "e2e-after-print", "payload": None}),
              {"ok": True, "value": None}, f"a bridge call after the dialog of {how}")


@test("browser")
def a_page_printing_again_gets_no_second_dialog(run):
    page = run.page("browser")
    page.open(run.origin + "/")
    page.js("setTimeout(() => window.print(), 0); return true;")
    check(harness.wait_for(lambda: window_ids(run, "^Print$"), 10.0, 0.2), "no print dialog after window.print()")
    # The page goes on while the dialog is open, and prints again and again.
    page.js("window.__e2ePrints = setInterval(() => window.print(), 150); return true;")
    time.sleep(2.0)
    page.js("clearInterval(window.__e2ePrints); return true;")
    dialogs = window_ids(run, "^Print$")
    equal(len(dialogs), 1, "print dialogs open after window.print() every 150 ms")
    for dialog in dialogs:
        xdotool(run, "windowactivate", "--sync", dialog)
        xdotool(run, "key", "Escape")
    check(harness.wait_for(lambda: not window_ids(run, "^Print$"), 8.0, 0.2), "Esc left a print dialog open")


@test("browser")
def page_menu_accelerator_wins_over_the_reload_key(run):
    page = run.page("browser")
    page.open(run.origin + "/")
    page.js(e2e_menus.SETUP)
    e2e_menus.show_menu(run, page, {"items": [{"text": "Tools", "items": [
        {"id": "mine", "text": "Refresh Data", "accelerator": "CmdOrCtrl+R"}]}]})
    e2e_menus.clear_picks(page)
    mark(page)
    press(run, "ctrl+r")
    e2e_menus.wait_picks(page, ["mine"])
    equal(page.js("return window.__e2eMark;"), 1, "the mark after the menu took Ctrl+R (1: no reload)")


@test("browser-find")
def find_bar_searches_steps_and_closes(run):
    page = run.page("browser-find", accessible=True)
    page.open(run.origin + "/")
    page.js(WORD_PAGE)
    equal(match_count(run, page), None, "match count before Ctrl+F")
    press(run, "ctrl+f")
    xdotool(run, "type", "--delay", "50", "banana")
    wait_count(run, page, "1 of 3")
    # The match is selected in the page as the user sees it highlighted.
    equal(page.js("return String(window.getSelection()).toLowerCase();"), "banana", "the page's selection")
    press(run, "Return")
    wait_count(run, page, "2 of 3")
    press(run, "F3")
    wait_count(run, page, "3 of 3")
    press(run, "shift+Return")
    wait_count(run, page, "2 of 3")
    press(run, "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "x", "y", "z")
    wait_count(run, page, "No matches")
    press(run, "Escape")
    check(harness.wait_for(lambda: match_count(run, page) is None, 5.0, 0.3), "Esc left the find bar open")
    # The keys are the page's again.
    page.js("document.getElementById('t').focus(); return true;")
    press(run, "q")
    check(page.poll("document.getElementById('t').value === 'q'"), "typing after Esc did not reach the page")


# ------------------------------------------------------------------------------------------------- navigation
MARK_KEPT = "return window.__e2eMark === 1 && location.href;"


@test("browser")
def the_window_never_shows_an_ipc_scheme_document(run):
    page = run.page("browser")
    url = run.origin + "/"
    page.open(url)
    for target in ("ipc://localhost/greet", "http://ipc.localhost/greet"):
        mark(page)
        page.js("location.href = arguments[0]; return true;", target)
        time.sleep(1.5)
        equal(page.js(MARK_KEPT), url, f"the page's address after it navigated to {target} (false: replaced)")
        equal(page.call("plugin:event|emit", {"event": "e2e-after-ipc", "payload": None}),
              {"ok": True, "value": None}, f"a bridge call after the navigation to {target}")


@test("browser-links")
def a_plain_click_on_another_programs_link_opens_it_and_keeps_the_page(run):
    desk = desktop(run)
    page = run.page("browser-links")
    url = run.origin + "/"
    page.open(url)
    mail = f"mailto:ada@{SITE}?subject=Hi"
    page.js("for (const [id, href] of arguments[0]) { const a = document.createElement('a'); a.id = id;"
            "a.href = href; a.textContent = id; a.style.display = 'block'; document.body.appendChild(a); }"
            "return true;", [["mail", mail], ["custom", "nubo-e2e-custom:open?x=1"]])
    mark(page)
    before = len(desk.opened())
    click(page, "document.getElementById('mail')")
    equal(desk.wait_opened(before + 1)[before:], [mail], "URIs opened by default applications")
    equal(page.js(MARK_KEPT), url, "the page's address after the click (false: replaced)")
    # The opener's rules refuse a scheme of their list: nothing opens, and the page still stays.
    click(page, "document.getElementById('custom')")
    time.sleep(1.5)
    equal(desk.opened()[before + 1:], [], "URIs opened after a click on a custom-scheme link")
    equal(page.js(MARK_KEPT), url, "the page's address after the custom-scheme click (false: replaced)")


def descendants(pid):
    """The pids of every process below `pid`."""
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        for task in os.listdir(f"/proc/{parent}/task") if os.path.isdir(f"/proc/{parent}/task") else []:
            try:
                with open(f"/proc/{parent}/task/{task}/children") as f:
                    children = [int(child) for child in f.read().split()]
            except OSError:
                continue
            found += children
            todo += children
    return found


def web_processes(run, page):
    """The app's live web content processes."""
    pids = []
    for pid in descendants(page.start.pid()):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                program = f.read().split(b"\0")[0]
        except OSError:
            continue
        if program.endswith(b"WebKitWebProcess"):
            pids.append(pid)
    return pids


def kill_web_process(run, page):
    pids = harness.wait_for(lambda: web_processes(run, page), 10.0, 0.2)
    check(pids, f"no WebKitWebProcess below the app (pid {page.start.pid()})")
    for pid in pids:
        os.kill(pid, 9)


LOADED = f"https://{SITE}/loaded"


@test("browser-death")
def a_killed_web_process_costs_a_reload_and_three_in_a_minute_the_stopped_page(run):
    # WebDriver ends its session when the page's process dies: from then on the test sees the app's documents only
    # through what each one asks the desktop to open, and steers the page with keys.
    desk = desktop(run)
    page = run.page("browser-death")
    page.open(run.origin + "/reports-each-load.html")
    loads = len(desk.wait_opened(len(desk.opened()) + 1))

    def killed_and_back(what):
        nonlocal loads
        kill_web_process(run, page)
        opened = desk.wait_opened(loads + 1, 30.0)
        equal(opened[loads:], [LOADED], f"addresses the page opened through the bridge {what}")
        loads = len(opened)

    killed_and_back("after its web process was killed")
    killed_and_back("after its web process was killed a second time")
    # The third death within the minute: the window stops reloading and shows the stopped-working page.
    kill_web_process(run, page)
    time.sleep(3.0)
    equal(desk.opened()[loads:], [], "addresses opened after the third death (a reload would open one)")
    check(web_processes(run, page), "no web process shows the stopped-working page")
    # Its one link is the button that tries again: the page comes back, and the count of deaths starts afresh.
    press(run, "Tab", "Return")
    opened = desk.wait_opened(loads + 1, 30.0)
    equal(opened[loads:], [LOADED], "addresses the page opened after Try again")
    loads = len(opened)
    killed_and_back("after a death that followed Try again")


# -------------------------------------------------------------------------------------------------- downloads
class BrokenDownload(http.server.SimpleHTTPRequestHandler):
    """Promises a large attachment, sends a little of it and hangs up."""

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Disposition", 'attachment; filename="broken.bin"')
        self.send_header("Content-Length", str(1 << 20))
        self.end_headers()
        self.wfile.write(b"x" * 4096)
        self.wfile.flush()
        self.close_connection = True

    def log_message(self, *args):
        pass


def downloads_setup(run):
    """A throwaway Downloads folder named in user-dirs.dirs and a notification server with actions, set before the
    group's app starts."""
    if not hasattr(run, "downloads_dir"):
        run.downloads_dir = os.path.join(run.bed.work_dir, "Downloads")
        os.makedirs(run.downloads_dir, exist_ok=True)
        with open(os.path.join(run.bed.config_home, "user-dirs.dirs"), "w") as f:
            f.write(f'XDG_DOWNLOAD_DIR="{run.downloads_dir}"\n')
        desk = desktop(run)
        desk.restart("notifications", "--capabilities", "actions body body-markup")
    desk = desktop(run)
    page = run.page("browser-downloads")
    page.open(run.origin + "/")
    return page, desk


def download_blob(page, name, text):
    page.js("const a = document.createElement('a'); a.download = arguments[0];"
            "a.href = URL.createObjectURL(new Blob([arguments[1]], {type: 'text/plain'}));"
            "document.body.appendChild(a); a.click(); return true;", name, text)


def folder(run):
    return sorted(os.listdir(run.downloads_dir))


def download_notifications(desk):
    return [c for c in desk.calls("Notify") if c["args"][3].startswith("Download")]


@test("browser-downloads")
def downloads_of_one_name_are_all_kept_and_announced(run):
    page, desk = downloads_setup(run)
    before = len(download_notifications(desk))
    download_blob(page, "report.txt", "first")
    check(harness.wait_for(lambda: "report.txt" in folder(run), 10.0, 0.1), f"no report.txt in {folder(run)}")
    download_blob(page, "report.txt", "second")
    check(harness.wait_for(lambda: "report (1).txt" in folder(run), 10.0, 0.1),
          f"no report (1).txt in {folder(run)}")
    # Several at once, all with one name.
    for i in range(3):
        download_blob(page, "report.txt", f"burst {i}")
    names = ["report.txt", "report (1).txt", "report (2).txt", "report (3).txt", "report (4).txt"]
    check(harness.wait_for(lambda: folder(run) == sorted(names), 10.0, 0.1), f"the Downloads folder holds {folder(run)}")
    contents = {}
    for name in names:
        with open(os.path.join(run.downloads_dir, name)) as f:
            contents[name] = f.read()
    equal(contents["report.txt"], "first", "the first download")
    equal(contents["report (1).txt"], "second", "the second download")
    equal(sorted(contents[n] for n in names[2:]), ["burst 0", "burst 1", "burst 2"], "the downloads made at once")

    notes = harness.wait_for(lambda: len(download_notifications(desk)) >= before + 5 and download_notifications(desk),
                             10.0) or download_notifications(desk)
    notes = notes[before:]
    equal(sorted((n["args"][3], n["args"][4]) for n in notes), sorted(("Download finished", n) for n in names),
          "(summary, body) of the download notifications")
    check(all(n["args"][5][:1] == ["default"] for n in notes), f"a notification without a default action: {notes}")

    # Its default action shows the file in the file manager.
    first = next(n for n in notes if n["args"][4] == "report.txt")
    notification_id = first["id"]
    shown = len(desk.calls("ShowItems"))
    click_notification(run, desk, notification_id)
    items = desk.wait_calls("ShowItems", shown + 1)[shown:]
    equal([c["args"][0] for c in items], [["file://" + urllib.parse.quote(os.path.join(run.downloads_dir,
                                                                                       "report.txt"))]],
          "items the file manager was asked to show")


def click_notification(run, desk, notification_id, token=""):
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
                          "/org/nubo/e2e", "--method", "org.nubo.e2e.Clicks.Click", str(notification_id), "default",
                          token], env=run.bed.bus_env(), capture_output=True, text=True, timeout=10)
    check(out.returncode == 0, f"clicking notification {notification_id}: {out.stderr.strip()}")


@test("browser-downloads")
def failed_download_leaves_nothing_and_is_announced(run):
    page, desk = downloads_setup(run)
    before_files = folder(run)
    before = len(download_notifications(desk))
    cert = os.path.join(run.bed.work_dir, "cert.pem")
    key = os.path.join(run.bed.work_dir, "key.pem")
    with harness.HttpsFixture(HERE, cert, key, harness.free_port(), handler=BrokenDownload) as broken:
        page.js("location.href = arguments[0]; return true;", broken.origin + "/broken.bin")
        notes = harness.wait_for(lambda: len(download_notifications(desk)) > before and download_notifications(desk),
                                 15.0)
    check(notes, "no notification for the failed download")
    equal([(n["args"][3], n["args"][4]) for n in notes[before:]],
          [("Download failed", "broken.bin: the connection ended after 4096 of 1048576 bytes")],
          "(summary, body with the reason) after the failed download")
    time.sleep(0.5)
    equal(folder(run), before_files, "the Downloads folder after a failed download (nothing partial, nothing hidden)")


@test("browser-downloads")
def notification_click_brings_the_window_back(run):
    page, desk = downloads_setup(run)
    wid = main_window(run)
    xdotool(run, "windowminimize", "--sync", wid)
    check(harness.wait_for(lambda: hidden(run, wid), 5.0, 0.1), "the window did not minimise")
    before = len(desk.calls("Notify"))
    page.js("new Notification('Back to NUBO'); return true;")
    calls = desk.wait_calls("Notify", before + 1)[before:]
    equal(len(calls), 1, "Notify calls for the page's notification")
    equal(calls[0]["args"][5], ["default", "Open"], "actions of the page's notification")
    click_notification(run, desk, calls[0]["id"], "e2e-token_TIME0")
    check(harness.wait_for(lambda: not hidden(run, wid), 5.0, 0.1), "the click left the window minimised")
    # Closing a notification does nothing else: a later click on it is not taken either.
    xdotool(run, "windowminimize", "--sync", wid)
    check(harness.wait_for(lambda: hidden(run, wid), 5.0, 0.1), "the window did not minimise again")
    page.js("new Notification('Dismissed'); return true;")
    calls = desk.wait_calls("Notify", before + 2)[before + 1:]
    dismissed = calls[0]["id"]
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
                          "/org/nubo/e2e", "--method", "org.nubo.e2e.Clicks.Dismiss", str(dismissed)],
                         env=run.bed.bus_env(), capture_output=True, text=True, timeout=10)
    check(out.returncode == 0, f"dismissing: {out.stderr.strip()}")
    click_notification(run, desk, dismissed)
    time.sleep(1.0)
    check(hidden(run, wid), "a closed notification still brought the window back")
    xdotool(run, "windowactivate", "--sync", wid)


def hidden(run, wid):
    out = subprocess.run(["xprop", "-id", wid, "_NET_WM_STATE"], env=run.bed.x_env(), capture_output=True, text=True,
                         timeout=10)
    return "_NET_WM_STATE_HIDDEN" in out.stdout


class ForeignSite(http.server.SimpleHTTPRequestHandler):
    """Another origin: a plain page, a frame that tries to save files, and /file.bin?name=N&size=S, an attachment
    of S bytes named N."""

    FRAME = (b"<!doctype html><p>foreign frame</p><script>"
             b"const a = document.createElement('a'); a.download = 'frame-blob.txt';"
             b"a.href = URL.createObjectURL(new Blob(['from the frame'])); document.body.appendChild(a); a.click();"
             b"setTimeout(() => { location.href = '/file.bin?name=frame-link.bin'; }, 300);</script>")
    PAGE = b"<!doctype html><title>foreign</title><p>foreign page</p>"

    def do_GET(self):
        address = urllib.parse.urlsplit(self.path)
        if address.path != "/file.bin":
            body = self.FRAME if address.path == "/frame.html" else self.PAGE
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        query = urllib.parse.parse_qs(address.query)
        name, size = query.get("name", ["file.bin"])[0], int(query.get("size", ["16"])[0])
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Disposition", f'attachment; filename="{name}"')
        self.send_header("Content-Length", str(size))
        self.end_headers()
        chunk = b"x" * 65536
        try:
            for start in range(0, size, len(chunk)):
                self.wfile.write(chunk[:min(len(chunk), size - start)])
        except OSError:  # the app refused it and hung up (over TLS: an SSL EOF)
            self.close_connection = True

    def log_message(self, *args):
        pass


def refusal_lines(page):
    try:
        with open(page.start.log, errors="replace") as f:
            return [line for line in f.read().splitlines() if line.startswith("nubo-desktop: download of ")]
    except OSError:
        return []


def refused(page, address_prefixes, timeout=10.0):
    """Waits for a refusal line starting with each of the addresses; returns what is missing."""
    def missing():
        lines = refusal_lines(page)
        return [a for a in address_prefixes if not any(line.startswith(f"nubo-desktop: download of {a}")
                                                      and " refused: " in line for line in lines)]
    harness.wait_for(lambda: not missing(), timeout, 0.1)
    return missing()


# After the tests that expect the folder as they left it: this one adds a file. Each case is judged on its own, so a
# failure names every one that let a file through.
@test("browser-downloads")
def only_the_apps_own_documents_save_downloads(run):
    page, desk = downloads_setup(run)
    cert = os.path.join(run.bed.work_dir, "cert.pem")
    key = os.path.join(run.bed.work_dir, "key.pem")
    problems = []

    def judge(case, address_prefixes, files_before, notes_before):
        missing = refused(page, address_prefixes)
        if missing:
            problems.append(f"{case}: no refusal line for {missing}")
        time.sleep(0.5)
        if folder(run) != files_before:
            problems.append(f"{case}: the Downloads folder went from {files_before} to {folder(run)}")
        if len(download_notifications(desk)) != notes_before:
            announced = [(n["args"][3], n["args"][4]) for n in download_notifications(desk)[notes_before:]]
            problems.append(f"{case}: announced {announced}")

    with harness.HttpsFixture(HERE, cert, key, harness.free_port(), handler=ForeignSite) as foreign:
        # A cross-origin frame inside the hosted page: its blob and its own navigation to an attachment.
        files, notes = folder(run), len(download_notifications(desk))
        page.js("const f = document.createElement('iframe'); f.src = arguments[0]; document.body.appendChild(f);"
                "return true;", foreign.origin + "/frame.html")
        judge("a cross-origin frame", [f"blob:{foreign.origin}/", foreign.origin + "/file.bin?name=frame-link.bin"],
              files, notes)

        # A foreign top-level page: ten blobs in a row.
        page.session.navigate(foreign.origin + "/page.html")
        equal(page.session.url(), foreign.origin + "/page.html", "the window's page")
        files, notes = folder(run), len(download_notifications(desk))
        for i in range(10):
            download_blob(page, f"foreign-{i}.txt", "from the foreign page")
        judge("a foreign page", [f"blob:{foreign.origin}/"], files, notes)
        blob_line = f"nubo-desktop: download of blob:{foreign.origin}/"
        blobs = sum(line.startswith(blob_line) for line in refusal_lines(page))
        if blobs and blobs < 11:
            problems.append(f"a foreign page: {blobs - 1} of its 10 blobs refused")

        # The same page, 100 MB.
        files, notes = folder(run), len(download_notifications(desk))
        big = foreign.origin + f"/file.bin?name=big.bin&size={100 << 20}"
        page.js("location.href = arguments[0]; return true;", big)
        judge("100 MB from a foreign page", [big], files, notes)
        check(not problems, "downloads the app's own documents did not start:\n  " + "\n  ".join(problems))

        # The hosted page's own link to a file elsewhere is saved as before, and announced.
        notes = len(download_notifications(desk))
        page.open(run.origin + "/")
        page.js("const a = document.createElement('a'); a.href = arguments[0]; document.body.appendChild(a);"
                "a.click(); return true;", foreign.origin + "/file.bin?name=allowed.bin&size=300000")
        check(harness.wait_for(lambda: "allowed.bin" in folder(run), 10.0, 0.1), f"no allowed.bin in {folder(run)}")
        equal(os.path.getsize(os.path.join(run.downloads_dir, "allowed.bin")), 300000, "size of allowed.bin")
        announced = harness.wait_for(lambda: download_notifications(desk)[notes:], 10.0) or []
        equal([(n["args"][3], n["args"][4]) for n in announced], [("Download finished", "allowed.bin")],
              "(summary, body) of the allowed download")


# Mounts a small file system over the Downloads folder, so it needs a mount namespace of its own, which the runner
# cannot tell (pid 1's namespace is not readable): run it with NUBO_E2E_PRIVATE_MOUNTS=1 under
# unshare --mount --net sh -c 'ip link set lo up && ...'.
@test("browser-downloads")
def a_full_disk_fails_the_download_with_the_reason_and_leaves_nothing(run):
    if os.environ.get("NUBO_E2E_PRIVATE_MOUNTS") != "1":
        raise Skip("needs NUBO_E2E_PRIVATE_MOUNTS=1 and a mount namespace of its own (unshare --mount)")
    page, desk = downloads_setup(run)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", run.downloads_dir],
                             capture_output=True, text=True, timeout=10)
    if mounted.returncode != 0:
        raise Skip(f"cannot mount a small file system: {mounted.stderr.strip()}")
    try:
        before = len(download_notifications(desk))
        cert = os.path.join(run.bed.work_dir, "cert.pem")
        key = os.path.join(run.bed.work_dir, "key.pem")
        with harness.HttpsFixture(HERE, cert, key, harness.free_port(), handler=ForeignSite) as foreign:
            page.js("const a = document.createElement('a'); a.href = arguments[0]; document.body.appendChild(a);"
                    "a.click(); return true;", foreign.origin + "/file.bin?name=huge.bin&size=5000000")
            notes = harness.wait_for(lambda: download_notifications(desk)[before:], 15.0) or []
        equal([(n["args"][3], n["args"][4]) for n in notes],
              [("Download failed", "huge.bin: Error writing to file: No space left on device")],
              "(summary, body) of a download that filled the disk")
        time.sleep(0.5)
        equal(os.listdir(run.downloads_dir), [], "the full Downloads folder (nothing partial, nothing hidden)")
    finally:
        subprocess.run(["umount", run.downloads_dir], capture_output=True, timeout=10)


@test("downloads-no-folder")
def a_downloads_folder_that_cannot_be_made_fails_the_download_with_the_reason(run):
    # user-dirs.dirs is read once per app start: this group has its own, naming a folder under a plain file.
    dirs = os.path.join(run.bed.config_home, "user-dirs.dirs")
    kept = open(dirs).read() if os.path.exists(dirs) else None
    blocker = os.path.join(run.bed.work_dir, "a-file")
    with open(blocker, "w") as f:
        f.write("not a folder\n")
    missing = os.path.join(blocker, "Downloads")
    try:
        with open(dirs, "w") as f:
            f.write(f'XDG_DOWNLOAD_DIR="{missing}"\n')
        desk = desktop(run)
        desk.restart("notifications", "--capabilities", "actions body body-markup")
        page = run.page("downloads-no-folder")
        page.open(run.origin + "/")
        before = len(download_notifications(desk))
        download_blob(page, "report.txt", "text")
        notes = harness.wait_for(lambda: download_notifications(desk)[before:], 10.0) or []
        equal([(n["args"][3], n["args"][4]) for n in notes],
              [("Download failed", f"report.txt: the Downloads folder {missing} cannot be made: Not a directory")],
              "(summary, body) of a download with no folder to go to")
        equal(os.listdir(run.bed.work_dir).count("report.txt"), 0, "a report.txt beside the folder")
    finally:
        run.drop("downloads-no-folder")
        if kept is None:
            os.remove(dirs)
        else:
            with open(dirs, "w") as f:
                f.write(kept)

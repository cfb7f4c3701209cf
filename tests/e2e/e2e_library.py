"""End-to-end tests of the script library window.__VELIX__ from the hosted page: the paths that cross the bridge
(registered on import by run_e2e.py)."""
import os
import select
import subprocess
import time

from e2e_registry import Skip, check, equal, test


@test("library")
def library_members_cross_the_bridge_as_the_grants_allow(run):
    page = run.page("library")
    page.open(run.origin + "/")
    got = page.js_async("""(async () => {
        const v = window.__VELIX__, out = {};
        const current = v.window.getCurrentWindow();          // sync: no bridge call
        out.label = current.label;
        const size = await current.innerSize();
        out.size = [size.constructor.name, size.type, size.width > 0, size.height > 0];
        out.setTitle = await current.setTitle('x').then(() => 'resolved', (e) => String(e));
        out.join = await v.path.join('a', 'b');
        out.sep = v.path.sep();
        out.version = await v.app.getVersion();
        const pixels = new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]);
        const image = await v.image.Image.new(pixels, 2, 1);
        out.image = [Array.from(await image.rgba()), await image.size()];
        await image.close();
        out.closedImage = await image.rgba().then(() => 'resolved', (e) => String(e));
        const menu = await v.menu.Menu.new({items: [{id: 'e2e-a', text: 'First'}, {id: 'e2e-b', text: 'Second'}]});
        out.menuKind = menu.kind;
        out.previousMenu = await menu.setAsWindowMenu();
        out.items = (await menu.items()).map((item) => [item.id, item.kind]);
        out.tray = await v.tray.TrayIcon.new({}).then(() => 'resolved', (e) => String(e));
        return out;
      })()""")
    equal(got["label"], "main", "getCurrentWindow().label")
    equal(got["size"], ["PhysicalSize", "Physical", True, True], "innerSize() as a PhysicalSize")
    equal(got["setTitle"], "Command plugin:window|set_title not allowed by ACL", "setTitle from the hosted page")
    equal(got["join"], "a/b", "path.join('a', 'b')")
    equal(got["sep"], "/", "path.sep()")
    equal(got["version"], "0.1.0", "app.getVersion()")
    equal(got["image"], [[1, 2, 3, 4, 5, 6, 7, 8], {"width": 2, "height": 1}], "an Image's bytes and size")
    check(got["closedImage"].startswith("The resource id ") and got["closedImage"].endswith(" is invalid."),
          f"rgba() after close: {got['closedImage']!r}")
    equal(got["menuKind"], "Menu", "Menu.new kind")
    equal(got["previousMenu"], None, "the first setAsWindowMenu answers the menu it replaced")
    equal(got["items"], [["e2e-a", "MenuItem"], ["e2e-b", "MenuItem"]], "the menu's items as classes")
    equal(got["tray"], "plugin tray not found", "TrayIcon.new")


@test("library-close")
def on_close_requested_on_the_hosted_page(run):
    page = run.page("library-close")
    page.open(run.origin + "/")
    page.js_async("""window.__VELIX__.window.getCurrentWindow().onCloseRequested(() => {
        window.__e2e.state.events.push('close-requested');
      })""")
    run.send_close()
    got = page.poll("window.__e2e.state.events.length > 0 && window.__e2e.state.events")
    equal(got, ["close-requested"], "the handler ran on the user's close request")
    # The handler did not prevent the close, so the library asks the host to destroy the window; the hosted page
    # is not granted that, and the window stays until the user asks again.
    time.sleep(0.5)
    equal(run.windows_titled(), 1, "windows titled NUBO after the first close request")
    run.send_close()
    equal(page.start.exit_status(timeout=10.0), 0, f"exit status after the second request:\n{page.start.log_tail()}")
    run.drop("library-close")


def drag_files_onto(run, paths, to):
    """Drags `paths` with the mouse from a file manager's stand-in window (drag_files.c) to the screen point `to`
    and drops them there, as a person would."""
    if not run.args.drag_files:
        raise Skip("run without --drag-files: no file drag source")
    source = subprocess.Popen([run.args.drag_files, "1700", "850", *paths], env=run.bed.x_env(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        ready, _, _ = select.select([source.stdout], [], [], 15)
        line = source.stdout.readline().split() if ready else []
        check(line[:1] == ["ready"], f"the drag source did not show: {line} {source.poll()}")
        x, y, width, height = map(int, line[1:5])
        start = (x + width // 2, y + height // 2)
        xdotool(run, "mousemove", "--sync", *map(str, start))
        xdotool(run, "mousedown", "1")
        # Past GTK's drag threshold in small steps, then over the web view, where each move is one drag motion.
        for step in range(1, 21):
            xdotool(run, "mousemove", str(start[0] + (to[0] - start[0]) * step // 20),
                    str(start[1] + (to[1] - start[1]) * step // 20))
            time.sleep(0.05)
        for nudge in ((1, 1), (0, 0)):
            time.sleep(0.3)
            xdotool(run, "mousemove", str(to[0] + nudge[0]), str(to[1] + nudge[1]))
        time.sleep(0.5)
        xdotool(run, "mouseup", "1")
    finally:
        source.kill()
        source.wait()


def xdotool(run, *args):
    out = subprocess.run(["xdotool", *args], env=run.bed.x_env(), capture_output=True, text=True, timeout=10)
    check(out.returncode == 0, f"xdotool {' '.join(args)}: {out.stderr.strip()}")


@test("library")
def a_file_drag_is_heard_by_the_window_webview_and_webview_window_handles(run):
    page = run.page("library")
    page.open(run.origin + "/")
    page.js_async("""(async () => {
        const v = window.__VELIX__;
        const drags = window.__drags = {window: [], webview: [], webviewWindow: []};
        const record = (list) => (e) => list.push({type: e.payload.type, paths: e.payload.paths,
            position: e.payload.position && {x: e.payload.position.x, y: e.payload.position.y}});
        await v.window.getCurrentWindow().onDragDropEvent(record(drags.window));
        await v.webview.getCurrentWebview().onDragDropEvent(record(drags.webview));
        await v.webviewWindow.getCurrentWebviewWindow().onDragDropEvent(record(drags.webviewWindow));
      })()""")
    folder = os.path.join(run.bed.work_dir, "dragged")
    os.makedirs(folder, exist_ok=True)
    paths = [os.path.join(folder, name) for name in ("first file.txt", "second.txt")]
    for path in paths:
        with open(path, "w") as f:
            f.write("dragged\n")
    # The web view's place inside the client area (a menu bar may sit above it) and the client area's on the screen.
    client = page.call("plugin:window|inner_position")["value"]
    inside = page.call("plugin:webview|webview_position")["value"]
    to = (client["x"] + inside["x"] + 301, client["y"] + inside["y"] + 203)
    drag_files_onto(run, paths, to)
    got = page.poll("window.__drags.webview.some((d) => d.type === 'drop') && window.__drags", 10.0)
    check(got, f"no drop reached the Webview handle: {page.js('return window.__drags;')}")
    time.sleep(0.3)
    got = page.js("return window.__drags;")
    for handle, heard in got.items():
        types = [d["type"] for d in heard]
        check(types[:1] == ["enter"] and types[-1:] == ["drop"] and set(types[1:-1]) <= {"over"},
              f"the {handle} handle heard {types}")
        equal(heard[0]["paths"], paths, f"the paths of the enter the {handle} handle heard")
        equal((heard[-1]["paths"], heard[-1]["position"]), (paths, {"x": 301, "y": 203}),
              f"the drop the {handle} handle heard")
    equal(got["webview"], got["window"], "the Webview handle heard what the Window handle heard")
    equal(got["webviewWindow"], got["window"], "the WebviewWindow handle heard what the Window handle heard")


@test("library")
def emitted_payloads_keep_their_member_order_and_the_empty_name_is_an_event(run):
    page = run.page("library")
    page.open(run.origin + "/")
    got = page.js_async("""(async () => {
        const event = window.__VELIX__.event, heard = [];
        await event.listen('e2e-order', (e) => heard.push(['e2e-order', JSON.stringify(e.payload)]));
        await event.listen('', (e) => heard.push(['', JSON.stringify(e.payload)]));
        await event.emit('e2e-order', {zeta: 1, alpha: {y: [{b: 1, a: 2}], x: null}, mid: 'm'});
        await event.emit('', {second: 2, first: 1});
        await event.emitTo('main', '', 'to main');
        const until = Date.now() + 5000;
        while (heard.length < 3 && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
        return heard;
      })()""")
    equal(got, [["e2e-order", '{"zeta":1,"alpha":{"y":[{"b":1,"a":2}],"x":null},"mid":"m"}'],
                ["", '{"second":2,"first":1}'], ["", '"to main"']],
          "what the listeners heard, payloads as JSON.stringify shows them")

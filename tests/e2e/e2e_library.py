"""End-to-end tests of the script library window.__VELIX__ from the hosted page: the paths that cross the bridge
(registered on import by run_e2e.py)."""
import time

from e2e_registry import check, equal, test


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

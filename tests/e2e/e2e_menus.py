"""End-to-end tests of native menus (registered on import by run_e2e.py): the page builds menus through the bridge,
and the tests use them as a person would. They find menu bars, menus and items in the accessibility tree
(atspi_menus.py, AT-SPI on the run's private bus), click them with the mouse and press accelerators with xdotool,
then check what the page's activation channel received."""
import json
import os
import subprocess
import time

import harness
from e2e_registry import Failure, Skip, check, equal, test  # noqa: F401

HERE = os.path.dirname(os.path.abspath(__file__))
GROUP = "menus"

# In the page: a channel that records the ids of picked items, and the menus the tests made.
SETUP = """
if (!window.__menus) {
  window.__menus = {
    picks: [],
    channel() {
      const channel = new window.__VELIX__.core.Channel((id) => window.__menus.picks.push(id));
      return `__CHANNEL__:${channel.id}`;
    },
  };
}
"""


def menus_page(run):
    page = run.page(GROUP, accessible=True)
    if not page.js("return !!window.__menus"):
        page.open(run.origin + "/")
        page.js(SETUP)
    return page


def call_ok(page, cmd, args=None):
    answer = page.call(cmd, args)
    check(answer.get("ok"), f"{cmd} {json.dumps(args)} was refused: {answer.get('error')}")
    return answer["value"]


def new(page, kind, options=None):
    handler = page.js("return window.__menus.channel();")
    return call_ok(page, "plugin:menu|new", {"kind": kind, "options": options or {}, "handler": handler})


def picks(page):
    return page.js("return window.__menus.picks.slice();")


def clear_picks(page):
    page.js("window.__menus.picks.length = 0;")


def accessible_menus(run, page):
    """Every menu bar, menu and menu item the app shows to assistive technology."""
    pid = page.start.pid()
    out = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "atspi_menus.py"), str(pid)],
                         env=run.bed.bus_env(), capture_output=True, text=True, timeout=20)
    check(out.returncode == 0, f"atspi_menus.py failed: {out.stderr.strip()[-800:]}")
    found = json.loads(out.stdout)
    check(found is not None, "the app is not on the accessibility bus")
    return found


def find(items, *path, showing=None):
    for item in items:
        if item["path"][-len(path):] == list(path) and (showing is None or item["showing"] == showing):
            return item
    return None


def wait_for_item(run, page, *path, showing=None, where=lambda item: True, timeout=10.0, what=None):
    last = []

    def look():
        last[:] = accessible_menus(run, page)
        item = find(last, *path, showing=showing)
        return item if item is not None and where(item) else None
    item = harness.wait_for(look, timeout, 0.3)
    if item is None:
        names = sorted({" > ".join(i["path"]) for i in last})
        raise Failure(f"{what or ' > '.join(path)} not in the accessibility tree within {timeout:g} s; it shows: "
                      f"{names[:40]}")
    return item


def menu_bar(items):
    return [i for i in items if i["role"] == "menu bar"]


def xdotool(run, *args):
    out = subprocess.run(["xdotool", *args], env=run.bed.x_env(), capture_output=True, text=True, timeout=10)
    check(out.returncode == 0, f"xdotool {' '.join(args)}: {out.stderr.strip()}")


def click(run, item, hold=0.0):
    x, y, w, h = item["extents"]
    check(w > 0 and h > 0, f"{item['path']} has no place on the screen: {item['extents']}")
    xdotool(run, "mousemove", "--sync", str(x + w // 2), str(y + h // 2))
    if hold <= 0:
        xdotool(run, "click", "1")
        return
    xdotool(run, "mousedown", "1")
    time.sleep(hold)
    xdotool(run, "mouseup", "1")


def click_bar_item(run, item):
    """A plain item in a GTK menu bar: a release within half a second of the press only opens the bar (GTK's
    click-to-open), so the button is held as a person dragging onto the item does."""
    click(run, item, hold=0.7)


def wait_picks(page, expected, timeout=5.0):
    got = harness.wait_for(lambda: picks(page) == expected and expected, timeout, 0.1)
    equal(picks(page), expected, "ids the page's channel received")
    return got


def show_menu(run, page, options):
    menu = new(page, "Menu", options)
    call_ok(page, "plugin:menu|set_as_window_menu", {"rid": menu[0], "window": None})
    return menu


def pick(run, page, top, *path):
    """Opens `top` in the menu bar with a click, then clicks the item at `path` below it."""
    click(run, wait_for_item(run, page, top, where=lambda i: i["showing"]))
    item = wait_for_item(run, page, top, *path, where=lambda i: i["showing"] and i["extents"][2] > 0)
    click(run, item)
    return item


SCREEN_PIXELS = """
import sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
x, y, w, h = map(int, sys.argv[1:5])
shot = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h)
data, n, stride = shot.get_pixels(), shot.get_n_channels(), shot.get_rowstride()
print(sum(1 for row in range(h) for col in range(w)
          if tuple(data[row * stride + col * n:row * stride + col * n + 3]) == (255, 0, 0)))
"""


def red_pixels(run, extents):
    """Pure red pixels on the screen inside `extents` (x, y, width, height)."""
    out = subprocess.run(["/usr/bin/python3", "-c", SCREEN_PIXELS, *map(str, extents)], env=run.bed.x_env(),
                         capture_output=True, text=True, timeout=20)
    check(out.returncode == 0, f"screen capture failed: {out.stderr.strip()[-500:]}")
    return int(out.stdout.strip())


def escape_menus(run):
    xdotool(run, "key", "Escape")
    xdotool(run, "key", "Escape")


# ------------------------------------------------------------------------------------------------------ tests
@test(GROUP)
def menu_bar_from_two_inline_items_and_a_pick_by_mouse(run):
    page = menus_page(run)
    before = page.js("return window.innerHeight;")
    menu = show_menu(run, page, {"items": [
        {"text": "File", "items": [{"id": "open", "text": "Open"}, {"id": "save", "text": "Save"}]},
        {"id": "go", "text": "Go"}]})
    check(isinstance(menu, list) and len(menu) == 2 and isinstance(menu[0], int), f"new answered {menu!r}")
    bar_item = wait_for_item(run, page, "File", where=lambda i: i["showing"])
    check(any(i["role"] == "menu bar" for i in accessible_menus(run, page)), "no menu bar in the window")
    # The web view keeps the rest of the client area, below the bar.
    after = harness.wait_for(lambda: page.js("return window.innerHeight;") < before and
                             page.js("return window.innerHeight;"), 5.0)
    check(after and before - after >= bar_item["extents"][3] - 2,
          f"the page's height went from {before} to {after} with a {bar_item['extents'][3]} px menu bar")
    position = page.call("plugin:webview|webview_position", {"label": "main"})
    if position.get("ok") or "not found" not in str(position.get("error")):  # once the webview service is built in
        check(position.get("ok"), f"webview_position was refused: {position.get('error')}")
        check(position["value"]["y"] >= bar_item["extents"][3] - 2 and position["value"]["x"] == 0,
              f"webview_position {position['value']} with a {bar_item['extents'][3]} px menu bar above the web view")
    clear_picks(page)
    pick(run, page, "File", "Save")
    wait_picks(page, ["save"])
    click_bar_item(run, wait_for_item(run, page, "Go", where=lambda i: i["showing"]))
    wait_picks(page, ["save", "go"])


@test(GROUP)
def second_window_menu_answers_the_first(run):
    page = menus_page(run)
    first = show_menu(run, page, {"id": "first-menu", "items": [{"text": "First"}]})
    second = new(page, "Menu", {"items": [{"text": "Second"}]})
    equal(call_ok(page, "plugin:menu|set_as_window_menu", {"rid": second[0], "window": None}), first,
          "set_as_window_menu's answer for the second menu")
    wait_for_item(run, page, "Second", where=lambda i: i["showing"])
    check(find(accessible_menus(run, page), "First", showing=True) is None, "the first menu is still shown")


@test(GROUP)
def get_of_a_missing_id_is_null_and_nsapp_commands_answer_null(run):
    page = menus_page(run)
    menu = new(page, "Menu", {"items": [{"id": "here", "text": "Here"}]})
    equal(call_ok(page, "plugin:menu|get", {"rid": menu[0], "kind": "Menu", "id": "not-there"}), None,
          "get of a missing id")
    found = call_ok(page, "plugin:menu|get", {"rid": menu[0], "kind": "Menu", "id": "here"})
    equal(found[1:], ["here", "MenuItem"], "get of an id the menu has")
    sub = new(page, "Submenu", {"text": "Help"})
    for command in ("set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"):
        equal(call_ok(page, f"plugin:menu|{command}", {"rid": sub[0]}), None, command)


@test(GROUP)
def tray_is_refused_as_an_unknown_service(run):
    page = menus_page(run)
    answer = page.call("plugin:tray|new", {"options": {}, "handler": page.js("return window.__menus.channel();")})
    equal(answer, {"ok": False, "error": "plugin tray not found"}, "plugin:tray|new from the hosted page")


@test(GROUP)
def accelerator_picks_its_item(run):
    page = menus_page(run)
    show_menu(run, page, {"items": [{"text": "File", "items": [
        {"id": "export", "text": "Export", "accelerator": "CmdOrCtrl+Shift+E"}]}]})
    wait_for_item(run, page, "File", where=lambda i: i["showing"])
    clear_picks(page)
    xdotool(run, "search", "--sync", "--name", "^NUBO$", "windowactivate", "--sync")
    xdotool(run, "key", "--clearmodifiers", "ctrl+shift+e")
    wait_picks(page, ["export"])


@test(GROUP)
def check_item_toggles_when_picked(run):
    page = menus_page(run)
    menu = show_menu(run, page, {"items": [{"text": "View", "items": [
        {"id": "wrap", "text": "Word Wrap", "checked": False}]}]})
    clear_picks(page)
    pick(run, page, "View", "Word Wrap")
    wait_picks(page, ["wrap"])
    wrap = call_ok(page, "plugin:menu|get", {"rid": menu[0], "kind": "Menu", "id": "wrap"})
    equal(call_ok(page, "plugin:menu|is_checked", {"rid": wrap[0]}), True, "is_checked after one pick")
    item = pick(run, page, "View", "Word Wrap")
    check(item["checked"], "the accessibility tree did not show the item checked before the second pick")
    wait_picks(page, ["wrap", "wrap"])
    equal(call_ok(page, "plugin:menu|is_checked", {"rid": wrap[0]}), False, "is_checked after two picks")


@test(GROUP)
def disabled_item_does_not_activate(run):
    page = menus_page(run)
    show_menu(run, page, {"items": [{"text": "Edit", "items": [
        {"id": "off", "text": "Unavailable", "enabled": False}, {"id": "on", "text": "Available"}]}]})
    clear_picks(page)
    item = pick(run, page, "Edit", "Unavailable")
    check(not item["sensitive"], "the disabled item is sensitive in the accessibility tree")
    time.sleep(0.7)
    equal(picks(page), [], "ids received after clicking a disabled item")
    escape_menus(run)
    pick(run, page, "Edit", "Available")
    wait_picks(page, ["on"])


@test(GROUP)
def text_changes_show_in_the_accessibility_tree(run):
    page = menus_page(run)
    menu = show_menu(run, page, {"items": [{"text": "Tools", "items": [{"id": "tool", "text": "Old name"}]}]})
    wait_for_item(run, page, "Tools", "Old name")
    tool = call_ok(page, "plugin:menu|get", {"rid": menu[0], "kind": "Menu", "id": "tool"})
    call_ok(page, "plugin:menu|set_text", {"rid": tool[0], "kind": "MenuItem", "text": "New name"})
    wait_for_item(run, page, "Tools", "New name")
    tools = call_ok(page, "plugin:menu|items", {"rid": menu[0], "kind": "Menu"})[0]
    call_ok(page, "plugin:menu|set_text", {"rid": tools[0], "kind": "Submenu", "text": "Utilities"})
    wait_for_item(run, page, "Utilities", "New name")


@test(GROUP)
def remove_insert_and_remove_at_on_a_shown_menu(run):
    page = menus_page(run)
    menu = show_menu(run, page, {"items": [{"id": "a", "text": "Alpha"}, {"id": "b", "text": "Beta"}]})
    target = {"rid": menu[0], "kind": "Menu"}

    def bar_names():
        return [i["name"] for i in accessible_menus(run, page) if len(i["path"]) == 2 and i["showing"]
                and i["role"] != "menu bar"]

    def wait_names(expected):
        got = harness.wait_for(lambda: bar_names() == expected, 10.0, 0.3)
        check(got, f"menu bar items: expected {expected}, got {bar_names()}")

    wait_names(["Alpha", "Beta"])
    # An inline item added to a menu brings its own channel, as the page library gives each item with an action.
    handler = page.js("return window.__menus.channel();")
    call_ok(page, "plugin:menu|insert", {**target, "items": [{"id": "m", "text": "Middle", "handler": handler}],
                                         "position": 1})
    wait_names(["Alpha", "Middle", "Beta"])
    alpha = call_ok(page, "plugin:menu|get", {**target, "id": "a"})
    call_ok(page, "plugin:menu|remove", {**target, "item": [alpha[0], "MenuItem"]})
    wait_names(["Middle", "Beta"])
    removed = call_ok(page, "plugin:menu|remove_at", {**target, "position": 1})
    equal(removed[1:], ["b", "MenuItem"], "remove_at's answer")
    wait_names(["Middle"])
    clear_picks(page)
    middle = wait_for_item(run, page, "Middle", where=lambda i: i["showing"])
    click_bar_item(run, middle)
    wait_picks(page, ["m"])


@test(GROUP)
def a_closed_menu_bar_stays_until_another_replaces_it(run):
    page = menus_page(run)
    menu = show_menu(run, page, {"items": [{"id": "kept", "text": "Kept"}]})
    wait_for_item(run, page, "Kept", where=lambda i: i["showing"])
    # `await menu.setAsWindowMenu(); await menu.close();`: the page lets go of its handle, the bar stays.
    call_ok(page, "plugin:resources|close", {"rid": menu[0]})
    equal(page.call("plugin:menu|items", {"rid": menu[0], "kind": "Menu"}),
          {"ok": False, "error": f"The resource id {menu[0]} is invalid."}, "the closed menu's handle")
    time.sleep(0.5)
    clear_picks(page)
    click_bar_item(run, wait_for_item(run, page, "Kept", where=lambda i: i["showing"]))
    wait_picks(page, ["kept"])
    with_bar = page.js("return window.innerHeight;")
    show_menu(run, page, {"items": [{"text": "Replacing"}]})
    wait_for_item(run, page, "Replacing", where=lambda i: i["showing"])
    gone = harness.wait_for(lambda: find(accessible_menus(run, page), "Kept", showing=True) is None, 10.0, 0.3)
    check(gone, "the closed menu is still shown after another replaced it")
    equal(page.js("return window.innerHeight;"), with_bar, "the web view's height under the replacing bar")


def webview_origin(run, page, inside):
    """Where the web view's top-left corner is on the screen: the mouse is moved to a screen point `inside` it,
    and the page's mousemove event says where that point is in the page (clientX / clientY)."""
    page.js("window.__menus.pointer = null;"
            "window.addEventListener('mousemove', (e) => { window.__menus.pointer = [e.clientX, e.clientY]; });")
    x, y = inside
    xdotool(run, "mousemove", "--sync", str(x + 7), str(y + 5))
    xdotool(run, "mousemove", "--sync", str(x), str(y))
    check(page.poll("window.__menus.pointer"), "the page saw no mousemove event")
    # The last event is the one for the final place: let the first move's event arrive before reading.
    time.sleep(0.5)
    client = page.js("return window.__menus.pointer;")
    return x - round(client[0]), y - round(client[1])


@test(GROUP)
def context_menu_at_a_point_of_the_web_view_and_a_pick(run):
    page = menus_page(run)
    # With a menu bar above it, the web view does not start at the client area's top-left corner.
    show_menu(run, page, {"items": [{"text": "Bar"}]})
    wait_for_item(run, page, "Bar", where=lambda i: i["showing"])
    bar = [i for i in accessible_menus(run, page) if i["role"] == "menu bar" and i["showing"]]
    check(bar, "no menu bar in the window")
    left, top, _, height = bar[0]["extents"]
    origin = webview_origin(run, page, (left + 300, top + height + 300))
    check(origin[1] >= top + height - 2, f"the web view's origin {origin} is not below the menu bar {bar[0]['extents']}")
    menu = new(page, "Menu", {"items": [{"id": "ctx-copy", "text": "Context Copy"},
                                        {"id": "ctx-paste", "text": "Context Paste"}]})
    clear_picks(page)
    call_ok(page, "plugin:menu|popup", {"rid": menu[0], "kind": "Menu",
                                        "at": {"Logical": {"x": 200, "y": 150}}, "window": None})
    item = wait_for_item(run, page, "Context Paste", where=lambda i: i["showing"] and i["extents"][2] > 0)
    first = wait_for_item(run, page, "Context Copy", where=lambda i: i["showing"])
    # The menu opens at the page's point: measured from the web view's origin, not the window's.
    dx, dy = first["extents"][0] - origin[0], first["extents"][1] - origin[1]
    check(195 <= dx <= 215 and 145 <= dy <= 165,
          f"the context menu's first item is at {dx}, {dy} from the web view's origin {origin} (point 200, 150)")
    click(run, item)
    wait_picks(page, ["ctx-paste"])


LIBRARY_MENUS = """(async () => {
  const { Menu } = window.__VELIX__.menu;
  const log = (name) => () => window.__menus.picks.push(name);
  const bar = await Menu.new({ items: [{ text: 'Library', items: [{ text: 'Lib Save', action: log('save') }] }] });
  const [library] = await bar.items();
  await library.append({ text: 'Lib Export', action: log('export') });
  await bar.setAsWindowMenu();
  window.__menus.context = await Menu.new({ action: log('kept'), items: [{ text: 'Kept Pick' }] });
  return null;
})()"""


@test(GROUP)
def inline_actions_without_ids_run_once_per_pick(run):
    page = menus_page(run)
    page.js_async(LIBRARY_MENUS)
    clear_picks(page)
    # Inline items without ids, made with the menu and appended later: each pick runs its own action once.
    pick(run, page, "Library", "Lib Save")
    wait_picks(page, ["save"])
    pick(run, page, "Library", "Lib Export")
    wait_picks(page, ["save", "export"])
    time.sleep(0.5)
    equal(picks(page), ["save", "export"], "actions run after two picks")


@test(GROUP)
def a_context_menu_closed_at_once_keeps_its_pick(run):
    page = menus_page(run)
    if not page.js("return !!window.__menus.context;"):
        page.js_async(LIBRARY_MENUS)
    clear_picks(page)
    # A page that cleans up at once: the menu stays alive while it is shown.
    page.js_async("(async () => { const menu = window.__menus.context;"
                  "await menu.popup(new window.__VELIX__.dpi.LogicalPosition(120, 120)); await menu.close(); })()")
    click(run, wait_for_item(run, page, "Kept Pick", where=lambda i: i["showing"] and i["extents"][2] > 0))
    wait_picks(page, ["kept"])


@test(GROUP)
def about_item_refuses_a_website_that_is_not_http(run):
    page = menus_page(run)
    refusal = "invalid args `options` for command `new`: the About item's website must be an http: or https: URL"
    for website in ("file:///etc/passwd", "smb://server/share", "nubo-custom:run"):
        answer = page.call("plugin:menu|new", {"kind": "Predefined", "handler": page.js(
            "return window.__menus.channel();"), "options": {"item": {"About": {"name": "NUBO", "website": website}}}})
        equal(answer, {"ok": False, "error": refusal}, f"an About item with the website {website}")
    library = page.js_async("window.__VELIX__.menu.PredefinedMenuItem.new({item: {About: {website: 'file:///tmp'}}})"
                            ".then(() => 'made', (e) => (typeof e === 'string' ? e : String(e && e.message)))")
    equal(library, refusal, "PredefinedMenuItem.new with a file: website")
    made = new(page, "Predefined", {"item": {"About": {"name": "NUBO", "website": "https://nubo.example/"}}})
    check(isinstance(made, list) and len(made) == 2, f"an https: website was refused: {made!r}")


@test(GROUP)
def ampersand_marks_the_mnemonic_and_alt_opens_the_menu(run):
    page = menus_page(run)
    show_menu(run, page, {"items": [{"text": "&Zebra", "items": [{"id": "fish", "text": "Fish && Chips"}]}]})
    wait_for_item(run, page, "Zebra", where=lambda i: i["showing"], what="the menu \"&Zebra\" named Zebra")
    xdotool(run, "search", "--sync", "--name", "^NUBO$", "windowactivate", "--sync")
    xdotool(run, "key", "--clearmodifiers", "alt+z")
    item = wait_for_item(run, page, "Zebra", "Fish & Chips", where=lambda i: i["showing"] and i["extents"][2] > 0,
                         what="Alt+Z opening Zebra > Fish & Chips")
    clear_picks(page)
    click(run, item)
    wait_picks(page, ["fish"])


@test(GROUP)
def default_menu_edits_the_page(run):
    page = menus_page(run)
    menu = call_ok(page, "plugin:menu|create_default")
    call_ok(page, "plugin:menu|set_as_window_menu", {"rid": menu[0], "window": None})
    for top in ("File", "Edit", "View", "Window", "Help"):
        wait_for_item(run, page, top, where=lambda i: i["showing"])
    names = [i["name"] for i in accessible_menus(run, page) if i["path"][-2:-1] == ["Edit"]]
    check(names[:2] == ["Undo", "Redo"] and "Select All" in names, f"the Edit menu holds {names}")
    page.js("""
      const area = document.createElement('textarea');
      area.id = 'menu-edit-target';
      area.value = 'select me';
      document.body.appendChild(area);
      area.focus();
      area.setSelectionRange(0, 0);
    """)
    pick(run, page, "Edit", "Select All")
    selection = "const a = document.getElementById('menu-edit-target'); return [a.selectionStart, a.selectionEnd];"
    selected = harness.wait_for(lambda: page.js(selection) == [0, 9], 5.0, 0.1)
    check(selected, f"Edit > Select All left the focused text field's selection at {page.js(selection)}")
    page.js("document.getElementById('menu-edit-target').remove();")


@test(GROUP)
def icon_items_show_pixels_and_lose_them(run):
    page = menus_page(run)
    red = [255, 0, 0, 255] * (16 * 16)
    menu = show_menu(run, page, {"items": [{"text": "Pictures", "items": [
        {"id": "pic", "text": "Red", "icon": {"rgba": red, "width": 16, "height": 16}}]}]})
    click(run, wait_for_item(run, page, "Pictures", where=lambda i: i["showing"]))
    wait_for_item(run, page, "Pictures", "Red", where=lambda i: i["showing"])

    # Icons are not in the accessibility tree: count the item's pure red pixels on the screen instead.
    def red():
        return red_pixels(run, wait_for_item(run, page, "Pictures", "Red", where=lambda i: i["showing"])["extents"])
    check(harness.wait_for(lambda: red() >= 200, 5.0, 0.3), f"the item shows {red()} red pixels, not its 16 x 16 icon")
    pic = call_ok(page, "plugin:menu|get", {"rid": menu[0], "kind": "Menu", "id": "pic"})
    call_ok(page, "plugin:menu|set_icon", {"rid": pic[0], "kind": "Icon", "icon": None})
    check(harness.wait_for(lambda: red() == 0, 5.0, 0.3), f"{red()} red pixels are left after set_icon null")
    escape_menus(run)


@test("menus-close")
def close_window_and_quit_ask_the_page_and_a_second_request_closes(run):
    page = run.page("menus-close", accessible=True)
    page.open(run.origin + "/")
    page.js(SETUP)
    page.js_async("window.__VELIX__.event.listen('velix://close-requested', "
                  "(e) => window.__e2e.state.events.push(e.event), {target: {kind: 'Window', label: 'main'}})")
    menu = call_ok(page, "plugin:menu|create_default")
    call_ok(page, "plugin:menu|set_as_window_menu", {"rid": menu[0], "window": None})
    wait_for_item(run, page, "File", where=lambda i: i["showing"])
    # Close Window (Ctrl+W) goes through the close request, which the page's listener holds back.
    xdotool(run, "search", "--sync", "--name", "^NUBO$", "windowactivate", "--sync")
    xdotool(run, "key", "--clearmodifiers", "ctrl+w")
    check(page.poll("window.__e2e.state.events.length > 0"),
          "no close-requested event after File > Close Window's accelerator")
    asked = page.js("return window.__e2e.state.events.length;")
    equal(run.windows_titled(), 1, "windows titled NUBO after a close request the page held back")
    # Past the 3 seconds in which a second request closes, File > Quit asks the page the same way.
    time.sleep(3.3)
    pick(run, page, "File", "Quit")
    check(page.poll("window.__e2e.state.events.length > arguments[0]", 5.0, asked),
          f"File > Quit did not ask the page; app log:\n{page.start.log_tail()}")
    equal(run.windows_titled(), 1, "windows titled NUBO after File > Quit the page held back")
    # A second request within 3 seconds (Ctrl+Q) closes the window anyway.
    xdotool(run, "search", "--sync", "--name", "^NUBO$", "windowactivate", "--sync")
    xdotool(run, "key", "--clearmodifiers", "ctrl+q")
    status = page.start.exit_status(timeout=10.0)
    equal(status, 0, f"exit status after a second Quit; app log:\n{page.start.log_tail()}")
    run.drop("menus-close")

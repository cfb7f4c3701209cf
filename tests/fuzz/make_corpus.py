#!/usr/bin/env python3
"""Regenerates the fuzz seed corpora in corpus/<target>/ from the unit-test tables under tests/ and the
conformance data (shared/testdata/wpt). Regression inputs (regression-*) are kept; every other file is rewritten.

Usage: make_corpus.py [--testdata DIR]
"""
import argparse
import ast
import hashlib
import json
import pathlib
import re

HERE = pathlib.Path(__file__).resolve().parent
TESTS = HERE.parent
REPO = TESTS.parent
PER_TARGET = 200  # the most seeds drawn from one large table

CPP_STRING = r'"(?:[^"\\\n]|\\.)*"'


def cpp_literal(text):
    """The bytes of a C++ narrow string literal (the escapes the test tables use)."""
    return ast.literal_eval("b" + text) if text.isascii() else ast.literal_eval(text).encode()


def tuples(path, arity):
    """The leading string literals of each "{"a", "b", ...}" table row of a C++ test file."""
    row = re.compile(r"\{\s*(" + r"\s*,\s*".join([CPP_STRING] * arity) + r")")
    rows = []
    for match in row.finditer(path.read_text(encoding="utf-8")):
        rows.append([cpp_literal(s) for s in re.findall(CPP_STRING, match.group(1))])
    return rows


def raw_json_objects(*paths):
    """Every R"(...)" literal of the files that is a JSON object."""
    found = []
    for path in paths:
        for text in re.findall(r'R"\((.*?)\)"', path.read_text(encoding="utf-8"), re.S):
            try:
                if isinstance(json.loads(text), dict):
                    found.append(text.encode())
            except ValueError:
                pass
    return found


def spread(items, limit=PER_TARGET):
    """At most `limit` items taken evenly through the list, duplicates dropped."""
    items = list(dict.fromkeys(items))
    if len(items) <= limit:
        return items
    step = len(items) / limit
    return [items[int(i * step)] for i in range(limit)]


def command_byte(index, count):
    """A printable byte that selects command `index` of a table of `count` (the targets take byte % count)."""
    b = 0x41
    while b % count != index:
        b += 1
    return bytes([b])


def calls(commands, lines):
    """One seed: lines of (command name, JSON body)."""
    return b"\n".join(command_byte(commands.index(c), len(commands)) + body.encode() for c, body in lines)


def write(target, seeds):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        if not old.name.startswith("regression-"):
            old.unlink()
    for seed in spread(seeds):
        (folder / hashlib.sha1(seed).hexdigest()[:16]).write_bytes(seed)
    return len(list(folder.iterdir()))


# ---- the command tables (the targets' tables, in their order) ----
APP = ["greet", "plugin:app|version", "plugin:app|name", "plugin:app|velix_version", "plugin:app|identifier",
       "plugin:app|bundle_type", "plugin:app|supports_multiple_windows", "plugin:resources|close"]
OPENER = ["plugin:opener|open_url", "plugin:opener|open_path", "plugin:opener|reveal_item_in_dir"]
NOTIFICATION = ["plugin:notification|notify", "plugin:notification|is_permission_granted",
                "plugin:notification|request_permission"]
PATH = ["plugin:path|" + c for c in
        ["resolve_directory", "resolve", "join", "normalize", "dirname", "extname", "basename", "is_absolute"]]
IMAGE = ["plugin:image|" + c for c in ["new", "rgba", "size", "from_bytes", "from_path"]]
WINDOW = ["plugin:window|" + c for c in
          ["get_all_windows", "scale_factor", "inner_position", "outer_size", "is_maximized", "title", "theme",
           "current_monitor", "internal_toggle_maximize", "primary_monitor", "available_monitors",
           "monitor_from_point", "cursor_position"]] + \
         ["plugin:webview|" + c for c in ["get_all_webviews", "webview_position", "webview_size"]]
MENU = ["plugin:menu|" + c for c in
        ["new", "create_default", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
         "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled",
         "set_accelerator", "is_checked", "set_checked", "set_icon", "set_as_windows_menu_for_nsapp"]]


def command_seeds(commands, bodies, scripts=()):
    """Each body with each command it is listed for, plus the multi-call scripts."""
    seeds = [calls(commands, [(c, b)]) for c, bs in bodies.items() for b in bs]
    seeds += [calls(commands, script) for script in scripts]
    return seeds


def json_bodies(texts):
    return [t.decode() for t in texts]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--testdata", default=str(REPO.parent / "shared" / "testdata"))
    args = parser.parse_args()
    wpt = pathlib.Path(args.testdata) / "wpt"
    counts = {}

    # URL: the WHATWG table, "base\ninput" or the input alone.
    url_seeds = []
    for case in json.loads((wpt / "urltestdata.json").read_text(encoding="utf-8")):
        if isinstance(case, dict):
            text = case["input"] if case.get("base") is None else case["base"] + "\n" + case["input"]
            url_seeds.append(text.encode("utf-8", "surrogatepass"))
    url_seeds += [t.encode() for t in ["velix://localhost/index.html", "http://velix.localhost/main.js",
                                       "https://app.example:8443/a/../b?q#f", "ipc://localhost/greet"]]
    counts["fuzz_url"] = write("fuzz_url", url_seeds)

    # URL Pattern: constructor strings with a URL to match and the base URL.
    pattern_seeds = []
    for case in json.loads((wpt / "urlpatterntestdata.json").read_text(encoding="utf-8")):
        pattern = case.get("pattern", [])
        if not pattern or not isinstance(pattern[0], str):
            continue
        inputs = case.get("inputs", [])
        subject = inputs[0] if inputs and isinstance(inputs[0], str) else ""
        lines = [pattern[0], subject]
        if len(pattern) > 1 and isinstance(pattern[1], str):
            lines.append(pattern[1])
        prefix = "\x01" if any(isinstance(p, dict) and p.get("ignoreCase") for p in pattern) else ""
        pattern_seeds.append((prefix + "\n".join(lines)).encode("utf-8", "surrogatepass"))
    # Patterns whose strings the standard does not give back as they were: the default port, an empty group.
    pattern_seeds += [b"http://[::1]:80x/\nhttp://[::1]/", b"x://h/{#a}?b\nx://h/b", b"http:fm:\\[/m\nhttp://[/m"]
    counts["fuzz_url_pattern"] = write("fuzz_url_pattern", pattern_seeds)

    # Regular expressions: the engine's test tables (pattern, flags[, subject]).
    regex_seeds = []
    for row in tuples(TESTS / "url" / "regex_test.cpp", 2):
        pattern, flags = row
        if not re.fullmatch(rb"[uvims]+", flags):
            continue
        bits = (1 if b"v" in flags else 0) | (2 if b"i" in flags else 0) | (4 if b"m" in flags else 0) | \
               (8 if b"s" in flags else 0)
        regex_seeds.append(bytes([0x40 | bits]) + pattern.replace(b"\n", b"\\n"))
    for row in tuples(TESTS / "url" / "regex_test.cpp", 3):
        pattern, flags, subject = row
        if re.fullmatch(rb"[uvims]+", flags):
            bits = (1 if b"v" in flags else 0) | (2 if b"i" in flags else 0)
            regex_seeds.append(bytes([0x40 | bits]) + pattern.replace(b"\n", b"\\n") + b"\n" + subject)
    counts["fuzz_regex"] = write("fuzz_regex", regex_seeds)

    # Glob: the matcher's table (pattern, text).
    glob_seeds = [p + b"\n" + t for p, t in tuples(TESTS / "support" / "glob_test.cpp", 2) if b"\n" not in p]
    counts["fuzz_glob"] = write("fuzz_glob", glob_seeds)

    # Page bundle: request URLs of both platform forms.
    bundle_seeds = [t.encode() for t in [
        "velix://localhost/", "velix://localhost/index.html", "velix://localhost/main.js?x=1#y",
        "velix://localhost/styles.css", "velix://localhost/assets/velix.svg", "velix://localhost/assets/",
        "velix://localhost//./assets\\javascript.svg", "velix://localhost/%2e%2e/index", "velix://localhost/index",
        "velix://localhost/missing.png", "velix://localhost/%E2%82%AC%ff", "http://velix.localhost/main.js",
        "velix://localhost", "velix://other/index.html", "data:text/html,hi", "https://app.example:8443/"]]
    counts["fuzz_page_bundle"] = write("fuzz_page_bundle", bundle_seeds)

    # The ipc scheme request: URL, headers, empty line, body.
    headers = ("Content-Type: application/json\nOrigin: velix://localhost\nVelix-Callback: 11\nVelix-Error: 22\n"
               "Velix-Invoke-Key: HelloWorldHelloWorld\n")
    scheme_seeds = []
    for identifier, content_type, body in [
        ("greet", None, '{"name":"Ada"}'), ("plugin%3Apath%7Cjoin", None, '{"paths":["a","b"]}'),
        ("plugin:event|listen", None, '{"event":"x","target":{"kind":"Any"},"handler":3}'),
        ("%E2%82%AC", None, ""), ("greet?x#y", None, "{}"),
        ("plugin:image|new", "application/octet-stream", "\x00\x01\x02"),
        ("greet", "application/json; charset=utf-8", '{"name":"a","name":"b"}'),
        ("greet", "text/plain", "hi"), ("greet", 'application/json;a="b;c"', "[1,2"),
        ("greet", None, '{"a":' * 130 + "1" + "}" * 130)]:
        h = headers if content_type is None else headers.replace("application/json", content_type, 1)
        scheme_seeds.append(("ipc://localhost/" + identifier + "\n" + h + "\n" + body).encode())
    scheme_seeds.append(b"!ipc://localhost/greet\n" + headers.encode() + b"\n")
    scheme_seeds.append(b"http://ipc.localhost/greet\n" + headers.replace("Velix-Error: 22\n", "").encode() + b"\n{}")
    scheme_seeds.append(b"ipc://localhost/greet\nOrigin: not a url\n\n{}")
    counts["fuzz_scheme_request"] = write("fuzz_scheme_request", scheme_seeds)

    # The message channel: the bridge tests' message texts.
    def message(cmd, payload, options="{}", key="HelloWorldHelloWorld"):
        return ('{"cmd":' + json.dumps(cmd) + ',"callback":11,"error":22,"options":' + options + ',"payload":' +
                payload + ',"__VELIX_INVOKE_KEY__":' + json.dumps(key) + "}").encode()
    message_seeds = [
        message("greet", '{"name":"Ada"}'), message("plugin:path|join", '{"paths":["a","b"]}'),
        message("greet", "null", "null"), message("greet", "{}", '{"customProtocolIpcBlocked":true}'),
        message("greet", "{}", '{"headers":{"X-A":"1","bad name":"2","X-B":3}}'),
        message("greet", '{"a":1,"a":2}'), message("greet", "[1,2.5,-0,1e308]"), message("greet", '"text"'),
        b'{"cmd":"greet","callback":4294967296,"error":1,"payload":{},"__VELIX_INVOKE_KEY__":"k"}',
        b'{"cmd":"greet","cmd":"x","callback":1,"error":1,"payload":{},"__VELIX_INVOKE_KEY__":"k"}',
        b'[]', b'{"cmd":5}', message("greet", '{"a":' * 126 + "1" + "}" * 126)]
    message_seeds += [message("plugin:notification|notify", t.decode())
                      for t in raw_json_objects(TESTS / "services" / "notification_test.cpp")[:30]]
    counts["fuzz_page_message"] = write("fuzz_page_message", message_seeds)

    # The message head: texts as the message sender writes them (the key first), and heads a page could forge.
    def keyed(cmd, payload, options="{}", key="HelloWorldHelloWorld", ids=',"callback":11,"error":22'):
        return ('{"__VELIX_INVOKE_KEY__":' + json.dumps(key) + ',"cmd":' + json.dumps(cmd) + ids + ',"options":' +
                options + ',"payload":' + payload + "}").encode()
    head_seeds = [
        keyed("greet", '{"name":"Ada"}'), keyed("plugin:event|emit", '{"event":"x","payload":null}'),
        keyed("gr\u0065et", "{}"), keyed("\u00e9", "{}"), keyed("greet", "{}", ids=',"callback":1e3,"error":2'),
        keyed("greet", "{}", ids=',"error":2,"callback":1'), keyed("greet", "{}", ids=',"callback":01,"error":2'),
        keyed("greet", "{}", ids=',"callback":4294967296,"error":2'), keyed("a", "{}", key=""),
        b'{"__VELIX_INVOKE_KEY__":"k","cmd":"a","callback":1,"error":2,"cmd":"b","payload":{}}',
        b'{"__VELIX_INVOKE_KEY__":"k","__VELIX_INVOKE_KEY__":"j","cmd":"a","callback":1,"error":2,"payload":{}}',
        b'{"__VELIX_INVOKE_KEY__":"k"}', b'{"__VELIX_INVOKE_KEY__":"k', b'{"__VELIX_INVOKE_KEY__":"k","cmd":"a\x00"}']
    counts["fuzz_message_head"] = write("fuzz_message_head", head_seeds)

    # The commands' readers: bodies from the tests' tables and the shapes the handlers read.
    app = command_seeds(APP, {
        "greet": json_bodies(raw_json_objects(TESTS / "app" / "greet_test.cpp")) + ['{"name":5}', "[]", "{}"],
        "plugin:app|version": ["{}"], "plugin:app|bundle_type": ["{}"],
        "plugin:resources|close": ['{"rid":1}', '{"rid":-1}', '{"rid":"1"}', "{}"]})
    counts["fuzz_app_commands"] = write("fuzz_app_commands", app)

    opener_texts = json_bodies(raw_json_objects(TESTS / "services" / "opener_test.cpp",
                                                TESTS / "services" / "opener_service_test.cpp"))
    opener = command_seeds(OPENER, {
        "plugin:opener|open_url": [t for t in opener_texts if '"url"' in t] +
                                  ['{"url":"mailto:a@b.example"}', '{"url":"file:///etc/passwd"}'],
        "plugin:opener|open_path": [t for t in opener_texts if '"path"' in t] +
                                   ['{"path":"/tmp/x","with":"xdg-open"}', '{"path":"relative"}'],
        "plugin:opener|reveal_item_in_dir": [t for t in opener_texts if '"paths"' in t] +
                                            ['{"paths":["/tmp","/usr/bin/env"]}', '{"paths":"/tmp"}',
                                             '{"paths":[]}']})
    counts["fuzz_opener_commands"] = write("fuzz_opener_commands", opener)

    notify_texts = json_bodies(raw_json_objects(TESTS / "services" / "notification_test.cpp",
                                                TESTS / "services" / "notification_service_test.cpp"))
    notification = command_seeds(NOTIFICATION, {
        "plugin:notification|notify": ['{"options":' + t + "}" for t in notify_texts] + ['{"options":null}'],
        "plugin:notification|is_permission_granted": ["{}"],
        "plugin:notification|request_permission": ["{}"]})
    counts["fuzz_notification_commands"] = write("fuzz_notification_commands", notification)

    # Path arithmetic: every raw-string path of the rules' tests, in both flavours.
    rule_paths = re.findall(r'R"\((.*?)\)"', (TESTS / "builtin" / "path_rules_test.cpp").read_text(encoding="utf-8"))
    rule_paths += ["a/./b/../c", "/", "//srv/sh/a", "C:a", "../..", "a\\b/c.tar.gz"]
    counts["fuzz_path_rules"] = write("fuzz_path_rules", [bytes([0x40 | f]) + p.encode() + b"\n.txt"
                                                          for p in rule_paths for f in (0, 1)])

    path = command_seeds(PATH, {
        "plugin:path|resolve_directory": ['{"directory":%d}' % d for d in range(0, 25, 3)] +
                                         ['{"directory":11,"path":"a/../b"}', '{"directory":"x"}'],
        "plugin:path|resolve": ['{"paths":["/a","b","../c"]}', '{"paths":[]}', '{"paths":["a\\u0000b"]}'],
        "plugin:path|join": ['{"paths":["a","","b/"]}', '{"paths":["/", ".."]}', '{"paths":"a"}'],
        "plugin:path|normalize": ['{"path":"a/./b/../../.."}', '{"path":""}', '{"path":"//x//"}'],
        "plugin:path|dirname": ['{"path":"/a/b"}', '{"path":"/"}', '{"path":"a"}'],
        "plugin:path|extname": ['{"path":"a.tar.gz"}', '{"path":".bashrc"}', '{"path":"a."}'],
        "plugin:path|basename": ['{"path":"/a/b.txt","ext":".txt"}', '{"path":"/a/b/","ext":"b"}'],
        "plugin:path|is_absolute": ['{"path":"/a"}', '{"path":"C:\\\\a"}', '{"path":5}']})
    counts["fuzz_path_commands"] = write("fuzz_path_commands", path)

    image = command_seeds(IMAGE, {
        "plugin:image|new": ['{"rgba":[1,2,3,4,5,6,7,8],"width":2,"height":1}', '{"rgba":[],"width":0,"height":7}',
                             '{"rgba":[1,2,3],"width":1,"height":1}',
                             '{"rgba":[],"width":4294967295,"height":4294967295}',
                             '{"rgba":[256,0,0,0],"width":1,"height":1}'],
        "plugin:image|rgba": ['{"rid":1}', '{"rid":4000000000}'], "plugin:image|size": ['{"rid":1}'],
        "plugin:image|from_bytes": ['{"bytes":[137,80,78,71]}'], "plugin:image|from_path": ['{"path":"/x.png"}']},
        [[("plugin:image|new", '{"rgba":[1,2,3,4],"width":1,"height":1}'), ("plugin:image|size", '{"rid":1}'),
          ("plugin:image|rgba", '{"rid":1}')]])
    counts["fuzz_image_commands"] = write("fuzz_image_commands", image)

    window = command_seeds(WINDOW, {c: ["{}", '{"label":"main"}', '{"label":"other"}', '{"label":5}']
                                    for c in WINDOW} | {
        "plugin:window|monitor_from_point": ['{"x":1,"y":2}', '{"x":null,"y":1e308}', '{"x":"1","y":0}']})
    counts["fuzz_window_commands"] = write("fuzz_window_commands", window)

    handler = '"handler":"__CHANNEL__:1"'
    menu_new = [
        '{"kind":"Menu","options":{},%s}' % handler,
        '{"kind":"MenuItem","options":{"text":"Open","id":"open","accelerator":"CmdOrCtrl+Shift+S"},%s}' % handler,
        '{"kind":"Check","options":{"text":"c","checked":true,"enabled":false},%s}' % handler,
        '{"kind":"Icon","options":{"text":"i","icon":"NSFolder"},%s}' % handler,
        '{"kind":"Icon","options":{"text":"i","icon":{"rgba":[1,2,3,4],"width":1,"height":1}},%s}' % handler,
        '{"kind":"Predefined","options":{"item":"Copy"},%s}' % handler,
        '{"kind":"Predefined","options":{"item":{"About":{"name":"n","version":"1","icon":[1,2]}}},%s}' % handler,
        '{"kind":"Submenu","options":{"text":"s","items":[{"text":"x"},{"item":"Separator"},{"checked":false}]},%s}'
        % handler,
        '{"kind":"Menu","options":{"items":[{"text":"a","items":[{"text":"b","items":[]}]}]},%s}' % handler,
        '{"kind":"Nope","options":{},%s}' % handler, '{"kind":"Menu","options":{"bogus":1},"handler":"x"}']
    menu_rid = ['{"rid":1,"kind":"Menu"}', '{"rid":2,"kind":"MenuItem"}', '{"rid":1,"kind":"Submenu"}']
    menu = command_seeds(MENU, {
        "plugin:menu|new": menu_new, "plugin:menu|create_default": ["{}"],
        "plugin:menu|append": ['{"rid":1,"kind":"Menu","items":[[2,"MenuItem"],{"text":"x"}]}'],
        "plugin:menu|insert": ['{"rid":1,"kind":"Menu","items":[[2,"MenuItem"]],"position":0}'],
        "plugin:menu|remove_at": ['{"rid":1,"kind":"Menu","position":0}'],
        "plugin:menu|get": ['{"rid":1,"kind":"Menu","id":"open"}'],
        "plugin:menu|popup": ['{"rid":1,"kind":"Menu","window":null,"at":{"Logical":{"x":1,"y":2}}}',
                              '{"rid":1,"kind":"Menu","at":{"Physical":{"x":1.5,"y":-2}}}'],
        "plugin:menu|set_as_window_menu": ['{"rid":1,"window":"main"}'],
        "plugin:menu|set_text": ['{"rid":2,"kind":"MenuItem","text":"T"}'],
        "plugin:menu|set_accelerator": ['{"rid":2,"kind":"MenuItem","accelerator":"Alt+F4"}',
                                        '{"rid":2,"kind":"MenuItem","accelerator":"Ctrl+Shift+Super+Plus"}'],
        "plugin:menu|set_icon": ['{"rid":2,"kind":"Icon","icon":"NSAdd"}', '{"rid":2,"kind":"Icon","icon":null}'],
        "plugin:menu|text": menu_rid, "plugin:menu|items": menu_rid, "plugin:menu|is_checked": menu_rid},
        [[("plugin:menu|new", menu_new[0]), ("plugin:menu|new", menu_new[1]),
          ("plugin:menu|append", '{"rid":1,"kind":"Menu","items":[[2,"MenuItem"]]}'),
          ("plugin:menu|set_as_window_menu", '{"rid":1,"window":"main"}'),
          ("plugin:menu|set_accelerator", '{"rid":2,"kind":"MenuItem","accelerator":"CmdOrCtrl+Q"}'),
          ("plugin:menu|remove", '{"rid":1,"kind":"Menu","item":[2,"MenuItem"]}')],
         [("plugin:menu|new", menu_new[7]), ("plugin:menu|items", '{"rid":1,"kind":"Submenu"}'),
          ("plugin:menu|popup", '{"rid":1,"kind":"Submenu"}')]])
    counts["fuzz_menu_commands"] = write("fuzz_menu_commands", menu)

    # The readers called directly: the same bodies, each behind its reader's byte; accelerators behind "+".
    def reader(index, body):
        return command_byte(index, 13) + body.encode()
    values = ['"MenuItem"', '"Nope"', '[1,"Menu"]', '[1]', '"__CHANNEL__:5"', '"__CHANNEL__:x"', '"NSFolder"', "7",
              '[137,80,78,71]', '{"rgba":[1,2,3,4],"width":1,"height":1}', '"Copy"', '{"About":{"name":"n"}}',
              '{"About":null}', '{"Logical":{"x":1,"y":2}}', '{"Physical":{"x":1.5,"y":-2}}', '{"x":1}']
    readers = [reader(0, '{"options":' + t + "}") for t in notify_texts[:60]]
    readers += [reader(1 + i, t) for t in opener_texts for i in range(3)]
    readers += [reader(4, t) for t in json_bodies(raw_json_objects(TESTS / "app" / "greet_test.cpp"))]
    readers += [reader(i, '{"value":' + v + "}") for i in range(5, 12) for v in values]
    readers += [reader(12, t[t.index("{", 1):-1]) for t in menu_new]
    readers += [b"+" + a for a, _ in tuples(TESTS / "builtin" / "menu_test.cpp", 2) if b"+" in a or len(a) < 6]
    readers += [b"+" + a.encode() for a in ["+", "Ctrl++", "Shift+F24", "CmdOrCtrl+Alt+Super+Plus", "F0", "a+b"]]
    counts["fuzz_arg_readers"] = write("fuzz_arg_readers", readers)

    for target, count in counts.items():
        print(f"{target}: {count} seeds")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Menu figures from the hosted page in the real engine, through the bridge's custom-scheme transport: building a
200-item menu (10 submenus of 20) with one "new", and text updates of an item of the shown menu bar beside a query of
the same item (the bridge's round trip without widget work); a change at the top of a shown bar of 200 and of 5,000
items beside the same change inside one of its menus, and showing the 5,000-item bar. The app runs under
the end-to-end test bed (Xvfb, WebDriver) against its loopback fixture. Prints figures; gates nothing.

Usage: menu_page_bench.py --app BIN [--origin https://127.0.0.1:PORT] [--rounds N]
  (the app built with NUBO_HOSTED_ORIGIN set to that origin, as the e2e preset does)"""
import argparse
import os
import re
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import harness  # noqa: E402

SCRIPT = """
const done = arguments[arguments.length - 1];
const [builds, updates] = [arguments[0], arguments[1]];
(async () => {
  const invoke = window.__VELIX_INTERNALS__.invoke;
  const channel = new window.__VELIX__.core.Channel(() => {});
  const handler = `__CHANNEL__:${channel.id}`;
  // 200 items as a menu bar holds them: 10 menus of 20.
  const items = Array.from({ length: 10 }, (_, m) => ({
    text: `Menu ${m}`,
    items: Array.from({ length: 20 }, (_, i) => ({ id: `i${m * 20 + i}`, text: `Item ${m * 20 + i}` })),
  }));
  const build = () => invoke('plugin:menu|new', { kind: 'Menu', options: { items }, handler });
  for (let i = 0; i < 3; i++) await build();
  let t0 = performance.now();
  for (let i = 0; i < builds; i++) await build();
  const buildMs = (performance.now() - t0) / builds;
  const menu = await build();
  await invoke('plugin:menu|set_as_window_menu', { rid: menu[0], window: null });
  const item = await invoke('plugin:menu|get', { rid: menu[0], kind: 'Menu', id: 'i100' });
  const setText = (i) => invoke('plugin:menu|set_text', { rid: item[0], kind: 'MenuItem', text: `Text ${i}` });
  for (let i = 0; i < 20; i++) await setText(i);
  t0 = performance.now();
  for (let i = 0; i < updates; i++) await setText(i);
  const updatesPerS = (updates * 1000) / (performance.now() - t0);
  // The same round trip without widget work: what the bridge alone allows.
  const query = () => invoke('plugin:menu|is_enabled', { rid: item[0], kind: 'MenuItem' });
  t0 = performance.now();
  for (let i = 0; i < updates; i++) await query();
  const queriesPerS = (updates * 1000) / (performance.now() - t0);
  // A change at the top of a shown bar (a menu of 20 appended, then removed again) beside the same change inside the
  // bar's first menu, on this bar and on one of 50 menus of 100: each call is answered after the widgets changed.
  const extra = { text: 'Extra', items: Array.from({ length: 20 }, (_, i) => ({ text: `Extra ${i}` })) };
  const change = async (rid, kind, at) => {
    await invoke('plugin:menu|append', { rid, kind, items: [extra] });
    await invoke('plugin:menu|remove_at', { rid, kind, position: at });
  };
  const timedChanges = async (rid, kind, at, count) => {
    await change(rid, kind, at);
    const t = performance.now();
    for (let i = 0; i < count; i++) await change(rid, kind, at);
    return (performance.now() - t) / count;
  };
  const changes = async (bar, menus, perMenu, count) => {
    const first = (await invoke('plugin:menu|items', { rid: bar[0], kind: 'Menu' }))[0];
    return [await timedChanges(bar[0], 'Menu', menus, count), await timedChanges(first[0], 'Submenu', perMenu, count)];
  };
  const [top200, inner200] = await changes(menu, 10, 20, 10);
  const large = await invoke('plugin:menu|new', { kind: 'Menu', handler, options: { items: Array.from({ length: 50 },
    (_, m) => ({ text: `Menu ${m}`, items: Array.from({ length: 100 }, (_, i) => ({ text: `Item ${m * 100 + i}` })) })) } });
  t0 = performance.now();
  await invoke('plugin:menu|set_as_window_menu', { rid: large[0], window: null });
  const show5000 = performance.now() - t0;
  const [top5000, inner5000] = await changes(large, 50, 100, 5);
  done({ build_ms: buildMs, updates_per_s: updatesPerS, queries_per_s: queriesPerS,
         bar200_top_change_ms: top200, bar200_menu_change_ms: inner200, bar5000_show_ms: show5000,
         bar5000_top_change_ms: top5000, bar5000_menu_change_ms: inner5000 });
})().catch((e) => done({ error: String(e) }));
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--app", required=True)
    parser.add_argument("--origin", default=harness.LOOPBACK_ORIGIN)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--builds", type=int, default=50)
    parser.add_argument("--updates", type=int, default=2000)
    args = parser.parse_args()
    port = int(re.fullmatch(r"https://127\.0\.0\.1:(\d+)", args.origin).group(1))
    work = tempfile.mkdtemp(prefix="menu-bench-")
    cert, key = harness.make_certificate(work)
    bed = harness.Bed(work, os.path.abspath(args.app), cert)
    figures = {"build_ms": [], "updates_per_s": [], "queries_per_s": [], "bar200_top_change_ms": [],
               "bar200_menu_change_ms": [], "bar5000_show_ms": [], "bar5000_top_change_ms": [],
               "bar5000_menu_change_ms": []}
    try:
        with harness.HttpsFixture(os.path.join(HERE, "..", "..", "tests", "e2e", "fixture"), cert, key, port):
            bed.start_bus()
            bed.start_driver()
            for _ in range(args.rounds):
                session = bed.new_session(script_timeout=120)
                try:
                    session.navigate(args.origin + "/")
                    got = session.execute_async(SCRIPT, args.builds, args.updates, timeout=150)
                finally:
                    bed.end_session(session)
                if "error" in got:
                    print(f"error: {got['error']}")
                    return 1
                for k in figures:
                    figures[k].append(got[k])
    finally:
        bed.close()
    for k, xs in figures.items():
        print(f"{k:16s} median={statistics.median(xs):.3f} [{min(xs):.3f}..{max(xs):.3f}] rounds={len(xs)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

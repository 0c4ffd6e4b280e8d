#!/usr/bin/python3
"""Drives the real dashboard as a person would, against the local service simulator.

Runs inside the session that run_e2e.sh provides (X server, session bus, unlocked keyring, home
folder). Reads the screen through AT-SPI, types and clicks with xdotool, closes windows the way a
window manager would (WM_DELETE_WINDOW). Every expected text is computed here from the data files
written here and from the catalogue, never taken from the program.

    drive.py SCENARIO --bin-dir DIR --locales FILE --ca FILE --out DIR --file-port N
"""

import argparse
import json
import os
import random
import re
import signal
import subprocess
import sys
import time
import traceback
import warnings
from pathlib import Path

import pyatspi
from gi.repository import Atspi, GLib
from Xlib import X, Xatom
from Xlib import display as xdisplay
from Xlib import protocol
from Xlib.error import XError

# The Debian bindings still call AT-SPI functions that newer libatspi marks as deprecated.
warnings.filterwarnings("ignore", category=DeprecationWarning)

AUTH_PORT = 8080
API_KEY = "e2e-key-4711-Kq9"
LANG = "ja"
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error", "ERROR: UndefinedBehaviorSanitizer")
KEYCHAIN_SERVICE = "Vantrel Dashboard"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(what, timeout, probe, seen=None, interval=0.1):
    """Polls probe() until it gives a true value, which is returned; fails after timeout seconds."""
    end = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except GLib.Error as error:
            # An accessible object went away between two reads (a window closing): read again.
            value, seen = None, seen or (lambda: str(error))
        if value:
            return value
        if time.monotonic() >= end:
            detail = ""
            if seen:
                try:
                    detail = f"; last seen: {seen()}"
                except GLib.Error as error:
                    detail = f"; last read failed: {error}"
            raise Failure(f"{what}: not within {timeout} s{detail}")
        time.sleep(interval)


# ---------------------------------------------------------------------------------------------
# Catalogue: the expected texts, computed from data/locales.json as the catalogue's own format
# fields define them ({price:,.0f}: grouped whole number, an exact tie going to the even neighbour,
# which is what Python's float formatting does).

class Catalogue:
    def __init__(self, path):
        self.data = json.loads(Path(path).read_text(encoding="utf-8"))

    def text(self, key, lang=LANG, **fields):
        for code in (lang, "en"):
            entry = self.data.get(code, {}).get(key)
            if isinstance(entry, str):
                return entry.format(**fields) if fields else entry
        return key

    def prefix(self, key, field, lang=LANG):
        template = self.text(key, lang)
        return template.split("{" + field + "}")[0]


# ---------------------------------------------------------------------------------------------
# Data the simulator serves: hand-made records with distinctive values.

FACTORS = ["直近の強い上昇モメンタム", "主要ニュース(好材料)の影響"]
FACTOR_KEYS = ["factor_momentum_up", "factor_news_pos"]


def make_record(date, price, trend, seed):
    rng = random.Random(seed)
    closes = []
    value = price - 1500.0
    for _ in range(59):
        value += rng.uniform(-120.0, 160.0)
        closes.append(round(value, 2))
    closes.append(price)
    rep = [price + 35.0 * (i + 1) for i in range(10)]
    return {
        "date": date,
        "current_price": price,
        "target_price": price + 2750.0,
        "trend": trend,
        "divergence_pct": 1.25,
        "reg_sigma": 0.75,
        "market_regime": "E2E-RANGE",
        "factor": "/".join(FACTORS),
        "is_squeeze": False,
        "price_history": {"close": closes},
        "mc": {
            "rep": rep,
            "l50": [v - 300.0 for v in rep],
            "u50": [v + 300.0 for v in rep],
            "l90": [v - 900.0 for v in rep],
            "u90": [v + 900.0 for v in rep],
        },
        "resistance": price + 1800.0,
        "support": price - 2100.0,
    }


LATEST = make_record("2031-02-03", 97122.5, "UP", 1)           # 97122.5 -> "97,122" (ties to even)
LATEST_AFTER = make_record("2031-02-04", 88887.5, "DOWN", 2)   # 88887.5 -> "88,888"
HISTORY_DATES = [f"2031-01-{d:02d}" for d in range(5, 32)] + ["2031-02-01", "2031-02-02", "2031-02-03"]


def history_document():
    """30 dates, written in a shuffled order so that the list order must come from sorting."""
    dates = list(HISTORY_DATES)
    random.Random(30).shuffle(dates)
    return {d: make_record(d, 90000.0 + 123.0 * i, "UP" if i % 2 else "DOWN", 100 + i)
            for i, d in enumerate(dates)}


# ---------------------------------------------------------------------------------------------
# Processes started here: the simulator and the program. All of them are stopped on the way out.

class Processes:
    def __init__(self):
        self.running = []

    def add(self, proc):
        self.running.append(proc)
        return proc

    def stop_all(self):
        for proc in reversed(self.running):
            if proc.poll() is None:
                proc.terminate()
        end = time.monotonic() + 3
        for proc in reversed(self.running):
            try:
                proc.wait(max(0.1, end - time.monotonic()))
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait(5)


class Env:
    def __init__(self, args):
        self.bin = Path(args.bin_dir).resolve()
        self.out = Path(args.out).resolve()
        self.out.mkdir(parents=True, exist_ok=True)
        for old in self.out.iterdir():
            if old.is_file():
                old.unlink()
        self.ca = Path(args.ca).resolve()
        self.file_port = args.file_port
        self.cat = Catalogue(args.locales)
        self.home = Path(os.environ["HOME"])
        self.work = self.home / "e2e-data"
        self.work.mkdir(exist_ok=True)
        self.procs = Processes()
        self.sim_runs = 0
        self.app_runs = 0
        self.app_logs = []
        self.sim_logs = []

        (self.work / "api_key").write_text(API_KEY + "\n")
        key = subprocess.run([str(self.bin / "vantrel-feed"), "keygen"], capture_output=True, text=True,
                             timeout=10, check=True).stdout.strip()
        (self.work / "decrypt_key").write_text(key + "\n")
        self.decrypt_key = key
        self.write_json("latest.json", LATEST)
        self.write_json("latest_after.json", LATEST_AFTER)
        self.write_json("history.json", history_document())

    def write_json(self, name, value):
        (self.work / name).write_text(json.dumps(value, ensure_ascii=False), encoding="utf-8")

    # -- simulator ------------------------------------------------------------------------------

    def start_sim(self, *extra, latest="latest.json"):
        self.sim_runs += 1
        ready = self.work / "ready"
        log = self.out / f"simulator-{self.sim_runs}.log"
        cmd = [str(self.bin / "vantrel-feed"), "serve", "--port", str(self.file_port), "--auth-port", str(AUTH_PORT),
               "--ca-out", str(self.ca), "--ready-file", str(ready),
               "--api-key-file", str(self.work / "api_key"), "--key-file", str(self.work / "decrypt_key"),
               "--latest-file", str(self.work / latest), "--history-file", str(self.work / "history.json"), *extra]
        proc = self.procs.add(subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                               stderr=open(log, "w")))
        proc.log = log
        self.sim_logs.append(log)

        def up():
            check(proc.poll() is None,
                  f"the simulator ended at start (ports {self.file_port} and {AUTH_PORT} must be free): {log.read_text()}")
            return ready.exists()
        wait_until("simulator ready", 10, up)
        return proc

    def stop_sim(self, proc):
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(5)

    # -- the program ----------------------------------------------------------------------------

    def app_environment(self):
        env = dict(os.environ)
        if "ASAN_OPTIONS" in env:
            supp = Path(__file__).resolve().with_name("asan.supp")
            env["ASAN_OPTIONS"] = env["ASAN_OPTIONS"] + f":suppressions={supp}"
        return env

    def start_app(self):
        self.app_runs += 1
        err = self.out / f"dashboard-{self.app_runs}.stderr"
        out = self.out / f"dashboard-{self.app_runs}.stdout"
        proc = self.procs.add(subprocess.Popen([str(self.bin / "vantrel-dashboard-sim")], stdin=subprocess.DEVNULL,
                                               stdout=open(out, "w"), stderr=open(err, "w"), cwd=str(self.home),
                                               env=self.app_environment()))
        proc.err_path = err
        self.app_logs += [out, err]
        return proc

    def wait_exit(self, proc, timeout, what):
        start = time.monotonic()
        try:
            status = proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{what}: the program was still running {timeout} s later")
        return status, time.monotonic() - start

    def check_logs(self):
        """No sanitizer report anywhere, and no secret in anything the program printed."""
        for path in self.app_logs + self.sim_logs:
            text = path.read_text(errors="replace")
            for mark in SANITIZER_MARKS:
                check(mark not in text, f"{path.name} holds a sanitizer report ({mark}):\n{text[-4000:]}")
        for path in self.app_logs:
            text = path.read_text(errors="replace")
            for secret in (API_KEY, self.decrypt_key):
                check(secret not in text, f"{path.name} shows a secret")
            # A normal run prints nothing at all: no Qt warning about fonts, styles or threads.
            check(text == "", f"{path.name} is not empty:\n{text[-2000:]}")

    def show_last_stderr(self):
        if self.app_logs:
            text = self.app_logs[-1].read_text(errors="replace").strip()
            if text:
                print(f"--- end of {self.app_logs[-1].name}:\n{text[-3000:]}", file=sys.stderr)

    def screenshot(self, name):
        path = self.out / name
        subprocess.run(["import", "-window", "root", str(path)], timeout=20, check=True)
        return path

    def settings(self):
        path = self.home / ".vantrel" / "settings.json"
        return path, (path.read_text(encoding="utf-8") if path.exists() else None)

    def tr(self, key, lang=LANG, **fields):
        return self.cat.text(key, lang, **fields)


# ---------------------------------------------------------------------------------------------
# Keyring: QtKeychain's Secret Service entries carry the service as "server" and the entry name
# as "user".

def keyring_lookup(name):
    result = subprocess.run(["secret-tool", "lookup", "server", KEYCHAIN_SERVICE, "user", name],
                            capture_output=True, text=True, timeout=10)
    return result.stdout if result.returncode == 0 else None


def keyring_pid():
    """The process that serves the Secret Service on this session's bus."""
    out = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                          "string:org.freedesktop.secrets"], capture_output=True, text=True, timeout=10,
                         check=True).stdout
    return int(out.split()[-1])


# ---------------------------------------------------------------------------------------------
# AT-SPI: the program's accessible tree, read fresh on every poll.

def app_root(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    desktop.clear_cache()
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            app.clear_cache()
            return app
    return None


def walk(acc):
    yield acc
    for i in range(acc.get_child_count()):
        child = acc.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


def role(acc):
    return acc.get_role()


def name(acc):
    return acc.get_name() or ""


def has_state(acc, state):
    return acc.get_state_set().contains(state)


def showing(acc):
    return has_state(acc, Atspi.StateType.SHOWING)


def find_all(root, wanted_role=None, wanted_name=None, visible=True):
    hits = []
    for acc in walk(root):
        if wanted_role is not None and role(acc) != wanted_role:
            continue
        if wanted_name is not None and name(acc) != wanted_name:
            continue
        if visible and not showing(acc):
            continue
        hits.append(acc)
    return hits


def extents(acc):
    r = acc.get_extents(Atspi.CoordType.SCREEN)
    return r.x, r.y, r.width, r.height


def do_action(acc, action):
    iface = acc.get_action_iface()
    check(iface is not None, f"{name(acc)!r} has no actions")
    names = [iface.get_action_name(i) for i in range(iface.get_n_actions())]
    check(action in names, f"{name(acc)!r} offers {names}, not {action!r}")
    iface.do_action(names.index(action))


class App:
    """The running program as AT-SPI shows it."""

    def __init__(self, env, proc):
        self.env = env
        self.proc = proc
        wait_until("the program on the accessibility bus", 30, self._root_alive)

    def _root_alive(self):
        check(self.proc.poll() is None, f"the program ended early with status {self.proc.returncode}:\n"
                                        f"{self.proc.err_path.read_text(errors='replace')[-3000:]}")
        return app_root(self.proc.pid)

    def root(self):
        root = self._root_alive()
        check(root is not None, "the program left the accessibility bus")
        return root

    def window(self, wanted_role, title, timeout=30):
        def probe():
            for i in range((root := self.root()).get_child_count()):
                win = root.get_child_at_index(i)
                if win is not None and role(win) == wanted_role and name(win) == title and showing(win):
                    return win
            return None
        return wait_until(f"window {title!r}", timeout, probe, seen=self.windows)

    def windows(self):
        root = self.root()
        return [(role(w).value_nick, name(w)) for w in (root.get_child_at_index(i) for i in range(root.get_child_count()))
                if w is not None]

    def gone(self, win_title):
        return all(title != win_title for _, title in self.windows())

    def labels(self, within):
        return [name(a) for a in find_all(within, Atspi.Role.LABEL)]

    def one(self, within, wanted_role, wanted_name=None, timeout=10):
        def probe():
            hits = find_all(within, wanted_role, wanted_name)
            return hits[0] if len(hits) == 1 else None
        kind = wanted_role.value_nick if wanted_role is not None else "element"
        return wait_until(f"one visible {kind} {wanted_name or ''!r}", timeout, probe,
                          seen=lambda: [(role(a).value_nick, name(a)) for a in find_all(within)
                                        if role(a) in (wanted_role, Atspi.Role.LABEL)][:60])


# ---------------------------------------------------------------------------------------------
# X: keyboard focus and window closing, as a window manager would do them.

class XSession:
    def __init__(self):
        self.d = xdisplay.Display()
        self.wm_protocols = self.d.intern_atom("WM_PROTOCOLS")
        self.wm_delete = self.d.intern_atom("WM_DELETE_WINDOW")
        self.net_wm_pid = self.d.intern_atom("_NET_WM_PID")
        self.net_wm_name = self.d.intern_atom("_NET_WM_NAME")
        self.utf8 = self.d.intern_atom("UTF8_STRING")

    def window(self, pid, title):
        def probe():
            for win in self.d.screen().root.query_tree().children:
                try:
                    if win.get_attributes().map_state != X.IsViewable:
                        continue
                    p = win.get_full_property(self.net_wm_pid, Xatom.CARDINAL)
                    t = win.get_full_property(self.net_wm_name, self.utf8)
                except XError:  # gone between the listing and the read
                    continue
                if p and p.value[0] == pid and t and t.value.decode("utf-8", "replace") == title:
                    return win
            return None
        return wait_until(f"X window {title!r}", 10, probe)

    def focus(self, win):
        win.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.d.sync()

    def topmost(self):
        """The id of the highest mapped top-level window."""
        viewable = [w for w in self.d.screen().root.query_tree().children
                    if w.get_attributes().map_state == X.IsViewable]
        return viewable[-1].id if viewable else None

    def close(self, win):
        event = protocol.event.ClientMessage(window=win, client_type=self.wm_protocols,
                                             data=(32, [self.wm_delete, X.CurrentTime, 0, 0, 0]))
        win.send_event(event, event_mask=X.NoEventMask)
        self.d.sync()


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=15)


def click(acc):
    x, y, w, h = extents(acc)
    check(w > 0 and h > 0, f"{name(acc)!r} has no area on screen")
    xdotool("mousemove", "--sync", x + w // 2, y + h // 2, "click", "1")


# ---------------------------------------------------------------------------------------------
# Steps shared by the scenarios.

def login_dialog(env, app):
    return app.window(Atspi.Role.DIALOG, env.tr("vpanel_login_title"))


def type_key_and_consent(env, app, xs, dialog, key_text, lang=LANG):
    """Types the key into the key field and ticks the consent box, with keyboard and mouse."""
    xs.focus(xs.window(app.proc.pid, env.tr("vpanel_login_title", lang)))
    field = app.one(dialog, Atspi.Role.PASSWORD_TEXT)
    click(field)
    wait_until("key field focused", 5, lambda: has_state(field, Atspi.StateType.FOCUSED))
    xdotool("key", "ctrl+a", "BackSpace")
    xdotool("type", "--delay", 20, key_text)
    wait_until("typed key in the field", 10,
               lambda: field.get_text_iface().get_character_count() == len(key_text),
               seen=lambda: field.get_text_iface().get_character_count())
    box = app.one(dialog, Atspi.Role.CHECK_BOX)
    if not has_state(box, Atspi.StateType.CHECKED):
        click(box)
    wait_until("consent box ticked", 5, lambda: has_state(box, Atspi.StateType.CHECKED))


def press_sign_in(env, app, dialog, lang=LANG):
    button = app.one(dialog, Atspi.Role.PUSH_BUTTON, env.tr("vpanel_auth_btn", lang))
    wait_until("sign-in button enabled", 5, lambda: has_state(button, Atspi.StateType.ENABLED))
    do_action(button, "Press")
    return button


def status_line(app, dialog):
    """The dialog's status line: the label right before the sign-in button."""
    labels = find_all(dialog, Atspi.Role.LABEL, visible=False)
    return labels[-1]


def sign_in(env, app, xs, key_text=" " + API_KEY + "  "):
    dialog = login_dialog(env, app)
    type_key_and_consent(env, app, xs, dialog, key_text)
    press_sign_in(env, app, dialog)
    return main_window(env, app)


def main_window(env, app, timeout=30):
    return app.window(Atspi.Role.FRAME, "Vantrel AI Dashboard", timeout)


def status_strip(env, app, win, lang=LANG):
    """The status strip's label: the one beside the refresh button."""
    button = app.one(win, Atspi.Role.PUSH_BUTTON, env.tr("vpanel_refresh", lang))
    strip = button.get_parent()
    labels = [strip.get_child_at_index(i) for i in range(strip.get_child_count())]
    # Beside the status text the strip holds the data age, known by its fixed accessible name, and
    # the outcome of a chart export, hidden until there is one.
    labels = [a for a in labels if a is not None and role(a) == Atspi.Role.LABEL and a.get_name() != "Data age"
              and has_state(a, Atspi.StateType.SHOWING)]
    check(len(labels) == 1, f"the status strip holds {len(labels)} labels")
    return labels[0]


def expected_status(env, record, lang=LANG):
    return env.cat.text("vpanel_status", lang, date=record["date"], price=record["current_price"],
                        trend=record["trend"])


def wait_status(env, app, win, expected, timeout=30):
    label = status_strip(env, app, win)
    return wait_until(f"status strip text {expected!r}", timeout, lambda: name(label) == expected,
                      seen=lambda: name(label))


def labelled(acc, caption):
    """acc, after checking that a label with the caption is its accessible label."""
    captions = [name(r.get_target(i)) for r in acc.get_relation_set()
                if r.get_relation_type() == Atspi.RelationType.LABELLED_BY for i in range(r.get_n_targets())]
    check(caption in captions, f"{role(acc).value_nick} {name(acc)!r} is labelled by {captions}, not {caption!r}")
    return acc


def choose(combo, item_name):
    """Opens a combo box's list through its action and clicks the item, as a person would."""
    options = next(c for c in walk(combo) if role(c) == Atspi.Role.LIST)
    items = [options.get_child_at_index(i) for i in range(options.get_child_count())]
    names = [name(item) for item in items]
    check(item_name in names, f"combo {name(combo)!r} offers {names}, not {item_name!r}")
    item = items[names.index(item_name)]
    do_action(combo, "ShowMenu")
    wait_until(f"item {item_name!r} on screen", 5, lambda: showing(item) and extents(item)[1] > 0,
               seen=lambda: (showing(item), extents(item)))
    click(item)
    wait_until(f"{item_name!r} chosen", 5, lambda: name(combo) == item_name, seen=lambda: name(combo))


def select_tab(app, win, title, page_role, page_name=None):
    """Switches tabs through the tab's action; done when the given widget of the page shows."""
    tabs = app.one(win, Atspi.Role.PAGE_TAB_LIST)
    tab = next((t for t in (tabs.get_child_at_index(i) for i in range(tabs.get_child_count()))
                if t is not None and name(t) == title), None)
    check(tab is not None, f"no tab {title!r}")
    do_action(tab, "Press")
    return app.one(win, page_role, page_name)


def close_cleanly(env, app, xs, title, what, limit):
    """Closes a window as a window manager would; the program must end with status 0 within limit s."""
    xs.close(xs.window(app.proc.pid, title))
    status, took = env.wait_exit(app.proc, limit, what)
    check(status == 0, f"{what}: exit status {status}, not 0")
    print(f"{what}: ended with status 0 after {took:.2f} s")
    return took


def sim_log_has(proc, pattern, timeout=5):
    return wait_until(f"simulator log line {pattern!r}", timeout,
                      lambda: re.search(pattern, proc.log.read_text(), re.M), seen=lambda: proc.log.read_text()[-1500:])


def check_secrets_stored(env, api_key):
    wait_until("api_key in the keyring", 10, lambda: keyring_lookup("api_key") == api_key,
               seen=lambda: "present" if keyring_lookup("api_key") else "absent")
    wait_until("decrypt_key in the keyring", 10, lambda: keyring_lookup("decrypt_key") == env.decrypt_key,
               seen=lambda: "present" if keyring_lookup("decrypt_key") else "absent")


def check_settings_file_clean(env):
    path, text = env.settings()
    check(text is not None, f"{path} was not written")
    data = json.loads(text)
    for secret in (API_KEY, env.decrypt_key, "e2e-new-key-0815"):
        check(secret not in text, f"{path} holds a secret")
    check("api_key" not in data and "decrypt_key" not in data, f"{path} has key members: {sorted(data)}")
    return data


# ---------------------------------------------------------------------------------------------
# Scenarios

def scenario_signin(env, xs):
    """Fresh home: key with blanks around it, consent, sign-in; the main window shows the record."""
    sim = env.start_sim()
    app = App(env, env.start_app())
    dialog = login_dialog(env, app)
    button = app.one(dialog, Atspi.Role.PUSH_BUTTON, env.tr("vpanel_auth_btn"))
    check(not has_state(button, Atspi.StateType.ENABLED), "sign-in button enabled before consent on a fresh start")
    win = sign_in(env, app, xs)
    wait_status(env, app, win, expected_status(env, LATEST))

    # The analysis tab's info bar shows the same record.
    labels = app.labels(win)
    for text in ("$97,122", "\u25b2 UP", "Target: $99,872", "[2031-02-03]",
                 " / ".join(env.tr(k) for k in FACTOR_KEYS)):
        check(text in labels, f"analysis tab: no label {text!r} among {labels}")

    # The credentials went to the keyring, trimmed; the settings file holds only the consent.
    check_secrets_stored(env, API_KEY)
    data = check_settings_file_clean(env)
    check(data.get("vpanel_disclaimer_agreed") is True, f"consent not recorded: {data}")

    # Everything came from the simulator's host on 127.0.0.1:18443 and its sign-in on 8080.
    for pattern in (r"^https GET /[^ ]+/raw/server_ip\.txt -> 200$", r"^http  POST /api/vantrel/auth -> 200$",
                    r"^https GET /[^ ]+/raw/vantrel_latest\.json\.enc -> 200$",
                    r"^https GET /[^ ]+/raw/vantrel_history\.json\.enc -> 200$"):
        sim_log_has(sim, pattern)

    shot = env.screenshot("main-window.png")
    print(f"screenshot: {shot}")
    close_cleanly(env, app, xs, "Vantrel AI Dashboard", "closing the main window", 5)


def scenario_refused(env, xs):
    """Refused key (401), server failure (500) and an HTML answer: the dialog stays, ready again."""
    cases = [
        ((), "wrong-key-123", env.tr("vpanel_err_auth", code=401), True),
        (("--fault-auth", "500"), API_KEY, env.tr("vpanel_err_auth", code=500), True),
        (("--fault-auth", "html"), API_KEY, env.cat.prefix("vpanel_err_conn", "msg"), False),
    ]
    for sim_args, key, expected, exact in cases:
        sim = env.start_sim(*sim_args)
        app = App(env, env.start_app())
        dialog = login_dialog(env, app)
        type_key_and_consent(env, app, xs, dialog, key)
        button = press_sign_in(env, app, dialog)
        line = status_line(app, dialog)

        def arrived():
            text = name(line)
            return text == expected if exact else (text.startswith(expected) and len(text) > len(expected))
        wait_until(f"dialog status {expected!r} ({' '.join(sim_args) or 'wrong key'})", 20, arrived,
                   seen=lambda: name(line))
        wait_until("sign-in button enabled again", 5, lambda: has_state(button, Atspi.StateType.ENABLED))
        check(login_dialog(env, app) is not None, "the dialog did not stay open")
        check(app.gone("Vantrel AI Dashboard"), "a main window appeared after a failed sign-in")
        field = app.one(dialog, Atspi.Role.PASSWORD_TEXT)
        check(field.get_text_iface().get_character_count() == len(key), "the key field lost its text")
        print(f"{' '.join(sim_args) or 'wrong key'}: {name(line)}")
        xs.focus(xs.window(app.proc.pid, env.tr("vpanel_login_title")))
        xdotool("key", "Escape")
        status, _ = env.wait_exit(app.proc, 5, "Escape in the dialog")
        check(status == 0, f"Escape in the dialog: exit status {status}")
        env.stop_sim(sim)

    check(keyring_lookup("api_key") is None and keyring_lookup("decrypt_key") is None,
          "a failed sign-in stored a credential")
    path, text = env.settings()
    check(text is None or API_KEY not in text, f"{path} holds the key")


def scenario_close_dialog_hang(env, xs):
    """Closing the dialog while the sign-in server says nothing ends the program at once, by
    Escape and by the window's close button alike."""
    sim = env.start_sim("--fault-auth", "hang")
    for way in ("Escape", "WM_DELETE_WINDOW"):
        app = App(env, env.start_app())
        dialog = login_dialog(env, app)
        type_key_and_consent(env, app, xs, dialog, API_KEY)
        press_sign_in(env, app, dialog)
        line = status_line(app, dialog)
        wait_until("authenticating text", 5, lambda: name(line) == env.tr("vpanel_authenticating"),
                   seen=lambda: name(line))
        wait_until("the sign-in request hanging", 5,
                   lambda: sim.log.read_text().count("POST /api/vantrel/auth -> hang") == env.app_runs)
        window = xs.window(app.proc.pid, env.tr("vpanel_login_title"))
        if way == "Escape":
            xs.focus(window)
            xdotool("key", "Escape")
        else:
            xs.close(window)
        status, took = env.wait_exit(app.proc, 1.0, f"{way} during a hanging sign-in")
        check(status == 0, f"{way} during a hanging sign-in: exit status {status}")
        print(f"{way} during a hanging sign-in: ended with status 0 after {took:.2f} s")
    check(keyring_lookup("api_key") is None, "an abandoned sign-in stored the key")


def scenario_close_main_hang(env, xs):
    """Closing the main window while both feed downloads hang: status 0, no crash, no report."""
    sim = env.start_sim("--fault", "feeds=hang")
    app = App(env, env.start_app())
    win = sign_in(env, app, xs)
    label = status_strip(env, app, win)
    check(name(label) == env.tr("vpanel_loading"), f"status strip: {name(label)!r} during a hanging download")
    sim_log_has(sim, r"vantrel_latest\.json\.enc -> hang$")
    sim_log_has(sim, r"vantrel_history\.json\.enc -> hang$")
    # The credential writes of the sign-in are done; what is left running are the two downloads.
    check_secrets_stored(env, API_KEY)
    close_cleanly(env, app, xs, "Vantrel AI Dashboard", "closing the main window during hanging downloads", 2)


def scenario_history(env, xs):
    """History tab: the served dates newest first, the count, and a clicked date's record."""
    env.start_sim()
    app = App(env, env.start_app())
    win = sign_in(env, app, xs)
    wait_status(env, app, win, expected_status(env, LATEST))
    dates = select_tab(app, win, "  " + env.tr("vpanel_tab_history") + "  ", Atspi.Role.LIST,
                       env.tr("vpanel_history_nav"))

    count_text = f"{len(HISTORY_DATES)}日分の履歴を読み込みました"
    wait_until("history count text", 30, lambda: count_text in app.labels(win), seen=lambda: app.labels(win))
    items = [name(dates.get_child_at_index(i)) for i in range(dates.get_child_count())]
    newest_first = sorted(HISTORY_DATES, reverse=True)
    check(items == newest_first, f"date list {items}, expected {newest_first}")

    chart = app.one(win, None, "Chart")
    check(chart.get_description() == "", f"history chart drawn before a click: {chart.get_description()!r}")
    for pick in ("2031-01-17", "2031-02-02"):
        item = next(dates.get_child_at_index(i) for i in range(dates.get_child_count())
                    if name(dates.get_child_at_index(i)) == pick)
        wait_until(f"list item {pick} on screen", 5, lambda: showing(item) and extents(item)[2] > 0)
        click(item)
        wait_until(f"history info bar [{pick}]", 10, lambda: f"[{pick}]" in app.labels(win),
                   seen=lambda: app.labels(win))
        wait_until("history chart description", 10,
                   lambda: chart.get_description().startswith("History; Trend (w="),
                   seen=lambda: chart.get_description())
        record = history_document()[pick]
        price = "$" + format(record["current_price"], ",.0f")
        check(price in app.labels(win), f"history info bar: no {price} for {pick}: {app.labels(win)}")
    # These records are not one continuing series: no day can be judged, and screen readers hear so.
    record_line = app.one(win, None, "Forecast record")
    check(record_line.get_description() == "days 0", f"forecast record: {record_line.get_description()!r}")
    check_line = app.one(win, None, "Forecast check")
    check(check_line.get_description() == "not counted", f"forecast check: {check_line.get_description()!r}")
    env.screenshot("history-tab.png")
    close_cleanly(env, app, xs, "Vantrel AI Dashboard", "closing the main window", 5)


def accent_pixels(env, dialog_acc, app, colour):
    """How many pixels of the login dialog's title label have exactly the given colour."""
    title = app.one(dialog_acc, Atspi.Role.LABEL, "Vantrel AI Dashboard")
    x, y, w, h = extents(title)
    ppm = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "-depth", "8", "ppm:-"],
                         capture_output=True, timeout=20, check=True).stdout
    header = ppm.split(b"\n", 3)
    check(header[0] == b"P6", "screenshot is not a binary PPM")
    width, height = (int(v) for v in header[1].split())
    pixels = header[3]
    rgb = bytes.fromhex(colour.lstrip("#"))
    return sum(1 for i in range(0, width * height * 3, 3) if pixels[i:i + 3] == rgb)


def scenario_settings(env, xs):
    """Settings tab: new key and accent saved; the next start draws the title in the new accent."""
    env.start_sim()
    app = App(env, env.start_app())
    dialog = login_dialog(env, app)
    default_accent, new_accent, new_name = "#00b0ff", "#ff6d00", env.tr("color_solar_orange")
    check(accent_pixels(env, dialog, app, default_accent) > 20, "the title is not drawn in the default accent")
    win = sign_in(env, app, xs)
    field = select_tab(app, win, "  " + env.tr("vpanel_tab_settings") + "  ", Atspi.Role.PASSWORD_TEXT)
    labelled(field, env.tr("vpanel_settings_api"))
    xs.focus(xs.window(app.proc.pid, "Vantrel AI Dashboard"))
    click(field)
    wait_until("settings key field focused", 5, lambda: has_state(field, Atspi.StateType.FOCUSED))
    xdotool("key", "ctrl+a", "BackSpace")
    new_key = "e2e-new-key-0815"
    xdotool("type", "--delay", 20, " " + new_key + " ")
    wait_until("new key typed", 10, lambda: field.get_text_iface().get_character_count() == len(new_key) + 2)

    combo = labelled(app.one(win, Atspi.Role.COMBO_BOX), env.tr("vpanel_settings_accent"))
    choose(combo, new_name)
    wait_until("accent chosen", 5, lambda: name(combo) == new_name, seen=lambda: name(combo))

    do_action(app.one(win, Atspi.Role.PUSH_BUTTON, env.tr("vpanel_settings_save")), "Press")
    box = wait_until("saved message box", 10, lambda: next(
        (w for w in (app.root().get_child_at_index(i) for i in range(app.root().get_child_count()))
         if w is not None and name(w) == env.tr("vpanel_saved_title") and showing(w)), None), seen=app.windows)
    check(env.tr("vpanel_saved_msg") in [name(a) for a in find_all(box, Atspi.Role.LABEL)],
          "the message box does not say the settings were saved")
    do_action(app.one(box, Atspi.Role.PUSH_BUTTON), "Press")
    wait_until("message box closed", 5, lambda: app.gone(env.tr("vpanel_saved_title")), seen=app.windows)

    wait_until("new api_key in the keyring", 10, lambda: keyring_lookup("api_key") == new_key,
               seen=lambda: "old" if keyring_lookup("api_key") == API_KEY else "other")
    data = check_settings_file_clean(env)
    check(data.get("accent_color") == new_accent, f"accent_color stored as {data.get('accent_color')!r}")
    close_cleanly(env, app, xs, "Vantrel AI Dashboard", "closing the main window", 5)

    # Next start, same home: the title is drawn in the new accent and the stored key is offered.
    app = App(env, env.start_app())
    dialog = login_dialog(env, app)
    field = app.one(dialog, Atspi.Role.PASSWORD_TEXT)
    wait_until("stored key offered", 5, lambda: field.get_text_iface().get_character_count() == len(new_key))
    env.screenshot("login-new-accent.png")
    new_count = accent_pixels(env, dialog, app, new_accent)
    old_count = accent_pixels(env, dialog, app, default_accent)
    check(new_count > 20 and old_count == 0,
          f"title pixels: {new_count} in {new_accent}, {old_count} in {default_accent}")
    print(f"title pixels in the new accent: {new_count}")
    xs.focus(xs.window(app.proc.pid, env.tr("vpanel_login_title")))
    xdotool("key", "Escape")
    status, _ = env.wait_exit(app.proc, 5, "Escape in the dialog")
    check(status == 0, f"Escape in the dialog: exit status {status}")


def scenario_refresh(env, xs):
    """English chosen at sign-in; F5 fetches the latest record again (the host now serves another)."""
    sim = env.start_sim()
    app = App(env, env.start_app())
    dialog = login_dialog(env, app)
    # On Linux Qt names a combo box by its current text; the language combo is the dialog's only one.
    combo = app.one(dialog, Atspi.Role.COMBO_BOX)
    choose(combo, "English")
    title_en = env.tr("vpanel_login_title", "en")
    wait_until("dialog relabelled in English", 5, lambda: name(dialog) == title_en, seen=lambda: name(dialog))
    type_key_and_consent(env, app, xs, dialog, API_KEY, "en")
    press_sign_in(env, app, dialog, "en")
    win = main_window(env, app)

    label = status_strip(env, app, win, "en")
    first = expected_status(env, LATEST, "en")
    wait_until(f"status {first!r}", 30, lambda: name(label) == first, seen=lambda: name(label))
    labels = app.labels(win)
    factor_en = " / ".join(env.tr(k, "en") for k in FACTOR_KEYS)
    check(factor_en in labels, f"no English factor text {factor_en!r} among {labels}")

    env.stop_sim(sim)
    env.start_sim(latest="latest_after.json")
    xs.focus(xs.window(app.proc.pid, "Vantrel AI Dashboard"))
    xdotool("key", "F5")
    second = expected_status(env, LATEST_AFTER, "en")
    wait_until(f"status after F5 {second!r}", 30, lambda: name(label) == second, seen=lambda: name(label))
    check("$88,888" in app.labels(win) and "\u25bc DOWN" in app.labels(win),
          f"analysis tab not reloaded: {app.labels(win)}")
    path, text = env.settings()
    check(json.loads(text).get("ui_lang") == "en", f"ui_lang not stored: {text}")
    close_cleanly(env, app, xs, "Vantrel AI Dashboard", "closing the main window", 5)


def scenario_slow_keyring(env, xs):
    """A keyring that answers only 2 s after start (locked, prompting): the dialog opens, relabels at
    once on two language changes, Escape still ends the program with 0 and the stored key stays;
    a sign-in still opens the main window, with the stored key that arrived late."""
    env.start_sim()
    app = App(env, env.start_app())
    sign_in(env, app, xs)
    check_secrets_stored(env, API_KEY)
    close_cleanly(env, app, xs, "Vantrel AI Dashboard", "closing the main window", 5)

    pid = keyring_pid()
    for ending in ("Escape", "sign-in"):
        os.kill(pid, signal.SIGSTOP)
        try:
            started = time.monotonic()
            app = App(env, env.start_app())
            dialog = app.window(Atspi.Role.DIALOG, env.tr("vpanel_login_title", "es" if ending == "sign-in" else LANG))
            combo = app.one(dialog, Atspi.Role.COMBO_BOX)
            for lang, lang_name in (("en", "English"), ("es", "Español")):
                choose(combo, lang_name)
                title = env.tr("vpanel_login_title", lang)
                wait_until(f"dialog relabelled in {lang_name} while the keyring is silent", 5,
                           lambda: name(dialog) == title, seen=lambda: name(dialog))
            time.sleep(max(0.0, 2.0 - (time.monotonic() - started)))
        finally:
            os.kill(pid, signal.SIGCONT)
        if ending == "Escape":
            xs.focus(xs.window(app.proc.pid, env.tr("vpanel_login_title", "es")))
            xdotool("key", "Escape")
            status, took = env.wait_exit(app.proc, 5, "Escape after a silent keyring")
            check(status == 0, f"Escape after a silent keyring: exit status {status}")
            print(f"Escape after two language changes with a silent keyring: status 0 after {took:.2f} s")
            check(keyring_lookup("api_key") == API_KEY, "the stored key was lost")
        else:
            field = app.one(dialog, Atspi.Role.PASSWORD_TEXT)
            wait_until("the stored key arriving late in the field", 10,
                       lambda: field.get_text_iface().get_character_count() == len(API_KEY),
                       seen=lambda: field.get_text_iface().get_character_count())
            press_sign_in(env, app, dialog, "es")
            win = main_window(env, app)
            label = status_strip(env, app, win, "es")
            expected = expected_status(env, LATEST, "es")
            wait_until(f"status {expected!r}", 30, lambda: name(label) == expected, seen=lambda: name(label))
            check_secrets_stored(env, API_KEY)
            close_cleanly(env, app, xs, "Vantrel AI Dashboard", "closing the main window", 5)


def crop(acc):
    """The pixels of an accessible's area on screen, as raw RGB bytes."""
    x, y, w, h = extents(acc)
    check(w > 0 and h > 0, f"{name(acc)!r} has no area on screen")
    ppm = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "-depth", "8", "ppm:-"],
                         capture_output=True, timeout=20, check=True).stdout
    return ppm.split(b"\n", 3)[3]


def settled_crop(acc):
    """A crop once two in a row agree (a replot may still be on its way)."""
    last = [crop(acc)]

    def probe():
        now = crop(acc)
        same = now == last[0]
        last[0] = now
        return same
    wait_until(f"{name(acc)!r} drawn and still", 10, probe, interval=0.3)
    return last[0]


def scenario_keys_and_states(env, xs):
    """The sign-in button looks different once it can be pressed; after a wheel zoom on the chart
    Home gives back the view the record was drawn with; Ctrl+Q ends the program with 0, writing nothing."""
    env.start_sim()
    app = App(env, env.start_app())
    dialog = login_dialog(env, app)
    button = app.one(dialog, Atspi.Role.PUSH_BUTTON, env.tr("vpanel_auth_btn"))
    check(not has_state(button, Atspi.StateType.ENABLED), "sign-in button enabled before consent")
    disabled = settled_crop(button)
    type_key_and_consent(env, app, xs, dialog, API_KEY)
    wait_until("sign-in button enabled", 5, lambda: has_state(button, Atspi.StateType.ENABLED))
    check(settled_crop(button) != disabled, "the sign-in button looks the same disabled and enabled")
    press_sign_in(env, app, dialog)
    win = main_window(env, app)
    wait_status(env, app, win, expected_status(env, LATEST))

    chart = app.one(win, None, "Chart")
    wait_until("chart drawn", 10, lambda: chart.get_description().startswith("History; Trend (w="),
               seen=lambda: chart.get_description())
    description = chart.get_description()
    x, y, w, h = extents(chart)
    away = app.one(win, Atspi.Role.PUSH_BUTTON, env.tr("vpanel_refresh"))
    ax, ay, aw, ah = extents(away)
    xs.focus(xs.window(app.proc.pid, "Vantrel AI Dashboard"))
    xdotool("mousemove", "--sync", ax + aw // 2, ay + ah + 4)
    loaded = settled_crop(chart)

    # Pointer on the plot: the read-out and crosshair show but stay out of the description.
    xdotool("mousemove", "--sync", x + w // 2, y + h // 2)
    check(settled_crop(chart) != loaded, "nothing drawn under the pointer")
    check(chart.get_description() == description, f"the read-out joined the description: {chart.get_description()!r}")
    xdotool("click", "1")  # gives the plot the keyboard; a click without a drag moves nothing
    xdotool("mousemove", "--sync", ax + aw // 2, ay + ah + 4)
    focused = settled_crop(chart)
    check(focused != loaded, "the focused chart looks the same as before")
    xdotool("mousemove", "--sync", x + w // 2, y + h // 2)
    for _ in range(3):
        xdotool("click", "4")
    xdotool("mousemove", "--sync", ax + aw // 2, ay + ah + 4)
    zoomed = settled_crop(chart)
    check(zoomed != focused, "the wheel did not zoom the chart")
    xdotool("key", "Home")
    check(settled_crop(chart) == focused, "Home did not restore the view the record was drawn with")
    env.screenshot("home-restored.png")

    # The keys move the crosshair; its read-out is an object of its own, in fixed English.
    # It shows once the crosshair is on the plot: the first Right puts it on the last close.
    closes = len(LATEST["price_history"]["close"])
    xdotool("key", "Right")
    readout = app.one(win, None, "Chart read-out")
    wait_until("read-out on the last close", 5,
               lambda: re.match(rf"x {closes - 1} \(last close\); History \$[0-9,]+; Trend \$",
                                readout.get_description() or ""),
               seen=lambda: readout.get_description())
    xdotool("key", "shift+Left")
    wait_until("read-out ten closes back", 5,
               lambda: (readout.get_description() or "").startswith(
                   f"x {closes - 11} (10 closes before the last); History $"),
               seen=lambda: readout.get_description())
    check(chart.get_description() == description, f"the read-out joined the description: {chart.get_description()!r}")
    env.screenshot("read-out-by-keys.png")

    _, before = env.settings()
    xdotool("key", "ctrl+q")
    status, took = env.wait_exit(app.proc, 5, "Ctrl+Q in the main window")
    check(status == 0, f"Ctrl+Q: exit status {status}, not 0")
    check(env.settings()[1] == before, "Ctrl+Q wrote the settings")
    print(f"Ctrl+Q: ended with status 0 after {took:.2f} s")


def publish(env, name, value):
    """Replaces one of the simulator's input files the way a publisher would: whole, by rename."""
    part = env.work / (name + ".part")
    part.write_text(json.dumps(value, ensure_ascii=False), encoding="utf-8")
    os.replace(part, env.work / name)


def scenario_background_check(env, xs):
    """A record published while the dashboard runs is on screen within one check interval plus 5 s,
    the history gains its date, and exactly one notification reaches the notification service; an
    unchanged feed costs no body (304); clicking the notification brings the window to the front."""
    interval_s = 3
    (env.home / ".vantrel").mkdir(exist_ok=True)
    (env.home / ".vantrel" / "settings.json").write_text(json.dumps({"auto_refresh_minutes": interval_s / 60}))
    notes = env.out / "notifications.jsonl"
    notes.unlink(missing_ok=True)
    ready = env.work / "notifications-ready"
    service = env.procs.add(subprocess.Popen(
        [sys.executable, str(Path(__file__).resolve().with_name("fake_notifications.py")), str(notes), str(ready)],
        stdin=subprocess.DEVNULL))
    wait_until("fake notification service on the bus", 10, ready.exists)

    def notifications():
        return [json.loads(line) for line in notes.read_text(encoding="utf-8").splitlines()] if notes.exists() else []

    sim = env.start_sim()
    app = App(env, env.start_app())
    win = sign_in(env, app, xs)
    label = status_strip(env, app, win)
    first = expected_status(env, LATEST)
    wait_until(f"status {first!r}", 30, lambda: name(label) == first, seen=lambda: name(label))
    # The next checks find the feed unchanged: 304, no body, nothing on screen changes.
    sim_log_has(sim, r"vantrel_latest\.json\.enc -> 304$", timeout=interval_s + 5)
    check(name(label) == first, f"status strip changed on an unchanged feed: {name(label)!r}")
    check(notifications() == [], f"notified without news: {notifications()}")

    # The user looks elsewhere: another window takes the keyboard.
    screen = xs.d.screen()
    other = screen.root.create_window(0, 0, 200, 100, 0, screen.root_depth)
    other.map()
    xs.d.sync()
    xs.focus(other)
    frame = app.window(Atspi.Role.FRAME, "Vantrel AI Dashboard")
    wait_until("main window inactive", 5, lambda: not has_state(frame, Atspi.StateType.ACTIVE))

    history = history_document()
    history[LATEST_AFTER["date"]] = LATEST_AFTER
    publish(env, "history.json", history)
    publish(env, "latest.json", LATEST_AFTER)
    published = time.monotonic()
    second = expected_status(env, LATEST_AFTER)
    wait_until(f"status {second!r}", interval_s + 5, lambda: name(label) == second, seen=lambda: name(label))
    took = time.monotonic() - published
    check(took <= interval_s + 5, f"new record on screen {took:.1f} s after publishing")
    check("$88,888" in app.labels(win), f"analysis tab not reloaded: {app.labels(win)}")

    wait_until("one notification", 5, lambda: len(notifications()) == 1, seen=notifications)
    note = notifications()[0]
    expected = env.tr("vpanel_notify_new", date=LATEST_AFTER["date"], price=LATEST_AFTER["current_price"],
                      trend=LATEST_AFTER["trend"])
    check(note["summary"] == expected, f"notification summary {note['summary']!r}, expected {expected!r}")
    check(note["app_name"] == "Vantrel Dashboard" and note["app_icon"] == "com.vantrel.Dashboard",
          f"notification names {note['app_name']!r} / {note['app_icon']!r}")
    check("default" in note["actions"], f"notification actions {note['actions']}")

    dates = select_tab(app, win, "  " + env.tr("vpanel_tab_history") + "  ", Atspi.Role.LIST,
                       env.tr("vpanel_history_nav"))
    wait_until("new date at the top of the history", interval_s + 5,
               lambda: dates.get_child_count() == len(HISTORY_DATES) + 1
               and name(dates.get_child_at_index(0)) == LATEST_AFTER["date"],
               seen=lambda: [name(dates.get_child_at_index(i)) for i in range(min(3, dates.get_child_count()))])

    # Two more intervals: the feed is unchanged again, and nothing more is said.
    time.sleep(2 * interval_s)
    check(len(notifications()) == 1, f"more than one notification: {notifications()}")
    check(name(label) == second, f"status strip changed: {name(label)!r}")

    # A click on the notification brings the window back to the front, above the other one. (Without
    # a window manager the X server does not let a program take the keyboard back by itself, so the
    # stacking order is what is checked.)
    dash = xs.window(app.proc.pid, "Vantrel AI Dashboard")
    other.configure(stack_mode=X.Above)
    xs.d.sync()
    check(xs.topmost() == other.id, "the other window is not in front before the click")
    service.send_signal(signal.SIGUSR1)
    wait_until("main window in front after the click", 5, lambda: xs.topmost() == dash.id)
    env.screenshot("background-check.png")
    close_cleanly(env, app, xs, "Vantrel AI Dashboard", "closing the main window", 5)


def own_children():
    """Processes whose parent is this driver (a child subreaper): the ones started here, and any
    that a child left behind by starting it in the background."""
    mine = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            cmdline = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[1]) == os.getpid() and fields[0] != "Z":
            mine.append((int(entry.name), cmdline))
    return mine


def scenario_no_session_bus(env, xs):
    """No session bus at all: sign in, look at the record, close; no bus was ever started for the
    program (it never ran dbus-launch or dbus-daemon) and nothing of it is left running."""
    # Orphans of anything started below become this driver's children instead of init's.
    import ctypes
    PR_SET_CHILD_SUBREAPER = 36
    check(ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0, "prctl failed")
    settings_dir = env.home / ".vantrel"
    settings_dir.mkdir(exist_ok=True)
    (settings_dir / "settings.json").write_text('{"vpanel_disclaimer_agreed": true}')
    runtime = env.home / "runtime-without-bus"
    runtime.mkdir(mode=0o700, exist_ok=True)

    sim = env.start_sim()
    app_env = env.app_environment()
    app_env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    app_env["XDG_RUNTIME_DIR"] = str(runtime)
    trace = env.out / "execve.trace"
    err = env.out / "dashboard-no-bus.stderr"
    env.app_logs.append(err)
    # Every program started by the program or its children, as it is started.
    proc = env.procs.add(subprocess.Popen(
        ["strace", "-f", "-qq", "-e", "trace=execve", "-e", "signal=none", "-o", str(trace),
         str(env.bin / "vantrel-dashboard-sim")],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=open(err, "w"), cwd=str(env.home), env=app_env))

    def window(title):
        def probe():
            for win in xs.d.screen().root.query_tree().children:
                try:
                    if win.get_attributes().map_state != X.IsViewable:
                        continue
                    t = win.get_full_property(xs.net_wm_name, xs.utf8)
                except XError:
                    continue
                if t and t.value.decode("utf-8", "replace") == title:
                    return win
            return None
        return wait_until(f"X window {title!r}", 20, probe)

    # Keyboard only: with no bus there is no accessibility tree to read. The key field has the focus.
    xs.focus(window(env.tr("vpanel_login_title")))
    xdotool("type", "--delay", 20, API_KEY)
    xdotool("key", "Return")
    main = window("Vantrel AI Dashboard")
    sim_log_has(sim, r"^http  POST /api/vantrel/auth -> 200$", 20)
    sim_log_has(sim, r"^https GET /[^ ]+/raw/vantrel_latest\.json\.enc -> 200$", 20)
    shot = env.screenshot("no-session-bus.png")
    print(f"screenshot: {shot}")
    xs.close(main)
    # strace ends when the last process it follows has ended: a bus left running would keep it.
    try:
        status, took = env.wait_exit(proc, 15, "closing the main window with no session bus")
    except Failure:
        left = [(pid, cmd) for pid, cmd in own_children() if pid not in (sim.pid, proc.pid)]
        for pid, _ in left:
            os.kill(pid, signal.SIGTERM)
        raise Failure(f"the program's processes did not all end; left running: {left}")
    check(status == 0, f"exit status {status}, not 0")
    print(f"ended with status 0 after {took:.2f} s")

    started = [line for line in trace.read_text().splitlines() if "execve(" in line]
    check(started, f"{trace} recorded nothing")
    for line in started:
        check(not re.search(r"dbus-(launch|daemon)", line), f"a session bus was started: {line}")
    left = [(pid, cmd) for pid, cmd in own_children() if pid != sim.pid]
    check(not left, f"left running after the program ended: {left}")
    # Only the program's own stderr matters below, not strace's.
    env.app_logs.remove(err)
    text = err.read_text(errors="replace")
    for secret in (API_KEY, env.decrypt_key):
        check(secret not in text, f"{err.name} shows a secret")


SCENARIOS = {
    "no_session_bus": scenario_no_session_bus,
    "background_check": scenario_background_check,
    "keys_and_states": scenario_keys_and_states,
    "slow_keyring": scenario_slow_keyring,
    "signin": scenario_signin,
    "refused": scenario_refused,
    "close_dialog_hang": scenario_close_dialog_hang,
    "close_main_hang": scenario_close_main_hang,
    "history": scenario_history,
    "settings": scenario_settings,
    "refresh": scenario_refresh,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--locales", required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--file-port", type=int, required=True)
    parser.add_argument("--budget", type=int, default=100, help="seconds for the whole scenario")
    args = parser.parse_args()

    def out_of_time(*_):
        raise Failure(f"scenario {args.scenario} exceeded its {args.budget} s budget")
    signal.signal(signal.SIGALRM, out_of_time)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.alarm(args.budget)

    env = Env(args)
    try:
        try:
            SCENARIOS[args.scenario](env, XSession())
        finally:
            signal.alarm(0)
            env.procs.stop_all()
        # After the simulator's end too: a sanitizer reports leaks when a process ends.
        env.check_logs()
    except Exception as failure:  # noqa: BLE001  (any fault of the run is the scenario's failure)
        if not isinstance(failure, Failure):
            traceback.print_exc()
        print(f"FAIL {args.scenario}: {failure}", file=sys.stderr)
        env.show_last_stderr()
        print(f"logs and screenshots: {env.out}", file=sys.stderr)
        return 1
    print(f"PASS {args.scenario}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

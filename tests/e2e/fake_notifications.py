#!/usr/bin/python3
"""A stand-in for the desktop's notification service (org.freedesktop.Notifications) on the
session bus: writes one JSON line per Notify call to the log named, and on SIGUSR1 clicks the
newest notification (emits ActionInvoked with its id and "default").

    fake_notifications.py LOG READY_FILE
"""
import json
import signal
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>
"""
PATH = "/org/freedesktop/Notifications"
IFACE = "org.freedesktop.Notifications"


def main():
    log_path, ready_path = sys.argv[1], sys.argv[2]
    state = {"next_id": 1, "last": 0, "bus": None}
    node = Gio.DBusNodeInfo.new_for_xml(XML)

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "Notify":
            app_name, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            nid = state["next_id"]
            state["next_id"] += 1
            state["last"] = nid
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"id": nid, "app_name": app_name, "replaces_id": replaces, "app_icon": icon,
                                      "summary": summary, "body": body, "actions": actions,
                                      "hints": {k: str(v) for k, v in hints.items()}, "timeout": timeout},
                                     ensure_ascii=False) + "\n")
            invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "e2e", "1", "1.2")))
        else:
            invocation.return_value(None)

    def on_bus(conn, name):
        state["bus"] = conn
        conn.register_object(PATH, node.interfaces[0], on_call, None, None)

    def on_name(conn, name):
        with open(ready_path, "w") as ready:
            ready.write("ok")

    def click_newest():
        if state["bus"] is not None and state["last"]:
            state["bus"].emit_signal(None, PATH, IFACE, "ActionInvoked", GLib.Variant("(us)", (state["last"], "default")))
        return GLib.SOURCE_CONTINUE

    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, click_newest)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                     on_bus, on_name, lambda *a: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()

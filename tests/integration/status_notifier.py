"""A stand-in for the desktop panel's StatusNotifierWatcher, and a dbusmenu client.

Owning the watcher name makes tray icons register with us, as they would with a
panel; their menus are then read and clicked over D-Bus exactly as a panel does.
"""

from __future__ import annotations

import threading
import time

from gi.repository import Gio, GLib

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class TrayItem:
    def __init__(self, bus: Gio.DBusConnection, service: str, path: str) -> None:
        self.bus, self.service, self.path = bus, service, path

    def property(self, name: str):
        reply = self.bus.call_sync(self.service, self.path, "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)),
                                   GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def menu_layout(self) -> list[dict]:
        """The visible menu as [{id, label, type, enabled, toggle-state, children}]."""
        menu_path = self.property("Menu")
        reply = self.bus.call_sync(self.service, menu_path, "com.canonical.dbusmenu", "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None)
        _, root = reply.unpack()

        def convert(node) -> dict:
            item_id, props, children = node
            return {"id": item_id, **props, "children": [convert(child) for child in children]}

        return [item for item in convert(root)["children"] if item.get("visible", True)]

    def click(self, label: str) -> None:
        # The program builds its menu anew as the session changes, several times in a row right
        # after a login; an item read just before a rebuild has an id the new menu no longer
        # has. A user's click lands on the menu on screen: read it again and click that one.
        for attempt in range(5):
            item = find_item(self.menu_layout(), label)
            assert item is not None, f"no menu item {label!r}"
            try:
                self.bus.call_sync(self.service, self.property("Menu"), "com.canonical.dbusmenu", "Event",
                                   GLib.Variant("(isvu)", (item["id"], "clicked", GLib.Variant("s", ""), 0)),
                                   None, Gio.DBusCallFlags.NONE, 5000, None)
                return
            except GLib.GError as error:
                if "does not refer to a menu item" not in error.message or attempt == 4:
                    raise
                time.sleep(0.2)


def find_item(items: list[dict], label: str) -> dict | None:
    for item in items:
        if item.get("label", "").replace("_", "") == label.replace("_", "") or item.get("label") == label:
            return item
        found = find_item(item["children"], label)
        if found:
            return found
    return None


def labels(items: list[dict]) -> list:
    """The menu as labels, "-" for separators, nested lists for submenus."""
    out = []
    for item in items:
        if item.get("type") == "separator":
            out.append("-")
        elif item["children"]:
            out.append((item.get("label"), labels(item["children"])))
        else:
            out.append(item.get("label"))
    return out


class StatusNotifierWatcher:
    def __init__(self) -> None:
        self.items: list[tuple[str, str]] = []
        self._lock = threading.Condition()
        self.context = GLib.MainContext.new()
        self.loop = GLib.MainLoop.new(self.context, False)
        self._ready = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        assert self._ready.wait(10), "could not own the StatusNotifierWatcher name"

    def _run(self) -> None:
        self.context.push_thread_default()
        address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.bus.register_object("/StatusNotifierWatcher", info, self._on_call, self._on_get, None)
        Gio.bus_own_name_on_connection(self.bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                       lambda *a: self._ready.set(), None)
        self.loop.run()

    def _on_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            item_path = service if service.startswith("/") else "/StatusNotifierItem"
            with self._lock:
                self.items.append((sender, item_path))
                self._lock.notify_all()
        invocation.return_value(None)

    def _on_get(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [f"{s}{p}" for s, p in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def wait_items(self, count: int, timeout: float = 15) -> list[TrayItem]:
        deadline = time.monotonic() + timeout
        with self._lock:
            while len(self.items) < count:
                remaining = deadline - time.monotonic()
                assert remaining > 0, f"only {len(self.items)} tray icons registered"
                self._lock.wait(remaining)
            return [TrayItem(self.bus, sender, path) for sender, path in self.items]

    def item_with_id(self, item_id: str, timeout: float = 15) -> TrayItem:
        deadline = time.monotonic() + timeout
        while True:
            for item in self.wait_items(1, timeout):
                try:
                    if item.property("Id") == item_id:
                        return item
                except GLib.Error:
                    pass
            assert time.monotonic() < deadline, f"no tray icon {item_id!r}"
            time.sleep(0.1)

    def close(self) -> None:
        """Stops serving and gives the watcher name up, so a later test can own it."""
        self.loop.quit()
        self._thread.join(5)
        self.bus.close_sync(None)

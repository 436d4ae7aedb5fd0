"""The real `doro` driven through its accessibility tree (AT-SPI), as a screen reader or voice
input drives it: sign in by password with text set through the editable-text interface, open each
entry of the navigation rail, then open the tray menu from the tray icon and pick an entry.

Runs under run_atspi.sh (own X display with a notification area, private session bus with the
accessibility bus). Usage: atspi_test.py <output dir of the build> <artifacts dir>
"""

import ctypes
import json
import os
import re
import subprocess
import sys
import time
import unittest

import pyatspi

OUT_DIR = sys.argv[1] if len(sys.argv) > 1 else ""
ARTIFACTS = sys.argv[2] if len(sys.argv) > 2 else ""
WAIT_S = 20


def die_with_parent():
    """Run in the child: it is killed when this test ends, also by a time-out's SIGKILL."""
    ctypes.CDLL(None, use_errno=True).prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL


class Product:
    """The demo manager on loopback and `doro` against it, with the store pointing at it."""

    def __init__(self):
        os.makedirs(ARTIFACTS, exist_ok=True)
        self.manager_log = open(os.path.join(ARTIFACTS, "manager.txt"), "w")
        self.manager = subprocess.Popen([os.path.join(OUT_DIR, "fake_manager"), "--demo"],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                        preexec_fn=die_with_parent)
        port = None
        deadline = time.monotonic() + 10
        while port is None and time.monotonic() < deadline:
            line = self.manager.stdout.readline()
            if not line:
                break
            self.manager_log.write(line)
            m = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
            if m:
                port = int(m.group(1))
        if port is None:
            raise RuntimeError("the demo manager did not listen")
        data = os.path.join(ARTIFACTS, "data")
        kv = os.path.join(data, "doro", "kv_store")
        os.makedirs(kv, mode=0o700)
        with open(os.path.join(kv, "doro_store.json"), "w") as f:
            json.dump({"last_connection": "127.0.0.1:%d" % port}, f)
        os.chmod(os.path.join(kv, "doro_store.json"), 0o600)
        env = dict(os.environ, XDG_DATA_HOME=data, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   LANG="en_US.UTF-8", LANGUAGE="en_US")
        env.pop("LC_ALL", None)
        self.console = open(os.path.join(ARTIFACTS, "doro-console.txt"), "w")
        self.doro = subprocess.Popen([os.path.join(OUT_DIR, "doro")], env=env, stdout=self.console,
                                     stderr=subprocess.STDOUT, preexec_fn=die_with_parent)

    def close(self):
        for p in (self.doro, self.manager):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self.manager.stdout:
            self.manager_log.write(self.manager.stdout.read() or "")
        self.manager_log.close()
        self.console.close()


def walk(acc):
    yield acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def describe(acc, depth=0):
    """The shown part of the tree, one line per object, for failure messages."""
    lines = []
    try:
        if depth and not showing(acc):
            return lines
        lines.append("  " * depth + "[%s] %r %r" % (acc.getRoleName(), acc.name, acc.description))
        for i in range(acc.childCount):
            child = acc.getChildAtIndex(i)
            if child is not None:
                lines += describe(child, depth + 1)
    except Exception as e:  # an object that went away while it was read
        lines.append("  " * depth + "(gone: %s)" % e)
    return lines


class AtSpiTest(unittest.TestCase):
    def setUp(self):
        self.product = Product()
        self.addCleanup(self.product.close)

    def app(self):
        for a in pyatspi.Registry.getDesktop(0):
            try:
                if a is not None and a.get_process_id() == self.product.doro.pid:
                    return a
            except Exception:
                pass
        return None

    def find(self, pred, what, root=None, timeout=WAIT_S):
        """Polls the tree until a shown object matches; fails with the shown tree otherwise."""
        deadline = time.monotonic() + timeout
        while True:
            top = root or self.app()
            if top is not None:
                try:
                    for acc in walk(top):
                        try:
                            if showing(acc) and pred(acc):
                                return acc
                        except Exception:
                            pass
                except Exception:
                    pass
            if time.monotonic() > deadline:
                tree = "\n".join(describe(top)) if top is not None else "(no application)"
                self.fail("not found: %s\n%s" % (what, tree))
            self.assertIsNone(self.product.doro.poll(), "doro ended")
            time.sleep(0.2)

    def find_role(self, role, name, root=None, timeout=WAIT_S):
        return self.find(lambda a: a.getRoleName() == role and a.name == name, "%s %r" % (role, name), root,
                         timeout)

    def gone(self, pred, what, timeout=WAIT_S):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            top = self.app()
            if top is not None and not any(showing(a) and pred(a) for a in walk(top)):
                return
            time.sleep(0.2)
        self.fail("still shown: " + what)

    @staticmethod
    def act(acc, name="Press"):
        action = acc.queryAction()
        for i in range(action.nActions):
            if action.getName(i) == name:
                action.doAction(i)
                return
        raise AssertionError("%r has no %s action" % (acc.name, name))

    def side_panel(self, destination):
        return self.find(lambda a: a.description == "home.side_panel." + destination, "side panel " + destination)

    def test_sign_in_rail_and_tray_through_the_accessibility_tree(self):
        # The sign-in screen: the username form behind its button.
        self.act(self.find_role("push button", "login.more.username"))
        user = self.find_role("text", "Username")
        password = self.find_role("password text", "Password")
        # Voice input sets the whole text; the placeholders go and the form reads the fields.
        user.queryEditableText().setTextContents("demo")
        password.queryEditableText().setTextContents("demo-password")
        self.gone(lambda a: a.getRoleName() == "label" and a.name in ("Username", "Password"),
                  "the placeholders under the set text")
        self.act(self.find_role("push button", "Login"))
        self.act(self.find_role("push button", "Allow"))

        # Home: the title bar and the rail are named.
        self.find_role("push button", "Minimize")
        self.find_role("push button", "Close")
        self.find_role("push button", "Refresh")
        self.find_role("push button", "Connect")
        self.act(self.find_role("push button", "Subscriptions"))
        self.side_panel("my_subscription")
        self.act(self.find_role("push button", "Devices"))
        self.side_panel("login_devices")
        self.find_role("push button", "Close Side Panel")
        self.act(self.find_role("push button", "Settings"))
        self.side_panel("more_settings")
        self.act(self.find_role("push button", "Close Side Panel"))
        self.find_role("push button", "Open Side Panel")

        # The tray icon, named by its tool tip, opens the tray menu in the tree.
        icon = self.find_role("push button", "DORO - Disconnected", root=self.app())
        self.act(icon)
        menu = self.find(lambda a: a.getRoleName() == "popup menu", "the tray menu")
        self.find_role("menu item", "Disconnected", root=menu)
        self.find_role("menu item", "Open Main Window", root=menu)
        self.find_role("menu item", "Exit DORO", root=menu)
        self.act(self.find_role("menu item", "Settings", root=menu))
        self.side_panel("more_settings")
        self.gone(lambda a: a.getRoleName() == "popup menu", "the tray menu after its pick")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

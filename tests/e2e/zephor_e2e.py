#!/usr/bin/python3
"""End to end: the real zephor on an X server of its own (Xvfb), one case a run.

Each case is one ctest case (tests/CMakeLists.txt asks this script for the list with --list), run
on an X server that the case starts on a display no other server uses (Xvfb picks it), with its
own work folder, settings folder and runtime folder, so that cases run side by side.

  maps            For each of two sculpt maps written here with Pillow, the program is started with
                  the map on its command line; once its window is shown, the screen is taken with
                  ImageMagick's `import` and checked: the window has its size, the 3D view is drawn
                  by the viewer (its grey background, seen through the translucent frame cube,
                  beside the shape) and shows the shape in its middle, the pane shows the opened
                  shape, and the two maps give two different 3D views and two different panes. Then
                  the window is asked to close as a window manager would (WM_DELETE_WINDOW, no
                  window manager runs here), and the program must end with status 0 and leave its
                  settings file behind.
  damaged         A damaged map on the command line: its warning is answered, the main window shows
                  with the splash gone, and a close request ends the program with status 0.
  closed-at-once  A close request sent the moment the main window appears, before its first pass of
                  the event loop has drawn anything, ends the program with status 0.
  start-up-no-file-early, start-up-no-file-late, start-up-damaged-early, start-up-damaged-late
                  Ten starts with no file and ten with a damaged map whose warning is answered at
                  once, each closed at another moment from the window's mapping to half a second
                  after it (the early cases up to 0.20 s, the late ones from 0.25 s): every one
                  ends with status 0.
  unsaved-work    The shape edited with the keyboard and the window asked to close: a box asks about
                  the shape, and closing the box (its Cancel) keeps the program and its window.
  log-out-discard A desktop log-out by a session manager (tests/e2e/SessionManager.cpp) with the
                  shape edited: the program asks once; Discard lets the session end, and at the
                  session's end (Die) the program goes with status 0 and no second question.
  log-out-no-one-asked
                  A log-out that lets no program ask the user: the program asks nothing, lets the
                  session end, and at Die goes with status 0 and no question.
  log-out-given-up
                  A log-out answered Cancel keeps the program; one answered Discard that the manager
                  then gives up keeps it too, and the window's close asks for the work again.

Usage: zephor_e2e.py --list
       zephor_e2e.py <zephor> <work folder> <case> [<session manager>]
"""
import ctypes
import ctypes.util
import math
import os
import select
import shutil
import subprocess
import sys
import time

from PIL import Image, ImageChops

WIDTH, HEIGHT = 1024, 600
# The 3D view in the window: the viewer's client area under the Texture menu bar.
VIEW = (0, 24, 400, 505)


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XKeyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("x_root", ctypes.c_int), ("y_root", ctypes.c_int), ("state", ctypes.c_uint),
                ("keycode", ctypes.c_uint), ("same_screen", ctypes.c_int)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class X11:
    def __init__(self):
        self.x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                      ctypes.POINTER(ctypes.c_uint)]
        self.x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        self.x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        # A window may go between listing it and asking about it: such errors are ignored (the
        # default handler would end this script).
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._ignore_errors = handler_type(lambda display, event: 0)
        self.x.XSetErrorHandler(self._ignore_errors)
        self.d = self.x.XOpenDisplay(None)
        if not self.d:
            raise SystemExit("no X display")
        self.root = self.x.XDefaultRootWindow(self.d)

    def windows(self):
        """The viewable top-level windows, as (id, title, x, y, width, height)."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.d, self.root, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(count)):
            return []
        shown = []
        for k in range(count.value):
            w = children[k]
            a = XWindowAttributes()
            if not self.x.XGetWindowAttributes(self.d, w, ctypes.byref(a)) or a.map_state != 2:  # IsViewable
                continue
            name = ctypes.c_char_p()
            title = None
            if self.x.XFetchName(self.d, w, ctypes.byref(name)) and name.value is not None:
                title = name.value.decode("utf-8", "replace")
            shown.append((w, title, a.x, a.y, a.width, a.height))
        if children:
            self.x.XFree(children)
        return shown

    def find(self, title):
        """The viewable top-level window with that title, as (id, x, y, width, height), or None."""
        found = None
        for w, name, x, y, width, height in self.windows():
            if name == title:
                found = (w, x, y, width, height)
        return found

    def net_wm_name(self, window):
        """The window's _NET_WM_NAME (the title a window manager shows), or None."""
        x = self.x
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        kind, size = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        name = x.XInternAtom(self.d, b"_NET_WM_NAME", 0)
        utf8 = x.XInternAtom(self.d, b"UTF8_STRING", 0)
        if x.XGetWindowProperty(self.d, window, name, 0, 1024, 0, utf8, ctypes.byref(kind), ctypes.byref(size),
                                ctypes.byref(count), ctypes.byref(after), ctypes.byref(data)) != 0 or not data:
            return None
        text = ctypes.string_at(data, count.value).decode("utf-8", "replace")
        x.XFree(data)
        return text

    def focus(self):
        """The window that has the keyboard focus."""
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        self.x.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
        self.x.XGetInputFocus(self.d, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def watch_maps(self):
        """From now on, the windows mapped on the screen are reported by mapped()."""
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XSelectInput(self.d, self.root, 1 << 19)  # SubstructureNotifyMask
        self.x.XFlush(self.d)

    def mapped(self):
        """The titles and ids of the top-level windows mapped since the last call, in their order."""
        shown = []
        event = ctypes.create_string_buffer(256)
        while self.x.XPending(self.d):
            self.x.XNextEvent(self.d, event)
            if ctypes.c_int.from_buffer(event).value == 19:  # MapNotify: the window at offset 40
                window = ctypes.c_ulong.from_buffer(event, 40).value
                name = ctypes.c_char_p()
                if self.x.XFetchName(self.d, window, ctypes.byref(name)) and name.value is not None:
                    shown.append((name.value.decode("utf-8", "replace"), window))
        return shown

    def close(self, window):
        """Sends WM_DELETE_WINDOW, as a window manager does when the user closes the window."""
        e = XClientMessageEvent()
        e.type = 33  # ClientMessage
        e.window = window
        e.message_type = self.x.XInternAtom(self.d, b"WM_PROTOCOLS", 0)
        e.format = 32
        e.data[0] = self.x.XInternAtom(self.d, b"WM_DELETE_WINDOW", 0)
        buf = ctypes.create_string_buffer(256)  # an XEvent is larger than this member
        ctypes.memmove(buf, ctypes.byref(e), ctypes.sizeof(e))
        self.x.XSendEvent(self.d, window, 0, 0, buf)
        self.x.XFlush(self.d)


    def key(self, window, keysym, control=False):
        """Sends a key press and release with the keysym's key, Control held when asked."""
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        code = self.x.XKeysymToKeycode(self.d, self.x.XStringToKeysym(keysym))
        for kind, mask in ((2, 1), (3, 2)):  # KeyPress with KeyPressMask, KeyRelease with KeyReleaseMask
            e = XKeyEvent()
            e.type = kind
            e.window = window
            e.root = self.root
            e.same_screen = 1
            e.state = 4 if control else 0  # ControlMask
            e.keycode = code
            buf = ctypes.create_string_buffer(256)
            ctypes.memmove(buf, ctypes.byref(e), ctypes.sizeof(e))
            self.x.XSendEvent(self.d, window, 1, mask, buf)
        self.x.XFlush(self.d)


def start_x_server(work):
    """An X server for this case alone: Xvfb chooses a display no other server uses and tells its
    number (-displayfd), so that cases started side by side never take the same one."""
    read_end, write_end = os.pipe()
    log = open(os.path.join(work, "xvfb.log"), "wb")
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,), stdout=log, stderr=log)
    os.close(write_end)
    number = b""
    deadline = time.time() + 60
    while not number.endswith(b"\n") and time.time() < deadline:
        ready, _, _ = select.select([read_end], [], [], 1)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        if server.poll() is not None:
            break
    os.close(read_end)
    if not number.strip():
        server.kill()
        raise SystemExit("the X server did not start (see xvfb.log)")
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    return server


def sculpt_map(path, radius):
    """A 64 x 64 sculpt map of an ellipsoid: x and y on a circle of `radius`, z from -1 to 1."""
    img = Image.new("RGB", (64, 64))
    px = img.load()
    for y in range(64):
        v = 1 - y / 63
        for x in range(64):
            u = x / 63
            a, b = 2 * math.pi * u, math.pi * v
            p = (radius * math.cos(a) * math.sin(b), radius * math.sin(a) * math.sin(b), -math.cos(b))
            px[x, y] = tuple(max(0, min(255, round(c * 128 + 127))) for c in p)
    img.save(path)


def program_env(work, config):
    """The program's environment: its settings in work/config, the X server's display."""
    env = dict(os.environ)
    env["XDG_CONFIG_HOME"] = os.path.join(work, config)
    env["XDG_RUNTIME_DIR"] = os.path.join(work, "runtime")
    env["QT_QPA_PLATFORM"] = "xcb"
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def run_once(zephor, work, map_path, x11):
    env = program_env(work, "config")
    settings = os.path.join(env["XDG_CONFIG_HOME"], "DURIM PROJECT", "ZEPHOR6.reg")
    proc = subprocess.Popen([zephor, map_path], env=env)
    try:
        window, deadline = None, time.time() + 60
        while window is None and time.time() < deadline:
            if proc.poll() is not None:
                raise SystemExit(f"zephor ended with {proc.returncode} before its window showed")
            window = x11.find("ZEPHOR6")
            time.sleep(0.2)
        if window is None:
            raise SystemExit("no window titled ZEPHOR6")
        wid, wx, wy, ww, wh = window
        # The caption is the window's own, with nothing appended.
        if x11.net_wm_name(wid) not in (None, "ZEPHOR6"):
            raise SystemExit(f"the window's caption is {x11.net_wm_name(wid)!r}, not 'ZEPHOR6'")
        if (ww, wh) != (WIDTH, HEIGHT):
            raise SystemExit(f"the window is {ww} x {wh}, not {WIDTH} x {HEIGHT}")
        # The first idle passes paint the panes and the first frame: the screen is taken again
        # until both are there (a loaded machine takes longer), at most for 60 seconds.
        shot = os.path.join(work, os.path.basename(map_path) + ".screen.png")
        deadline = time.time() + 60
        while True:
            time.sleep(1)
            subprocess.run(["import", "-window", "root", shot], check=True, env=env)
            picture = Image.open(shot).convert("RGB").crop((wx, wy, wx + ww, wy + wh))
            shown = view_drawn(picture) and view_shape(picture) >= 0.5 and pane_ink(picture) >= 500
            if shown or time.time() > deadline:
                break
        picture.save(shot.replace(".screen.png", ".window.png"))
        x11.close(wid)
        status = proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    if status != 0:
        raise SystemExit(f"zephor ended with status {status}")
    if not os.path.isfile(settings):
        raise SystemExit("no settings file was written")
    with open(settings, encoding="utf-8", errors="replace") as f:
        if os.path.basename(map_path) not in f.read():
            raise SystemExit("the settings file does not name the opened map")
    return picture


def wait_for(x11, proc, title, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if proc.poll() is not None:
            raise SystemExit(f"zephor ended with {proc.returncode} before a window titled {title} showed")
        window = x11.find(title)
        if window is not None:
            return window
        time.sleep(0.2)
    raise SystemExit(f"no window titled {title}")


def run_damaged(zephor, work, x11):
    """A damaged map on the command line: the warning is answered, the main window shows without
    the splash left beside it, and a close request ends the program with status 0."""
    env = program_env(work, "config-damaged")
    damaged = os.path.join(work, "damaged.png")
    with open(damaged, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + b"\x00" * 40)
    proc = subprocess.Popen([zephor, damaged], env=env)
    try:
        box = wait_for(x11, proc, "ZEPHOR")
        x11.close(box[0])  # the warning's only button answers a close request
        window = wait_for(x11, proc, "ZEPHOR6")
        # The splash goes and the window takes the keyboard once the window has shown; a busy
        # machine takes longer (the wait is a guard).
        deadline = time.time() + 30
        splash = lambda: [w for w in x11.windows() if w[0] != window[0] and (w[4], w[5]) == (512, 256)]
        while (splash() or x11.focus() != window[0]) and time.time() < deadline:
            time.sleep(0.2)
        left = splash()
        if left:
            raise SystemExit("the splash is still shown beside the main window")
        if x11.focus() != window[0]:
            raise SystemExit("the main window does not have the keyboard after the warning")
        x11.close(window[0])
        status = proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        raise SystemExit("zephor did not end after its window was closed")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    if status != 0:
        raise SystemExit(f"zephor ended with status {status} after a damaged file")


def run_closed_at_once(zephor, work, x11):
    """The main window is asked to close as soon as it exists: the program ends with status 0."""
    env = program_env(work, "config-closed")
    proc = subprocess.Popen([zephor], env=env)
    try:
        deadline, window = time.time() + 60, None
        while window is None and time.time() < deadline:
            if proc.poll() is not None:
                raise SystemExit(f"zephor ended with {proc.returncode} before its window showed")
            window = x11.find("ZEPHOR6")
        if window is None:
            raise SystemExit("no window titled ZEPHOR6")
        x11.close(window[0])
        status = proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        raise SystemExit("zephor did not end after its window was closed as it appeared")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    if status != 0:
        raise SystemExit(f"zephor ended with status {status} after a close as its window appeared")


def run_closed_during_start_up(zephor, work, x11, with_file, starts):
    """The main window is asked to close at varied moments of its start-up: the moment it maps
    and up to about half a second later, with no file or with a damaged map whose warning is
    answered the moment it shows. Every start must end with status 0 (the waits are guards)."""
    damaged = os.path.join(work, "startup-damaged.tga")
    with open(damaged, "wb") as f:
        f.write(b"TRUEVISION-XFILE damaged")
    x11.watch_maps()
    for k in starts:
        delay = k * 0.05
        x11.mapped()  # what mapped before this start
        env = program_env(work, "config-startup")
        proc = subprocess.Popen([zephor] + ([damaged] if with_file else []), env=env)
        try:
            window, deadline = None, time.time() + 60
            while window is None and time.time() < deadline:
                if proc.poll() is not None:
                    raise SystemExit(f"start {k}: zephor ended with {proc.returncode} before its window showed")
                for title, wid in x11.mapped():
                    if title == "ZEPHOR":
                        x11.close(wid)  # the warning's only button answers a close request
                    elif title == "ZEPHOR6":
                        window = wid
                time.sleep(0.002)
            if window is None:
                raise SystemExit(f"start {k}: no window titled ZEPHOR6")
            time.sleep(delay)
            x11.close(window)
            status = proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise SystemExit(f"start {k} ({'a damaged map' if with_file else 'no file'}, closed {delay:.2f} s "
                             "after its window showed): zephor did not end")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        if status != 0:
            raise SystemExit(f"start {k}: zephor ended with status {status} after a close during its start-up")


def wait_until_ready(x11, proc, window, work):
    """Waits until the main window has the keyboard and its first idle pass has drawn the pane:
    the focus is then on the pane, and keys sent to the window reach it (a key that comes before
    is lost, which a busy machine makes likely). The screen is taken again until then, at most for
    60 seconds."""
    wid, wx, wy, ww, wh = window
    shot = os.path.join(work, "ready.screen.png")
    deadline = time.time() + 60
    while True:
        if proc.poll() is not None:
            raise SystemExit(f"zephor ended with {proc.returncode} before its window was ready")
        if x11.focus() == wid:
            subprocess.run(["import", "-window", "root", shot], check=True)
            if pane_ink(Image.open(shot).convert("RGB").crop((wx, wy, wx + ww, wy + wh))) >= 500:
                return
        if time.time() > deadline:
            raise SystemExit("the main window did not take the keyboard and draw its pane")
        time.sleep(0.5)


def edit_shape(x11, window):
    """Ctrl+A selects every point, Ctrl+R turns them: the shape is changed and not saved (the
    window is ready: wait_until_ready)."""
    for keysym in (b"a", b"r"):
        x11.key(window, keysym, control=True)
        time.sleep(0.5)


def run_unsaved_work_asks(zephor, work, x11):
    """The shape edited (Ctrl+A selects every point, Ctrl+R turns them), then the window asked to
    close as a window manager would: a box asks whether to save the shape and the program goes on;
    the box closed (its Cancel), the window stays and the program runs on."""
    env = program_env(work, "config-unsaved")
    proc = subprocess.Popen([zephor], env=env)
    try:
        window = wait_for(x11, proc, "ZEPHOR6")
        wait_until_ready(x11, proc, window, work)
        edit_shape(x11, window[0])
        x11.close(window[0])
        box = None
        deadline = time.time() + 30
        while box is None and time.time() < deadline:
            if proc.poll() is not None:
                raise SystemExit(f"zephor ended with {proc.returncode} at a close, its edited shape not saved, "
                                 "without a question")
            box = x11.find("ZEPHOR")
            time.sleep(0.2)
        if box is None:
            raise SystemExit("no box asked about the edited shape at the close")
        x11.close(box[0])  # a close request answers the question with Cancel
        time.sleep(2)
        if proc.poll() is not None:
            raise SystemExit(f"zephor ended with {proc.returncode} after the question was cancelled")
        if x11.find("ZEPHOR6") is None or x11.find("ZEPHOR") is not None:
            raise SystemExit("the window is not shown alone after the question was cancelled")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


class SessionManager:
    """The test's session manager (SessionManager.cpp): commands go to it, and it tells, a line
    each, what its one client did."""

    def __init__(self, program, work):
        self.log = open(os.path.join(work, "session-manager.log"), "wb")
        self.proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log)
        self.pending = b""
        self.seen = []
        line = self.line(30)
        if line is None or not line.startswith("SESSION_MANAGER "):
            raise SystemExit(f"the session manager did not start ({line!r})")
        self.address = line.split(" ", 1)[1]

    def line(self, seconds):
        """The next line it says, or None after `seconds`."""
        deadline = time.time() + seconds
        while b"\n" not in self.pending:
            left = deadline - time.time()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    return None
                self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        text = line.decode()
        self.seen.append(text)
        return text

    def expect(self, wanted, seconds, failure):
        """Waits for the line `wanted`; the lines before it come back."""
        before = []
        deadline = time.time() + seconds
        while True:
            line = self.line(max(0.0, deadline - time.time()))
            if line is None:
                raise SystemExit(f"{failure} (the session manager heard: {', '.join(self.seen) or 'nothing'})")
            if line == wanted:
                return before
            before.append(line)

    def send(self, command):
        self.proc.stdin.write(command.encode() + b"\n")
        self.proc.stdin.flush()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


def start_in_session(zephor, work, manager):
    """The program started as a desktop starts it, in the manager's session, its shape edited."""
    env = program_env(work, "config")
    env["SESSION_MANAGER"] = manager.address
    env["ICEAUTHORITY"] = os.path.join(work, "no-ice-authority")  # the manager asks for none
    proc = subprocess.Popen([zephor], env=env)
    manager.expect("registered", 60, "the program did not join the session")
    window = wait_for(x11_of_case, proc, "ZEPHOR6")
    wait_until_ready(x11_of_case, proc, window, work)
    edit_shape(x11_of_case, window[0])
    return proc, window[0]


def answer_discard(x11, box):
    """Discard: the button after Save, which has the keyboard once the box has it (a key sent
    before would be lost, and the space would press Save)."""
    deadline = time.time() + 30
    while x11.focus() != box and time.time() < deadline:
        time.sleep(0.1)
    if x11.focus() != box:
        raise SystemExit("the log-out's question never took the keyboard")
    time.sleep(0.5)
    x11.key(box, b"Tab")
    time.sleep(0.3)
    x11.key(box, b"space")


def ends_without_a_question(x11, proc, when):
    """The program goes, with status 0, and no box shows before it has gone."""
    deadline = time.time() + 30
    while proc.poll() is None and time.time() < deadline:
        for title, _ in x11.mapped():
            if title == "ZEPHOR":
                raise SystemExit(f"{when} a question showed: the answer given at the log-out did not stand")
        time.sleep(0.05)
    if proc.poll() is None:
        raise SystemExit(f"zephor did not end {when}")
    if proc.returncode != 0:
        raise SystemExit(f"zephor ended with status {proc.returncode} {when}")


def run_log_out_discard(zephor, work, x11, manager_program):
    manager = SessionManager(manager_program, work)
    proc = None
    try:
        proc, _ = start_in_session(zephor, work, manager)
        x11.watch_maps()
        manager.send("save-yourself any")
        manager.expect("interact-request", 30, "the program did not ask to ask the user at the log-out")
        box = wait_for(x11, proc, "ZEPHOR", 30)
        shown = x11.mapped()
        answer_discard(x11, box[0])
        manager.expect("interact-done cancel=0", 30, "the log-out's question was not answered Discard")
        manager.expect("save-yourself-done success=1", 30, "the program did not let the session end after Discard")
        time.sleep(1)
        shown += x11.mapped()
        asked = [title for title, _ in shown if title == "ZEPHOR"]
        if len(asked) != 1:
            raise SystemExit(f"the log-out showed {len(asked)} questions, not one")
        manager.send("die")
        ends_without_a_question(x11, proc, "at the session's end (Die) after Discard")
    finally:
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        manager.close()


def run_log_out_no_one_asked(zephor, work, x11, manager_program):
    manager = SessionManager(manager_program, work)
    proc = None
    try:
        proc, _ = start_in_session(zephor, work, manager)
        x11.watch_maps()
        manager.send("save-yourself none")
        before = manager.expect("save-yourself-done success=1", 30,
                                "the program did not let a session end that lets no one be asked")
        if "interact-request" in before:
            raise SystemExit("the program asked to ask the user in a log-out that lets no one be asked")
        manager.send("die")
        ends_without_a_question(x11, proc, "at the session's end (Die), no one to be asked,")
    finally:
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        manager.close()


def run_log_out_given_up(zephor, work, x11, manager_program):
    manager = SessionManager(manager_program, work)
    proc = None
    try:
        proc, window = start_in_session(zephor, work, manager)
        # Cancel at the log-out's question keeps the session and the program.
        manager.send("save-yourself any")
        manager.expect("interact-request", 30, "the program did not ask to ask the user at the log-out")
        box = wait_for(x11, proc, "ZEPHOR", 30)
        x11.close(box[0])  # a close request answers the question with Cancel
        manager.expect("interact-done cancel=1", 30, "Cancel at the log-out's question did not keep the session")
        manager.expect("save-yourself-done success=0", 30, "the program did not finish the log-out's save")
        manager.send("shutdown-cancelled")
        # Discard, and the manager gives the log-out up (another program kept it): the work is still
        # there, and the window's close asks for it.
        manager.send("save-yourself any")
        manager.expect("interact-request", 30, "the program did not ask to ask the user at the second log-out")
        box = wait_for(x11, proc, "ZEPHOR", 30)
        answer_discard(x11, box[0])
        manager.expect("interact-done cancel=0", 30, "the second log-out's question was not answered Discard")
        manager.expect("save-yourself-done success=1", 30, "the program did not let the second log-out go on")
        manager.send("shutdown-cancelled")
        time.sleep(1)
        if proc.poll() is not None:
            raise SystemExit(f"zephor ended with {proc.returncode} although the log-out was given up")
        x11.close(window)
        box = None
        deadline = time.time() + 30
        while box is None and time.time() < deadline and proc.poll() is None:
            box = x11.find("ZEPHOR")
            time.sleep(0.2)
        if box is None:
            raise SystemExit("after a log-out given up, the window's close did not ask for the work")
        x11.close(box[0])
        time.sleep(1)
        if proc.poll() is not None or x11.find("ZEPHOR6") is None:
            raise SystemExit("Cancel at the close after a log-out given up did not keep the window")
    finally:
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        manager.close()


def is_background(p):
    """The viewer's grey background, alone or behind the frame cube's grey: a neutral mid grey
    (the window's own panels are a lighter grey, the shape's texture white, black and colours)."""
    return max(p) - min(p) <= 4 and 60 <= p[0] <= 200


def view(picture):
    return picture.crop(VIEW)


def view_drawn(picture):
    """The viewer drew its background beside the shape: strips at the view's left and right edges
    are the background grey."""
    v = view(picture)
    strips = [v.crop((4, 80, 24, v.height - 80)), v.crop((v.width - 24, 80, v.width - 4, v.height - 80))]
    return all(sum(1 for p in s.getdata() if is_background(p)) >= 0.9 * s.width * s.height for s in strips)


def view_shape(picture):
    """Pixels other than the background in the middle of the view, where the shape is."""
    v = view(picture)
    cx, cy = v.width // 2, v.height // 2
    middle = v.crop((cx - 40, cy - 40, cx + 40, cy + 40))
    return sum(1 for p in middle.getdata() if not is_background(p)) / (middle.width * middle.height)


def pane(picture):
    """The main pane, right of the 3D view and under the menu and the tabs."""
    return picture.crop((440, 90, 1000, 440))


def pane_ink(picture):
    """Pixels of the main pane that are not its white ground."""
    return sum(1 for c in pane(picture).getdata() if c != (255, 255, 255))


def run_maps(zephor, work, x11):
    pictures = []
    # Both narrower than the view, so the background shows at its sides.
    for name, radius in (("round.png", 0.6), ("slim.png", 0.25)):
        path = os.path.join(work, name)
        sculpt_map(path, radius)
        picture = run_once(zephor, work, path, x11)
        if not view_drawn(picture):
            raise SystemExit(f"the 3D view is not drawn for {name}")
        covered = view_shape(picture)
        if covered < 0.5:
            raise SystemExit(f"the 3D view of {name} shows no shape in its middle ({covered:.0%} covered)")
        ink = pane_ink(picture)
        if ink < 500:
            raise SystemExit(f"the pane of {name} shows no shape ({ink} pixels)")
        pictures.append(picture)
    for part, least in ((view, 5000), (pane, 500)):
        diff = ImageChops.difference(part(pictures[0]), part(pictures[1]))
        changed = sum(1 for c in diff.getdata() if c != (0, 0, 0))
        if changed < least:
            raise SystemExit(f"two different maps gave the same {part.__name__} ({changed} pixels differ)")


# Each case: what it runs, given the program, its work folder, the X connection and the session
# manager's program.
CASES = {
    "maps": lambda z, w, x, m: run_maps(z, w, x),
    "damaged": lambda z, w, x, m: run_damaged(z, w, x),
    "closed-at-once": lambda z, w, x, m: run_closed_at_once(z, w, x),
    "start-up-no-file-early": lambda z, w, x, m: run_closed_during_start_up(z, w, x, False, range(0, 5)),
    "start-up-no-file-late": lambda z, w, x, m: run_closed_during_start_up(z, w, x, False, range(5, 10)),
    "start-up-damaged-early": lambda z, w, x, m: run_closed_during_start_up(z, w, x, True, range(0, 5)),
    "start-up-damaged-late": lambda z, w, x, m: run_closed_during_start_up(z, w, x, True, range(5, 10)),
    "unsaved-work": lambda z, w, x, m: run_unsaved_work_asks(z, w, x),
    "log-out-discard": run_log_out_discard,
    "log-out-no-one-asked": run_log_out_no_one_asked,
    "log-out-given-up": run_log_out_given_up,
}

x11_of_case = None


def main():
    global x11_of_case
    if sys.argv[1:] == ["--list"]:
        print(";".join(CASES))
        return
    zephor, work, case = sys.argv[1], sys.argv[2], sys.argv[3]
    manager = sys.argv[4] if len(sys.argv) > 4 else None
    if case not in CASES:
        raise SystemExit(f"no case {case!r}; the cases are {', '.join(CASES)}")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    server = start_x_server(work)
    try:
        x11_of_case = X11()
        CASES[case](zephor, work, x11_of_case, manager)
    finally:
        server.terminate()
        try:
            server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()

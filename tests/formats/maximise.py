# Asks the window manager to maximise window $1 (or with "off" to restore it; with a third argument
# "fullscreen", to make it full screen or not), as its own commands do: a _NET_WM_STATE message to
# the root window.
import ctypes, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XInternAtom.restype = ctypes.c_ulong
x11.XDefaultRootWindow.restype = ctypes.c_ulong
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
dpy = x11.XOpenDisplay(None)
if not dpy:
    sys.exit(1)
dpy = ctypes.c_void_p(dpy)
atom = lambda name: x11.XInternAtom(dpy, name.encode(), 0)
ev = ClientMessage()
ev.type = 33  # ClientMessage
ev.window = int(sys.argv[1], 0)
ev.message_type = atom("_NET_WM_STATE")
ev.format = 32
ev.data[0] = 0 if len(sys.argv) > 2 and sys.argv[2] == "off" else 1
if len(sys.argv) > 3 and sys.argv[3] == "fullscreen":
    ev.data[1] = atom("_NET_WM_STATE_FULLSCREEN")
else:
    ev.data[1] = atom("_NET_WM_STATE_MAXIMIZED_VERT")
    ev.data[2] = atom("_NET_WM_STATE_MAXIMIZED_HORZ")
ev.data[3] = 1
root = x11.XDefaultRootWindow(dpy)
x11.XSendEvent(dpy, ctypes.c_ulong(root), 0, ctypes.c_long((1 << 20) | (1 << 19)), ctypes.byref(ev))
x11.XFlush(dpy)
x11.XCloseDisplay(dpy)

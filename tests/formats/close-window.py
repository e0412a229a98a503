# Asks window $1 to close as a window manager does for its close button or Alt+F4: the
# WM_DELETE_WINDOW message of the window's WM_PROTOCOLS, on the X display that DISPLAY names.
import ctypes, sys

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XInternAtom.restype = ctypes.c_ulong
dpy = x11.XOpenDisplay(None)
if not dpy:
    sys.exit(1)
dpy = ctypes.c_void_p(dpy)
window = ctypes.c_ulong(int(sys.argv[1], 0))
event = Event()
event.client.type = 33  # ClientMessage
event.client.window = window
event.client.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
event.client.format = 32
event.client.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
event.client.data[1] = 0  # CurrentTime
x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
x11.XFlush(dpy)
x11.XCloseDisplay(dpy)

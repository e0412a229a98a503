# Moves window $1 to ($2, $3) and, once the program has begun to answer the move, publishes the work
# area x y width height ($4 to $7) as _NET_WORKAREA: the server is held (grabbed) from the move to
# the new area, so the program, which asks the server about its window when it moves, is left
# waiting for its answers while the work area changes. The change thus reaches the program in the
# midst of its requests, as it may at any time on a loaded desktop. The second the server is held
# only gives the program time to take the move up; the caller waits for the program's answer.
import ctypes, sys, time
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XInternAtom.restype = ctypes.c_ulong
x11.XDefaultRootWindow.restype = ctypes.c_ulong
dpy = x11.XOpenDisplay(None)
if not dpy:
    sys.exit(1)
dpy = ctypes.c_void_p(dpy)
window = ctypes.c_ulong(int(sys.argv[1], 0))
root = ctypes.c_ulong(x11.XDefaultRootWindow(dpy))
area = (ctypes.c_long * 4)(*[int(v) for v in sys.argv[4:8]])
x11.XGrabServer(dpy)
x11.XMoveWindow(dpy, window, int(sys.argv[2]), int(sys.argv[3]))
x11.XSync(dpy, 0)
time.sleep(1)
# XA_CARDINAL (6), 32 bits, replacing what was there.
x11.XChangeProperty(dpy, root, ctypes.c_ulong(x11.XInternAtom(dpy, b"_NET_WORKAREA", 0)), ctypes.c_ulong(6), 32, 0,
                    area, 4)
x11.XUngrabServer(dpy)
x11.XSync(dpy, 0)
x11.XCloseDisplay(dpy)

# Presses and lets go of the Return key on the X display that DISPLAY names (through the XTest
# extension), as a musician answers the alert that has the keyboard.
import ctypes, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
dpy = x11.XOpenDisplay(None)
if not dpy:
    sys.exit(1)
dpy = ctypes.c_void_p(dpy)
code = x11.XKeysymToKeycode(dpy, ctypes.c_ulong(0xff0d))
xtst.XTestFakeKeyEvent(dpy, code, 1, 0)
xtst.XTestFakeKeyEvent(dpy, code, 0, 0)
x11.XFlush(dpy)
x11.XCloseDisplay(dpy)

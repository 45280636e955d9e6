#!/usr/bin/env python3
"""Requests to the X server in $DISPLAY that the smoke tests make as a window manager or another
program would:
  xwindow.py close WINDOW   asks the window to close (WM_DELETE_WINDOW), as a close button or Alt+F4
  xwindow.py size WxH       changes the screen's size (RandR) to one it lists"""
import ctypes
import ctypes.util
import sys

c_ulong, c_long, c_int, c_void_p, c_short, c_ushort = (ctypes.c_ulong, ctypes.c_long, ctypes.c_int,
                                                        ctypes.c_void_p, ctypes.c_short, ctypes.c_ushort)


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", c_int), ("serial", c_ulong), ("send_event", c_int), ("display", c_void_p),
                ("window", c_ulong), ("message_type", c_ulong), ("format", c_int), ("l", c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", c_long * 24)]


class ScreenSize(ctypes.Structure):
    _fields_ = [("width", c_int), ("height", c_int), ("mwidth", c_int), ("mheight", c_int)]


def main():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = c_ulong
    x11.XDefaultRootWindow.argtypes = [c_void_p]
    x11.XInternAtom.restype = c_ulong
    x11.XInternAtom.argtypes = [c_void_p, ctypes.c_char_p, c_int]
    x11.XSendEvent.argtypes = [c_void_p, c_ulong, c_int, c_long, ctypes.POINTER(Event)]
    x11.XSync.argtypes = [c_void_p, c_int]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no X display")
    root = x11.XDefaultRootWindow(display)

    if sys.argv[1] == "close":
        window = int(sys.argv[2], 0)
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.l[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.l[1] = 0  # CurrentTime
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    elif sys.argv[1] == "size":
        width, height = (int(v) for v in sys.argv[2].split("x"))
        xrandr = ctypes.CDLL(ctypes.util.find_library("Xrandr"))
        xrandr.XRRGetScreenInfo.restype = c_void_p
        xrandr.XRRGetScreenInfo.argtypes = [c_void_p, c_ulong]
        xrandr.XRRConfigSizes.restype = ctypes.POINTER(ScreenSize)
        xrandr.XRRConfigSizes.argtypes = [c_void_p, ctypes.POINTER(c_int)]
        xrandr.XRRConfigCurrentConfiguration.restype = c_ushort
        xrandr.XRRConfigCurrentConfiguration.argtypes = [c_void_p, ctypes.POINTER(c_ushort)]
        xrandr.XRRSetScreenConfig.argtypes = [c_void_p, c_void_p, c_ulong, c_int, c_ushort, c_ulong]
        config = xrandr.XRRGetScreenInfo(display, root)
        count = c_int(0)
        sizes = xrandr.XRRConfigSizes(config, ctypes.byref(count))
        rotation = c_ushort(0)
        xrandr.XRRConfigCurrentConfiguration(config, ctypes.byref(rotation))
        index = next((i for i in range(count.value) if (sizes[i].width, sizes[i].height) == (width, height)), -1)
        if index < 0:
            sys.exit(f"the screen lists no size {width}x{height}")
        if xrandr.XRRSetScreenConfig(display, config, root, index, rotation.value, 0) != 0:
            sys.exit("the size change was refused")
    else:
        sys.exit("usage: xwindow.py close WINDOW | size WxH")
    x11.XSync(display, 0)


if __name__ == "__main__":
    main()

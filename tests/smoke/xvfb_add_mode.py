#!/usr/bin/env python3
"""Adds a WIDTHxHEIGHT mode to the first output of the X server in $DISPLAY (a virtual server lists
only its own size), so that the program's display switch has a mode to switch to."""
import ctypes
import ctypes.util
import sys

c_ulong, c_uint, c_int, c_void_p, POINTER = ctypes.c_ulong, ctypes.c_uint, ctypes.c_int, ctypes.c_void_p, ctypes.POINTER


class ModeInfo(ctypes.Structure):
    _fields_ = [("id", c_ulong), ("width", c_uint), ("height", c_uint), ("dotClock", c_ulong),
                ("hSyncStart", c_uint), ("hSyncEnd", c_uint), ("hTotal", c_uint), ("hSkew", c_uint),
                ("vSyncStart", c_uint), ("vSyncEnd", c_uint), ("vTotal", c_uint),
                ("name", ctypes.c_char_p), ("nameLength", c_uint), ("modeFlags", c_ulong)]


class ScreenResources(ctypes.Structure):
    _fields_ = [("timestamp", c_ulong), ("configTimestamp", c_ulong), ("ncrtc", c_int), ("crtcs", POINTER(c_ulong)),
                ("noutput", c_int), ("outputs", POINTER(c_ulong)), ("nmode", c_int), ("modes", POINTER(ModeInfo))]


def main():
    width, height = (int(v) for v in sys.argv[1].split("x"))
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    xrandr = ctypes.CDLL(ctypes.util.find_library("Xrandr"))
    x11.XOpenDisplay.restype = c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = c_ulong
    x11.XDefaultRootWindow.argtypes = [c_void_p]
    x11.XSync.argtypes = [c_void_p, c_int]
    xrandr.XRRGetScreenResources.restype = POINTER(ScreenResources)
    xrandr.XRRGetScreenResources.argtypes = [c_void_p, c_ulong]
    xrandr.XRRCreateMode.restype = c_ulong
    xrandr.XRRCreateMode.argtypes = [c_void_p, c_ulong, POINTER(ModeInfo)]
    xrandr.XRRAddOutputMode.argtypes = [c_void_p, c_ulong, c_ulong]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no X display")
    root = x11.XDefaultRootWindow(display)
    resources = xrandr.XRRGetScreenResources(display, root)
    if not resources or resources.contents.noutput < 1:
        sys.exit("the X server has no RandR output")
    name = f"{width}x{height}".encode()
    h_total, v_total = width + 200, height + 100
    info = ModeInfo(0, width, height, h_total * v_total * 60, width + 40, width + 120, h_total, 0,
                    height + 10, height + 20, v_total, name, len(name), 0)
    mode = xrandr.XRRCreateMode(display, root, ctypes.byref(info))
    xrandr.XRRAddOutputMode(display, resources.contents.outputs[0], mode)
    x11.XSync(display, 0)


if __name__ == "__main__":
    main()

"""Prints how many pixels of the X pointer's current image are not transparent (XFixes).

0 means the pointer is hidden where it stands. Exit 2 when the display or XFixes cannot be had.
"""
import ctypes
import sys


class CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def main():
    try:
        x11 = ctypes.CDLL("libX11.so.6")
        xfixes = ctypes.CDLL("libXfixes.so.3")
    except OSError as e:
        print(f"cursor_pixels: {e}", file=sys.stderr)
        return 2
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    display = x11.XOpenDisplay(None)
    if not display:
        print("cursor_pixels: no display", file=sys.stderr)
        return 2
    major, minor = ctypes.c_int(), ctypes.c_int()
    xfixes.XFixesQueryVersion.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_int)]
    # The server answers cursor requests only after the version is agreed.
    if not xfixes.XFixesQueryVersion(display, ctypes.byref(major), ctypes.byref(minor)):
        print("cursor_pixels: no XFixes", file=sys.stderr)
        return 2
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    image = xfixes.XFixesGetCursorImage(display)
    if not image:
        print("cursor_pixels: no cursor image", file=sys.stderr)
        return 2
    im = image.contents
    print(sum(1 for i in range(im.width * im.height) if (im.pixels[i] >> 24) & 0xFF))
    return 0


sys.exit(main())

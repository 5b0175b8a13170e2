# SPDX-License-Identifier: GPL-3.0-or-later
# Writes an HDR screenshot of a game-like scene for the README's pictures:
# half-float scRGB (1.0 = 80 nits) through "file-jxr-export", as Windows'
# Game Bar writes them. Run by GIMP 3's python-fu-eval with the variables
#   out      the .jxr to write
#   caption  a raw 8-bit grey mask (caption_w x caption_h) of the HUD text
# A dim room (below 0.3), a window onto a sky of 2 to 9 and a sun near 60
# (4800 nits), the sunlit patch on the floor, and the HUD's text at SDR
# white (3.0, Windows' 240 nits).
import math
from array import array

import gi
gi.require_version('Gimp', '3.0')
gi.require_version('Gegl', '0.4')
from gi.repository import Gegl, Gimp, Gio

W, H = 960, 540
WIN = (560, 70, 880, 330)       # the window's opening: left, top, right, bottom
SUN = (790.0, 125.0, 4.0)       # centre and radius: a few dozen pixels
HORIZON = 262
HUD = (36, 430)                 # where the caption's mask goes


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def sky(x, y):
    t = (y - WIN[1]) / (HORIZON - WIN[1])
    c = mix((1.4, 2.6, 6.0), (5.5, 6.2, 7.0), t * t)
    d = math.hypot(x - SUN[0], y - SUN[1])
    if d < SUN[2]:
        return (62.0, 58.0, 50.0)
    glow = 16.0 * math.exp(-(d - SUN[2]) / 18.0)
    c = (c[0] + glow, c[1] + glow * 0.92, c[2] + glow * 0.75)
    # Two soft clouds, brighter than the sky around them.
    for cx, cy, rx, ry in ((640, 110, 60, 16), (700, 190, 80, 18)):
        k = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
        if k < 1.0:
            c = mix(c, (8.5, 8.5, 8.8), (1.0 - k) ** 0.5)
    return c


def ridge(x):
    return HORIZON + 18 + 10 * math.sin(x / 37.0) + 6 * math.sin(x / 13.0)


def land(x, y):
    if y < ridge(x):
        return (2.6, 3.1, 3.6)                  # distant hills in the haze
    return mix((0.9, 1.5, 0.5), (0.5, 0.9, 0.3), min(1.0, (y - ridge(x)) / 60.0))


def room(x, y):
    l, t, r, b = WIN
    frame = 14
    if l - frame <= x < r + frame and t - frame <= y < b + frame:
        inside = l <= x < r and t <= y < b
        mullion = abs(x - (l + r) / 2) < 4 or abs(y - (t + b) / 2 + 20) < 4
        if not inside or mullion:
            return (0.09, 0.06, 0.04)           # the frame, lit from outside
        return sky(x, y) if y < HORIZON else land(x, y)
    if y >= 400:
        # The floor, and the window's light falling on it.
        base = mix((0.16, 0.11, 0.07), (0.28, 0.19, 0.12), (y - 400) / 140.0)
        u = x - (y - 400) * 0.9
        if 300 < u < 560 and y < 520:
            return mix(base, (3.2, 2.9, 2.3), 0.85)
        return base
    # The wall, brightest beside the window.
    d = math.hypot(x - 720, y - 200)
    f = 0.05 + 0.25 * math.exp(-d / 260.0)
    return (f * 1.1, f * 0.95, f * 0.8)


def scene(mask, mask_w, mask_h):
    px = array('f')
    for y in range(H):
        for x in range(W):
            r, g, b = room(x, y)
            mx, my = x - HUD[0], y - HUD[1]
            if 0 <= mx < mask_w and 0 <= my < mask_h:
                # The HUD: a dark panel, its text at SDR white.
                a = mask[my * mask_w + mx] / 255.0
                r, g, b = mix(mix((r, g, b), (0.01, 0.01, 0.012), 0.7), (3.0, 3.0, 3.0), a)
            px.extend((r, g, b))
    return px.tobytes()


def write(path, data):
    image = Gimp.Image.new_with_precision(W, H, Gimp.ImageBaseType.RGB,
                                          Gimp.Precision.FLOAT_LINEAR)
    layer = Gimp.Layer.new(image, "Screenshot", W, H, Gimp.ImageType.RGB_IMAGE, 100,
                           Gimp.LayerMode.NORMAL)
    image.insert_layer(layer, None, 0)
    buf = layer.get_buffer()
    buf.set(Gegl.Rectangle.new(0, 0, W, H), "RGB float", data)
    buf.flush()
    proc = Gimp.get_pdb().lookup_procedure("file-jxr-export")
    cfg = proc.create_config()
    cfg.set_property("run-mode", Gimp.RunMode.NONINTERACTIVE)
    cfg.set_property("image", image)
    cfg.set_property("file", Gio.File.new_for_path(path))
    cfg.set_property("sample-format", "half")
    cfg.set_property("quality", 100)
    result = proc.run(cfg)
    print("HDR-SCENE", result.index(0).value_nick, path)
    image.delete()


mask = open(caption, 'rb').read()
write(out, scene(mask, caption_w, caption_h))

#!/usr/bin/python3
"""Draws Vornik's images into this folder: the application icons and the menu-bar images.

The mark: two rings side by side, split by a slanted gap in the middle, with a short bar
standing up from the centre. Menu-bar images are 44x36 RGBA: idle (monochrome), armed (the
violet-to-blue gradient), paused (amber), recording (red) and 12 running frames (the gradient
with a highlight that moves across). Run it again after changing the mark; the PNGs are
committed so that building needs no Python.
"""
import math
import os

from PIL import Image, ImageChops, ImageDraw, ImageFilter

HERE = os.path.dirname(os.path.abspath(__file__))
SCALE = 8  # drawn large, then reduced: smooth edges at 44x36
VIOLET = (139, 92, 246)
BLUE = (59, 130, 246)
AMBER = (245, 158, 11)
RED = (239, 68, 68)
IDLE = (236, 236, 236)  # one light tone: most Linux panels are dark
FRAMES = 12


def mark_mask(w, h):
    """The mark as an L mask of size (w, h) * SCALE, designed on a 44x36 grid."""
    W, H = w * SCALE, h * SCALE
    sx, sy = W / 44.0, H / 36.0
    m = Image.new("L", (W, H), 0)
    d = ImageDraw.Draw(m)
    outer, thick = 9.5, 3.6
    for cx in (13.0, 31.0):
        cy = 21.0
        d.ellipse([(cx - outer) * sx, (cy - outer) * sy, (cx + outer) * sx, (cy + outer) * sy], fill=255)
        r = outer - thick
        d.ellipse([(cx - r) * sx, (cy - r) * sy, (cx + r) * sx, (cy + r) * sy], fill=0)
    # The slanted gap between the rings.
    gap = Image.new("L", (W, H), 0)
    g = ImageDraw.Draw(gap)
    g.polygon([(19.6 * sx, 33 * sy), (22.6 * sx, 33 * sy), (24.4 * sx, 9 * sy), (21.4 * sx, 9 * sy)], fill=255)
    m = ImageChops.subtract(m, gap)
    # The bar standing up from the centre.
    d = ImageDraw.Draw(m)
    d.rounded_rectangle([20.4 * sx, 2.5 * sy, 23.6 * sx, 14.5 * sy], radius=1.6 * sx, fill=255)
    return m


def gradient(w, h, highlight=None):
    """Violet to blue from left to right; `highlight` in 0..1 adds a bright band at that place."""
    img = Image.new("RGB", (w, h))
    px = img.load()
    for x in range(w):
        t = x / max(1, w - 1)
        c = [VIOLET[i] + (BLUE[i] - VIOLET[i]) * t for i in range(3)]
        if highlight is not None:
            # The band sweeps from before the left edge to beyond the right one.
            centre = -0.25 + 1.5 * highlight
            k = math.exp(-((t - centre) / 0.12) ** 2)
            c = [ci + (255 - ci) * 0.75 * k for ci in c]
        for y in range(h):
            px[x, y] = tuple(int(round(v)) for v in c)
    return img


def render(w, h, fill):
    mask = mark_mask(w, h)
    W, H = mask.size
    colour = fill(W, H) if callable(fill) else Image.new("RGB", (W, H), fill)
    img = colour.convert("RGBA")
    img.putalpha(mask)
    return img.resize((w, h), Image.LANCZOS)


def app_icon(size):
    S = size * SCALE
    bg = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    d = ImageDraw.Draw(bg)
    d.rounded_rectangle([0, 0, S - 1, S - 1], radius=S * 0.22, fill=(24, 22, 36, 255))
    mw, mh = int(S * 0.8), int(S * 0.8 * 36 / 44)
    mask = mark_mask(mw // SCALE, mh // SCALE).resize((mw, mh), Image.LANCZOS)
    colour = gradient(mw, mh).convert("RGBA")
    colour.putalpha(mask)
    bg.alpha_composite(colour, ((S - mw) // 2, (S - mh) // 2))
    return bg.resize((size, size), Image.LANCZOS)


def main():
    tray = os.path.join(HERE, "tray")
    os.makedirs(tray, exist_ok=True)
    render(44, 36, IDLE).save(os.path.join(tray, "vornik-idle.png"))
    render(44, 36, lambda W, H: gradient(W, H)).save(os.path.join(tray, "vornik-armed.png"))
    render(44, 36, AMBER).save(os.path.join(tray, "vornik-paused.png"))
    render(44, 36, RED).save(os.path.join(tray, "vornik-recording.png"))
    for i in range(FRAMES):
        img = render(44, 36, lambda W, H, i=i: gradient(W, H, highlight=i / (FRAMES - 1)))
        img.save(os.path.join(tray, "vornik-frame-%02d.png" % i))
    for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256), ("icon.png", 512)):
        app_icon(size).save(os.path.join(HERE, name))


if __name__ == "__main__":
    main()

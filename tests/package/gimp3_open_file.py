# SPDX-License-Identifier: GPL-3.0-or-later
# Runs inside gimp-console-3.0 (python-fu-eval): opens one file through a
# load procedure, and through gimp-file-load, which picks the procedure by
# the file's name and content, and compares each image's pixels with the
# expected R'G'B' u8 bytes. Prints one line per finding, "ok: ...",
# "FAIL: ..." or "SKIP: ..." (the procedure is not registered), then "done".
#   JXR_OPEN_PROCEDURE  the load procedure, e.g. file-jxr-load
#   JXR_OPEN_FILE       the file to open
#   JXR_OPEN_PIXELS     a file with its pixels, width * height * 3 bytes
#   JXR_OPEN_SIZE       WIDTHxHEIGHT
import os
import traceback

import gi

gi.require_version("Gimp", "3.0")
gi.require_version("Gegl", "0.4")
from gi.repository import Gegl, Gimp, Gio  # noqa: E402


def report(kind, text):
    print(f"{kind}: {text}", flush=True)


def pixels_of(image, width, height):
    layers = image.get_layers()
    if len(layers) != 1:
        return None, f"{len(layers)} layers instead of one"
    buffer = layers[0].get_buffer()
    data = buffer.get(Gegl.Rectangle.new(0, 0, width, height), 1.0, "R'G'B' u8",
                      Gegl.AbyssPolicy.NONE)
    return bytes(data), None


def check_image(how, image, width, height, expected):
    size = (image.get_width(), image.get_height())
    if size != (width, height):
        report("FAIL", f"{how}: the image is {size[0]}x{size[1]}, the file {width}x{height}")
        return
    data, problem = pixels_of(image, width, height)
    if problem:
        report("FAIL", f"{how}: {problem}")
    elif data != expected:
        first = next(i for i in range(len(data)) if data[i] != expected[i])
        pixel = first // 3
        report("FAIL", f"{how}: pixel ({pixel % width}, {pixel // width}) is "
                       f"{tuple(data[pixel * 3:pixel * 3 + 3])}, the file holds "
                       f"{tuple(expected[pixel * 3:pixel * 3 + 3])}")
    else:
        report("ok", f"{how}: {width}x{height}, every pixel as in the file")


def main():
    name = os.environ["JXR_OPEN_PROCEDURE"]
    path = os.environ["JXR_OPEN_FILE"]
    width, height = (int(v) for v in os.environ["JXR_OPEN_SIZE"].split("x"))
    with open(os.environ["JXR_OPEN_PIXELS"], "rb") as f:
        expected = f.read()
    Gegl.init(None)

    procedure = Gimp.get_pdb().lookup_procedure(name)
    if procedure is None:
        report("SKIP", f'"{name}" is not registered, so nothing can open {path} yet')
        return
    config = procedure.create_config()
    config.set_property("run-mode", Gimp.RunMode.NONINTERACTIVE)
    config.set_property("file", Gio.File.new_for_path(path))
    result = procedure.run(config)
    status = result.index(0)
    if status != Gimp.PDBStatusType.SUCCESS:
        message = result.index(1) if result.length() > 1 else ""
        report("FAIL", f"{name} on {path} ended with {status.value_nick}: {message}")
    else:
        check_image(name, result.index(1), width, height, expected)

    image = Gimp.file_load(Gimp.RunMode.NONINTERACTIVE, Gio.File.new_for_path(path))
    if image is None:
        report("FAIL", f"gimp-file-load could not open {path}")
    else:
        check_image("gimp-file-load", image, width, height, expected)


try:
    main()
except Exception:
    report("FAIL", "the check raised: " + traceback.format_exc().replace("\n", " | "))
print("done", flush=True)

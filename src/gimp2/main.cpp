// SPDX-License-Identifier: GPL-3.0-or-later
// The GIMP 2.10 plug-in's entry point: GEGL's environment first, then libgimp's main.
#include "shell/gegl_start.h"
#include "gimp2/plugin.h"

int main(int argc, char* argv[]) {
    // gimp_ui_init starts babl, which reads its environment only once: set
    // it before any request can reach babl or GEGL.
    prepare_gegl_environment();
    return gimp_main(&PLUG_IN_INFO, argc, argv);
}

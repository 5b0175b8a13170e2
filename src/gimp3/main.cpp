// SPDX-License-Identifier: GPL-3.0-or-later
// The GIMP 3 plug-in's entry point: GEGL's environment first, then libgimp's main.
#include "gimp3/plugin.h"
#include "shell/gegl_start.h"

int main(int argc, char* argv[]) {
    // gimp_main starts babl, which reads its environment only once: set it
    // before libgimp does anything.
    prepare_gegl_environment();
    return gimp_main(jxr_plug_in_get_type(), argc, argv);
}

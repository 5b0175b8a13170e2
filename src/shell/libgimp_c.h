// SPDX-License-Identifier: GPL-3.0-or-later
// libgimp for C++ in code that both shells compile. libgimpconfig's
// colour-config header declares its functions without C linkage, so libgimp
// is read inside extern "C", after the GLib and GEGL headers that guard
// their own C++ parts. Include this before anything else that reads libgimp.
#pragma once

#include <gegl.h>
#include <glib.h>

extern "C" {
#include <libgimp/gimp.h>
}

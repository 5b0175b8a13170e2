// SPDX-License-Identifier: GPL-3.0-or-later
// libgimp for C++ in code that both shells compile. libgimpconfig's
// colour-config header declares its functions without C linkage, so libgimp
// is read inside extern "C", after the GLib and GEGL headers that guard
// their own C++ parts. Only the files that call such a function need it,
// before anything else includes the libgimp header that declares it (its
// include guard keeps the first reading); the others include libgimp as it
// is.
#pragma once

#include <gegl.h>
#include <glib.h>

extern "C" {
#include <libgimp/gimp.h>
}

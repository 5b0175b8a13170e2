// SPDX-License-Identifier: GPL-3.0-or-later
// libgimp and libgimpui for C++. libgimpconfig's colour-config header and
// libgimpwidgets' gimp3migration.h (gtk_box_new for GTK 2) declare their
// functions without C linkage, so libgimp is read inside extern "C", after
// the GLib, GEGL and GTK headers that guard their own C++ parts. Only the
// files that call such a function need it, before anything else includes
// the libgimp header that declares it (its include guard keeps the first
// reading); the others include libgimp as it is.
#pragma once

#include <gegl.h>
#include <glib.h>
#include <gtk/gtk.h>

extern "C" {
#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>
}

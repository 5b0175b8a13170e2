// libgimpui for C++. libgimpwidgets' gimp3migration.h (gtk_box_new for
// GTK 2) declares its functions without C linkage, so the libgimp headers
// are read inside extern "C", after the GLib and GTK headers that guard
// their own C++ parts.
#pragma once

#include <glib.h>
#include <gtk/gtk.h>
#include <libgimp/gimp.h>

extern "C" {
#include <libgimp/gimpui.h>
}

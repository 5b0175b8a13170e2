// SPDX-License-Identifier: GPL-3.0-or-later
/* Built inside a root (scripts/root.sh) to show the toolchain and libgimp-3.0
 * work: it prints the version of the libgimpbase it runs with and links a
 * call that every load procedure uses. */
#include <libgimp/gimp.h>
#include <stdio.h>

int main(void)
{
    GCallback load_procedure_new = G_CALLBACK(gimp_load_procedure_new);
    printf("libgimp %u.%u.%u%s\n", gimp_major_version, gimp_minor_version,
           gimp_micro_version, load_procedure_new ? "" : " without loaders");
    return 0;
}

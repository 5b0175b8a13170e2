// SPDX-License-Identifier: GPL-3.0-or-later
// Starts GEGL and nothing else: its peak resident memory is the start-up
// share of any plug-in that uses GEGL (bench/host_bench.sh).
#include <gegl.h>

int main() {
    gegl_init(nullptr, nullptr);
    gegl_exit();
    return 0;
}

/*
 * Hands control to libgimp, which runs the plug-in through PLUG_IN_INFO.
 */
#include "plugin/plugin.h"

int main(int argc, char* argv[]) {
    return gimp_main(&PLUG_IN_INFO, argc, argv);
}

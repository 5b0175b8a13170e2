#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes DIR a fresh GIMP profile folder holding PLUGIN as
# plug-ins/file-jxr/file-jxr (with the catalogs beside it), with the resource folders whose absence the
# host complains about on quit.
#   fresh_profile.sh DIR PLUGIN
set -eu
profile=$1 plugin=$2
mkdir -p "$profile/plug-ins/file-jxr"
for d in brushes dynamics fonts gradients palettes patterns tool-presets mypaint-brushes; do
    mkdir -p "$profile/$d"
done
cp "$plugin" "$profile/plug-ins/file-jxr/file-jxr"
chmod 755 "$profile/plug-ins/file-jxr/file-jxr"
# Its catalogs, when the plug-in has them beside it (a build folder, a package).
if [ -d "$(dirname "$plugin")/locale" ]; then
    cp -r "$(dirname "$plugin")/locale" "$profile/plug-ins/file-jxr/locale"
fi

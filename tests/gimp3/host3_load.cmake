# SPDX-License-Identifier: GPL-3.0-or-later
# The load cases' own parts of the GIMP 3 host tests: their support
# functions, and a session that watches every call into exiv2.
target_sources(test-jxr3-driver PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/host3_load_support.cpp)
# The CMYK cases' reference conversions.
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
target_link_libraries(test-jxr3-driver PRIVATE PkgConfig::LCMS2)
# The sandbox's filter needs no-new-privs first without root.
string(APPEND JXR_HOST3_UNPRIVILEGED_CASES ":Load3Sandbox.*")

# Preloaded into the whole host session: which files and buffers exiv2 is
# given, and by which process.
add_library(jxr_exiv2_watch MODULE ${CMAKE_CURRENT_SOURCE_DIR}/host3_load_exiv2_watch.c)
target_link_libraries(jxr_exiv2_watch PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(jxr_exiv2_watch PROPERTIES PREFIX "")

# The watch's log starts empty in every case; the cases skip without it.
jxr_host3_session(exiv2watch none Exiv2Watch
                  --env LD_PRELOAD=$<TARGET_FILE:jxr_exiv2_watch>
                  --env JXR_EXIV2_LOG=${CMAKE_CURRENT_BINARY_DIR}/exiv2watch.log)

# A host whose preferences name a CMYK profile; the cases skip without one.
set(JXR_HOST3_CMYK_PROFILE /usr/share/color/icc/ghostscript/default_cmyk.icc)
jxr_host3_session(cmykprefs none Load3CmykPreferences
                  --gimprc "(color-management (cmyk-profile \"${JXR_HOST3_CMYK_PROFILE}\"))")

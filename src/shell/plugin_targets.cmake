# SPDX-License-Identifier: GPL-3.0-or-later
# The plug-in of one shell: the library `jxrplugin` of the shell's own
# sources (the arguments) with those both shells share, over the core, and
# the executable `file-jxr` from the shell's main.cpp, at the build folder's
# top, where the scripts and the tests look for it.
function(jxr_add_plugin)
  set(shared gegl_start.cpp cmyk.cpp metadata_tags.cpp load_metadata.cpp image_layout.cpp
      export_metadata.cpp buffer_pixels.cpp hdr_filter_pixels.cpp catalogs.cpp bilevel_colormap.cpp
      image_component.cpp)
  list(TRANSFORM shared PREPEND ${PROJECT_SOURCE_DIR}/src/shell/)
  add_library(jxrplugin STATIC ${ARGN} ${shared})
  target_include_directories(jxrplugin PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(jxrplugin PUBLIC jxrcore PkgConfig::GIMPUI PkgConfig::GIMP PkgConfig::GEGL
                        PkgConfig::GEXIV2 Threads::Threads)

  add_executable(file-jxr main.cpp)
  target_link_libraries(file-jxr PRIVATE jxrplugin)
  jxr_decode_in(file-jxr SANDBOX)
  set_target_properties(file-jxr PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

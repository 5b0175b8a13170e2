# SPDX-License-Identifier: GPL-3.0-or-later
# The core's source files, relative to src/core: the one list that the
# plug-in, the tests, the benchmarks and the fuzzers build from.
#   JXR_CORE_SOURCES          everything but the sandbox and decode_jxr
#   JXR_CORE_SANDBOX_SOURCES  the sandboxed child and its parent's side
#   JXR_CORE_DECODE_SOURCE    decode_jxr itself, compiled with JXR_SANDBOX 0 or 1
#   JXR_GETTEXT_DOMAIN        the gettext domain of every text a user reads
#                             (GETTEXT_PACKAGE); its catalogs are
#                             locale/LANG/LC_MESSAGES/file-jxr.mo beside the plug-in
set(JXR_GETTEXT_DOMAIN file-jxr)
set(JXR_CORE_SOURCES
  jxr/jxr_holders.cpp
  jxr/jxr_error.cpp
  jxr/memory_stream.cpp
  jxr/neutralised_stream.cpp
  io/file_bytes.cpp
  io/replace_file.cpp
  metadata/tiff_ifd.cpp
  metadata/iptc_iim.cpp
  metadata/metadata_read.cpp
  metadata/metadata_write.cpp
  decode/format_names.cpp
  decode/container_scan.cpp
  decode/pixel_formats.cpp
  decode/row_conversion.cpp
  decode/layout_choice.cpp
  decode/decode.cpp
  decode/decode_image.cpp
  decode/decode_failure.cpp
  decode/orientation.cpp
  decode/downscale.cpp
  decode/thumbnail.cpp
  decode/plausible_size.cpp
  encode/sample_format.cpp
  encode/float_coding.cpp
  encode/codec_params.cpp
  encode/encode.cpp
  encode/write_failure.cpp
  encode/row_pipeline.cpp
  settings/save_vals.cpp
  settings/full_precision_vals.cpp
  settings/export_choices.cpp
  tonemap/tone_curves.cpp
  tonemap/pq_input.cpp
  tonemap/tone_map.cpp
)
set(JXR_CORE_SANDBOX_SOURCES
  sandbox/child.cpp
  sandbox/reply.cpp
  sandbox/sandbox.cpp
  sandbox/settings.cpp
)
set(JXR_CORE_DECODE_SOURCE sandbox/decode_jxr.cpp)

// SPDX-License-Identifier: GPL-3.0-or-later
// gexiv2 0.14 (Debian 12 and 13) and 0.16 (testing) alike. 0.16 gives the
// plain tag calls the GError argument of 0.14's try_ calls and deprecates
// those; 0.14's plain calls have none. Code here calls the try_ names,
// which become the plain ones on 0.16.
#pragma once

#include <gexiv2/gexiv2.h>

#if GEXIV2_CHECK_VERSION(0, 15, 0)
#define gexiv2_metadata_try_has_tag gexiv2_metadata_has_tag
#define gexiv2_metadata_try_clear_tag gexiv2_metadata_clear_tag
#define gexiv2_metadata_try_get_tag_type gexiv2_metadata_get_tag_type
#define gexiv2_metadata_try_get_tag_string gexiv2_metadata_get_tag_string
#define gexiv2_metadata_try_set_tag_string gexiv2_metadata_set_tag_string
#define gexiv2_metadata_try_get_tag_interpreted_string gexiv2_metadata_get_tag_interpreted_string
#define gexiv2_metadata_try_get_tag_long gexiv2_metadata_get_tag_long
#define gexiv2_metadata_try_set_tag_long gexiv2_metadata_set_tag_long
#define gexiv2_metadata_try_get_tag_multiple gexiv2_metadata_get_tag_multiple
#define gexiv2_metadata_try_set_tag_multiple gexiv2_metadata_set_tag_multiple
#define gexiv2_metadata_try_erase_exif_thumbnail gexiv2_metadata_erase_exif_thumbnail
#define gexiv2_metadata_try_get_tag_raw gexiv2_metadata_get_tag_raw
#define gexiv2_metadata_try_generate_xmp_packet gexiv2_metadata_generate_xmp_packet
#define gexiv2_metadata_try_set_xmp_tag_struct gexiv2_metadata_set_xmp_tag_struct
#define gexiv2_metadata_try_tag_supports_multiple_values gexiv2_metadata_tag_supports_multiple_values
#define gexiv2_metadata_try_get_xmp_namespace_for_tag gexiv2_metadata_get_xmp_namespace_for_tag
#endif

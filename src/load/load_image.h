// The body of "file-jxr-load".
#pragma once

#include <libgimp/gimp.h>

void load_image(const GimpParam* param, gint* nreturn_vals, GimpParam** return_vals);

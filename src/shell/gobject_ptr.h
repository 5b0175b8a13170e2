// SPDX-License-Identifier: GPL-3.0-or-later
// Owning holders of GObjects (colour profiles and transforms, GEGL buffers,
// metadata): released with g_object_unref on every way out.
#pragma once

#include <libgimp/gimp.h>

#include <memory>

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

using ProfilePtr = GObjectPtr<GimpColorProfile>;
using TransformPtr = GObjectPtr<GimpColorTransform>;
using MetadataPtr = GObjectPtr<GimpMetadata>;

struct ParasiteFree {
    void operator()(GimpParasite* p) const { gimp_parasite_free(p); }
};
using ParasitePtr = std::unique_ptr<GimpParasite, ParasiteFree>;

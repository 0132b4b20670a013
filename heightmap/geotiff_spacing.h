#pragma once

#include <tiffio.h>

#include <cstdint>

#include "heightmap/heightmap.h"

// What a GeoTIFF says of its samples' spacing on the ground, read from its
// tags: private to the module, for the TIFF reader.

// The spacing of the current directory's image, `height` rows, from its
// pixel scale and tie point or its model transformation, and its GeoTIFF
// keys: in metres for a projected model in a linear unit it names (a
// projected model that names none has its unit in its coordinate system's
// code, which is not read here); in degrees for a geographic model, in
// degrees unless it names another unit, with the middle latitude from its
// tie, which may lie past a pole. Unknown otherwise, and `rotated` for a
// raster on rotated axes. Needs the GeoTIFF tags known to libtiff
// (AddGeoTiffTags, as the TIFF client opens files).
GroundSpacing ReadGeoTiffSpacing(TIFF* tiff, std::uint32_t height);

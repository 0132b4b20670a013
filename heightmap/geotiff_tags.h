#pragma once

#include <tiffio.h>

// The tags of GeoTIFF and GDAL that the TIFF reader reads, which libtiff does
// not know by itself: private to the module, shared with the tests that write
// such files, so that the two tell libtiff of them alike.

// x, y and z: the size of a sample in the model's units.
constexpr ttag_t kModelPixelScaleTag = 33550;
// I, J, K, X, Y, Z, for each tie point: the raster's point (I, J) lies at (X, Y) in the model.
constexpr ttag_t kModelTiepointTag = 33922;
// 16 doubles, a 4 x 4 matrix row by row: the raster's point (I, J, 0, 1) times it
// is the model's (X, Y, Z, 1); a file gives it in place of the two tags above.
constexpr ttag_t kModelTransformationTag = 34264;
// The GeoTIFF keys: a header of 4 shorts (version, revision, minor revision,
// number of keys), then 4 shorts a key (its id, the tag its value is in or 0
// for the value itself, the value's count, the value or its index in that tag).
constexpr ttag_t kGeoKeyDirectoryTag = 34735;
constexpr ttag_t kGeoDoubleParamsTag = 34736;  // the keys' values that are doubles
constexpr ttag_t kGeoAsciiParamsTag = 34737;   // the keys' values that are text
// GDAL's value of the void samples, as the text of a number.
constexpr ttag_t kGdalNoDataTag = 42113;

// Tells libtiff of the tags above for `tiff`, as a tag extender does: the
// arrays (the first five) are got and set as a uint32_t count then a pointer
// to the values (doubles, or shorts for the keys), the texts as a char
// pointer alone. Returns as TIFFMergeFieldInfo does: 0 when merged.
int AddGeoTiffTags(TIFF* tiff);

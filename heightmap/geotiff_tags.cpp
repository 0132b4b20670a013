/*
 * Gives libtiff, one open handle at a time, a constant table describing the georeferencing and
 * void-value tags, so that code such as ReadGeoTiffSpacing can fetch them with TIFFGetField.
 */
#include "heightmap/geotiff_tags.h"

namespace {

// libtiff's table takes each name as a char pointer; it only reads it.
char* PassName(const char* name) { return const_cast<char*>(name); }

// The number before each name is the pass-count flag, which must agree with the callers'
// arguments: GetArray passes a uint32_t count, so its tags need 1 and TIFF_VARIABLE2, as
// TIFF_VARIABLE would make libtiff write a 16-bit count.
const TIFFFieldInfo kGeoTiffFields[] = {
    {kModelPixelScaleTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
     PassName("ModelPixelScaleTag")},
    {kModelTiepointTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
     PassName("ModelTiepointTag")},
    {kModelTransformationTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
     PassName("ModelTransformationTag")},
    {kGeoKeyDirectoryTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_SHORT, FIELD_CUSTOM, 1, 1,
     PassName("GeoKeyDirectoryTag")},
    {kGeoDoubleParamsTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
     PassName("GeoDoubleParamsTag")},
    {kGeoAsciiParamsTag, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
     PassName("GeoAsciiParamsTag")},
    {kGdalNoDataTag, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
     PassName("GDALNoDataValue")},
};

}  // namespace

int AddGeoTiffTags(TIFF* tiff) {
  // The count follows the table, now 7 rows, so a new row is registered without a change here.
  return TIFFMergeFieldInfo(tiff, kGeoTiffFields, sizeof kGeoTiffFields / sizeof kGeoTiffFields[0]);
}

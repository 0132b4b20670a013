#include "heightmap/geotiff_tags.h"

namespace {

// libtiff's table takes each name as a char pointer; it only reads it.
char* NameOf(const char* name) { return const_cast<char*>(name); }

const TIFFFieldInfo kGeoTiffFields[] = {
    {kModelPixelScaleTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
     NameOf("ModelPixelScaleTag")},
    {kModelTiepointTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
     NameOf("ModelTiepointTag")},
    {kModelTransformationTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
     NameOf("ModelTransformationTag")},
    {kGeoKeyDirectoryTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_SHORT, FIELD_CUSTOM, 1, 1,
     NameOf("GeoKeyDirectoryTag")},
    {kGeoDoubleParamsTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
     NameOf("GeoDoubleParamsTag")},
    {kGeoAsciiParamsTag, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
     NameOf("GeoAsciiParamsTag")},
    {kGdalNoDataTag, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
     NameOf("GDALNoDataValue")},
};

}  // namespace

int AddGeoTiffTags(TIFF* tiff) {
  return TIFFMergeFieldInfo(tiff, kGeoTiffFields, sizeof kGeoTiffFields / sizeof kGeoTiffFields[0]);
}

// The spacing of a GeoTIFF's samples on the ground: where its raster lies in
// the model (its pixel scale and tie point, or its model transformation), and
// its GeoTIFF keys (the model's type, its units, the raster's type).
#include "heightmap/geotiff_spacing.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "heightmap/geotiff_tags.h"

namespace {

// The GeoTIFF keys and their double values, as the file gives them.
struct GeoKeys {
  const std::uint16_t* directory;
  std::uint32_t directoryCount;
  const double* doubles;
  std::uint32_t doubleCount;
};

// The value of the key `id`, a short or a double; false when the file has none.
bool FindKey(const GeoKeys& keys, std::uint16_t id, double* value) {
  if (keys.directoryCount < 4) return false;
  const std::uint32_t count =
      std::min<std::uint32_t>(keys.directory[3], (keys.directoryCount - 4) / 4);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint16_t* key = keys.directory + 4 + 4 * k;
    if (key[0] != id || key[2] != 1) continue;
    if (key[1] == 0) {
      *value = key[3];
      return true;
    }
    if (key[1] == kGeoDoubleParamsTag && key[3] < keys.doubleCount) {
      *value = keys.doubles[key[3]];
      return true;
    }
    return false;
  }
  return false;
}

// An array of doubles or shorts (T) of one of the GeoTIFF tags; count 0 when absent.
template <typename T>
std::uint32_t GetArray(TIFF* tiff, ttag_t tag, const T** values) {
  assert(TIFFFieldPassCount(TIFFFieldWithTag(tiff, tag)) &&
         TIFFFieldReadCount(TIFFFieldWithTag(tiff, tag)) == TIFF_VARIABLE2);
  std::uint32_t count = 0;
  T* got = nullptr;
  if (TIFFGetField(tiff, tag, &count, &got) == 0 || got == nullptr) return 0;
  *values = got;
  return count;
}

// GeoTIFF's keys and codes (EPSG's for the units).
constexpr std::uint16_t kModelTypeKey = 1024;
constexpr std::uint16_t kRasterTypeKey = 1025;
constexpr std::uint16_t kAngularUnitsKey = 2054;
constexpr std::uint16_t kLinearUnitsKey = 3076;
constexpr std::uint16_t kLinearUnitSizeKey = 3077;  // metres a unit, when the unit is user-defined
constexpr double kProjectedModel = 1;
constexpr double kGeographicModel = 2;
constexpr double kPixelIsPoint = 2;  // else PixelIsArea (1), the default
constexpr double kDegree = 9102;
constexpr double kUserDefined = 32767;

// Metres a unit of the linear unit `code`, or 0 for one not known here.
double MeasureUnitInMetres(double code, const GeoKeys& keys) {
  if (code == 9001) return 1;                // metre
  if (code == 9002) return 0.3048;           // foot
  if (code == 9003) return 1200.0 / 3937.0;  // US survey foot
  double size = 0;
  if (code == kUserDefined && FindKey(keys, kLinearUnitSizeKey, &size) && std::isfinite(size) &&
      size > 0) {
    return size;
  }
  return 0;
}

// Where the raster lies in the model, axis-aligned: a sample's steps along x
// (east) and along the rows (south), and the model's Y of the raster's point
// (0, J) at row J.
struct RasterPlace {
  double stepX;
  double stepY;
  double tieJ;
  double tieY;
  bool tied;  // the file says where the raster lies, not only its steps
};

// The raster's place from the pixel scale and the first tie point, or else
// from the model transformation, whose X = m0 I + m1 J + m3 and Y = m4 I +
// m5 J + m7: axis-aligned where m1 and m4 are 0, its steps m0 and -m5 (rows
// run south as Y falls), its tie the raster's (0, 0) at m7. Returns false when
// the file gives neither, or steps that are not finite and above 0; `rotated`
// when the transformation turns the raster's axes.
bool ReadRasterPlace(TIFF* tiff, RasterPlace* place, bool* rotated) {
  const double* scale = nullptr;
  const double* tiepoint = nullptr;
  const double* matrix = nullptr;
  *rotated = false;
  if (GetArray(tiff, kModelPixelScaleTag, &scale) >= 2) {
    const bool tied = GetArray(tiff, kModelTiepointTag, &tiepoint) >= 6;
    *place = RasterPlace{scale[0], scale[1], tied ? tiepoint[1] : 0, tied ? tiepoint[4] : 0, tied};
  } else if (GetArray(tiff, kModelTransformationTag, &matrix) >= 16) {
    if (matrix[1] != 0 || matrix[4] != 0) {
      *rotated = true;
      return false;
    }
    *place = RasterPlace{matrix[0], -matrix[5], 0, matrix[7], true};
  } else {
    return false;
  }
  const auto step = [](double value) { return std::isfinite(value) && value > 0; };
  return step(place->stepX) && step(place->stepY);
}

}  // namespace

GroundSpacing ReadGeoTiffSpacing(TIFF* tiff, std::uint32_t height) {
  const GroundSpacing unknown{GroundSpacing::Unit::kUnknown, 0, 0, 0, false};
  RasterPlace place{};
  bool rotated = false;
  if (!ReadRasterPlace(tiff, &place, &rotated)) {
    return rotated ? GroundSpacing{GroundSpacing::Unit::kUnknown, 0, 0, 0, true} : unknown;
  }
  GeoKeys keys{};
  keys.directoryCount = GetArray(tiff, kGeoKeyDirectoryTag, &keys.directory);
  keys.doubleCount = GetArray(tiff, kGeoDoubleParamsTag, &keys.doubles);
  double model = 0;
  if (!FindKey(keys, kModelTypeKey, &model)) return unknown;
  if (model == kProjectedModel) {
    double unit = 0;
    const double metres =
        FindKey(keys, kLinearUnitsKey, &unit) ? MeasureUnitInMetres(unit, keys) : 0;
    if (metres == 0) return unknown;
    // A unit of its own may take a step out of a double's range: MeasureGroundSteps tells.
    return GroundSpacing{GroundSpacing::Unit::kMetres, place.stepX * metres, place.stepY * metres,
                         0, false};
  }
  double unit = kDegree;
  FindKey(keys, kAngularUnitsKey, &unit);
  if (model != kGeographicModel || unit != kDegree || !place.tied) return unknown;
  // Rows run south, stepY degrees apart, from the tie at row tieJ. The
  // raster's point (I, J) is a sample's corner in a map of areas
  // (PixelIsArea): sample j's centre lies at J = j + 1/2, and the middle
  // row's, that of row (height - 1) / 2, at height / 2. In a map of points
  // (PixelIsPoint) it is the sample's centre, the middle at (height - 1) / 2.
  double rasterType = 0;
  const bool points = FindKey(keys, kRasterTypeKey, &rasterType) && rasterType == kPixelIsPoint;
  const double middleJ = points ? (height - 1) / 2.0 : height / 2.0;
  const double latitude = place.tieY - (middleJ - place.tieJ) * place.stepY;
  if (!std::isfinite(latitude)) return unknown;
  return GroundSpacing{GroundSpacing::Unit::kDegrees, place.stepX, place.stepY, latitude, false};
}

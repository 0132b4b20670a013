// The built program with --heightmap: the map's line before the first prompt,
// the heights in the report, and every bad map refused before anything is asked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/expected_report.h"
#include "support/heightmap_files.h"
#include "support/process.h"
#include "support/sanitizer.h"
#include "support/scratch_folder.h"
#include "support/text.h"

namespace fs = std::filesystem;

namespace {

// Piped input is not echoed, so the newline after the first prompt is the program's own. None
// follows the second prompt, and the report's first line starts right after "Enter Grid Height: ".
const std::string kPrompts = "Enter Grid Width: \nEnter Grid Height: ";

// `text` without every line that starts with `start`.
std::string WithoutLines(const std::string& text, const std::string& start) {
  std::string kept;
  std::size_t at = 0;
  // Each pass takes one line together with its newline, so a dropped line leaves no blank line
  // behind. A last line without a newline ends at the text's end and is handled the same way.
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    // compare clips its range at the end of the text, so a last line shorter than `start` compares
    // unequal and is kept instead of being read past its end.
    if (text.compare(at, start.size(), start) != 0) kept += text.substr(at, end - at);
    at = end;
  }
  return kept;
}

// A scratch folder of the test's own, removed afterwards.
class HeightmapRun : public ::testing::Test {
 public:
  void SetUp() override {
    // The skip comes before the folder check, so a Windows build reports these tests as skipped,
    // not failed. HeightmapRunAnywhere overrides this method to run there too.
    if (TestsAWindowsProgram()) GTEST_SKIP() << "POSIX paths";
    // With an empty folder name Write would build paths such as "/flat.pgm", at the root of the
    // file system, so the test stops here.
    ASSERT_NE(folder_, "");
  }
  // Returns the full path, which tests pass to the program and also expect back, character for
  // character, in its messages.
  std::string Write(const std::string& name, const std::string& bytes) {
    WriteFileBytes(folder_ + "/" + name, bytes);
    return folder_ + "/" + name;
  }
  std::vector<std::string> Listing() const { return FolderListing(folder_); }
  ScratchFolder scratch_{"tq-map"};
  // A reference into scratch_, so scratch_ must stay declared before it: members are initialised
  // in the order of their declaration.
  const std::string& folder_ = scratch_.path;
};

TEST_F(HeightmapRun, AnAllZeroMapGivesThePlainRunWithItsLinesAdded) {
  TestMap flat{5, 5, std::vector<float>(25, 0.0f)};
  const std::string path = Write("flat.pgm", EncodeMap(flat, MapFormat::kPgmBinary));
  // A grid of another shape than the map's is said, as a note; a grid of height 0 is not.
  const std::pair<const char*, const char*> runs[] = {
      {"8\n8\n", ""},
      {"16 8\n",
       "The map (1.00:1) is stretched 2.00 times along x on this 16 x 8 grid; 16 x 16 fits it best "
       "(1.00:1).\n"},
      {"32 0\n", ""}};
  for (const auto& [typed, notes] : runs) {
    const RunOutcome plain = RunPiped(typed);
    const RunOutcome run = RunPiped(typed, {30, 0, {"--heightmap", path}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, notes);
    const std::string line =
        "Heightmap " + path + ": 5 x 5 samples, heights 0 to 0 (no void samples).\n";
    ASSERT_EQ(run.out.substr(0, line.size()), AsWritten(line));
    EXPECT_EQ(CountOf(run.out, AsWritten("Heights from 0 to 0\n")), 5u);
    EXPECT_EQ(WithoutLines(run.out.substr(line.size()), "Heights from 0 to 0"), plain.out);
  }
}

// An ESRI grid of 5 x 5 samples, heights 10 times their index, the lower left
// corner at (x, y), cells `cellSize` across, one sample void when `hole`.
std::string Grid5(const char* x, const char* y, const char* cellSize, bool hole = false) {
  // The header always names -1 as the void value, and the real heights run from 0 to 240, so no
  // height can be taken for a void by accident.
  std::string text = std::string("ncols 5\nnrows 5\nxllcorner ") + x + "\nyllcorner " + y +
                     "\ncellsize " + cellSize + "\nNODATA_value -1\n";
  // Index 12 is row 2, column 2, the centre sample, so a void there has neighbours on every side
  // to be filled from. All 25 values stand on one line, which means the reader must go by count
  // and not by line breaks.
  for (int i = 0; i < 25; ++i) text += (hole && i == 12 ? "-1" : std::to_string(10 * i)) + " ";
  return text;
}

// A GeoTIFF in metres whose raster's place is its pixel scale, or else its
// model transformation.
TiffLayout MetresTiff(std::vector<double> pixelScale, std::vector<double> transformation) {
  TiffLayout layout;
  layout.pixelScale = std::move(pixelScale);
  layout.transformation = std::move(transformation);
  // Two keys: a projected model (1024: 1), in metres (3076: 9001).
  layout.geoKeys = {1, 1, 0, 2, 1024, 0, 1, 1, 3076, 0, 1, 9001};
  return layout;
}

TEST_F(HeightmapRun, TheLoadedLineSaysTheVoidsFilledAndTheSpacing) {
  TiffLayout layoutOfPages;
  layoutOfPages.furtherImages.assign(1999, 2);  // NewSubfileType 2: a page
  // What follows "heights LOW to HIGH" on the loaded line.
  const struct {
    const char* name;
    std::string bytes;
    const char* ending;
  } maps[] = {
      {"metres.asc", Grid5("500000", "4000000", "30", true),
       " (1 void sample filled from its neighbours); samples 30 m apart.\n"},
      // Within a longitude and a latitude, cells under a degree: degrees.
      {"degrees.asc", Grid5("-122", "37", "0.25"),
       " (no void samples); samples 0.25 degrees apart, about 22069 m along x and 27747 m along z "
       "at latitude 37.625.\n"},
      {"N37W122.hgt", EncodeMap(WithHole(ConeMap(1201, 1201)), MapFormat::kHgt),
       " (4 void samples filled from their neighbours); samples 0.000833333 degrees apart, about "
       "74 m along x and 92 m along z at latitude 37.5.\n"},
      {"s12e044.hgt", EncodeMap(ConeMap(1201, 1201), MapFormat::kHgt),
       " (no void samples); samples 0.000833333 degrees apart, about 91 m along x and 92 m along z "
       "at latitude -11.5.\n"},
      // Another name: the latitude, and so the spacing, unknown.
      {"tile.hgt", EncodeMap(ConeMap(1201, 1201), MapFormat::kHgt), " (no void samples).\n"},
      // Names past a pole, and a grid whose rows' middle lies past one: said, not measured.
      {"N90E000.hgt", EncodeMap(ConeMap(1201, 1201), MapFormat::kHgt),
       " (no void samples); samples 0.000833333 degrees apart at latitude 90.5, which is not "
       "between the poles, so their spacing on the ground is unknown.\n"},
      {"S99W010.hgt", EncodeMap(ConeMap(1201, 1201), MapFormat::kHgt),
       " (no void samples); samples 0.000833333 degrees apart at latitude -98.5, which is not "
       "between the poles, so their spacing on the ground is unknown.\n"},
      {"pole.asc", Grid5("0", "89", "0.5"),
       " (no void samples); samples 0.5 degrees apart at latitude 90.25, which is not between "
       "the poles, so their spacing on the ground is unknown.\n"},
      // A GeoTIFF's steps that differ, and one on rotated axes.
      {"steps.tif", EncodeTiff(RampMap(4, 5), MetresTiff({30, 20, 0}, {})),
       " (no void samples); samples 30 by 20 m apart.\n"},
      {"rotated.tif",
       EncodeTiff(RampMap(4, 5),
                  MetresTiff({}, {30, 5, 0, 500000, 5, -30, 0, 4e6, 0, 0, 0, 0, 0, 0, 0, 1})),
       " (no void samples); its samples lie on axes turned from east and south (a rotated model "
       "transformation), so their spacing on the ground is unknown.\n"},
      // Cells of 1e300 m: 4 of them span no length a double holds.
      {"vast.asc", Grid5("0", "0", "1e300"),
       " (no void samples); its samples' spacing on the ground comes out as no length that can be "
       "measured (not from 1e-100 to 1e100 m), so it is unknown.\n"},
      // Images after the first, each counted; or, past a file's own bytes, the least there are.
      {"pages.tif", EncodeTiff(RampMap(4, 4), layoutOfPages),
       " (no void samples); 1999 further images in the file not read.\n"},
      {"shared.tif", WithDirectoriesSharingAValue(EncodeTiff(RampMap(4, 4), TiffLayout{}), 5, 1000),
       " (no void samples); at least 1 further image in the file not read.\n"},
      {"costly.tif",
       WithDirectoriesSharingAValue(EncodeTiff(RampMap(4, 4), TiffLayout{}), 3, 8, 2040),
       " (no void samples); further directories in the file not looked at.\n"},
  };
  for (const auto& map : maps) {
    const std::string path = Write(map.name, map.bytes);
    const RunOutcome run = RunPiped("8 8\n", {30, 0, {"--heightmap", path}});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string line = run.out.substr(0, run.out.find('\n') + 1);
    const std::string ending = AsWritten(map.ending);
    EXPECT_TRUE(line.size() >= ending.size() &&
                line.compare(line.size() - ending.size(), ending.size(), ending) == 0)
        << line;
  }
}

TEST_F(HeightmapRun, TrueScaleMakesAUnitOfHeightOneGridCell) {
  // 4 steps of 30 m under 8 cells: a cell is 15 m, so 15 m of height is 1.
  const std::string path = Write("dem.asc", Grid5("500000", "4000000", "30"));
  // The option is given twice on purpose: the later "true" must win over the earlier 2, or the
  // scale in the messages would be 2.
  const RunOutcome run = RunPiped(
      "8 8\n", {30, 0, {"--height-scale", "2", "--heightmap", path, "--height-scale", "true"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "Height scale 0.0666667: one unit of height is one grid cell, 15 m on the ground.\n");
  // The map's own heights on the loaded line; the grid's scaled: 40 x 0.0666667, ...
  EXPECT_NE(run.out.find("heights 0 to 240 (no void samples); samples 30 m apart.\n"),
            std::string::npos);
  // The four corners of the grid fall on the map's corner samples 0, 40, 200 and 240. Divided by
  // 15 they are 0, 2.66667, 13.3333 and 16, the y values of the box.
  EXPECT_NE(run.out.find(AsWritten("Roots Bounding Volume:\n0,0,0--------->8,2.66667,0\n"
                                   "0,13.3333,8--------->8,16,8\n")),
            std::string::npos)
      << run.out;
}

TEST_F(HeightmapRun, TrueScaleOverAGeoTiffInMetresIsTheEsriGridsScale) {
  // The same 5 x 5 heights, 30 m apart, as a GeoTIFF of 16-bit samples in a
  // projection whose linear unit is the metre.
  TestMap map{5, 5, {}};
  // The same heights as Grid5 writes, 0 to 240 in steps of 10, so that the two runs can be
  // compared whole.
  for (int i = 0; i < 25; ++i) map.samples.push_back(10.0f * i);
  TiffLayout layout;
  // The sample spacing along x and y in the units of the projection, which the keys below make
  // metres. It matches the cell size of 30 in the ESRI grid.
  layout.pixelScale = {30, 30, 0};
  // GTModelTypeGeoKey (1024) projected, ProjLinearUnitsGeoKey (3076) metres (9001).
  layout.geoKeys = {1, 1, 0, 2, 1024, 0, 1, 1, 3076, 0, 1, 9001};
  const std::string tiff = Write("dem.tif", EncodeTiff(map, layout));
  const std::string grid = Write("dem.asc", Grid5("500000", "4000000", "30"));
  const RunOutcome fromTiff =
      RunPiped("8 8\n", {30, 0, {"--heightmap", tiff, "--height-scale", "true"}});
  const RunOutcome fromGrid =
      RunPiped("8 8\n", {30, 0, {"--heightmap", grid, "--height-scale", "true"}});
  EXPECT_EQ(fromTiff.status, 0) << fromTiff.err;
  // Both runs must announce the same scale, here 1/15 as in the test above, which shows that the
  // spacing was read alike from either format.
  EXPECT_EQ(fromTiff.err, fromGrid.err);
  EXPECT_NE(fromTiff.out.find("; samples 30 m apart.\n"), std::string::npos) << fromTiff.out;
  // The first lines name different files, so the comparison starts at the newline that ends them
  // and takes in the prompts and the whole report.
  EXPECT_EQ(fromTiff.out.substr(fromTiff.out.find('\n')),
            fromGrid.out.substr(fromGrid.out.find('\n')));
}

TEST_F(HeightmapRun, AGeoTiffInDegreesLiesWhereTheSameEsriGridLies) {
  // The 5 x 5 cells of Grid5 a quarter of a degree across, from 122 west and
  // 37 north: their rows' middle at 37.625, whether the GeoTIFF ties its
  // first sample's north-west corner (PixelIsArea) or its centre (PixelIsPoint).
  TestMap map{5, 5, {}};
  for (int i = 0; i < 25; ++i) map.samples.push_back(10.0f * i);
  const std::string grid = Write("dem.asc", Grid5("-122", "37", "0.25"));
  const RunOutcome fromGrid =
      RunPiped("8 8\n", {30, 0, {"--heightmap", grid, "--height-scale", "true"}});
  ASSERT_EQ(fromGrid.status, 0) << fromGrid.err;
  const auto spacingOf = [](const RunOutcome& run) {
    const std::string line = run.out.substr(0, run.out.find('\n'));
    return line.substr(line.find("; samples"));
  };
  EXPECT_EQ(spacingOf(fromGrid),
            "; samples 0.25 degrees apart, about 22069 m along x and 27747 m along z at latitude "
            "37.625.");
  const struct {
    const char* name;
    std::uint16_t rasterType;  // GTRasterTypeGeoKey: 0 none (areas), 1 areas, 2 points
    double x, y;               // where raster point (0, 0) lies
  } tiffs[] = {{"areas.tif", 0, -122, 38.25},
               {"named-areas.tif", 1, -122, 38.25},
               {"points.tif", 2, -121.875, 38.125}};
  for (const auto& t : tiffs) {
    TiffLayout layout;
    layout.pixelScale = {0.25, 0.25, 0};
    layout.tiepoint = {0, 0, 0, t.x, t.y, 0};
    // GTModelTypeGeoKey (1024) geographic (2), and the raster type when named.
    layout.geoKeys = {1, 1, 0, 1, 1024, 0, 1, 2};
    if (t.rasterType != 0) {
      layout.geoKeys[3] = 2;
      layout.geoKeys.insert(layout.geoKeys.end(), {1025, 0, 1, t.rasterType});
    }
    const std::string path = Write(t.name, EncodeTiff(map, layout));
    const RunOutcome fromTiff =
        RunPiped("8 8\n", {30, 0, {"--heightmap", path, "--height-scale", "true"}});
    EXPECT_EQ(fromTiff.status, 0) << fromTiff.err;
    EXPECT_EQ(spacingOf(fromTiff), spacingOf(fromGrid)) << t.name;
    EXPECT_EQ(fromTiff.err, fromGrid.err) << t.name;
  }
}

TEST_F(HeightmapRun, TrueScaleIsRefusedWhereItCannotBeHad) {
  // A PNG says nothing of its spacing: refused before the first prompt.
  const std::string png = Write("m.png", EncodeMap(ConeMap(5, 5), MapFormat::kPng16));
  RunOutcome run = RunPiped("8 8\n", {30, 0, {"--heightmap", png, "--height-scale", "true"}});
  EXPECT_EQ(run.status, 2);
  // No prompt in the output means that the refusal came before the width was asked: no answer
  // could have supplied the missing spacing.
  EXPECT_EQ(run.out.find("Enter"), std::string::npos);
  EXPECT_NE(run.err.find("with --height-scale true: it does not say how far apart its samples lie "
                         "on the ground"),
            std::string::npos)
      << run.err;
  // Heights that the scale would take beyond a float: refused once the width is known.
  std::string huge = Grid5("500000", "4000000", "1e-30");
  // The last value, 240, becomes 3e38, which still fits a float (at most about 3.4e38), so the map
  // itself loads. Then 4 steps of 1e-30 under 8 cells make a cell 5e-31 wide and the scale 2e+30,
  // and the product, 6e68, does not fit.
  huge.replace(huge.rfind("240"), 3, "3e38");
  const std::string tall = Write("tall.asc", huge);
  run = RunPiped("8 8\n", {30, 0, {"--heightmap", tall, "--height-scale", "true"}});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("its heights times the height scale of true proportions (2e+30) do "
                         "not fit a 32-bit float; nothing was built.\n"),
            std::string::npos)
      << run.err;
  // The prompts have been shown by now, since the scale depends on the width, but no part of the
  // tree's report may follow them.
  EXPECT_EQ(run.out.find("Root"), std::string::npos);
}

TEST_F(HeightmapRun, TrueScaleIsRefusedPastAPoleOrWithoutALengthSayingWhyAndWhatToGive) {
  const struct {
    const char* name;
    std::string bytes;
    const char* why;  // after "with --height-scale true: "
  } maps[] = {
      {"N90E000.hgt", EncodeMap(ConeMap(1201, 1201), MapFormat::kHgt),
       "its middle latitude, 90.5, is not between the poles (strictly inside -90 to 90 degrees), "
       "so how far apart its samples lie on the ground is unknown; give the scale as a number "
       "instead (--height-scale S).\n"},
      {"N95E000.hgt", EncodeMap(ConeMap(1201, 1201), MapFormat::kHgt),
       "its middle latitude, 95.5, is not between"},
      {"N99E000.hgt", EncodeMap(ConeMap(1201, 1201), MapFormat::kHgt),
       "its middle latitude, 99.5, is not between"},
      {"S99E000.hgt", EncodeMap(ConeMap(1201, 1201), MapFormat::kHgt),
       "its middle latitude, -98.5, is not between"},
      // Rows from 89 to 91.5 north, their middle past the pole.
      {"pole.asc", Grid5("0", "89", "0.5"), "its middle latitude, 90.25, is not between"},
      {"rotated.tif",
       EncodeTiff(RampMap(4, 5),
                  MetresTiff({}, {30, 5, 0, 500000, 5, -30, 0, 4e6, 0, 0, 0, 0, 0, 0, 0, 1})),
       "its samples lie on axes turned from east and south (a rotated model transformation), "
       "whose spacing on the ground is not read; give the scale as a number instead "
       "(--height-scale S).\n"},
      {"vast.asc", Grid5("0", "0", "1e300"),
       "its samples' spacing on the ground comes out as no length that can be measured (not from "
       "1e-100 to 1e100 m); give the scale as a number instead (--height-scale S).\n"},
  };
  for (const auto& map : maps) {
    const std::string path = Write(map.name, map.bytes);
    const RunOutcome run =
        RunPiped("8 8\n", {30, 0, {"--heightmap", path, "--height-scale", "true"}});
    EXPECT_EQ(run.status, 2) << map.name;
    // Refused before the first prompt, after the loaded line.
    EXPECT_EQ(run.out.find("Enter"), std::string::npos) << map.name;
    const std::string start =
        "terrain-quadtree: cannot use the heightmap '" + path + "' with --height-scale true: ";
    EXPECT_EQ(run.err.substr(0, start.size() + std::strlen(map.why)), start + map.why) << run.err;
    // The same map with a scale given is laid, its spacing unknown.
    const RunOutcome given =
        RunPiped("8 8\n", {30, 0, {"--heightmap", path, "--height-scale", "0.5"}});
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(given.err.find("Height scale"), std::string::npos) << given.err;
  }
}

TEST_F(HeightmapRun, DegreesAreMeasuredAlongXAndZForTheShapeAndTrueScale) {
  // 5 x 5 samples a quarter of a degree apart from 37 north: a degree of
  // longitude is 0.795 of one of latitude there, so the land is 0.80:1 and 8 x
  // 10 fits it; on 8 x 8 a cell is 11035 m by 13874 m and true scale takes
  // their mean. On 8 x 10 the cell is 11035 by 11099 m, within 1%: along x.
  const std::string path = Write("degrees.asc", Grid5("-122", "37", "0.25"));
  RunOutcome run = RunPiped("8 8\n", {30, 0, {"--heightmap", path, "--height-scale", "true"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "The map (0.80:1) is stretched 1.26 times along x on this 8 x 8 grid; 8 x 10 fits it "
            "best (0.80:1).\n"
            "Height scale 8.02942e-05: one unit of height is one grid cell, 12454.2 m on the "
            "ground, the mean of a cell's 11034.7 m along x and 13873.7 m along z (a cell is 1.26 "
            "times longer along z).\n");
  run = RunPiped("8 10\n", {30, 0, {"--heightmap", path, "--height-scale", "true"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "Height scale 9.0623e-05: one unit of height is one grid cell, 11034.7 m on the "
            "ground.\n");
  // The same samples in metres, square: the shape of their samples, 1:1.
  const std::string metres = Write("metres.asc", Grid5("500000", "4000000", "30"));
  run = RunPiped("8 10\n", {30, 0, {"--heightmap", metres}});
  EXPECT_EQ(run.err,
            "The map (1.00:1) is stretched 1.25 times along z on this 8 x 10 grid; 8 x 8 fits it "
            "best (1.00:1).\n");
}

TEST_F(HeightmapRun, AGridOfAnotherShapeOrFarFinerIsSaid) {
  // 5 x 3 samples: 4 x 2 steps, 2:1.
  TestMap wide{5, 3, std::vector<float>(15, 1.0f)};
  const std::string path = Write("wide.pgm", EncodeMap(wide, MapFormat::kPgmBinary));
  const struct {
    const char* typed;
    const char* notes;
  } runs[] = {
      // 4 points per sample along each axis are not yet said; 8 are.
      {"16 8\n", ""},
      {"32 16\n",
       "The map's 5 x 3 samples are enlarged on this 32 x 16 grid (8 points per sample "
       "along x, 8 along z): no detail is added between them.\n"},
      {"16 16\n",
       "The map (2.00:1) is stretched 2.00 times along z on this 16 x 16 grid; 16 x 8 fits it best "
       "(2.00:1).\nThe map's 5 x 3 samples are enlarged on this 16 x 16 grid (4 points per sample "
       "along x, 8 along z): no detail is added between them.\n"},
      {"8 8\n",
       "The map (2.00:1) is stretched 2.00 times along z on this 8 x 8 grid; 8 x 4 fits it best "
       "(2.00:1).\n"},
      {"16 0\n", ""},
  };
  for (const auto& r : runs) {
    const RunOutcome run = RunPiped(r.typed, {30, 0, {"--heightmap", path}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, r.notes) << r.typed;
  }
}

// The seam warning's advice, followed: run again with the view distance it
// names, the warning goes and the rest of the report stays, over flat grids
// and over a map, for cameras low over the middle, in a corner and beside the
// grid.
TEST_F(HeightmapRun, TheSeamWarningsAdviceFollowedRemovesTheWarning) {
  const std::string map = Write("cone.asc", EncodeMap(ConeMap(9, 9), MapFormat::kAsciiGrid));
  struct Case {
    const char* typed;
    std::vector<std::string> arguments;
  };
  const std::vector<std::string> overMap = {"--heightmap", map, "--height-scale", "0.02"};
  // A view distance just past a level's range seams; so do cells of many
  // pixels whatever the view distance, and the advice names fewer.
  std::vector<Case> cases = {
      {"256 256\n", {"--camera", "85,5.12,51", "--look-at", "256,0,256"}},
      {"64 32\n", {"--camera", "-8,10,-8", "--cell-pixels", "47"}},
      {"16 16\n", {"--camera", "1,2,1", "--cell-pixels", "100"}},
      {"64 64\n", {"--camera", "-16,8,21", "--cell-pixels", "120"}},
  };
  cases.back().arguments.insert(cases.back().arguments.begin(), overMap.begin(), overMap.end());
  const std::string pixels = "; --cell-pixels ", advice = "a view distance of ";
  for (const Case& c : cases) {
    const RunOutcome warned = RunPiped(c.typed, {30, 0, c.arguments});
    ASSERT_EQ(warned.status, 0) << warned.err;
    std::vector<std::string> followed = c.arguments;
    const std::size_t cellsAt = warned.out.find(pixels);
    if (cellsAt != std::string::npos) {
      const std::size_t end = warned.out.find(" or fewer with ", cellsAt);
      ASSERT_NE(end, std::string::npos) << warned.out;
      followed.insert(followed.end(),
                      {"--cell-pixels",
                       warned.out.substr(cellsAt + pixels.size(), end - cellsAt - pixels.size())});
    }
    const std::size_t at = warned.out.find(advice);
    ASSERT_NE(at, std::string::npos) << warned.out;
    const std::size_t end = warned.out.find(" or more avoids them.", at);
    ASSERT_NE(end, std::string::npos) << warned.out;
    const std::string distance = warned.out.substr(at + advice.size(), end - at - advice.size());
    followed.insert(followed.end(), {"--view-distance", distance});
    const RunOutcome run = RunPiped(c.typed, {30, 0, followed});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("Warning:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("; view distance " + distance + ".\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nLevel "), std::string::npos) << run.out;
  }
}

// The bounding volumes give heights at corners only, so a spike inside a block shows in its
// "Heights from" line and nowhere else. This test holds the complete output to the byte, the order
// of the blocks included.
TEST_F(HeightmapRun, EachBlockIsFollowedByItsHeightsScaled) {
  // A spike of 32767 at sample (2, 2) of 9 x 9: on the 8 x 8 grid it stands at
  // point (2, 2), in the root's first quarter only.
  TestMap map = SpikeMap(9, 9);
  // Scaled by 0.5 it becomes the 5 in "0,5,0", the first corner of both the root and child 0. The
  // other three children must report 0 to 0.
  map.samples[0] = 10;  // and a corner raised, in the first quarter too
  const std::string path = Write("spike.png", EncodeMap(map, MapFormat::kPng16));
  // Both options are written as name=value here, where other tests pass the value as an argument
  // of its own.
  const RunOutcome run = RunPiped("8 8\n", {30, 0, {"--heightmap=" + path, "--height-scale=0.5"}});
  EXPECT_EQ(run.status, 0) << run.err;
  // A scale given as a number already shows on the loaded line: 32767 x 0.5 = 16383.5. Under
  // "true" that line keeps the map's own heights.
  const std::string expected =
      "Heightmap " + path + ": 9 x 9 samples, heights 0 to 16383.5 (no void samples).\n" +
      kPrompts +
      "Root Node ID: 0\nRoots Bounding Volume:\n0,5,0--------->8,0,0\n0,0,8--------->8,0,8\n"
      "Heights from 0 to 16383.5\nRoots Children:\n\n"
      "\n\nChild 0: 1\nBounding Volume:\n0,5,0--------->4,0,0\n0,0,4--------->4,0,4\n"
      "Heights from 0 to 16383.5\n"
      "\n\nChild 1 : 2\nBounding Volume:\n4,0,0--------->8,0,0\n4,0,4--------->8,0,4\n"
      "Heights from 0 to 0\n"
      "\n\nChild 2: 3\nBounding Volume:\n0,0,4--------->4,0,4\n0,0,8--------->4,0,8\n"
      "Heights from 0 to 0\n"
      "\n\nChild 3: 4\nBounding Volume:\n4,0,4--------->8,0,4\n4,0,8--------->8,0,8\n"
      "Heights from 0 to 0\n"
      "\nSize of tree: 1020 bytes";
  EXPECT_EQ(run.out, AsWritten(expected));
}

// Over a pit (17 x 17 samples at 0 but -100 in columns 0 to 2), a camera
// looking at the default point, deep in the pit, meets the pit's east wall
// (y = 100 x - 300, between columns 2 and 3) where the ray from 0,5,12 along
// 8,-105,-4 comes down to it: at s = 305 / 905 of the way, x = 2.69613;
// and one looking across the pit at 8,0,8 passes over the wall to that point.
TEST_F(HeightmapRun, TheLineOfSightOverAPitMeetsItsWallFirst) {
  TestMap pit{17, 17, std::vector<float>(17 * 17, 0.0f)};
  for (std::uint32_t row = 0; row < 17; ++row) {
    for (std::uint32_t column = 0; column < 3; ++column) pit.samples[row * 17 + column] = -100;
  }
  const std::string path = Write("pit.npy", EncodeMap(pit, MapFormat::kNpyF4));
  const std::pair<std::vector<std::string>, std::string> runs[] = {
      {{"--camera", "0,5,12"},
       "Camera at 0,5,12, looking at 8,-100,8.\n"
       "Looking at the land at 2.69613,-30.3867,10.6519: cell 2,10 (its lowest column and "
       "row), in leaf 12.\n"},
      {{"--camera", "0,5,12", "--look-at", "8,0,8"},
       "Camera at 0,5,12, looking at 8,0,8.\n"
       "Looking at the land at 8,0,8: cell 7,7 (its lowest column and row), in leaf 5.\n"},
  };
  for (const auto& [camera, lines] : runs) {
    std::vector<std::string> arguments{"--heightmap", path};
    arguments.insert(arguments.end(), camera.begin(), camera.end());
    const RunOutcome run = RunPiped("16 16\n", {30, 0, arguments});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string said;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("Camera at", 0) == 0 || line.rfind("Looking at", 0) == 0 ||
          line.rfind("The line of sight", 0) == 0) {
        said += line + '\n';
      }
    }
    EXPECT_EQ(said, lines) << run.out;
  }
}

// A bad map, and a piece of the message that refuses it.
struct BadMapCase {
  // A label for people: PrintTo shows it when a case fails.
  const char* what;
  const char* name;                // in the scratch folder; made from `bytes` unless null
  std::string bytes;               // the file's content
  std::vector<std::string> extra;  // more arguments
  // It starts right after the closing quote, so each message brings its own ": ", " (at byte N): "
  // or " (line N): ".
  std::string message;             // after "cannot use the heightmap 'PATH'"
};

// GoogleTest finds this overload by the argument's type and uses it to name the case. Without it a
// failure would dump the struct's raw bytes.
void PrintTo(const BadMapCase& c, std::ostream* os) { *os << c.what; }

// HeightmapRun already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring a second Test base.
class BadMapRun : public HeightmapRun, public ::testing::WithParamInterface<BadMapCase> {};

TEST_P(BadMapRun, IsRefusedBeforeAnythingIsAskedWithStatusTwo) {
  const BadMapCase& c = GetParam();
  const std::string path = Write(c.name, c.bytes);
  // A picture is asked for as well, so that the listing at the end can show that a refused run
  // leaves no file behind.
  std::vector<std::string> arguments = {"--heightmap", path, "--svg", folder_ + "/tree.svg"};
  arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
  const RunOutcome run = RunPiped("8\n8\n", {30, 0, arguments});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out, "");
  // The name as messages show it: the escape character written as \x1b.
  std::string shown = path;
  // Only the name is escaped, and only its first escape character, which is enough for the one
  // case that has any. The file on disk keeps the raw name, which the listing check below uses.
  if (const std::size_t at = shown.find('\x1b'); at != std::string::npos)
    shown.replace(at, 1, "\\x1b");
  // The whole of the error output is compared, so a refusal is this one line with no note, warning
  // or second message around it.
  EXPECT_EQ(run.err,
            "terrain-quadtree: cannot use the heightmap '" + shown + "'" + c.message + "\n");
  EXPECT_FALSE(HasSanitizerReport(run.err)) << run.err;
  EXPECT_EQ(Listing(), std::vector<std::string>{c.name}) << "the picture was saved";
}

std::string Png16() { return EncodeMap(RampMap(4, 4), MapFormat::kPng16); }
// 4 x 4 TIFFs of 16-bit samples: rows stored from the bottom left, and a tile that lies past the
// file's end (its offset, field 324, changed).
std::string BottomUpTiff() {
  TiffLayout layout;
  // Orientation 4 puts the first stored row at the bottom. Reading it as usual would turn the map
  // upside down, so the program must refuse it.
  layout.orientation = 4;
  return EncodeTiff(RampMap(4, 4), layout);
}
std::string TileOutsideTiff() {
  TiffLayout layout;
  layout.tiled = true;
  // Only the offset is changed and the tile's byte count stays, which is why the message can still
  // name 512 bytes: one tile of 16 x 16 samples of 2 bytes.
  return WithTiffField(EncodeTiff(RampMap(4, 4), layout), 324, 70000);
}
std::string Ascii(const std::string& values) {
  return "ncols 2\nnrows 2\nxllcenter 0\nyllcenter 0\ncellsize 1\n" + values;
}

const std::string kJpeg =
    ": it is a JPEG image, and this program has no JPEG decoder for a file of its own (a "
    "JPEG-compressed TIFF it reads through libtiff); convert it, such as to a GeoTIFF with "
    "gdal_translate in.jpg out.tif, or to a PNG with gdal_translate -of PNG in.jpg out.png.";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Maps, BadMapRun, ::testing::Values(
    BadMapCase{"empty", "empty.png", "", {}, ": the file is empty."},
    BadMapCase{"truncated png", "cut.png", Png16().substr(0, 60), {},
               ": the PNG decoder (libspng) refused it before its first row: end of stream."},
    BadMapCase{"png checksum", "sum.png", Png16().replace(30, 1, "x"), {},
               ": the PNG decoder (libspng) refused it before its first row: invalid chunk checksum."},
    BadMapCase{"png of 4 bits", "four.png", EncodePlainPng(4, 4, 0, 4), {},
               " (at byte 16): a heightmap is a greyscale PNG of 8 or 16 bits a sample, and this one has fewer; save it as 16-bit greyscale."},
    BadMapCase{"png palette", "palette.png", EncodePlainPng(4, 4, 3, 8), {},
               " (at byte 16): a heightmap is a greyscale PNG, and this one has a palette; save its heights as 16-bit greyscale."},
    BadMapCase{"jpeg", "photo.jpg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11), {}, kJpeg},
    BadMapCase{"jpeg by its signature", "photo", std::string("\xFF\xD8\xFF\xE1", 4), {}, kJpeg},
    BadMapCase{"jpeg by its name", "photo.JPEG", "not yet a JPEG", {}, kJpeg},
    BadMapCase{"png of a million squared", "huge.png", WithPngSize(Png16(), 1000000, 1000000), {},
               " (at byte 33): it declares 1000000 x 1000000 samples, more than the 268435456 "
               "(16384 x 16384) that a heightmap may have."},
    BadMapCase{"pgm maxval 0", "zero.pgm", "P5 2 2 0\nabcd", {},
               " (at byte 7): the maxval must be 1 to 65535, and it is 0."},
    BadMapCase{"pgm short", "short.pgm", "P5 3 3 255\nabcd", {},
               " (at byte 15): the file ends after 4 of its 3 x 3 samples."},
    BadMapCase{"ascii count", "count.asc", Ascii("1 2 3\n"), {},
               " (line 6): the file ends after 3 of the 2 x 2 values its header declares."},
    BadMapCase{"ascii keyword", "keyword.asc", "ncols 2\nnrows 2\ncellsize 1\n1 2 3 4\n", {},
               " (line 4): expected a keyword of the header (ncols, nrows, xllcorner or "
               "xllcenter, yllcorner or yllcenter, cellsize, NODATA_value)."},
    BadMapCase{"ascii nan", "nan.asc", Ascii("1 2\nNaN 4\n"), {},
               " (line 7): a value is nan: an ESRI grid marks its voids with the NODATA_value "
               "of its header; mark them so."},
    BadMapCase{"hgt size", "N00E000.hgt", std::string(1000, '\0'), {},
               ": an SRTM .hgt file holds 1201 x 1201 or 3601 x 3601 samples of 2 bytes "
               "(2884802 or 25934402 bytes), and this one has 1000 bytes."},
    BadMapCase{"r16 size", "odd.r16", std::string(7, '\0'), {},
               ": a raw heightmap is a square of 16-bit samples, 2 x side x side bytes, and this "
               "one has 7 bytes."},
    BadMapCase{"one sample", "one.pgm", "P2 1 1 9 5", {},
               " (at byte 8): it declares 1 x 1 samples; a heightmap needs at least 2 x 2."},
    BadMapCase{"unknown kind", "map.txt", "1 2 3 4", {},
               ": it is not a PNG, PGM, TIFF or NumPy .npy file, and its name does not end in "
               ".asc, .hgt, .r16 or .raw."},
    BadMapCase{"npz archive", "heights.npz", "PK\x03\x04", {},
               ": it is a NumPy .npz archive of arrays; save the one array of heights with "
               "numpy.save('map.npy', heights) and give that file."},
    BadMapCase{"npy of 3 dimensions", "cube.npy",
               EncodeNpy("{'descr': '<f4', 'fortran_order': False, 'shape': (2, 2, 2), }",
                         std::string(32, '\0')), {},
               " (at byte 60): its array has 3 dimensions; the program reads one 2-D array of "
               "heights."},
    BadMapCase{"tiff from the bottom", "bottom.tif", BottomUpTiff(), {},
               " (at byte " + std::to_string(FirstTiffDirectoryAt(BottomUpTiff())) +
                   "): its rows are stored from the bottom left (Orientation 4); a heightmap's "
                   "TIFF is stored from the top left (Orientation 1), its first row the north."},
    BadMapCase{"tiff tile past the end", "tile.tif", TileOutsideTiff(), {},
               ": tile 0's 512 bytes at byte 70000 run past the end of the file's " +
                   std::to_string(TileOutsideTiff().size()) + " bytes."},
    BadMapCase{"heights beyond a float once scaled", "high.pgm", "P2 2 2 9 0 1 2 9",
               {"--height-scale", "1e38"},
               ": its heights times the height scale do not fit a 32-bit float."},
    BadMapCase{"a name to escape", "bad\x1b[2Jname.pgm", "", {},
               ": the file is empty."}));
// clang-format on

// A JPEG-compressed TIFF, where this build's libtiff decodes JPEG, runs as any
// map does, with a note on standard error that its heights are lossy; its
// loaded line and the rest of the run are as they would be without the note.
TEST_F(HeightmapRun, AJpegCompressedTiffIsReadWithANoteThatItIsLossy) {
  constexpr std::uint16_t kJpegCompression = 7, kDeflateCompression = 8;  // TIFF's Compression
  if (!LibtiffHasCodec(kJpegCompression)) {
    GTEST_SKIP() << "this build's libtiff has no JPEG codec (the unit test checks the refusal)";
  }
  TiffLayout jpeg;
  jpeg.bitsPerSample = 8;
  jpeg.compression = kJpegCompression;
  jpeg.rowsPerStrip = 8;
  const std::string path = Write("jpeg.tif", EncodeTiff(InEightBits(RampMap(32, 32)), jpeg));
  const RunOutcome run = RunPiped("8 8\n", {30, 0, {"--heightmap", path}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "terrain-quadtree: note: the heightmap '" + path +
                         "' is compressed with JPEG, which is lossy: its heights are near those "
                         "it was made from, not the same.\n");
  const std::string line = AsWritten("Heightmap " + path + ": 32 x 32 samples, heights ");
  EXPECT_EQ(run.out.compare(0, line.size(), line), 0) << run.out;
  // The same map, losslessly: no note.
  TiffLayout deflate;
  deflate.bitsPerSample = 8;
  deflate.compression = kDeflateCompression;
  const std::string plainPath =
      Write("deflate.tif", EncodeTiff(InEightBits(RampMap(32, 32)), deflate));
  const RunOutcome plain = RunPiped("8 8\n", {30, 0, {"--heightmap", plainPath}});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
}

// Maps that numpy itself saved, a NaN among their heights, give the run that the
// same heights give as an ESRI grid.
TEST_F(HeightmapRun, ANpyFileThatNumpySavedGivesTheRunOfTheSameHeights) {
  // A machine without Python or numpy skips the test instead of failing it, since only numpy
  // itself can write the files meant here.
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "needs /usr/bin/python3 with numpy (Debian: python3-numpy)";
  }
  // The void is at row 1, column 1, where the numpy arrays below hold their NaN. The other 11
  // heights are the same, so both must be filled to the same surface.
  const std::string grid = Write("heights.asc",
                                 "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
                                 "NODATA_value -9999\n0 10 20 30\n5 -9999 25 35\n10 20 390 40\n");
  const RunOutcome fromGrid = RunPiped("8 8\n", {30, 0, {"--heightmap", grid}});
  ASSERT_EQ(fromGrid.status, 0) << fromGrid.err;
  // The loaded line names the file and differs between the runs, so only what follows it is kept
  // for comparison.
  const std::string report = fromGrid.out.substr(fromGrid.out.find('\n') + 1);
  // A big-endian double array in Fortran order, and a float32 one in C order.
  for (const char* array :
       {"numpy.asfortranarray(heights, dtype='>f8')", "heights.astype('<f4')"}) {
    SCOPED_TRACE(array);
    const std::string path = folder_ + "/heights.npy";
    // The shell gets the script inside double quotes, so the Python text uses single quotes only.
    // The scratch folder's path goes in as it is and must hold no quote, dollar sign or backslash.
    const std::string script =
        std::string(
            "import numpy; heights = numpy.array([[0, 10, 20, 30], [5, numpy.nan, 25, 35], "
            "[10, 20, 390, 40]]); numpy.save('") +
        path + "', " + array + ")";
    // Must stop the test on failure: the second array is saved over the first under the same name,
    // so going on could read the earlier file again and pass.
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"" + script + "\"").c_str()), 0);
    const RunOutcome run = RunPiped("8 8\n", {30, 0, {"--heightmap", path}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, fromGrid.err);  // the note on the map's shape
    const std::string line = "Heightmap " + path +
                             ": 4 x 3 samples, heights 0 to 390 (1 void sample filled from its "
                             "neighbours).\n";
    ASSERT_EQ(run.out.substr(0, line.size()), AsWritten(line));
    EXPECT_EQ(run.out.substr(line.size()), report);
  }
}

TEST_F(HeightmapRun, AFolderAFifoAndStandardInputAreRefusedUnread) {
  // Nothing ever writes to this FIFO, so opening it in the ordinary blocking way would wait for
  // ever. The program has to look at the kind of file without waiting on it.
  ASSERT_EQ(mkfifo((folder_ + "/fifo.png").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string cause;
  };
  // The input is piped, so /dev/stdin leads to a pipe, and reading it would eat the answers to the
  // prompts. /proc/version passes for a regular file, which is why it needs a cause of its own.
  for (const Case& c :
       {Case{folder_, "it is a folder, not a file"},
        Case{folder_ + "/fifo.png", "it is not a regular file (a FIFO, a device or a socket)"},
        Case{"/dev/stdin", "it is not a regular file (a FIFO, a device or a socket)"},
        Case{"/proc/version",
             "it is a file of /proc, which the system makes up as it is read, not a stored file"},
        Case{folder_ + "/missing.png", "No such file or directory"}}) {
    const RunOutcome run = RunPiped("8\n8\n", {30, 0, {"--heightmap", c.path}});
    EXPECT_EQ(run.status, 2) << c.path;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "terrain-quadtree: cannot use the heightmap '" + c.path + "': " + c.cause + ".\n");
  }
}

// Runs with names relative to the scratch folder, which the Windows program
// under wine reads as its own.
class HeightmapRunAnywhere : public HeightmapRun {
 public:
  // Replaces the base's SetUp to leave out its skip for Windows, and so has to repeat the check of
  // the folder.
  void SetUp() override { ASSERT_NE(folder_, ""); }
};

// The picture is never saved over the map the run reads, however either is named.
TEST_F(HeightmapRunAnywhere, ThePictureIsNeverSavedOverTheMap) {
  const std::string map = EncodeMap(ConeMap(5, 5), MapFormat::kPgmBinary);
  struct Case {
    const char* mapName;
    std::string pictureName;
    // Takes write permission from the map, so that the refusal must still name the real cause, the
    // shared file, and not a lack of permission.
    bool readOnly;
  };
  const char* const kTheMap = "m.pgm";
  for (const Case& c :
       {Case{kTheMap, "m.pgm", false}, Case{kTheMap, "./m.pgm", false},
        Case{kTheMap, folder_ + "/m.pgm", false}, Case{kTheMap, "sub/../m.pgm", false},
        Case{kTheMap, "link.pgm", false}, Case{"link.pgm", "m.pgm", false},
        Case{kTheMap, "hard.pgm", false}, Case{kTheMap, "m.pgm", true}}) {
    SCOPED_TRACE(std::string(c.mapName) + " and " + c.pictureName);
    // Every case starts from an empty folder, because the one before may have left the map
    // read-only and its links in place.
    fs::remove_all(folder_);
    // The folder "sub" must exist, or "sub/../m.pgm" would not resolve on POSIX systems. The same
    // call makes the scratch folder again.
    ASSERT_TRUE(fs::create_directories(folder_ + "/sub"));
    Write(kTheMap, map);
    // The target is a bare name, which a symbolic link resolves from its own folder and not from
    // the current one.
    fs::create_symlink(kTheMap, folder_ + "/link.pgm");
    // A hard link has a path of its own that leads to no other, so comparing resolved names cannot
    // reveal it: the files themselves must be compared.
    fs::create_hard_link(folder_ + "/m.pgm", folder_ + "/hard.pgm");
    if (c.readOnly) fs::permissions(folder_ + "/m.pgm", fs::perms::owner_read);
    const std::vector<std::string> before = Listing();
    // Run from the scratch folder, so that the names may be relative.
    const fs::path previous = fs::current_path();
    fs::current_path(folder_);
    const RunOutcome run =
        RunPiped("8 8\n", {30, 0, {"--heightmap", c.mapName, "--svg", c.pictureName}});
    // The current folder belongs to the whole process, so it is put back before any check and
    // later cases and tests start where they expect to.
    fs::current_path(previous);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, AsWritten("terrain-quadtree: cannot write the picture to '" + c.pictureName +
                                 "': it is the heightmap this run reads; choose another file.\n"));
    EXPECT_EQ(ReadFileBytes(folder_ + "/m.pgm"), map);
    // The listing catches a stray temporary or picture file, as the bytes checked above catch a
    // change to the map.
    EXPECT_EQ(Listing(), before);
  }
}

// The node table, the selected nodes and the mesh are never saved over the
// map, nor into the picture's file or each other's, however either is named, a file
// still to be made included.
TEST_F(HeightmapRunAnywhere, TheTablesAreNeitherTheMapNorThePicture) {
  const std::string map = EncodeMap(ConeMap(5, 5), MapFormat::kPgmBinary);
  struct Case {
    std::vector<std::string> arguments;
    std::string what;
    std::string tableName;
    std::string cause;
  };
  const std::string table = "the node table", selected = "the selected nodes", mesh = "the mesh";
  const std::string theMap = "it is the heightmap this run reads; choose another file.\n";
  const std::string picture = "it is the file the picture is saved to; choose another file.\n";
  for (const Case& c :
       {Case{{"--heightmap", "m.pgm", "--nodes", "./m.pgm"}, table, "./m.pgm", theMap},
        Case{{"--svg", "new.svg", "--nodes", "sub/../new.svg"}, table, "sub/../new.svg", picture},
        Case{{"--nodes=old.svg", "--svg", "old.svg"}, table, "old.svg", picture},
        Case{{"--svg", "link.svg", "--nodes", "old.svg"}, table, "old.svg", picture},
        Case{{"--heightmap", "m.pgm", "--camera", "1,1,1", "--selected", "sub/../m.pgm"},
             selected,
             "sub/../m.pgm",
             theMap},
        Case{{"--selected=old.svg", "--svg", "link.svg", "--camera", "1,1,1"},
             selected,
             "old.svg",
             picture},
        Case{{"--camera", "1,1,1", "--selected", "new.csv", "--nodes", "./new.csv"},
             selected,
             "new.csv",
             "it is the file the node table is saved to; choose another file.\n"},
        Case{{"--heightmap", "m.pgm", "--camera", "1,1,1", "--mesh", "./m.pgm"},
             mesh,
             "./m.pgm",
             theMap},
        Case{{"--camera", "1,1,1", "--mesh", "link.svg", "--svg", "old.svg"},
             mesh,
             "link.svg",
             picture},
        Case{{"--camera", "1,1,1", "--mesh=t.csv", "--selected", "t.csv"},
             mesh,
             "t.csv",
             "it is the file the selected nodes is saved to; choose another file.\n"}}) {
    SCOPED_TRACE(c.tableName);
    fs::remove_all(folder_);
    ASSERT_TRUE(fs::create_directories(folder_ + "/sub"));
    Write("m.pgm", map);
    Write("old.svg", "old");
    fs::create_symlink("old.svg", folder_ + "/link.svg");
    const std::vector<std::string> before = Listing();
    const fs::path previous = fs::current_path();
    fs::current_path(folder_);
    const RunOutcome run = RunPiped("8 8\n", {30, 0, c.arguments});
    fs::current_path(previous);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, AsWritten("terrain-quadtree: cannot write " + c.what + " to '" +
                                 c.tableName + "': " + c.cause));
    EXPECT_EQ(Listing(), before);
    EXPECT_EQ(ReadFileBytes(folder_ + "/old.svg"), "old");
  }
}

// A FIFO put in the map's place at any moment is refused, never waited on.
TEST_F(HeightmapRun, AMapSwappedForAFifoNeverHangs) {
  // The good map stays under a name that is never swapped. The thread only makes new hard links to
  // it, so its content is whole at every moment.
  const std::string map = Write("kept.pgm", EncodeMap(ConeMap(5, 5), MapFormat::kPgmBinary));
  const std::string name = folder_ + "/map.pgm";
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    const std::string linked = folder_ + "/linked", fifo = folder_ + "/fifo";
    while (!done) {
      // Each file is made under a side name and then renamed over the map's name. The rename is
      // atomic, so once the name exists a run finds either the map or the FIFO there, never a gap
      // between them.
      if (link(map.c_str(), linked.c_str()) == 0) rename(linked.c_str(), name.c_str());
      if (mkfifo(fifo.c_str(), 0600) == 0) rename(fifo.c_str(), name.c_str());
    }
  });
  int refused = 0;
  // Stops at the first failure, so that a program that hangs costs one wait and not 200.
  for (int i = 0; i < 200 && !HasFailure(); ++i) {
    const RunOutcome run = RunPiped("8 8\n", {10, 0, {"--heightmap", name}});
    // Which file a run meets is left to chance, so either status is right here. What may not
    // happen is a third one, such as that of a run that had to be stopped.
    EXPECT_TRUE(run.status == 0 || run.status == 2) << run.status << ": " << run.err;
    refused += run.status == 2 ? 1 : 0;
  }
  // Set before the join, or the thread would never end. Nothing between the thread's start and the
  // join may return early, as an ASSERT does: destroying a thread that is still joinable ends the
  // whole test program.
  done = true;
  swapper.join();
  // Both kinds of file were met, or the race was not run.
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, 200);
}

TEST_F(HeightmapRun, TheEscapedNameIsCutAsOtherMessagesCutIt) {
  const std::string name = std::string(70, 'm') + ".pgm";
  const std::string path = Write(name, "");
  const RunOutcome run = RunPiped("8\n8\n", {30, 0, {"--heightmap", path}});
  EXPECT_EQ(run.status, 2);
  // The cut counts the whole path, folder included: its first 64 characters are kept and followed
  // by "...". The file's name alone has 74, so the path is too long wherever the scratch folder
  // lies.
  EXPECT_NE(run.err.find("'" + path.substr(0, 64) + "...': the file is empty.\n"),
            std::string::npos)
      << run.err;
}

TEST_F(HeightmapRun, AMapThatDoesNotFitInMemoryEndsTheRunAsMemoryDoes) {
  if (TestsAnEmulatedProgram()) {
    GTEST_SKIP() << "an emulator (wine, qemu) cannot start under an address-space limit";
  }
  // 8192 x 8192 raw samples: a 128 MiB file, whose samples take 256 MiB as floats.
  const std::string path = Write("big.r16", std::string(std::size_t{2} << 26, '\0'));
  // The limit of 200 MiB lies below the 256 MiB that the floats need, so their allocation is sure
  // to fail: 2^26 samples x 4 bytes = 268435456, the number in the message.
  const RunOutcome run = RunPiped("8\n8\n", {60, 200ull << 20, {"--heightmap", path}});
  // Running out of memory is status 1, apart from the 2 of a map or an argument that is refused
  // for what it is.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "");
  // (The sanitizers' allocator warns of the block it could not have.)
  EXPECT_NE(run.err.find("terrain-quadtree: cannot use the heightmap '" + path +
                         "': there is not enough memory for its 8192 x 8192 samples "
                         "(268435456 bytes).\n"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(HasSanitizerReport(run.err)) << run.err;
}

TEST_F(HeightmapRun, MemoryForTheTreeButNotItsBoundsNamesTheBounds) {
  if (TestsAnEmulatedProgram() || kAddressSanitizer) {
    GTEST_SKIP() << "needs the address-space limit itself (no emulator, no sanitizer's allocator)";
  }
  // At 8192 x 8192 the grid's two arrays and the node store take 3,556,966,344
  // bytes, the bounds 44,739,240 more. The run takes the bounds' block before
  // the grid to gather the leaves' bounds as it lays it; under a limit between
  // the two sums (the program's own 15 to 20 MiB beside), the node store must
  // still fit and the bounds be the block named, as when they were taken last.
  const std::string path =
      Write("cone.pgm", EncodeMap(InEightBits(ConeMap(9, 9)), MapFormat::kPgmBinary));
  const RunOutcome run =
      RunPiped("8192 8192\n", {120, 3556966344ull + (38ull << 20), {"--heightmap", path}});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("Out of memory: could not allocate 44739240 bytes for the nodes' height "
                         "bounds.\n"),
            std::string::npos)
      << run.err;
}

struct ScaleCase {
  // The complete command line after the program's name: nothing is added to it, so a case can
  // leave out the map or end with an option that lacks its value.
  std::vector<std::string> arguments;
  std::string message;
};

void PrintTo(const ScaleCase& c, std::ostream* os) {
  for (const std::string& argument : c.arguments) *os << argument << ' ';
}

// Needs no scratch folder: the "m.png" of the cases is never made, so the expected messages also
// show that the arguments are judged before the map is opened.
class HeightScaleArgument : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(HeightScaleArgument, IsRefusedUnlessAPositiveNumberWithAMap) {
  const RunOutcome run = RunPiped("8\n8\n", {30, 0, GetParam().arguments});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, AsWritten(GetParam().message));
}

// Ends with an open quote: each case adds the refused value and the closing quote. A missing value
// is shown as an empty pair of quotes, and "1e39", a number but too large for a float, has a
// message of its own.
const std::string kScaleRule =
    "terrain-quadtree: option '--height-scale' needs 'true' or a number greater than 0, such as "
    "0.5, not '";
// clang-format off
INSTANTIATE_TEST_SUITE_P(Arguments, HeightScaleArgument, ::testing::Values(
    ScaleCase{{"--heightmap", "m.png", "--height-scale", "0"}, kScaleRule + "0'; see 'terrain-quadtree --help'.\n"},
    ScaleCase{{"--heightmap", "m.png", "--height-scale=-2"}, kScaleRule + "-2'; see 'terrain-quadtree --help'.\n"},
    ScaleCase{{"--heightmap", "m.png", "--height-scale", "2x"}, kScaleRule + "2x'; see 'terrain-quadtree --help'.\n"},
    ScaleCase{{"--heightmap", "m.png", "--height-scale", "1e39"},
              "terrain-quadtree: option '--height-scale' needs 'true' or a number greater than 0 that a 32-bit float holds, and '1e39' is too large for one (at most 3.40282e+38); see 'terrain-quadtree --help'.\n"},
    ScaleCase{{"--heightmap", "m.png", "--height-scale"}, kScaleRule + "'; see 'terrain-quadtree --help'.\n"},
    ScaleCase{{"--height-scale", "2"},
              "terrain-quadtree: option '--height-scale' needs '--heightmap FILE' too: it scales the "
              "heights that FILE gives; see 'terrain-quadtree --help'.\n"},
    ScaleCase{{"--heightmap"},
              "terrain-quadtree: option '--heightmap' needs a file name; see 'terrain-quadtree --help'.\n"}));
// clang-format on

}  // namespace

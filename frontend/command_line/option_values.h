#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "geometry/geometry.h"

// The values of the command line's options, read as the option table
// (command_line.cpp) hands them over: each reader checks its text whole.

enum class NodeIdRead { kRead, kNotANumber, kBeyondEveryTree };

// Reads a node id into `id`: a whole number of decimal digits below the
// largest tree's node count (the tree of the widest grid); the tree of the
// sizes typed may be smaller.
NodeIdRead ReadNodeId(const char* text, std::uint32_t* id);

// Reads the --height-scale `text` into `scale`: a number greater than 0 whose
// float is neither infinite nor 0. Otherwise says why on `err` and returns false.
bool ReadHeightScale(const char* text, float* scale, std::ostream& err);

// A vertical field of view in degrees: more than 0 and less than 180, where
// the view would be a half-space and tan(fov / 2) infinite.
constexpr double kMaxFov = 180;

// The most pixels --cell-pixels takes for a drawn cell.
constexpr double kMaxCellPixels = 1000;

enum class ValueRead { kRead, kRefused, kTooLong };

// Reads `text` as a number of the camera's options into `value`: written as
// the sizes are (ReadNumberText: decimal digits with one sign at most, a point
// and an exponent), with no white space around it, in kMaxNumberLength
// characters at most, read as a double and within -1e9 to 1e9.
ValueRead ReadOptionNumber(const char* text, double* value);

// Reads `text` as a point X,Y,Z into `point`: three numbers (ReadOptionNumber)
// separated by single commas.
ValueRead ReadPoint(const char* text, Vec3* point);

// Reads `text` as a viewport WxH into `width` and `height`: two whole numbers
// (ReadOptionNumber) from 1 to 65535 joined by an 'x'.
ValueRead ReadViewport(const char* text, std::uint32_t* width, std::uint32_t* height);

// What the `count` numbers of `text`, separated by commas, are read as
// (`values`, one for each, ReadOptionNumber's): their shortest texts, separated
// by commas, where one of them is not the value its text names, else "". For a
// refusal that hangs on the value read rather than on the text given:
// '179.99999999999999' is read as 180.
std::string ReadAsNote(const char* text, const double* values, int count);
std::string ReadAsNote(const char* text, const Vec3& point);

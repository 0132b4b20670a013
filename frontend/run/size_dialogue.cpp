#include "frontend/run/size_dialogue.h"

#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <istream>
#include <ostream>
#include <sstream>
#include <streambuf>

#include "quadtree/tree_size.h"

namespace {

// The run's conversion of a value derived from the typed numbers: truncation
// toward zero, low 32 bits kept. The value must lie below 2^63.
std::uint32_t Truncate(long double value) {
  assert(std::fabs(value) < 9.2e18L);
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
}

// The typed width W decides cols (W + 1), the leaf count ((W * 0.25)^2) and
// root corner 1 (W): they must be those of a supported whole width, which is
// left in `width` (8.01 acts as 8).
bool AcceptWidth(float typed, std::uint32_t* width) {
  if (!(typed >= 0.0f && typed < static_cast<float>(2 * kMaxWidth))) {
    return false;
  }
  const long double w = typed;
  const std::uint32_t whole = Truncate(w);
  const std::uint32_t leavesAcross = whole / kLeafWidth;
  if (!IsSupportedWidth(whole) || Truncate(w + 1) != whole + 1 ||
      Truncate((w * 0.25L) * (w * 0.25L)) != leavesAcross * leavesAcross) {
    return false;
  }
  *width = whole;
  return true;
}

// The typed height H decides rows (H + 1 truncates to the whole height + 1); it
// must be a supported height for the accepted `width`, left in `height`.
bool AcceptHeight(float typed, std::uint32_t width, std::uint32_t* height) {
  if (!(typed >= 0.0f && typed < 4294967296.0f)) {
    return false;
  }
  const std::uint32_t whole = Truncate(typed);
  if (whole > MaxHeight(width) || whole % HeightStep(width) != 0) {
    return false;
  }
  *height = whole;
  return true;
}

enum class ReadResult { kNumber, kNotANumber, kOutOfRange, kEnd };

// A number as it was typed, at most kMaxNumberLength characters of it, and the
// 32-bit float it is read as.
struct TypedNumber {
  char text[kMaxNumberLength + 1];
  bool cut;  // longer than the text kept
  float value;
};

// The number as typed, for a message: what was kept of it, "..." when cut.
std::ostream& operator<<(std::ostream& out, const TypedNumber& typed) {
  return out << typed.text << (typed.cut ? "..." : "");
}

// Which typed values put root corners 2 and 3, (W + 1) * H and (W + 1) * H + W,
// elsewhere than on the accepted whole grid: a fraction can push them off the
// row they must start or end, alone or only together with the other's.
struct CornerFault {
  bool byWidth;   // the width's fraction moves them, with the whole height
  bool byHeight;  // the height's fraction moves them, with the whole width
  bool byPair;    // the two typed values move them
};

bool MovesFarCorners(long double w, long double h, const GridSize& whole) {
  const NodeCorners root = RootCorners(whole);
  return Truncate((w + 1) * h) != root.index[2] || Truncate((w + 1) * h + w) != root.index[3];
}

CornerFault FindCornerFault(const TypedNumber& typedWidth, const TypedNumber& typedHeight,
                            const GridSize& whole) {
  const long double wholeWidth = whole.cols - 1;
  const long double wholeHeight = whole.rows - 1;
  return CornerFault{MovesFarCorners(typedWidth.value, wholeHeight, whole),
                     MovesFarCorners(wholeWidth, typedHeight.value, whole),
                     MovesFarCorners(typedWidth.value, typedHeight.value, whole)};
}

// Says in plain words which typed value cannot stand, what it is read as and
// what to type instead; returns which values are to be asked for again: the one
// at fault, or both when only the pair is (or each is).
struct AskAgain {
  bool width;
  bool height;
};

AskAgain SayCornerFault(std::ostream& err, const CornerFault& fault, const TypedNumber& typedWidth,
                        const TypedNumber& typedHeight, const GridSize& whole) {
  const std::uint32_t width = whole.cols - 1;
  const std::uint32_t height = whole.rows - 1;
  const char* const offRows = " would put the grid's far corners off its rows; ";
  if (fault.byWidth && !fault.byHeight) {
    err << "Width " << typedWidth << " is read as " << width << " cells, but with height "
        << typedHeight << " its fraction" << offRows << "type the width again as a whole number, "
        << "such as " << width << " (height " << typedHeight << " is kept).\n";
    return AskAgain{true, false};
  }
  if (fault.byHeight && !fault.byWidth) {
    err << "Height " << typedHeight << " is read as " << height << " cells, but with width "
        << typedWidth << " its fraction" << offRows << "type the height again as a whole number, "
        << "such as " << height << " (width " << typedWidth << " is kept).\n";
    return AskAgain{false, true};
  }
  err << "Width " << typedWidth << " and height " << typedHeight << " are read as " << width
      << " and " << height << " cells, but together their fractions" << offRows
      << "type both again as whole numbers, such as " << width << " and " << height << ".\n";
  return AskAgain{true, true};
}

constexpr int kEndOfInput = std::char_traits<char>::eof();

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Reads one number as formatted input does: an optional sign, digits with at
// most one decimal point, and an exponent after at least one digit. White space
// before it, blank lines included, is skipped; the read stops at the first
// character that does not fit, which stays for the next read. A number longer
// than kMaxNumberLength, or beyond the float range, is out of range.
ReadResult ReadNumber(std::streambuf& input, TypedNumber* typed) {
  int c = input.sgetc();
  while (c != kEndOfInput && std::isspace(c)) c = input.snextc();
  if (c == kEndOfInput) {
    return ReadResult::kEnd;
  }
  char* const text = typed->text;
  std::size_t length = 0;
  typed->cut = false;
  const auto take = [&] {
    if (length < kMaxNumberLength) {
      text[length++] = static_cast<char>(c);
    } else {
      typed->cut = true;  // read on to the number's end, keeping nothing more
    }
    c = input.snextc();
  };
  if (c == '+' || c == '-') take();
  bool hasDigits = false;
  bool hasPoint = false;
  while (IsDigit(c) || (c == '.' && !hasPoint)) {
    hasDigits = hasDigits || c != '.';
    hasPoint = hasPoint || c == '.';
    take();
  }
  if (hasDigits && (c == 'e' || c == 'E')) {
    take();
    if (c == '+' || c == '-') take();
    while (IsDigit(c)) take();
  }
  text[length] = '\0';
  if (typed->cut) {
    return ReadResult::kOutOfRange;
  }
  char* end = nullptr;
  typed->value = std::strtof(text, &end);
  if (length == 0 || end != text + length) {
    return ReadResult::kNotANumber;  // nothing that fits, or "-", "1e", ...
  }
  return std::isinf(typed->value) ? ReadResult::kOutOfRange : ReadResult::kNumber;
}

// Says which whole number is taken when the float that the typed number is
// read as has another whole part than the number itself (16777217 is read as
// 16777216, 7.9999999 as 8).
void NoteWholeNumberTaken(std::ostream& err, const char* quantity, const TypedNumber& typed,
                          std::uint32_t taken) {
  const long double typedWhole = std::trunc(std::strtold(typed.text, nullptr));
  if (typedWhole != static_cast<long double>(taken)) {
    err << quantity << ' ' << typed << " is taken as " << taken
        << ", the nearest value that the program holds.\n";
  }
}

// Drops what is left of the current line, its newline included.
void DiscardLine(std::streambuf& input) {
  for (int c = input.sgetc(); c != kEndOfInput; c = input.snextc()) {
    if (c == '\n') {
      input.sbumpc();
      return;
    }
  }
}

// Prompts with `prompt` and reads numbers until `accept` takes one, which is
// left in `typed`. A value that is not a number, or that is out of range or
// that `accept` refuses, is answered on `err` (by `writeRule` for the latter
// two) and asked for again, the rest of its line dropped. Stops when input
// ends, having said that `missing` was not given, or when the prompt cannot be
// written. Messages are written straight to `err`, so that no answer needs memory.
template <typename Accept, typename WriteRule>
SizeDialogueEnd AskForNumber(std::streambuf& input, std::ostream& out, std::ostream& err,
                             const char* prompt, const char* quantity, const char* missing,
                             WriteRule writeRule, Accept accept, TypedNumber* typed) {
  for (;;) {
    if (!(out << prompt << std::flush)) {
      return SizeDialogueEnd::kOutputFailed;
    }
    const ReadResult read = ReadNumber(input, typed);
    if (read == ReadResult::kEnd) {
      err << "\nInput ended before " << missing << "; nothing was built.\n";
      return SizeDialogueEnd::kInputEnded;
    }
    if (read == ReadResult::kNumber && accept(typed->value)) {
      return SizeDialogueEnd::kAccepted;
    }
    DiscardLine(input);
    if (read == ReadResult::kNotANumber) {
      err << "The " << quantity << " must be a number of grid cells, such as 64.\n";
    } else if (typed->cut) {
      err << "The " << quantity << " typed is longer than " << kMaxNumberLength
          << " characters, more than any size needs; type it shorter.\n";
    } else {
      writeRule(err, *typed);
      err << '\n';
    }
  }
}

// What a refused width is told: the widths there are, or, for a supported
// width with a fraction that changes the tree's leaf count, that alone.
void WriteWidthRule(std::ostream& err, const TypedNumber& typed) {
  const float whole = std::trunc(typed.value);
  if (whole != typed.value && whole >= 0.0f && whole <= static_cast<float>(kMaxWidth) &&
      IsSupportedWidth(static_cast<std::uint32_t>(whole))) {
    err << "Width " << typed << " is read as " << whole
        << " cells, but its fraction changes the tree's count of leaves; type the width as a "
           "whole number, such as "
        << whole << ".";
    return;
  }
  err << "The width must be 8, 16, 32, 64, ... or " << kMaxWidth
      << " cells (8 times a power of 2).";
}

// The dialogue itself; a failed read of the input leaves it by its exception.
// A pair whose fractions move the grid's far corners is asked for again, but
// only the value at fault; a width typed again is checked against the height
// kept, which is asked for again when it does not suit the new width.
SizeDialogueEnd AskForGridSize(std::streambuf& input, std::ostream& out, std::ostream& err,
                               GridSize* size) {
  TypedNumber typedWidth;
  TypedNumber typedHeight;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  AskAgain ask{true, true};
  for (;;) {
    if (ask.width) {
      const auto acceptWidth = [&](float typed) { return AcceptWidth(typed, &width); };
      const SizeDialogueEnd end =
          AskForNumber(input, out, err, "Enter Grid Width: ", "width",
                       ask.height ? "a width and a height were given" : "a width was given",
                       WriteWidthRule, acceptWidth, &typedWidth);
      if (end != SizeDialogueEnd::kAccepted) {
        return end;
      }
    }
    const auto heightRule = [width](std::ostream& to, const TypedNumber&) {
      to << "For width " << width << " the height must be 0 or a multiple of " << HeightStep(width)
         << ", at most " << MaxHeight(width) << ".";
    };
    if (!ask.height && !AcceptHeight(typedHeight.value, width, &height)) {
      err << "Height " << typedHeight << ", kept, is no height for width " << width << " (0 or a "
          << "multiple of " << HeightStep(width) << ", at most " << MaxHeight(width)
          << "); type the height again.\n";
      ask.height = true;
    }
    if (ask.height) {
      const auto acceptHeight = [&](float typed) { return AcceptHeight(typed, width, &height); };
      const SizeDialogueEnd end =
          AskForNumber(input, out, err, "\nEnter Grid Height: ", "height", "a height was given",
                       heightRule, acceptHeight, &typedHeight);
      if (end != SizeDialogueEnd::kAccepted) {
        return end;
      }
    }

    *size = WholeGridSize(width, height);
    const CornerFault fault = FindCornerFault(typedWidth, typedHeight, *size);
    if (!fault.byPair) {
      NoteWholeNumberTaken(err, "Width", typedWidth, width);
      NoteWholeNumberTaken(err, "Height", typedHeight, height);
      return SizeDialogueEnd::kAccepted;
    }
    DiscardLine(input);
    ask = SayCornerFault(err, fault, typedWidth, typedHeight, *size);
  }
}

}  // namespace

SizeDialogueEnd ReadGridSize(std::istream& in, std::ostream& out, std::ostream& err,
                             GridSize* size) {
  try {
    return AskForGridSize(*in.rdbuf(), out, err, size);
  } catch (const std::ios_base::failure&) {
    return SizeDialogueEnd::kInputFailed;
  }
}

NumberText ReadNumberText(const char* text, float* value) {
  std::stringbuf input(text);
  TypedNumber typed;
  const ReadResult read = ReadNumber(input, &typed);
  if (read == ReadResult::kEnd || read == ReadResult::kNotANumber || typed.cut ||
      input.sgetc() != kEndOfInput) {
    return NumberText::kNotANumber;
  }
  *value = typed.value;
  if (read == ReadResult::kOutOfRange) return NumberText::kTooLarge;
  // A float of 0 where a digit before the exponent is not 0: too small for one.
  const std::size_t mantissa = std::strcspn(typed.text, "eE");
  if (typed.value == 0 && std::strcspn(typed.text, "123456789") < mantissa) {
    return NumberText::kTooSmall;
  }
  return NumberText::kNumber;
}

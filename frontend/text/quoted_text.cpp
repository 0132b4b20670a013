#include "frontend/text/quoted_text.h"

#include <cstddef>
#include <cstring>
#include <ostream>

#include "frontend/text/utf8/utf8.h"

namespace {

// The most characters of a text that a message repeats.
constexpr std::size_t kMaxQuotedLength = 64;

// Whether a code point shows as itself: not a C0 or C1 control or DEL, not a
// character that changes how the text around it is shown (hides, joins,
// breaks or reorders it), and not one of a private-use area, which shows as
// whatever a font makes of it.
bool IsPrintable(char32_t code) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kUnprintable[] = {
      {0x00, 0x1F},        {0x7F, 0x9F},  // controls
      {0xAD, 0xAD},                       // soft hyphen
      {0x061C, 0x061C},                   // Arabic letter mark
      {0x180E, 0x180E},                   // Mongolian vowel separator
      {0x200B, 0x200F},                   // zero-width characters and direction marks
      {0x2028, 0x202E},                   // line and paragraph separators, embeddings, overrides
      {0x2060, 0x2064},                   // word joiner and invisible operators
      {0x2066, 0x2069},                   // direction isolates
      {0xE000, 0xF8FF},                   // private use
      {0xFEFF, 0xFEFF},                   // zero-width no-break space, byte-order mark
      {0xFFF9, 0xFFFB},                   // interlinear annotation
      {0xF0000, 0x10FFFF},                // supplementary private use areas A and B
  };
  for (const Range& range : kUnprintable) {
    if (code >= range.first && code <= range.last) return false;
  }
  return true;
}

}  // namespace

void WriteQuoted(std::ostream& out, const char* text) {
  static const char kHex[] = "0123456789abcdef";
  const auto* at = reinterpret_cast<const unsigned char*>(text);
  const auto* end = at + std::strlen(text);
  std::size_t shown = 0;
  while (at != end && shown < kMaxQuotedLength) {
    char32_t code;
    std::size_t length;
    const bool whole =
        ReadUtf8(at, static_cast<std::size_t>(end - at), &code, &length) == Utf8Read::kCharacter;
    // A byte that starts no whole character is escaped alone: what follows it
    // is read afresh.
    if (!whole) length = 1;
    if (whole && IsPrintable(code)) {
      out.write(reinterpret_cast<const char*>(at), static_cast<std::streamsize>(length));
    } else {
      for (std::size_t i = 0; i < length; ++i)
        out << "\\x" << kHex[at[i] >> 4] << kHex[at[i] & 0xF];
    }
    at += length;
    ++shown;
  }
  if (at != end) out << "...";
}

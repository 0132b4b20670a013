#include "frontend/text/utf8/utf8.h"

#include <cassert>

Utf8Read ReadUtf8(const unsigned char* bytes, std::size_t count, char32_t* code,
                  std::size_t* length) {
  assert(count >= 1);
  const unsigned char lead = bytes[0];
  *length = 1;
  *code = lead;
  if (lead < 0x80) return Utf8Read::kCharacter;
  // The well-formed sequences: each lead byte's length, and the range of its
  // second byte, narrower than 80..BF where a wider one would allow an
  // overlong form (E0, F0), a surrogate (ED) or a value above U+10FFFF (F4).
  // C0, C1 and F5..FF start nothing; 80..BF only continue.
  std::size_t needed = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return Utf8Read::kInvalid;
  }
  char32_t value = lead & (0x7F >> needed);
  for (std::size_t i = 1; i < needed; ++i) {
    if (i == count) {
      *length = count;
      return Utf8Read::kCutShort;
    }
    const unsigned char next = bytes[i];
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return Utf8Read::kInvalid;
    value = (value << 6) | (next & 0x3F);
  }
  *code = value;
  *length = needed;
  return Utf8Read::kCharacter;
}

#include "frontend/quoted_text.h"

#include <cstddef>
#include <ostream>

namespace {

// The most characters of a text that a message repeats.
constexpr std::size_t kMaxQuotedLength = 64;

// The bytes of the UTF-8 character at the start of `text` when it is a whole,
// printable one (no C1 control), else 0.
std::size_t PrintableCharacterLength(const unsigned char* text) {
  const unsigned char lead = text[0];
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
  }
  const bool isC1Control = lead == 0xC2 && length == 2 && text[1] < 0xA0;
  return isC1Control ? 0 : length;
}

}  // namespace

void WriteQuoted(std::ostream& out, const char* text) {
  static const char kHex[] = "0123456789abcdef";
  const auto* at = reinterpret_cast<const unsigned char*>(text);
  std::size_t shown = 0;
  while (*at != '\0' && shown < kMaxQuotedLength) {
    const std::size_t length = PrintableCharacterLength(at);
    if (length == 0) {
      out << "\\x" << kHex[*at >> 4] << kHex[*at & 0xF];
      ++at;
    } else {
      out.write(reinterpret_cast<const char*>(at), static_cast<std::streamsize>(length));
      at += length;
    }
    ++shown;
  }
  if (*at != '\0') out << "...";
}

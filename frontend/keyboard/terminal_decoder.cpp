#include "frontend/keyboard/terminal_decoder.h"

#include <cassert>
#include <cstring>

#include "frontend/text/utf8/utf8.h"

namespace {

using namespace key_code;

// The final letter of ESC [ ... letter or ESC O ... letter.
int ScanCodeOfLetter(unsigned char letter) {
  switch (letter) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return kF1 + (letter - 'P');
    default: return kUnknown;
  }
}

// The number of ESC [ number ~ (VT220 editing and function keys; 7 and 8 are rxvt's Home and End).
int ScanCodeOfNumber(unsigned number) {
  switch (number) {
    case 1:
    case 7: return kHome;
    case 2: return kInsert;
    case 3: return kDelete;
    case 4:
    case 8: return kEnd;
    case 5: return kPageUp;
    case 6: return kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return kF1 + static_cast<int>(number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return kF6 + static_cast<int>(number - 17);
    case 23: return kF11;
    case 24: return kF12;
    default: return kUnknown;
  }
}

// A character: one byte, or the two to four bytes of one UTF-8 character. A
// byte that starts no character is a key of its own; a character cut short by
// the end of what was read is one key.
std::size_t DecodeCharacter(const unsigned char* bytes, std::size_t count, bool moreMayFollow,
                            KeyCodes* key) {
  char32_t code;
  std::size_t length;
  const Utf8Read read = ReadUtf8(bytes, count, &code, &length);
  if (read == Utf8Read::kCutShort && moreMayFollow) return 0;
  *key = KeyCodes{static_cast<int>(code), -1};
  return length;
}

// A control sequence that a terminal sends as a report rather than for a key
// (ESC [ parameters final): focus in and out (ESC [ I, ESC [ O), mouse reports
// (SGR ESC [ < ... M or m, urxvt ESC [ ... M) and the markers around a
// bracketed paste (ESC [ 200 ~, ESC [ 201 ~).
bool IsReport(const unsigned char* bytes, std::size_t length, unsigned number) {
  const unsigned char final = bytes[length - 1];
  const bool noParameters = length == 3;
  return ((final == 'I' || final == 'O') && noParameters) || final == 'M' || final == 'm' ||
         (final == '~' && (number == 200 || number == 201));
}

// An X10 mouse report: ESC [ M and three bytes of button and position.
constexpr std::size_t kMouseReportLength = 6;

// ESC [ or ESC O, then parameter bytes (digits, ';'), intermediate bytes and
// one final byte; or the Linux console's ESC [ [ letter for F1 to F5. Reports
// are read whole and give no key. ESC [ or ESC O with nothing after them is
// Alt with '[' or 'O'.
std::size_t DecodeSequence(const unsigned char* bytes, std::size_t count, bool moreMayFollow,
                           KeyCodes* key) {
  const bool isControlSequence = bytes[1] == '[';
  if (count == 2) {
    if (moreMayFollow) return 0;
    *key = KeyCodes{bytes[1], -1};
    return 2;
  }
  if (isControlSequence && bytes[2] == 'M') {
    if (count < kMouseReportLength && moreMayFollow) return 0;
    *key = NotAKey();
    return count < kMouseReportLength ? count : kMouseReportLength;
  }
  if (isControlSequence && bytes[2] == '[') {
    if (count < 4) {
      if (moreMayFollow) return 0;
      *key = SpecialKey(kUnknown);
      return count;
    }
    const unsigned char letter = bytes[3];
    *key = SpecialKey(letter >= 'A' && letter <= 'E' ? kF1 + (letter - 'A') : kUnknown);
    return 4;
  }
  unsigned number = 0;  // the first parameter; modifiers after ';' do not change the key
  bool inFirstParameter = true;
  for (std::size_t i = 2; i < count; ++i) {
    const unsigned char c = bytes[i];
    if (c >= '0' && c <= '9') {
      if (inFirstParameter && number < 1000) number = number * 10 + (c - '0');
    } else if (c >= 0x20 && c <= 0x3F) {
      inFirstParameter = false;
    } else if (c >= 0x40 && c <= 0x7E) {
      if (isControlSequence && IsReport(bytes, i + 1, number)) {
        *key = NotAKey();
      } else {
        *key = SpecialKey(c == '~' && isControlSequence ? ScanCodeOfNumber(number)
                                                        : ScanCodeOfLetter(c));
      }
      return i + 1;
    } else {
      // A byte that cannot belong to a sequence ends it, unrecognised.
      *key = SpecialKey(kUnknown);
      return i;
    }
  }
  if (moreMayFollow) return 0;
  *key = SpecialKey(kUnknown);
  return count;
}

// What DecodeKeyString returns when no key string matches.
constexpr std::size_t kNoKeyString = ~std::size_t{0};

// The longest of `keyStrings` that the bytes start with, as one special key.
// Returns its length, 0 when the bytes are the start of a longer one that may
// still come, or kNoKeyString when none matches.
std::size_t DecodeKeyString(const unsigned char* bytes, std::size_t count, bool moreMayFollow,
                            const std::vector<KeyString>& keyStrings, KeyCodes* key) {
  std::size_t longest = 0;
  int scanCode = kUnknown;
  bool longerMayCome = false;
  for (const KeyString& keyString : keyStrings) {
    const std::size_t length = keyString.bytes.size();
    const std::size_t compared = length < count ? length : count;
    if (length == 0 || std::memcmp(bytes, keyString.bytes.data(), compared) != 0) continue;
    if (length > count) {
      longerMayCome = true;
    } else if (length > longest) {
      longest = length;
      scanCode = keyString.scanCode;
    }
  }
  if (longerMayCome && moreMayFollow) return 0;
  if (longest == 0) return kNoKeyString;
  *key = SpecialKey(scanCode);
  return longest;
}

// The grammar of ANSI and xterm-like terminals: characters, ESC [ and ESC O
// sequences, Escape, and Escape followed at once by a whole key, which is that
// key with Alt (as rxvt-unicode, st, kitty and the VTE terminals send it): the
// key's own codes.
std::size_t DecodeByGrammar(const unsigned char* bytes, std::size_t count, bool moreMayFollow,
                            const std::vector<KeyString>& keyStrings, KeyCodes* key) {
  if (bytes[0] != kEscape) {
    return DecodeCharacter(bytes, count, moreMayFollow, key);
  }
  if (count == 1) {
    if (moreMayFollow) return 0;
    *key = KeyCodes{kEscape, -1};
    return 1;
  }
  if (bytes[1] == '[' || bytes[1] == 'O') {
    return DecodeSequence(bytes, count, moreMayFollow, key);
  }
  // Alt with Escape itself, with a special key (ESC ESC [ A), or with a character.
  const std::size_t span = bytes[1] == kEscape
                               ? DecodeKey(bytes + 1, count - 1, moreMayFollow, keyStrings, key)
                               : DecodeCharacter(bytes + 1, count - 1, moreMayFollow, key);
  return span == 0 ? 0 : 1 + span;
}

}  // namespace

std::size_t DecodeKey(const unsigned char* bytes, std::size_t count, bool moreMayFollow,
                      const std::vector<KeyString>& keyStrings, KeyCodes* key) {
  assert(count >= 1);
  const std::size_t keyStringSpan = DecodeKeyString(bytes, count, moreMayFollow, keyStrings, key);
  if (keyStringSpan == 0 || (keyStringSpan != kNoKeyString && key->second != kUnknown)) {
    return keyStringSpan;
  }
  // A key outside the table (Shift+F1 as F13, say) keeps what the grammar makes
  // of it when the grammar reads it whole, modifiers set aside as elsewhere.
  // A key that the description lists stays a special key, whatever else (a
  // report, an Alt chord) the grammar reads it as.
  KeyCodes grammarKey;
  const std::size_t grammarSpan =
      DecodeByGrammar(bytes, count, moreMayFollow, keyStrings, &grammarKey);
  if (keyStringSpan != kNoKeyString && (grammarSpan != keyStringSpan || grammarKey.first != 0)) {
    return keyStringSpan;
  }
  *key = grammarKey;
  return grammarSpan;
}

/*
 * Feeds raw terminal bytes and console key events to the two key decoders and compares the pair of
 * codes they give, then opens a keyboard that has no console behind it. Two tables hold the cases,
 * and each row runs as a test of its own through a parameterized fixture. Both decoders answer in
 * the same form: a character is its code point and -1, a special key is 0 and a second code. The
 * byte decoder also returns how many bytes it used, with 0 meaning that it needs more, while the
 * event decoder returns whether the event gave codes.
 */
#include "frontend/keyboard/keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "frontend/keyboard/console_decoder.h"
#include "frontend/keyboard/terminal_decoder.h"

namespace {

struct DecodeCase {
  const char* name;
  // Built from a C string literal in the table, so it ends at the first zero byte: a row written
  // that way cannot hold one.
  std::string bytes;
  // How many bytes the key takes from the front. For Up, "\x1b[Ax" gives 3 and leaves the "x" for
  // the next call.
  std::size_t span;
  int first;
  // Is -1 after a character. After a first code of 0 it names the special key, as 59 for F1, 68
  // for F10 and 133 for F11, or is 0 for a key with no code of its own. A report of the terminal
  // has -1 in both places.
  int second;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of DecodeCase.
// Without it a failure would show the row as raw object bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeKeyTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeKeyTest, GivesTheKeysCodesAndSpan) {
  const DecodeCase& c = GetParam();
  // No row expects -2, so a decoder that returns the right span but leaves the codes unset still
  // fails.
  KeyCodes key{-2, -2};
  // Bytes from 0x80 up, such as 0xC3, would be negative where plain char is signed.
  const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
  // With false, no more bytes are to come, so the decoder must settle on what it has: a lone
  // Escape is the key 27 with span 1. A wrong span ends the test here, before the codes are
  // compared.
  ASSERT_EQ(DecodeKey(bytes, c.bytes.size(), false, {}, &key), c.span);
  EXPECT_EQ(key.first, c.first);
  EXPECT_EQ(key.second, c.second);
}

// Trailing "x" bytes show where a key ends: they are never part of it.
// clang-format off
const DecodeCase kCases[] = {
    {"Letter", "ax", 1, 'a', -1},
    {"CtrlC", "\x03x", 1, 3, -1},
    {"Enter", "\r", 1, 13, -1},
    {"TwoByteCharacter", "\xc3\xa9x", 2, 0xE9, -1},
    {"ThreeByteCharacter", "\xe2\x82\xacx", 3, 0x20AC, -1},
    {"FourByteCharacter", "\xf0\x9f\x99\x82x", 4, 0x1F642, -1},
    {"BrokenCharacterIsItsFirstByte", "\xc3x", 1, 0xC3, -1},
    {"OverlongFormIsByteByByte", "\xe0\x80\x9bx", 1, 0xE0, -1},
    {"SurrogateIsByteByByte", "\xed\xa0\x80x", 1, 0xED, -1},
    {"AboveTheLastCodePointIsByteByByte", "\xf4\x90\x80\x80x", 1, 0xF4, -1},
    {"EscapeAlone", "\x1b", 1, 27, -1},
    {"EscapeTwiceIsAltWithEscape", "\x1b\x1b", 2, 27, -1},
    {"Up", "\x1b[Ax", 3, 0, 72},
    {"Down", "\x1b[B", 3, 0, 80},
    {"Right", "\x1b[C", 3, 0, 77},
    {"Left", "\x1b[D", 3, 0, 75},
    {"UpInApplicationMode", "\x1bOAx", 3, 0, 72},
    {"CtrlRightWithModifier", "\x1b[1;5Cx", 6, 0, 77},
    {"HomeLetter", "\x1b[H", 3, 0, 71},
    {"EndLetterApplicationMode", "\x1bOF", 3, 0, 79},
    {"HomeTilde", "\x1b[1~", 4, 0, 71},
    {"HomeRxvt", "\x1b[7~", 4, 0, 71},
    {"InsertTilde", "\x1b[2~", 4, 0, 82},
    {"DeleteTilde", "\x1b[3~x", 4, 0, 83},
    {"ShiftDelete", "\x1b[3;2~", 6, 0, 83},
    {"EndTilde", "\x1b[4~", 4, 0, 79},
    {"PageUp", "\x1b[5~", 4, 0, 73},
    {"PageDown", "\x1b[6~", 4, 0, 81},
    {"F1Ss3", "\x1bOP", 3, 0, 59},
    {"F4Ss3", "\x1bOS", 3, 0, 62},
    {"ShiftF1Csi", "\x1b[1;2P", 6, 0, 59},
    {"F1LinuxConsole", "\x1b[[A", 4, 0, 59},
    {"F5LinuxConsole", "\x1b[[E", 4, 0, 63},
    {"F1Tilde", "\x1b[11~", 5, 0, 59},
    {"F5", "\x1b[15~x", 5, 0, 63},
    {"F6", "\x1b[17~", 5, 0, 64},
    {"F10", "\x1b[21~", 5, 0, 68},
    {"F11", "\x1b[23~", 5, 0, 133},
    {"F12", "\x1b[24~", 5, 0, 134},
    {"CtrlF12", "\x1b[24;5~x", 7, 0, 134},
    {"UnknownTildeConsumedWhole", "\x1b[99~x", 5, 0, 0},
    {"UnknownFinalConsumedWhole", "\x1b[2Jx", 4, 0, 0},
    {"UnknownLinuxConsoleKey", "\x1b[[Zx", 4, 0, 0},
    // Alt sent as an Escape before the key: the key's own codes.
    {"AltWithLetter", "\x1b" "ax", 2, 'a', -1},
    {"AltWithTwoByteCharacter", "\x1b\xc3\xa9x", 3, 0xE9, -1},
    {"AltWithEnter", "\x1b\rx", 2, 13, -1},
    {"AltWithUp", "\x1b\x1b[Ax", 4, 0, 72},
    {"AltWithF1Ss3", "\x1b\x1bOPx", 4, 0, 59},
    {"AltWithOpenBracketAlone", "\x1b[", 2, '[', -1},
    {"AltWithCapitalOAlone", "\x1bO", 2, 'O', -1},
    {"KeypadEnterApplicationModeIsAKey", "\x1bOMx", 3, 0, 0},
    // Reports of the terminal, not keys: read whole, no codes.
    {"FocusIn", "\x1b[Ix", 3, -1, -1},
    {"FocusOut", "\x1b[Ox", 3, -1, -1},
    {"MouseX10", "\x1b[M !!x", 6, -1, -1},
    {"MouseX10CutShort", "\x1b[M!", 4, -1, -1},
    {"MouseSgrPress", "\x1b[<0;12;5Mx", 10, -1, -1},
    {"MouseSgrRelease", "\x1b[<0;12;5mx", 10, -1, -1},
    {"MouseUrxvt", "\x1b[32;12;5Mx", 10, -1, -1},
    {"PasteStarts", "\x1b[200~x", 6, -1, -1},
    {"PasteEnds", "\x1b[201~x", 6, -1, -1},
    {"SequenceCutByAControlByte", "\x1b[12\x03", 4, 0, 0},
    {"UnfinishedSequenceTakenWhole", "\x1b[1;5", 5, 0, 0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Bytes, DecodeKeyTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The same bytes mean different things depending on whether more may follow. "\x1b[" is Alt with
// an open bracket, span 2, in the table above, but here it may be the start of an arrow key, so
// the decoder must take nothing yet.
TEST(DecodeKey, WaitsForTheRestOfAKeyThatMayGoOn) {
  for (const std::string prefix :
       {"\x1b", "\x1b[", "\x1bO", "\x1b[1;5", "\x1b[[", "\xc3", "\xe2\x82", "\x1b\xc3", "\x1b\x1b",
        "\x1b\x1b[", "\x1b[M", "\x1b[M!"}) {
    KeyCodes key{-2, -2};
    const auto* bytes = reinterpret_cast<const unsigned char*>(prefix.data());
    EXPECT_EQ(DecodeKey(bytes, prefix.size(), true, {}, &key), 0u)
        << testing::PrintToString(prefix);
  }
  // A complete key needs nothing more, even when more may follow.
  KeyCodes key{-2, -2};
  // Five bytes: a whole Up, then the first two of another sequence. The span must be 3, so that
  // the unfinished rest stays for a later call.
  const auto* up = reinterpret_cast<const unsigned char*>("\x1b[A\x1b[");
  EXPECT_EQ(DecodeKey(up, 5, true, {}, &key), 3u);
  EXPECT_EQ(key.second, 72);
}

struct ConsoleCase {
  const char* name;
  ConsoleKeyEvent event;
  // False for releases and for modifier or lock keys pressed alone. That differs from a pressed
  // key without a code of its own, which gives true with 0 and 0.
  bool givesCodes;
  int first;
  // Uses the same numbers as the byte table: Up is 0 and 72 in both, so a change to one decoder's
  // codes must be made in the other too.
  int second;
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

class DecodeConsoleKeyTest : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(DecodeConsoleKeyTest, GivesTheKeysCodesOrNone) {
  const ConsoleCase& c = GetParam();
  KeyCodes key{-2, -2};
  ASSERT_EQ(DecodeConsoleKey(c.event, &key), c.givesCodes);
  // Without codes the row's two numbers are only fillers, and what the decoder left in the key is
  // not checked.
  if (c.givesCodes) {
    EXPECT_EQ(key.first, c.first);
    EXPECT_EQ(key.second, c.second);
  }
}

// Events as the Windows console reports them: press or release, virtual-key
// code, character.
// clang-format off
const ConsoleCase kConsoleCases[] = {
    {"Letter", {true, 0x41, 'a'}, true, 'a', -1},
    {"LetterReleased", {false, 0x41, 'a'}, false, 0, 0},
    {"CtrlC", {true, 0x43, 3}, true, 3, -1},
    {"Enter", {true, 0x0D, 13}, true, 13, -1},
    {"CharacterBeyondAscii", {true, 0, 0xE9}, true, 0xE9, -1},
    {"CharacterBeyondSixteenBits", {true, 0, 0x1F642}, true, 0x1F642, -1},
    {"EscapeWithItsCharacter", {true, 0x1B, 27}, true, 27, -1},
    {"EscapeWithoutACharacter", {true, 0x1B, 0}, true, 27, -1},
    {"Up", {true, 0x26, 0}, true, 0, 72},
    {"Down", {true, 0x28, 0}, true, 0, 80},
    {"Left", {true, 0x25, 0}, true, 0, 75},
    {"Right", {true, 0x27, 0}, true, 0, 77},
    {"Home", {true, 0x24, 0}, true, 0, 71},
    {"End", {true, 0x23, 0}, true, 0, 79},
    {"PageUp", {true, 0x21, 0}, true, 0, 73},
    {"PageDown", {true, 0x22, 0}, true, 0, 81},
    {"Insert", {true, 0x2D, 0}, true, 0, 82},
    {"Delete", {true, 0x2E, 0}, true, 0, 83},
    {"F1", {true, 0x70, 0}, true, 0, 59},
    {"F10", {true, 0x79, 0}, true, 0, 68},
    {"F11", {true, 0x7A, 0}, true, 0, 133},
    {"F12", {true, 0x7B, 0}, true, 0, 134},
    {"OtherSpecialKey", {true, 0x2C, 0}, true, 0, 0},
    {"UpReleased", {false, 0x26, 0}, false, 0, 0},
    {"Shift", {true, 0x10, 0}, false, 0, 0},
    {"Ctrl", {true, 0x11, 0}, false, 0, 0},
    {"Alt", {true, 0x12, 0}, false, 0, 0},
    {"RightAlt", {true, 0xA5, 0}, false, 0, 0},
    {"WindowsKey", {true, 0x5B, 0}, false, 0, 0},
    {"CapsLock", {true, 0x14, 0}, false, 0, 0},
    {"NumLock", {true, 0x90, 0}, false, 0, 0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Events, DecodeConsoleKeyTest, ::testing::ValuesIn(kConsoleCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Keyboard, WithoutAConsoleEveryWaitEndsAtOnce) {
  Keyboard keyboard;
  OpenKeyboard(&keyboard, nullptr);
  EXPECT_EQ(keyboard.backend, nullptr);
  // Seven waits, as many as the 8 by 8 report has. Nothing here limits the time, so a wait that
  // blocked would hang the test instead of failing it.
  for (int i = 0; i < 7; ++i) WaitForKey(&keyboard);
  // Closing must work with no backend, and the same object must then open again.
  CloseKeyboard(&keyboard);
  // A device that is not there behaves the same.
  OpenKeyboard(&keyboard, "/nonexistent/tty");
  EXPECT_EQ(keyboard.backend, nullptr);
  WaitForKey(&keyboard);
  CloseKeyboard(&keyboard);
}

}  // namespace

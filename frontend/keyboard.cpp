#include "frontend/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

namespace {

constexpr int kEscape = 27;

// Scan codes of the special keys, as the report's console gives them.
constexpr int kUp = 72;
constexpr int kDown = 80;
constexpr int kLeft = 75;
constexpr int kRight = 77;
constexpr int kHome = 71;
constexpr int kEnd = 79;
constexpr int kPageUp = 73;
constexpr int kPageDown = 81;
constexpr int kInsert = 82;
constexpr int kDelete = 83;
constexpr int kF1 = 59;  // F1 to F10 are 59 to 68
constexpr int kF6 = 64;
constexpr int kF11 = 133;
constexpr int kF12 = 134;
constexpr int kUnknownKey = 0;  // an escape sequence this program does not know

// How long the bytes of one escape sequence may trail its ESC. Escape pressed
// alone is told apart from a sequence by nothing following within this time.
constexpr int kSequenceGapMs = 100;

KeyCodes SpecialKey(int scanCode) { return KeyCodes{0, scanCode}; }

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
    default: return kUnknownKey;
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
    default: return kUnknownKey;
  }
}

// A character: one byte, or the two to four bytes of one UTF-8 character.
std::size_t DecodeCharacter(const unsigned char* bytes, std::size_t count, bool moreMayFollow,
                            KeyCodes* key) {
  const unsigned char lead = bytes[0];
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 1;
  int code = length == 1 ? lead : lead & (0x7F >> length);
  std::size_t span = 1;
  for (; span < length; ++span) {
    if (span == count) {
      if (moreMayFollow) return 0;
      break;
    }
    if ((bytes[span] & 0xC0) != 0x80) break;  // a broken character ends early
    code = (code << 6) | (bytes[span] & 0x3F);
  }
  *key = KeyCodes{code, -1};
  return span;
}

// ESC [ or ESC O, then parameter bytes (digits, ';'), intermediate bytes and
// one final byte; or the Linux console's ESC [ [ letter for F1 to F5.
std::size_t DecodeSequence(const unsigned char* bytes, std::size_t count, bool moreMayFollow,
                           KeyCodes* key) {
  const bool isControlSequence = bytes[1] == '[';
  if (isControlSequence && count > 2 && bytes[2] == '[') {
    if (count < 4) {
      if (moreMayFollow) return 0;
      *key = SpecialKey(kUnknownKey);
      return count;
    }
    const unsigned char letter = bytes[3];
    *key = SpecialKey(letter >= 'A' && letter <= 'E' ? kF1 + (letter - 'A') : kUnknownKey);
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
      const int scanCode =
          c == '~' && isControlSequence ? ScanCodeOfNumber(number) : ScanCodeOfLetter(c);
      *key = SpecialKey(scanCode);
      return i + 1;
    } else {
      // A byte that cannot belong to a sequence ends it, unrecognised.
      *key = SpecialKey(kUnknownKey);
      return i;
    }
  }
  if (moreMayFollow) return 0;
  *key = SpecialKey(kUnknownKey);
  return count;
}

// The terminal and its settings as found, for the signal handler to put back.
int restoreFd = -1;
termios foundSettings;

// Every signal that ends the program unless caught: sent from outside (TERM,
// HUP, INT, QUIT, ...), a closed output pipe (PIPE), limits (XCPU, XFSZ) and
// faults (SEGV, BUS, FPE, ILL, ABRT, as from a failed assert).
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                  SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL};
constexpr int kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
struct sigaction previousActions[kEndingSignalCount];

extern "C" void RestoreTerminalAndEnd(int signalNumber) {
  tcsetattr(restoreFd, TCSANOW, &foundSettings);
  // Hand the signal to what handled it before (by default: end the program);
  // it is blocked here and is delivered again as this handler returns.
  for (int i = 0; i < kEndingSignalCount; ++i) {
    if (kEndingSignals[i] == signalNumber) sigaction(signalNumber, &previousActions[i], nullptr);
  }
  raise(signalNumber);
}

void InstallSignalHandlers() {
  for (int i = 0; i < kEndingSignalCount; ++i) {
    sigaction(kEndingSignals[i], nullptr, &previousActions[i]);
    if (previousActions[i].sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup
    struct sigaction action {};
    action.sa_handler = RestoreTerminalAndEnd;
    sigfillset(&action.sa_mask);
    sigaction(kEndingSignals[i], &action, nullptr);
  }
}

void RestoreSignalHandlers() {
  for (int i = 0; i < kEndingSignalCount; ++i) {
    sigaction(kEndingSignals[i], &previousActions[i], nullptr);
  }
}

// Waits up to `timeoutMs` (-1: without limit) for more bytes from the terminal.
// Returns false when none came in time, or the terminal has gone away (fd set to -1).
bool ReadMore(Keyboard* keyboard, int timeoutMs) {
  assert(keyboard->pendingCount < sizeof keyboard->pending);
  for (;;) {
    pollfd ready{keyboard->fd, POLLIN, 0};
    const int events = poll(&ready, 1, timeoutMs);
    if (events == 0) return false;
    const ssize_t got = events < 0 ? -1
                                   : read(keyboard->fd, keyboard->pending + keyboard->pendingCount,
                                          sizeof keyboard->pending - keyboard->pendingCount);
    if (got > 0) {
      keyboard->pendingCount += static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;  // from poll or read alike
    // Hung up or broken: the report goes on without waiting.
    CloseKeyboard(keyboard);
    return false;
  }
}

}  // namespace

std::size_t DecodeKey(const unsigned char* bytes, std::size_t count, bool moreMayFollow,
                      KeyCodes* key) {
  assert(count >= 1);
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
  if (bytes[1] == kEscape) {
    // Escape pressed twice: the first is a key of its own.
    *key = KeyCodes{kEscape, -1};
    return 1;
  }
  // ESC and a character: Alt with that key, which the report does not know.
  KeyCodes character;
  const std::size_t span = DecodeCharacter(bytes + 1, count - 1, moreMayFollow, &character);
  if (span == 0) return 0;
  *key = SpecialKey(kUnknownKey);
  return 1 + span;
}

void OpenKeyboard(Keyboard* keyboard, const char* device) {
  *keyboard = Keyboard{-1, -1, 0, {}};
  if (device == nullptr) return;
  const int fd = open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  if (tcgetattr(fd, &foundSettings) != 0) {
    close(fd);
    return;
  }
  assert(restoreFd == -1 && "one keyboard at a time");
  restoreFd = fd;
  InstallSignalHandlers();

  termios keys = foundSettings;
  // No echo, no line editing, no signal, flow-control or literal-next keys:
  // every key press arrives as it is, at once. Output is processed as before.
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  keys.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &keys) != 0) {
    RestoreSignalHandlers();
    restoreFd = -1;
    close(fd);
    return;
  }
  keyboard->fd = fd;
}

void CloseKeyboard(Keyboard* keyboard) {
  if (keyboard->fd < 0) return;
  tcsetattr(keyboard->fd, TCSANOW, &foundSettings);
  RestoreSignalHandlers();
  restoreFd = -1;
  close(keyboard->fd);
  keyboard->fd = -1;
}

void WaitForKey(Keyboard* keyboard) {
  if (keyboard->heldCode >= 0) {
    keyboard->heldCode = -1;
    return;
  }
  while (keyboard->fd >= 0) {
    if (keyboard->pendingCount == 0) {
      if (!ReadMore(keyboard, -1)) return;
      continue;
    }
    const bool roomToRead = keyboard->pendingCount < sizeof keyboard->pending;
    KeyCodes key;
    std::size_t span = DecodeKey(keyboard->pending, keyboard->pendingCount, roomToRead, &key);
    if (span == 0) {
      // The start of a longer key: read on, or take what came if nothing follows.
      if (ReadMore(keyboard, kSequenceGapMs)) continue;
      span = DecodeKey(keyboard->pending, keyboard->pendingCount, false, &key);
    }
    keyboard->pendingCount -= span;
    std::memmove(keyboard->pending, keyboard->pending + span, keyboard->pendingCount);
    keyboard->heldCode = key.second;
    return;
  }
}

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "frontend/endings/endings.h"
#include "frontend/endings/posix/kept_state.h"
#include "frontend/keyboard/keyboard.h"
#include "frontend/keyboard/keyboard_backend.h"
#include "frontend/keyboard/posix/terminal_keys.h"
#include "frontend/keyboard/terminal_decoder.h"

// The open terminal: its descriptor, the bytes read but not yet decoded (room
// for the longest key the terminal has, and more), and the terminal's own key
// strings from its description. Its settings to put back, while key mode is on,
// are kept by the endings, which put them back on any ending.
struct KeyboardBackend {
  int fd;
  std::size_t pendingCount;
  std::vector<unsigned char> pending;
  std::vector<KeyString> keyStrings;
};

namespace {

// How long the bytes of one escape sequence may trail its ESC. Escape pressed
// alone is told apart from a sequence by nothing following within this time.
constexpr int kSequenceGapMs = 100;

// How often a wait looks whether the program has the terminal's foreground, so
// that it takes single keys again however it was brought back (fg after bg
// sends it no signal).
constexpr int kForegroundCheckMs = 250;

// How long the terminal must stay quiet before the keyboard closes, so that the
// rest of a paste is discarded rather than left for the shell.
constexpr int kQuietBeforeCloseMs = 50;
constexpr std::chrono::seconds kLongestDrain{1};

// The one terminal open at a time; its descriptor is -1 while none is.
KeyboardBackend terminal{-1, 0, {}, {}};

// The fewest bytes the pending buffer holds: a paste's worth read at once.
constexpr std::size_t kLeastPending = 64;

// The terminal's settings, retried when a signal interrupts the call.
int GetSettings(int fd, termios* settings) {
  int result;
  do result = tcgetattr(fd, settings);
  while (result != 0 && errno == EINTR);
  return result;
}

bool InForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

// Key mode: no echo, no line editing, no signal, flow-control or literal-next
// keys; every key press arrives as it is, at once. Output is processed as before.
termios KeySettings(const termios& found) {
  termios keys = found;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  keys.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  return keys;
}

bool IsKeyMode(const termios& settings) {
  const termios keys = KeySettings(settings);
  return settings.c_lflag == keys.c_lflag && settings.c_iflag == keys.c_iflag &&
         settings.c_cc[VMIN] == keys.c_cc[VMIN] && settings.c_cc[VTIME] == keys.c_cc[VTIME];
}

// Sets key mode when the program has the terminal's foreground and the
// terminal's real settings are not key mode, however they came to change (a
// stop that no handler saw, a shell's own settings put back). The first
// settings found are kept, to be put back at the end. Never touches a terminal
// that another process group has.
void SetKeyModeInForeground(int fd) {
  HoldEndings();
  termios found;
  if (InForeground(fd) && GetSettings(fd, &found) == 0 && !IsKeyMode(found) &&
      SetTerminalSettingsInForeground(fd, KeySettings(found), false) && !TerminalSettingsKept()) {
    KeepTerminalSettings(fd, found);
  }
  ReleaseEndings();
}

// Makes sure that a wait takes single keys: sets key mode when the program has
// the terminal's foreground; in the background, reads, so that the system
// stops the program (SIGTTIN) until it is brought back. Returns false when the
// terminal cannot be read there (SIGTTIN ignored, or no shell to bring it back).
bool TakeKeysInForeground(int fd, unsigned char* byte, std::size_t* got) {
  *got = 0;
  if (InForeground(fd)) {
    SetKeyModeInForeground(fd);
    return true;
  }
  // The descriptor does not block: brought back, the read goes on and finds
  // either a key or nothing yet.
  const ssize_t read = ::read(fd, byte, 1);
  if (read > 0) *got = 1;
  return read >= 0 || errno == EINTR || errno == EAGAIN;
}

// Waits up to `timeoutMs` (-1: without limit) for more bytes from the terminal.
// Returns false when none came in time, or the terminal has gone away (the keyboard closed).
bool ReadMore(Keyboard* keyboard, int timeoutMs) {
  KeyboardBackend& open = *keyboard->backend;
  assert(open.pendingCount < open.pending.size());
  int waitedMs = 0;
  for (;;) {
    std::size_t got = 0;
    if (!TakeKeysInForeground(open.fd, open.pending.data() + open.pendingCount, &got)) break;
    if (got > 0) {
      open.pendingCount += got;
      return true;
    }
    const int sliceMs = timeoutMs < 0 || timeoutMs - waitedMs > kForegroundCheckMs
                            ? kForegroundCheckMs
                            : timeoutMs - waitedMs;
    pollfd ready{open.fd, POLLIN, 0};
    const int events = poll(&ready, 1, sliceMs);
    if (events == 0) {
      waitedMs += sliceMs;
      if (timeoutMs >= 0 && waitedMs >= timeoutMs) return false;
      continue;
    }
    if (events < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const ssize_t read = ::read(open.fd, open.pending.data() + open.pendingCount,
                                open.pending.size() - open.pendingCount);
    if (read > 0) {
      open.pendingCount += static_cast<std::size_t>(read);
      return true;
    }
    if (read < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    break;  // hung up or broken
  }
  // The report goes on without waiting.
  CloseKeyboard(keyboard);
  return false;
}

// Reads and drops what the terminal holds until it has been quiet for a moment:
// the rest of a paste, keys typed beyond the report's waits. A key held down
// never lets it be quiet: the drain stops after kLongestDrain all the same.
void DiscardTypedKeys(int fd) {
  const auto giveUp = std::chrono::steady_clock::now() + kLongestDrain;
  unsigned char drop[256];
  pollfd ready{fd, POLLIN, 0};
  while (std::chrono::steady_clock::now() < giveUp) {
    const int events = poll(&ready, 1, kQuietBeforeCloseMs);
    if (events < 0 && errno == EINTR) continue;
    if (events <= 0 || read(fd, drop, sizeof drop) <= 0) return;
  }
}

}  // namespace

const char* ConsoleKeyboardDevice() { return "/dev/tty"; }

void OpenKeyboard(Keyboard* keyboard, const char* device) {
  *keyboard = Keyboard{nullptr, -1};
  if (device == nullptr) return;
  // The terminal's description is read first, before anything is changed:
  // however long that takes, the terminal stays as it was, Ctrl+C included.
  std::vector<KeyString> keyStrings = ReadTerminalKeys(std::getenv("TERM"));
  std::size_t longestKey = 0;
  for (const KeyString& key : keyStrings) longestKey = std::max(longestKey, key.bytes.size());
  int opened;
  // Reads never block: each follows a poll, and one in the background stops
  // the program until it is brought back, then goes on.
  do opened = open(device, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  while (opened < 0 && errno == EINTR);
  if (opened < 0) return;
  // Above the standard streams' numbers, so that the terminal never takes the
  // place of a closed standard output.
  const int fd = opened > 2 ? opened : fcntl(opened, F_DUPFD_CLOEXEC, 3);
  if (fd != opened) close(opened);
  termios settings;
  if (fd < 0 || GetSettings(fd, &settings) != 0) {
    if (fd >= 0) close(fd);
    return;
  }
  assert(terminal.fd == -1 && "one keyboard at a time");
  terminal.keyStrings = std::move(keyStrings);
  terminal.fd = fd;
  terminal.pendingCount = 0;
  // Room for the longest key and one byte beyond it, so that any key can be
  // told from the start of a longer one.
  terminal.pending.assign(std::max(kLeastPending, longestKey + 1), 0);
  // In the background, key mode waits for the first wait to bring the program back.
  SetKeyModeInForeground(fd);
  keyboard->backend = &terminal;
}

void CloseKeyboard(Keyboard* keyboard) {
  if (keyboard->backend == nullptr) return;
  assert(keyboard->backend == &terminal);
  HoldEndings();
  const bool keyMode = TerminalSettingsKept();
  ReleaseEndings();
  // Read in the foreground only: in the background the keys are its foreground job's.
  if (keyMode && InForeground(terminal.fd)) DiscardTypedKeys(terminal.fd);
  HoldEndings();
  PutTerminalSettingsBack();
  ReleaseEndings();
  close(terminal.fd);
  terminal.fd = -1;
  keyboard->backend = nullptr;
}

bool ReadKey(Keyboard* keyboard, KeyCodes* key) {
  while (keyboard->backend != nullptr) {
    KeyboardBackend& open = *keyboard->backend;
    if (open.pendingCount == 0) {
      if (!ReadMore(keyboard, -1)) return false;
      continue;
    }
    const bool roomToRead = open.pendingCount < open.pending.size();
    std::size_t span =
        DecodeKey(open.pending.data(), open.pendingCount, roomToRead, open.keyStrings, key);
    if (span == 0) {
      // The start of a longer key: read on, or take what came if nothing follows.
      if (ReadMore(keyboard, kSequenceGapMs)) continue;
      span = DecodeKey(open.pending.data(), open.pendingCount, false, open.keyStrings, key);
    }
    open.pendingCount -= span;
    std::memmove(open.pending.data(), open.pending.data() + span, open.pendingCount);
    if (IsKey(*key)) return true;  // a terminal's report is passed over
  }
  return false;
}

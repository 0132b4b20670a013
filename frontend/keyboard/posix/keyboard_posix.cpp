#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "frontend/keyboard/keyboard.h"
#include "frontend/keyboard/keyboard_backend.h"
#include "frontend/keyboard/posix/terminal_keys.h"
#include "frontend/keyboard/terminal_decoder.h"

// The open terminal: its descriptor, its settings as found when key mode was
// last set and whether key mode is on now (for the signal handlers to put back
// or set again), the bytes read but not yet decoded, and the terminal's own key
// strings from its description.
struct KeyboardBackend {
  int fd;
  termios foundSettings;
  volatile sig_atomic_t keyModeOn;
  std::size_t pendingCount;
  unsigned char pending[64];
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
KeyboardBackend terminal{-1, {}, 0, 0, {}, {}};

// The terminal calls that a signal can interrupt, retried until they are done.
int SetSettings(int fd, const termios& settings) {
  int result;
  do result = tcsetattr(fd, TCSANOW, &settings);
  while (result != 0 && errno == EINTR);
  return result;
}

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

// Sets key mode when the program has the terminal's foreground and key mode is
// off, taking the settings it finds as the ones to put back. Safe in a signal
// handler; never touches a terminal that another process group has.
void SetKeyModeInForeground() {
  const int savedErrno = errno;
  termios found;
  if (terminal.keyModeOn == 0 && InForeground(terminal.fd) &&
      GetSettings(terminal.fd, &found) == 0) {
    terminal.foundSettings = found;
    if (SetSettings(terminal.fd, KeySettings(found)) == 0) terminal.keyModeOn = 1;
  }
  errno = savedErrno;
}

// Puts the found settings back when key mode is on, discarding what was typed
// and not read. Safe in a signal handler.
void PutSettingsBack() {
  if (terminal.keyModeOn == 0) return;
  const int savedErrno = errno;
  tcflush(terminal.fd, TCIFLUSH);
  SetSettings(terminal.fd, terminal.foundSettings);
  terminal.keyModeOn = 0;
  errno = savedErrno;
}

// What the keyboard does with a signal whose default action would end, stop or
// continue the program while the terminal is in key mode.
enum class SignalRole { kLeftAlone, kEnds, kStops, kContinues };

SignalRole RoleOf(int number) {
  switch (number) {
    case SIGKILL:
    case SIGSTOP:  // cannot be caught
    case SIGCHLD:
    case SIGURG:  // ignored by default
#ifdef SIGWINCH
    case SIGWINCH:
#endif
#ifdef SIGINFO
    case SIGINFO:
#endif
      return SignalRole::kLeftAlone;
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU: return SignalRole::kStops;
    case SIGCONT: return SignalRole::kContinues;
    default: return SignalRole::kEnds;  // every other signal, the real-time ones included
  }
}

// One past the highest signal number.
#if defined(NSIG)
constexpr int kSignalLimit = NSIG;
#else
constexpr int kSignalLimit = 65;
#endif

// The actions found for each signal when the keyboard opened, and whether
// the keyboard put its own in their place.
struct sigaction previousActions[kSignalLimit];
bool handled[kSignalLimit];

extern "C" void RestoreTerminalAndEnd(int signalNumber) {
  PutSettingsBack();
  // Hand the signal to what handled it before (by default: end the program);
  // it is blocked here and is delivered again as this handler returns.
  sigaction(signalNumber, &previousActions[signalNumber], nullptr);
  raise(signalNumber);
}

extern "C" void RestoreTerminalAndStop(int signalNumber) {
  const int savedErrno = errno;
  PutSettingsBack();
  // Stop as the default action does: raise the signal with that action and
  // let it through, as it is blocked in this handler.
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  struct sigaction ours {};
  sigaction(signalNumber, &stop, &ours);
  raise(signalNumber);
  sigset_t stopSignal;
  sigemptyset(&stopSignal);
  sigaddset(&stopSignal, signalNumber);
  sigprocmask(SIG_UNBLOCK, &stopSignal, nullptr);
  // Stopped here until continued (fg or bg at a shell).
  sigprocmask(SIG_BLOCK, &stopSignal, nullptr);
  sigaction(signalNumber, &ours, nullptr);
  SetKeyModeInForeground();
  errno = savedErrno;
}

extern "C" void SetKeyModeAgain(int) { SetKeyModeInForeground(); }

void InstallSignalHandlers() {
  for (int number = 1; number < kSignalLimit; ++number) {
    handled[number] = false;
    const SignalRole role = RoleOf(number);
    if (role == SignalRole::kLeftAlone ||
        sigaction(number, nullptr, &previousActions[number]) != 0) {
      continue;  // not a signal here, or one the C library keeps for itself
    }
    if (previousActions[number].sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup
    struct sigaction action {};
    action.sa_handler = role == SignalRole::kEnds    ? RestoreTerminalAndEnd
                        : role == SignalRole::kStops ? RestoreTerminalAndStop
                                                     : SetKeyModeAgain;
    sigfillset(&action.sa_mask);
    handled[number] = sigaction(number, &action, nullptr) == 0;
  }
}

void RestoreSignalHandlers() {
  for (int number = 1; number < kSignalLimit; ++number) {
    if (handled[number]) sigaction(number, &previousActions[number], nullptr);
    handled[number] = false;
  }
}

// Makes sure that a wait takes single keys: sets key mode when the program has
// the terminal's foreground; in the background, reads, so that the system
// stops the program (SIGTTIN) until it is brought back. Returns false when the
// terminal cannot be read there (SIGTTIN ignored, or no shell to bring it back).
bool TakeKeysInForeground(int fd, unsigned char* byte, std::size_t* got) {
  *got = 0;
  if (InForeground(fd)) {
    SetKeyModeInForeground();
    return true;
  }
  const ssize_t read = ::read(fd, byte, 1);
  if (read > 0) *got = 1;  // brought back before the read: a key
  return read >= 0 || errno == EINTR;
}

// Waits up to `timeoutMs` (-1: without limit) for more bytes from the terminal.
// Returns false when none came in time, or the terminal has gone away (the keyboard closed).
bool ReadMore(Keyboard* keyboard, int timeoutMs) {
  KeyboardBackend& open = *keyboard->backend;
  assert(open.pendingCount < sizeof open.pending);
  int waitedMs = 0;
  for (;;) {
    std::size_t got = 0;
    if (!TakeKeysInForeground(open.fd, open.pending + open.pendingCount, &got)) break;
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
    const ssize_t read =
        ::read(open.fd, open.pending + open.pendingCount, sizeof open.pending - open.pendingCount);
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
  int opened;
  do opened = open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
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
  terminal.keyModeOn = 0;
  terminal.pendingCount = 0;
  InstallSignalHandlers();
  // In the background, key mode waits for the first wait to bring the program back.
  SetKeyModeInForeground();
  keyboard->backend = &terminal;
}

void CloseKeyboard(Keyboard* keyboard) {
  if (keyboard->backend == nullptr) return;
  assert(keyboard->backend == &terminal);
  if (terminal.keyModeOn != 0) DiscardTypedKeys(terminal.fd);
  PutSettingsBack();
  RestoreSignalHandlers();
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
    const bool roomToRead = open.pendingCount < sizeof open.pending;
    std::size_t span = DecodeKey(open.pending, open.pendingCount, roomToRead, open.keyStrings, key);
    if (span == 0) {
      // The start of a longer key: read on, or take what came if nothing follows.
      if (ReadMore(keyboard, kSequenceGapMs)) continue;
      span = DecodeKey(open.pending, open.pendingCount, false, open.keyStrings, key);
    }
    open.pendingCount -= span;
    std::memmove(open.pending, open.pending + span, open.pendingCount);
    if (IsKey(*key)) return true;  // a terminal's report is passed over
  }
  return false;
}

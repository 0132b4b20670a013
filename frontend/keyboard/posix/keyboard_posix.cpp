#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/keyboard/keyboard.h"
#include "frontend/keyboard/keyboard_backend.h"
#include "frontend/keyboard/posix/terminal_keys.h"
#include "frontend/keyboard/terminal_decoder.h"

// The open terminal: its descriptor, its settings as found and those of key
// mode (for the signal handlers to put back or set again), the bytes read but
// not yet decoded, and the terminal's own key strings from its description.
struct KeyboardBackend {
  int fd;
  termios foundSettings;
  termios keySettings;
  std::size_t pendingCount;
  unsigned char pending[64];
  std::vector<KeyString> keyStrings;
};

namespace {

// How long the bytes of one escape sequence may trail its ESC. Escape pressed
// alone is told apart from a sequence by nothing following within this time.
constexpr int kSequenceGapMs = 100;

// The one terminal open at a time; its descriptor is -1 while none is.
KeyboardBackend terminal{-1, {}, {}, 0, {}, {}};

extern "C" void RestoreTerminalAndEnd(int signalNumber);
extern "C" void RestoreTerminalAndStop(int signalNumber);
extern "C" void SetKeyModeAgain(int signalNumber);

struct HandledSignal {
  int number;
  void (*handler)(int);
};

// Every signal that ends the program unless caught: sent from outside (TERM,
// HUP, INT, QUIT, ...), a closed output pipe (PIPE), limits (XCPU, XFSZ) and
// faults (SEGV, BUS, FPE, ILL, ABRT, as from a failed assert); and those that
// stop it from outside (TSTP, as Ctrl+Z is an ordinary key here) and continue it.
constexpr HandledSignal kHandledSignals[] = {
    {SIGTERM, RestoreTerminalAndEnd},   {SIGHUP, RestoreTerminalAndEnd},
    {SIGINT, RestoreTerminalAndEnd},    {SIGQUIT, RestoreTerminalAndEnd},
    {SIGPIPE, RestoreTerminalAndEnd},   {SIGALRM, RestoreTerminalAndEnd},
    {SIGUSR1, RestoreTerminalAndEnd},   {SIGUSR2, RestoreTerminalAndEnd},
    {SIGXCPU, RestoreTerminalAndEnd},   {SIGXFSZ, RestoreTerminalAndEnd},
    {SIGVTALRM, RestoreTerminalAndEnd}, {SIGPROF, RestoreTerminalAndEnd},
    {SIGABRT, RestoreTerminalAndEnd},   {SIGSEGV, RestoreTerminalAndEnd},
    {SIGBUS, RestoreTerminalAndEnd},    {SIGFPE, RestoreTerminalAndEnd},
    {SIGILL, RestoreTerminalAndEnd},    {SIGTSTP, RestoreTerminalAndStop},
    {SIGCONT, SetKeyModeAgain},
};
constexpr int kHandledSignalCount = sizeof kHandledSignals / sizeof kHandledSignals[0];
struct sigaction previousActions[kHandledSignalCount];

extern "C" void RestoreTerminalAndEnd(int signalNumber) {
  tcsetattr(terminal.fd, TCSANOW, &terminal.foundSettings);
  // Hand the signal to what handled it before (by default: end the program);
  // it is blocked here and is delivered again as this handler returns.
  for (int i = 0; i < kHandledSignalCount; ++i) {
    if (kHandledSignals[i].number == signalNumber) {
      sigaction(signalNumber, &previousActions[i], nullptr);
    }
  }
  raise(signalNumber);
}

// Sets key mode again when the program has the terminal's foreground. In the
// background it waits until it is brought back, which continues it again.
void SetKeyModeInForeground() {
  if (tcgetpgrp(terminal.fd) == getpgrp()) tcsetattr(terminal.fd, TCSANOW, &terminal.keySettings);
}

extern "C" void RestoreTerminalAndStop(int) {
  const int savedErrno = errno;
  tcsetattr(terminal.fd, TCSANOW, &terminal.foundSettings);
  // Stop as the default action does: raise the signal with that action and
  // let it through, as it is blocked in this handler.
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  struct sigaction ours {};
  sigaction(SIGTSTP, &stop, &ours);
  raise(SIGTSTP);
  sigset_t stopSignal;
  sigemptyset(&stopSignal);
  sigaddset(&stopSignal, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stopSignal, nullptr);
  // Stopped here until continued (fg at a shell).
  sigaction(SIGTSTP, &ours, nullptr);
  SetKeyModeInForeground();
  errno = savedErrno;
}

extern "C" void SetKeyModeAgain(int) {
  const int savedErrno = errno;
  SetKeyModeInForeground();
  errno = savedErrno;
}

void InstallSignalHandlers() {
  for (int i = 0; i < kHandledSignalCount; ++i) {
    const int number = kHandledSignals[i].number;
    sigaction(number, nullptr, &previousActions[i]);
    if (previousActions[i].sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup
    struct sigaction action {};
    action.sa_handler = kHandledSignals[i].handler;
    sigfillset(&action.sa_mask);
    sigaction(number, &action, nullptr);
  }
}

void RestoreSignalHandlers() {
  for (int i = 0; i < kHandledSignalCount; ++i) {
    sigaction(kHandledSignals[i].number, &previousActions[i], nullptr);
  }
}

// Waits up to `timeoutMs` (-1: without limit) for more bytes from the terminal.
// Returns false when none came in time, or the terminal has gone away (the keyboard closed).
bool ReadMore(Keyboard* keyboard, int timeoutMs) {
  KeyboardBackend& open = *keyboard->backend;
  assert(open.pendingCount < sizeof open.pending);
  for (;;) {
    pollfd ready{open.fd, POLLIN, 0};
    const int events = poll(&ready, 1, timeoutMs);
    if (events == 0) return false;
    const ssize_t got = events < 0 ? -1
                                   : read(open.fd, open.pending + open.pendingCount,
                                          sizeof open.pending - open.pendingCount);
    if (got > 0) {
      open.pendingCount += static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;  // from poll or read alike
    // Hung up or broken: the report goes on without waiting.
    CloseKeyboard(keyboard);
    return false;
  }
}

}  // namespace

const char* ConsoleKeyboardDevice() { return "/dev/tty"; }

void OpenKeyboard(Keyboard* keyboard, const char* device) {
  *keyboard = Keyboard{nullptr, -1};
  if (device == nullptr) return;
  const int opened = open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) return;
  // Above the standard streams' numbers, so that the terminal never takes the
  // place of a closed standard output.
  const int fd = opened > 2 ? opened : fcntl(opened, F_DUPFD_CLOEXEC, 3);
  if (fd != opened) close(opened);
  if (fd < 0) return;
  assert(terminal.fd == -1 && "one keyboard at a time");
  if (tcgetattr(fd, &terminal.foundSettings) != 0) {
    close(fd);
    return;
  }
  terminal.keySettings = terminal.foundSettings;
  // No echo, no line editing, no signal, flow-control or literal-next keys:
  // every key press arrives as it is, at once. Output is processed as before.
  terminal.keySettings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  terminal.keySettings.c_iflag &=
      ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  terminal.keySettings.c_cc[VMIN] = 1;
  terminal.keySettings.c_cc[VTIME] = 0;
  terminal.fd = fd;
  InstallSignalHandlers();
  if (tcsetattr(fd, TCSANOW, &terminal.keySettings) != 0) {
    RestoreSignalHandlers();
    terminal.fd = -1;
    close(fd);
    return;
  }
  terminal.pendingCount = 0;
  terminal.keyStrings = ReadTerminalKeys(std::getenv("TERM"));
  keyboard->backend = &terminal;
}

void CloseKeyboard(Keyboard* keyboard) {
  if (keyboard->backend == nullptr) return;
  assert(keyboard->backend == &terminal);
  tcsetattr(terminal.fd, TCSANOW, &terminal.foundSettings);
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
    return true;
  }
  return false;
}

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "frontend/endings/endings.h"
#include "frontend/endings/posix/kept_state.h"

namespace {

// What is kept. Written only with every signal blocked, read by the handlers.
struct KeptState {
  int terminal;  // -1 when no terminal settings are kept
  termios terminalSettings;
  const KeptTemporary* temporaries[kMaxKeptTemporaries];  // in the order kept
  int temporaryCount;
};
KeptState kept{-1, {}, {}, 0};

// One past the highest signal number.
#if defined(NSIG)
constexpr int kSignalLimit = NSIG;
#else
constexpr int kSignalLimit = 65;
#endif

// What a signal does to the run: nothing this module handles, an ending or a stop.
enum class SignalRole { kLeftAlone, kEnds, kStops };

SignalRole RoleOf(int number) {
  switch (number) {
    case SIGKILL:
    case SIGSTOP:  // cannot be caught
    case SIGCHLD:
    case SIGURG:   // ignored by default
    case SIGCONT:  // a wait sets key mode again by itself, in the foreground
#ifdef SIGWINCH
    case SIGWINCH:
#endif
#ifdef SIGINFO
    case SIGINFO:
#endif
#ifdef SIGXFSZ
    case SIGXFSZ:  // ignored: see InstallEndingHandlers
#endif
      return SignalRole::kLeftAlone;
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU: return SignalRole::kStops;
    default: return SignalRole::kEnds;  // every other signal, the real-time ones included
  }
}

// The actions found for each signal, and whether ours took their place.
struct sigaction previousActions[kSignalLimit];
bool handled[kSignalLimit];
#ifdef SIGXFSZ
struct sigaction previousFileSizeAction;
#endif

sigset_t heldMask;  // the mask to put back when endings are released
bool held = false;

// Undoes everything kept. Safe in a signal handler.
void UndoKept() {
  PutTerminalSettingsBack();
  for (; kept.temporaryCount > 0; --kept.temporaryCount) {
    const KeptTemporary& temporary = *kept.temporaries[kept.temporaryCount - 1];
    if (temporary.folder < 0) {
      unlinkat(temporary.parent, temporary.name, 0);
      continue;
    }
    // Last made first: what a folder holds goes before it.
    const char* entryEnd = temporary.contents + temporary.contentsSize;
    while (entryEnd > temporary.contents) {
      const char* entry = entryEnd - 1;  // its '\0'
      while (entry > temporary.contents && entry[-1] != '\0') --entry;
      const bool isFolder = entryEnd - entry >= 2 && entryEnd[-2] == '/';
      unlinkat(temporary.folder, entry, isFolder ? AT_REMOVEDIR : 0);
      entryEnd = entry;
    }
    unlinkat(temporary.parent, temporary.name, AT_REMOVEDIR);
  }
}

extern "C" void UndoAndEnd(int signalNumber) {
  UndoKept();
  // Hand the signal to what handled it before (by default: end the program);
  // it is blocked here and is delivered again as this handler returns.
  sigaction(signalNumber, &previousActions[signalNumber], nullptr);
  raise(signalNumber);
}

extern "C" void UndoAndStop(int signalNumber) {
  const int savedErrno = errno;
  // Only the terminal, whose settings stay kept for the run that goes on: a
  // temporary file is still being written then.
  if (kept.terminal >= 0)
    SetTerminalSettingsInForeground(kept.terminal, kept.terminalSettings, true);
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
  // Stopped here until continued (fg or bg at a shell); a key wait then sets
  // key mode again when it has the terminal's foreground.
  sigprocmask(SIG_BLOCK, &stopSignal, nullptr);
  sigaction(signalNumber, &ours, nullptr);
  errno = savedErrno;
}

}  // namespace

void InstallEndingHandlers() {
#ifdef SIGXFSZ
  // Output beyond a file-size limit is a failed write, said like any other,
  // rather than the end of the program.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previousFileSizeAction);
#endif
  for (int number = 1; number < kSignalLimit; ++number) {
    handled[number] = false;
    if (RoleOf(number) == SignalRole::kLeftAlone ||
        sigaction(number, nullptr, &previousActions[number]) != 0) {
      continue;  // not a signal here, or one the C library keeps for itself
    }
    if (previousActions[number].sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup
    struct sigaction action {};
    action.sa_handler = RoleOf(number) == SignalRole::kEnds ? UndoAndEnd : UndoAndStop;
    // Every other signal waits while one is handled; reads and writes that a
    // stop interrupts go on when the run is continued.
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    handled[number] = sigaction(number, &action, nullptr) == 0;
  }
}

void RemoveEndingHandlers() {
  assert(kept.terminal < 0 && kept.temporaryCount == 0 && "nothing may be kept any more");
  for (int number = 1; number < kSignalLimit; ++number) {
    if (handled[number]) sigaction(number, &previousActions[number], nullptr);
    handled[number] = false;
  }
#ifdef SIGXFSZ
  sigaction(SIGXFSZ, &previousFileSizeAction, nullptr);
#endif
}

void HoldEndings() {
  assert(!held && "endings are held once at a time");
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &heldMask);
  held = true;
}

void ReleaseEndings() {
  assert(held);
  held = false;
  sigprocmask(SIG_SETMASK, &heldMask, nullptr);
}

void KeepTerminalSettings(int fd, const termios& found) {
  assert(fd >= 0);
  kept.terminalSettings = found;
  kept.terminal = fd;
}

bool TerminalSettingsKept() { return kept.terminal >= 0; }

void PutTerminalSettingsBack() {
  if (kept.terminal < 0) return;
  SetTerminalSettingsInForeground(kept.terminal, kept.terminalSettings, true);
  kept.terminal = -1;
}

bool SetTerminalSettingsInForeground(int fd, const termios& settings, bool discardTyped) {
  const int savedErrno = errno;
  // The check and the calls are not one step: SIGTTOU is let through at its
  // default action around them, so that a program sent to the background in
  // between is stopped by the system rather than let through; continued in the
  // foreground, the calls go on.
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  struct sigaction previous {};
  sigaction(SIGTTOU, &stop, &previous);
  sigset_t backgroundWrite;
  sigemptyset(&backgroundWrite);
  sigaddset(&backgroundWrite, SIGTTOU);
  sigset_t mask;
  sigprocmask(SIG_UNBLOCK, &backgroundWrite, &mask);
  bool set = false;
  if (tcgetpgrp(fd) == getpgrp()) {
    if (discardTyped) tcflush(fd, TCIFLUSH);
    int result;
    do result = tcsetattr(fd, TCSANOW, &settings);
    while (result != 0 && errno == EINTR);
    set = result == 0;
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGTTOU, &previous, nullptr);
  errno = savedErrno;
  return set;
}

void KeepTemporary(const KeptTemporary* temporary) {
  assert(held && kept.temporaryCount < kMaxKeptTemporaries);
  kept.temporaries[kept.temporaryCount++] = temporary;
}

void ForgetTemporary(const KeptTemporary* temporary) {
  assert(held);
  const KeptTemporary** const end = kept.temporaries + kept.temporaryCount;
  const KeptTemporary** const found = std::find(kept.temporaries, end, temporary);
  assert(found != end && "a temporary that is kept");
  std::copy(found + 1, end, found);
  --kept.temporaryCount;
}

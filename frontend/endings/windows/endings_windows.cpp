#include <windows.h>

#include <cassert>
#include <cstring>

#include "frontend/endings/endings.h"
#include "frontend/endings/windows/kept_state.h"

namespace {

// What is kept, and the lock that the main thread and the control handler's
// thread hold while they change or undo it.
struct KeptState {
  HANDLE input;  // INVALID_HANDLE_VALUE when no console mode is kept
  DWORD mode;
  HANDLE ctrlCPressed;
  char temporaryPath[MAX_PATH];  // "" when no temporary file is kept
};
KeptState kept{INVALID_HANDLE_VALUE, 0, nullptr, ""};
SRWLOCK lock = SRWLOCK_INIT;

// Runs on a thread of its own when the console signals the program.
BOOL WINAPI HandleConsoleControl(DWORD event) {
  AcquireSRWLockExclusive(&lock);
  if (event == CTRL_C_EVENT && kept.input != INVALID_HANDLE_VALUE) {
    // Some consoles send Ctrl+C as a control event even with processed input
    // off: a key for the report, not the end of the program.
    SetEvent(kept.ctrlCPressed);
    ReleaseSRWLockExclusive(&lock);
    return TRUE;
  }
  // Ctrl+C outside the report, Ctrl+Break, the window closed, logoff or
  // shutdown: the program ends, with everything kept undone. The lock stays
  // held, so that the run changes nothing more before the process ends.
  PutConsoleModeBack();
  if (kept.temporaryPath[0] != '\0') {
    DeleteFileA(kept.temporaryPath);
    kept.temporaryPath[0] = '\0';
  }
  return FALSE;
}

}  // namespace

void InstallEndingHandlers() { SetConsoleCtrlHandler(HandleConsoleControl, TRUE); }

void RemoveEndingHandlers() {
  assert(kept.input == INVALID_HANDLE_VALUE && kept.temporaryPath[0] == '\0');
  SetConsoleCtrlHandler(HandleConsoleControl, FALSE);
}

void HoldEndings() { AcquireSRWLockExclusive(&lock); }

void ReleaseEndings() { ReleaseSRWLockExclusive(&lock); }

void KeepConsoleMode(HANDLE input, DWORD found, HANDLE ctrlCPressed) {
  kept.input = input;
  kept.mode = found;
  kept.ctrlCPressed = ctrlCPressed;
}

void PutConsoleModeBack() {
  if (kept.input == INVALID_HANDLE_VALUE) return;
  // Keys typed or pasted during the report and not read go with it, so that
  // none of them reaches the shell.
  FlushConsoleInputBuffer(kept.input);
  SetConsoleMode(kept.input, kept.mode);
  kept.input = INVALID_HANDLE_VALUE;
}

void KeepTemporaryFile(const char* path) {
  assert(std::strlen(path) < sizeof kept.temporaryPath);
  std::strcpy(kept.temporaryPath, path);
}

void ForgetTemporaryFile() { kept.temporaryPath[0] = '\0'; }

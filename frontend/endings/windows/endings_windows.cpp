#include <windows.h>

#include <algorithm>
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
  const KeptTemporary* temporaries[kMaxKeptTemporaries];  // in the order kept
  int temporaryCount;
};
KeptState kept{INVALID_HANDLE_VALUE, 0, nullptr, {}, 0};

// Removes the kept temporaries, last kept first; a folder's files before it.
void RemoveTemporaries() {
  for (; kept.temporaryCount > 0; --kept.temporaryCount) {
    const KeptTemporary& temporary = *kept.temporaries[kept.temporaryCount - 1];
    if (!temporary.folder) {
      DeleteFileA(temporary.path);
      continue;
    }
    static char filePath[MAX_PATH];  // only the handler's thread, the lock held, writes it
    const std::size_t folderLength = std::strlen(temporary.path);
    // Last made first: what a folder holds goes before it.
    const char* entryEnd = temporary.contents + temporary.contentsSize;
    while (entryEnd > temporary.contents) {
      const char* entry = entryEnd - 1;  // its '\0'
      while (entry > temporary.contents && entry[-1] != '\0') --entry;
      const std::size_t fileLength = static_cast<std::size_t>(entryEnd - 1 - entry);
      const bool isFolder = fileLength > 0 && entry[fileLength - 1] == '/';
      entryEnd = entry;
      if (folderLength + 1 + fileLength >= sizeof filePath) continue;  // not made, so not there
      std::memcpy(filePath, temporary.path, folderLength);
      filePath[folderLength] = '\\';
      std::memcpy(filePath + folderLength + 1, entry, fileLength + 1);
      if (isFolder) {
        RemoveDirectoryA(filePath);
      } else {
        DeleteFileA(filePath);
      }
    }
    RemoveDirectoryA(temporary.path);
  }
}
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
  RemoveTemporaries();
  return FALSE;
}

}  // namespace

void InstallEndingHandlers() { SetConsoleCtrlHandler(HandleConsoleControl, TRUE); }

void RemoveEndingHandlers() {
  assert(kept.input == INVALID_HANDLE_VALUE && kept.temporaryCount == 0);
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

void KeepTemporary(const KeptTemporary* temporary) {
  assert(kept.temporaryCount < kMaxKeptTemporaries && std::strlen(temporary->path) < MAX_PATH);
  kept.temporaries[kept.temporaryCount++] = temporary;
}

void ForgetTemporary(const KeptTemporary* temporary) {
  const KeptTemporary** const end = kept.temporaries + kept.temporaryCount;
  const KeptTemporary** const found = std::find(kept.temporaries, end, temporary);
  assert(found != end && "a temporary that is kept");
  std::copy(found + 1, end, found);
  --kept.temporaryCount;
}

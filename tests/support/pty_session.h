#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

// The built terrain-quadtree running on a pseudo-terminal that is its
// controlling terminal, as at a console.
struct PtySession {
  int master;  // the terminal's far side: what we type, what it shows
  pid_t pid;
  std::string transcript;  // everything the terminal showed, "\r\n" read as "\n"
  termios startSettings;   // the terminal's settings before the program ran
  int outputPipe;          // the program's standard output when piped, else -1
};

// How the pseudo-terminal's session is started.
struct PtyOptions {
  bool pipeOutput = false;         // the program's standard output to session->outputPipe
  bool fullOutput = false;         // the program's standard output on /dev/full
  const char* term = "xterm";      // TERM: the terminal the program is told it is on
  const char* terminfo = nullptr;  // TERMINFO: a folder of descriptions read first
  // An interactive shell with job control ("bash", "dash") instead of the
  // program, with the prompt "shell> " and no line editing.
  const char* shell = nullptr;
  std::vector<std::string> arguments;  // the program's command line
  std::size_t stackKiB = 0;            // when not 0, the stack limit (as set with ulimit -s)
  // Signals the program is started to ignore, as under nohup or trap '' PIPE.
  std::vector<int> ignoredSignals;
};

// Long enough for a key to be read and its effect shown, and for a lone ESC to
// be told from the start of an escape sequence.
constexpr int kSettleMs = 300;

// The console of the 8 x 8 run up to the report's wait `waitsEnded`: the
// prompts with 8 and 8 echoed, then the report as far as those waits bring it.
std::string EightByEightConsoleUpTo(int waitsEnded);

// Starts the program on a pseudo-terminal as StartOnPty does, types 8 and 8 at
// its prompts and waits until it stands at the report's first wait in key mode.
void StartEightByEightAtConsole(PtySession* session, const PtyOptions& options = {});

// Presses 'q' at each wait from `waitsEnded` up to `lastWait`, each bringing
// on its piece of the report.
void PressThroughWaits(PtySession* session, int waitsEnded, int lastWait);

// Starts the program (or a shell) on a fresh pseudo-terminal in its usual,
// cooked mode.
void StartOnPty(PtySession* session, const PtyOptions& options = {});

// The command line that starts the program under test, as typed at a shell.
std::string ProgramCommandLine();

// Types `keys` at the terminal.
void TypeKeys(PtySession* session, const std::string& keys);

// Reads until the transcript contains `text`; false if it does not appear in time.
bool AwaitText(PtySession* session, const std::string& text, int timeoutMs = 10000);

// How many read calls the program on `session` has made so far (/proc's count).
long ReadCallsOf(const PtySession& session);

// Waits until the program on `session` has made more read calls than
// `readsBefore`: it has taken what was typed since. False if it does not in time.
bool AwaitRead(PtySession* session, long readsBefore, int timeoutMs = 10000);

// Reads for `ms` milliseconds; true if the terminal showed something new.
bool ReadFor(PtySession* session, int ms);

// Waits for the program to end (killing it after `timeoutMs`); returns its exit
// status, or 128 + the signal that ended it.
int AwaitExit(PtySession* session, int timeoutMs = 10000);

// The terminal's current settings.
termios CurrentSettings(const PtySession& session);

// Waits until the terminal's settings are, or are not, key mode (no echo, no
// line editing); false if they do not become so in time.
bool AwaitKeyMode(PtySession* session, bool keyMode, int timeoutMs = 5000);

// True when two terminal settings agree in every mode flag and control character.
bool SameSettings(const termios& a, const termios& b);

#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>

#include "support/pty_session.h"

// An interactive shell with job control ("bash", "dash") on a terminal of its
// own, running the program of the 8 x 8 run as a user at a console would.
class ShellSession {
 public:
  explicit ShellSession(const char* shell);
  ~ShellSession();
  ShellSession(const ShellSession&) = delete;
  ShellSession& operator=(const ShellSession&) = delete;

  PtySession& session() { return session_; }
  // The terminal as the shell keeps it at its prompt.
  const termios& settings() const { return settings_; }
  // Types `line` and Enter, after clearing the transcript.
  void Run(const std::string& line);
  // Runs the program in the foreground, types 8 and 8, and waits until it
  // stands at the report's first wait with the terminal in key mode. Returns
  // the program's process group.
  pid_t StartReport();
  // Stops the program's process group `program` from outside, as kill -TSTP
  // from another terminal does, and checks that the shell gets its prompt back
  // with the terminal as the program found it.
  void StopFromOutside(pid_t program);
  // Lets a moment pass and checks that the terminal is as the shell keeps it:
  // a program in the background leaves it alone.
  void ExpectTerminalLeftToTheShell();
  // Brings the program back with fg and waits until it takes single keys.
  void BringToForeground();
  // Presses 'q' at each wait from `waitsEnded` on, each bringing on its piece of
  // the report with nothing echoed, then waits for the prompt and checks that
  // the terminal is as the shell keeps it.
  void FinishReport(int waitsEnded);

 private:
  PtySession session_{};
  termios settings_{};
};

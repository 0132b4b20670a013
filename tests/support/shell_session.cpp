/*
 * Drives an interactive shell on a pseudo-terminal by typing keys and waiting for text to arrive.
 * The constructor waits for the first prompt and records the terminal settings there, which the
 * later checks compare against. StartReport hands back the process group that StopFromOutside
 * signals, and FinishReport carries on from whichever wait the caller names.
 */
#include "support/shell_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "support/expected_report.h"

ShellSession::ShellSession(const char* shell) {
  PtyOptions options;
  options.shell = shell;
  StartOnPty(&session_, options);
  EXPECT_TRUE(AwaitText(&session_, "shell> ")) << session_.transcript;
  settings_ = CurrentSettings(session_);
}

ShellSession::~ShellSession() {
  kill(session_.pid, SIGKILL);
  AwaitExit(&session_, 2000);
  close(session_.master);
}

void ShellSession::Run(const std::string& line) {
  session_.transcript.clear();
  TypeKeys(&session_, line + "\r");
}

pid_t ShellSession::StartReport() {
  Run(ProgramCommandLine());
  EXPECT_TRUE(AwaitText(&session_, "Enter Grid Width: ")) << session_.transcript;
  TypeKeys(&session_, "8\r8\r");
  EXPECT_TRUE(AwaitText(&session_, EightByEightUpTo(0))) << session_.transcript;
  EXPECT_TRUE(AwaitKeyMode(&session_, true));
  // In key mode the program holds the foreground, so this is its group and not the shell's.
  return tcgetpgrp(session_.master);
}

void ShellSession::StopFromOutside(pid_t program) {
  session_.transcript.clear();
  // The minus sign makes kill signal the whole group.
  ASSERT_EQ(kill(-program, SIGTSTP), 0);
  ASSERT_TRUE(AwaitText(&session_, "shell> ")) << session_.transcript;
  EXPECT_TRUE(SameSettings(CurrentSettings(session_), settings_));
}

void ShellSession::ExpectTerminalLeftToTheShell() {
  ReadFor(&session_, kSettleMs);
  EXPECT_TRUE(SameSettings(CurrentSettings(session_), settings_));
}

void ShellSession::BringToForeground() {
  Run("fg");
  ASSERT_TRUE(AwaitKeyMode(&session_, true)) << session_.transcript;
}

void ShellSession::FinishReport(int waitsEnded) {
  // With waitsEnded 5, 'q' is typed twice, bringing pieces 6 and 7.
  for (int k = waitsEnded; k < 7; ++k) {
    session_.transcript.clear();
    TypeKeys(&session_, "q");
    ASSERT_TRUE(AwaitText(&session_, kEightByEightPieces[k + 1])) << session_.transcript;
  }
  ASSERT_TRUE(AwaitText(&session_, "shell> ")) << session_.transcript;
  // The search stops at the prompt, so what the shell prints from there on cannot count as an
  // echo.
  const std::string beforePrompt =
      session_.transcript.substr(0, session_.transcript.find("shell> "));
  EXPECT_EQ(beforePrompt.find('q'), std::string::npos) << "a key was echoed: " << beforePrompt;
  EXPECT_TRUE(SameSettings(CurrentSettings(session_), settings_));
}

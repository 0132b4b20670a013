#pragma once

#include <string>

// What a run of the built program left behind.
struct RunOutcome {
  std::string out;
  std::string err;
  int status;  // exit status, or 128 + signal number when a signal ended it
};

// Runs the built terrain-quadtree in a new session (so it has no controlling
// terminal), with `input` piped to its standard input, and collects its two
// output streams. Fails the calling test when the run takes over `seconds`.
// `addressSpaceLimit`, when not 0, caps the child's address space (RLIMIT_AS).
RunOutcome RunPiped(const std::string& input, int seconds = 120, unsigned long long addressSpaceLimit = 0);

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "frontend/command_line.h"
#include "frontend/keyboard/keyboard.h"
#include "frontend/run_program.h"
#include "frontend/standard_streams.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // Output beyond a file-size limit is a failed write, said like any other,
  // rather than the end of the program.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  StdioOutput output(stdout);
  std::ostream out(&output);

  RunRequest request;
  int status = AnswerCommandLine(argc, argv, out, std::cerr, &request);
  if (status == kRunTheProgram) {
    // Standard input read a buffer at a time, so that a long line is skipped
    // at the speed of the memory. The keyboard is the console itself, so that
    // the report's key waits work when standard input is a pipe.
    StdioInput input(stdin);
    std::istream in(&input);
    status = RunProgram(in, out, std::cerr, ConsoleKeyboardDevice(), request.picturePath);
    if (input.error() != 0) {
      std::cerr << "Could not read standard input: " << std::strerror(input.error()) << ".\n";
      return 1;
    }
  }
  out.flush();
  if (output.error() != 0) {
    std::cerr << "Could not write to standard output: " << std::strerror(output.error()) << ".\n";
    return 1;
  }
  return status;
}

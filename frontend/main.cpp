#include <cstdio>
#include <cstring>
#include <iostream>

#include "frontend/command_line.h"
#include "frontend/keyboard/keyboard.h"
#include "frontend/run_program.h"
#include "frontend/stdio_output.h"

int main(int argc, char** argv) {
  // Standard input gets a buffer of its own: a long line is skipped at the
  // speed of the memory, not a character per call.
  std::ios::sync_with_stdio(false);
  StdioOutput output(stdout);
  std::ostream out(&output);

  int status = AnswerCommandLine(argc, argv, out, std::cerr);
  if (status == kRunTheProgram) {
    // The keyboard is the console itself, so that the report's key waits work
    // when standard input is a pipe.
    status = RunProgram(std::cin, out, std::cerr, ConsoleKeyboardDevice());
  }
  out.flush();
  if (output.error() != 0) {
    std::cerr << "Could not write to standard output: " << std::strerror(output.error()) << ".\n";
    return 1;
  }
  return status;
}

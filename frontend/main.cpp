#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>

#include "frontend/command_line/command_line.h"
#include "frontend/endings/endings.h"
#include "frontend/keyboard/keyboard.h"
#include "frontend/run/run_program.h"
#include "frontend/text/standard_streams.h"

namespace {

// Standard input read a buffer at a time, so that a long line is skipped at
// the speed of the memory. The buffer is the program's, not the stack's: a
// run fits in the smallest stack that the system's own tools run with.
StdioInput input(stdin);

int Main(int argc, char** argv) {
  StdioOutput output(stdout);
  std::ostream out(&output);

  RunRequest request;
  const std::optional<int> answered = AnswerCommandLine(argc, argv, out, std::cerr, &request);
  int status = answered.value_or(0);
  if (!answered) {
    // The keyboard is the console itself, so that the report's key waits work
    // when standard input is a pipe; none with --no-wait.
    std::istream in(&input);
    status =
        RunProgram(in, out, std::cerr, request.noWait ? nullptr : ConsoleKeyboardDevice(), request);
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

}  // namespace

int main(int argc, char** argv) {
  // Before anything is changed that an ending must undo; put back when
  // everything is undone.
  InstallEndingHandlers();
  const int status = Main(argc, argv);
  RemoveEndingHandlers();
  return status;
}

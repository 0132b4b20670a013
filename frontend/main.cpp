#include <iostream>

#include "frontend/keyboard.h"
#include "frontend/run_program.h"

int main() {
  // The keyboard is the console itself, so that the report's key waits work
  // when standard input is a pipe.
  return RunProgram(std::cin, std::cout, std::cerr, ConsoleKeyboardDevice());
}

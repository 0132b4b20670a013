#include <iostream>

#include "frontend/run_program.h"

int main() {
  return RunProgram(std::cin, std::cout, std::cerr);
}

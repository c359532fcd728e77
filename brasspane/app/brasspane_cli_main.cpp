/*
 * Passes the arguments after the program name to RunBrasspaneCli.
 */
#include <iostream>

#include "brasspane/app/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return brasspane::RunBrasspaneCli(std::move(args), std::cout, std::cerr);
}

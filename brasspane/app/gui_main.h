// The process entry of the window program, kept apart from main() so that tests can start it.
#pragma once

namespace brasspane {

int RunBrasspane(int argc, char** argv);

}  // namespace brasspane

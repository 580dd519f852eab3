#pragma once

namespace tide {

// Assembles the application and runs it until it exits; returns the exit code.
int run(int argc, char** argv);

} // namespace tide

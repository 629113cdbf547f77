#pragma once

namespace kvp::tools {

// True when the command line asks for the usage: "--help" or "-h" anywhere in it.
bool wants_help(int argc, char** argv);

// Prints a tool's usage text and gives the exit code: asked for (--help, -h), it goes to standard output
// and the tool exits 0; after a wrong or missing argument it goes to standard error and the tool exits 2.
int print_usage(const char* text, bool asked);

} // namespace kvp::tools

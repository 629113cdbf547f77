/*
 * Help and usage for the command-line tools: wants_help scans the raw argv before Qt starts, and
 * print_usage picks the stream and the exit code.
 */
#include "tool_usage.h"
#include <cstdio>
#include <cstring>

namespace kvp::tools {

bool wants_help(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

int print_usage(const char* text, bool asked)
{
    std::FILE* out = asked ? stdout : stderr;
    std::fputs(text, out);
    std::fflush(out);
    return asked ? 0 : 2;
}

} // namespace kvp::tools

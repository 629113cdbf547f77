// A stand-in for a newer build of the workstation program: answers "--version" with the version after the
// one this tree builds, and carries enough bytes to pass for a whole program. Built once as it is and once
// linked to a library of its own (stub_library.cpp) that a test leaves behind, so that it cannot start.
#include "kvp_version.h"
#include <cstdio>
#include <cstring>

#ifdef KVP_STUB_NEEDS_LIBRARY
extern "C" int kvp_stub_library_answer();
#endif

// the size of a real program: a candidate of under 1,000,000 bytes is taken for a broken transfer
static const volatile char kBody[1100000] = {1};

int main(int argc, char** argv)
{
#ifdef KVP_STUB_NEEDS_LIBRARY
    if (kvp_stub_library_answer() != 42)
        return 3;
#endif
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%d.%d\n", KVP_VERSION_MAJOR, KVP_VERSION_MINOR + 1);
        return 0;
    }
    return kBody[argc] == 1 ? 0 : 1;
}

// The shared library the second stub program needs at load time.
extern "C" int kvp_stub_library_answer() { return 42; }

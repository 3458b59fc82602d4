// Linked into every program of the sanitizer and fuzz builds. A sanitizer report ends the
// program with its own exit status: the default, 1, is also what the tool returns for a file it
// cannot read, so a report written while the codecs have standard error pointed at the null
// device looked like an ordinary refused file. Options from ASAN_OPTIONS and UBSAN_OPTIONS are
// read after these and may add to them (the tests add a log_path). The build defines
// PIXELBLEND_SANITIZER_EXIT_CODE.

#define PIXELBLEND_STRING2(x) #x
#define PIXELBLEND_STRING(x) PIXELBLEND_STRING2(x)

extern "C" {

// handle_sigbus stays on (the default): a bus error becomes a report too, not a silent death.
const char* __asan_default_options()
{
    return "exitcode=" PIXELBLEND_STRING(PIXELBLEND_SANITIZER_EXIT_CODE) ":handle_sigbus=1";
}

// Used by GCC's separate UBSan runtime; Clang's shares the AddressSanitizer options.
const char* __ubsan_default_options()
{
    return "exitcode=" PIXELBLEND_STRING(PIXELBLEND_SANITIZER_EXIT_CODE) ":print_stacktrace=1";
}
}

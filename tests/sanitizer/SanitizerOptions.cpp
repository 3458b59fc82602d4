// Linked into every program of the sanitizer and fuzz builds. A sanitizer report ends the
// program with its own exit status: the default, 1, is also what the tool returns for a file it
// cannot read, so a report written while the codecs have standard error pointed at the null
// device looked like an ordinary refused file. Options from ASAN_OPTIONS and UBSAN_OPTIONS are
// read after these and may add to them (the tests add a log_path). The build defines
// PIXELBLEND_SANITIZER_EXIT_CODE.
#include <cstdlib>
#include <cstring>
#include <string>

#if !defined(__clang__)
#include <dlfcn.h>
#endif

#define PIXELBLEND_STRING2(x) #x
#define PIXELBLEND_STRING(x) PIXELBLEND_STRING2(x)

extern "C" {

// handle_sigbus stays on (the default): a bus error becomes a report too, not a silent death.
// A failed malloc or calloc returns null, as it does outside the sanitizers, so that the code
// that reports a failed allocation (the grid's, the codecs') is what runs.
const char* __asan_default_options()
{
    return "exitcode=" PIXELBLEND_STRING(PIXELBLEND_SANITIZER_EXIT_CODE) ":handle_sigbus=1:allocator_may_return_null=1";
}

// Used by GCC's separate UBSan runtime; Clang's shares the AddressSanitizer options.
const char* __ubsan_default_options()
{
    return "exitcode=" PIXELBLEND_STRING(PIXELBLEND_SANITIZER_EXIT_CODE) ":print_stacktrace=1";
}
}

#if !defined(__clang__)
namespace {

// GCC's UBSan runtime is a library apart from AddressSanitizer's, with its own copy of the
// report file, which it opens from log_path only when it runs alone. Beside AddressSanitizer
// its reports would stay on standard error, so they are sent to the log_path of ASAN_OPTIONS.
__attribute__((constructor)) void SendUndefinedBehaviorReportsToTheLog()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    const char* found = nullptr;
    for (const char* at = options; at && (at = std::strstr(at, "log_path=")); at += 9)
        found = at + 9;
    if (!found)
        return;
    const std::string path = std::string(found, std::strcspn(found, ": ,\t\n")) + ".ubsan";
    void* runtime = ::dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!runtime)
        return;
    using SetReportPath = void (*)(const char*);
    if (auto set = reinterpret_cast<SetReportPath>(::dlsym(runtime, "__sanitizer_set_report_path")))
        set(path.c_str());
    ::dlclose(runtime);
}

} // namespace
#endif

// Finds the whole-picture module where the tool's installation put it, beside the tool's own
// folder, and loads it once. The path is fixed when the tool is built, relative to the tool's
// own file, so nothing from the environment or the command line decides what is loaded.
#include "cli/WholePath.h"

#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <mutex>

#include <dlfcn.h>
#include <sys/mman.h>

namespace cli {
namespace {

pictures::ReadLimits g_limits;

// About what the module and the libraries behind it map when they load: where less address space
// than this is left, a failed load ran out of memory, whatever the loader says of it.
constexpr std::size_t ModuleRoom = std::size_t{128} << 20;

bool RoomToLoad()
{
    void* room = ::mmap(nullptr, ModuleRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return false;
    ::munmap(room, ModuleRoom);
    return true;
}

pictures::Expected<const WholePath*> Load()
{
    const QString tool = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString path = QFileInfo(tool).absolutePath() + QStringLiteral("/" PIXELBLEND_WHOLE_MODULE);
    const auto failure = [&](const char* why) {
        if (!RoomToLoad()) {
            return pictures::Fail(pictures::FailureKind::OutOfMemory,
                                  QStringLiteral("not enough memory to load the codecs it needs"));
        }
        return pictures::Fail(pictures::FailureKind::UnsupportedFormat,
                              QStringLiteral("it needs the whole-picture codecs of %1, which cannot be loaded: %2")
                                  .arg(path, QString::fromLocal8Bit(why)));
    };
    // Kept loaded for the rest of the process: its functions run until the end.
    void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return failure(::dlerror());
    using Entry = const WholePath* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(module, "pixelblend_whole_path"));
    if (!entry)
        return failure(::dlerror());
    const WholePath* whole = entry();
    whole->capDecoderAllocation(g_limits);
    return whole;
}

} // namespace

void SetWholePictureLimits(const pictures::ReadLimits& limits)
{
    g_limits = limits;
}

pictures::Expected<const WholePath*> LoadWholePath()
{
    static std::once_flag loaded;
    static pictures::Expected<const WholePath*> whole = nullptr;
    std::call_once(loaded, [] { whole = Load(); });
    return whole;
}

} // namespace cli

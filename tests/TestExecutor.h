// The one thread pool of a test program, as a program's main makes it; it outlives every window
// and run the tests make.
#pragma once

#include "engine/Executor.h"

namespace testsupport {

inline engine::Executor& TestExecutor()
{
    static engine::Executor executor;
    return executor;
}

} // namespace testsupport

// The one thread pool of a program: created once by its main and handed to whatever runs work
// in parallel (bands of a picture, the pairs of a batch, frames decoded ahead), so that threads
// are started once per process and a thread that cannot start means fewer threads, never an abort.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace engine {

class Executor {
public:
    Executor() = default;
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Runs task(0) to task(count - 1) and returns when all are done: the calling thread takes
    // part, and up to count - 1 workers, started on first need and kept idle afterwards, take
    // the others. `task` must not throw. A call made while another one runs (from another
    // thread) does all its tasks on its own thread, so calls never wait for each other; so
    // does a call when no thread can be started.
    void Run(std::size_t count, const std::function<void(std::size_t)>& task);

private:
    void StartWorkers(std::size_t wanted);
    void Work(std::stop_token stop);
    // Takes tasks while any is left; called with m_lock held, returns with it held.
    void TakeTasks(std::unique_lock<std::mutex>& lock);

    std::mutex m_runLock; // one Run at a time uses the workers
    std::mutex m_lock;    // guards everything below but the workers themselves
    std::condition_variable_any m_taskReady;
    std::condition_variable m_allDone;
    const std::function<void(std::size_t)>* m_task = nullptr;
    std::size_t m_nextTask = 0;
    std::size_t m_taskCount = 0;
    std::size_t m_unfinished = 0;
    // Counts the calls that handed tasks to the workers; read without the lock by a worker
    // waiting awake for the next call.
    std::atomic<std::uint64_t> m_calls = 0;
    static constexpr std::chrono::microseconds StayAwake{200};
    // Last, so that the workers are stopped and joined before the state they wait on goes.
    std::vector<std::jthread> m_workers;
};

} // namespace engine

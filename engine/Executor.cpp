// A fork-join pool: one shared task counter, workers that sleep on a condition variable.
#include "engine/Executor.h"

#include <chrono>
#include <exception>

namespace engine {

void Executor::Run(std::size_t count, const std::function<void(std::size_t)>& task)
{
    std::unique_lock runLock(m_runLock, std::try_to_lock);
    if (!runLock || count <= 1) {
        for (std::size_t index = 0; index < count; ++index) {
            task(index);
        }
        return;
    }

    StartWorkers(count - 1);
    std::unique_lock lock(m_lock);
    m_task = &task;
    m_calls.fetch_add(1, std::memory_order_relaxed);
    m_nextTask = 0;
    m_taskCount = count;
    m_unfinished = count;
    lock.unlock();
    // As many wake-ups as there are tasks for workers: the workers beyond those sleep on.
    for (std::size_t worker = 1; worker < count; ++worker) {
        m_taskReady.notify_one();
    }

    lock.lock();
    TakeTasks(lock);
    m_allDone.wait(lock, [this] { return m_unfinished == 0; });
    m_task = nullptr;
    m_taskCount = 0;
}

void Executor::StartWorkers(std::size_t wanted)
{
    while (m_workers.size() < wanted) {
        try {
            m_workers.emplace_back([this](std::stop_token stop) { Work(stop); });
        } catch (const std::exception&) {
            // No thread (or no memory for one) to be had: the threads there are, the caller's
            // included, take the tasks all the same.
            return;
        }
    }
}

void Executor::Work(std::stop_token stop)
{
    std::unique_lock lock(m_lock);
    while (m_taskReady.wait(lock, stop, [this] { return m_nextTask < m_taskCount; })) {
        TakeTasks(lock);
        // Calls often come back to back. A sleeping worker can take longer to wake than a band
        // takes (an idle virtual processor is halted by its host), and then the caller does the
        // band itself; so a worker stays awake a little while for the next call before it sleeps.
        const std::uint64_t call = m_calls.load(std::memory_order_relaxed);
        lock.unlock();
        const auto deadline = std::chrono::steady_clock::now() + StayAwake;
        while (m_calls.load(std::memory_order_relaxed) == call && !stop.stop_requested() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        lock.lock();
    }
}

void Executor::TakeTasks(std::unique_lock<std::mutex>& lock)
{
    while (m_nextTask < m_taskCount) {
        const std::size_t index = m_nextTask++;
        lock.unlock();
        (*m_task)(index);
        lock.lock();
        if (--m_unfinished == 0) {
            m_allDone.notify_one();
        }
    }
}

} // namespace engine

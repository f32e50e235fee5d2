#include "engine/parallel_tasks.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace RorEdar {
unsigned WorkersFor(std::size_t items, std::size_t perWorker) {
    // One per processor: the thread that takes in file order what the others
    // found mostly waits for them.
    const unsigned available = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::clamp<std::size_t>(items / perWorker, 1, available));
}

void CTaskQueue::Add(Task task) {
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_tasks.push_back(std::move(task));
    }
    m_changed.notify_one();
}

void CTaskQueue::Run(unsigned workers) {
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (unsigned t = 1; t < workers; ++t) {
        try {
            threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;  // the threads there are do the rest
        }
    }
    Work();
    for (std::thread& thread : threads) thread.join();
    m_tasks.clear();
    if (std::exception_ptr failure = std::exchange(m_failure, nullptr)) std::rethrow_exception(failure);
}

void CTaskQueue::Work() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_changed.wait(hold, [this] { return !m_tasks.empty() || m_running == 0; });
        if (m_tasks.empty()) return;  // and none running that could add more
        Task task = std::move(m_tasks.back());
        m_tasks.pop_back();
        if (m_failure) continue;
        ++m_running;
        hold.unlock();
        try {
            task(*this);
        } catch (...) {
            const std::lock_guard<std::mutex> failed(m_lock);
            if (!m_failure) m_failure = std::current_exception();
        }
        task = nullptr;
        hold.lock();
        if (--m_running == 0 && m_tasks.empty()) m_changed.notify_all();
    }
}

}  // namespace RorEdar

#include "engine/parallel_tasks.h"

#include <pthread.h>

#include <algorithm>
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
    // Small stacks: the tasks recurse little, and a limit on the address
    // space (ulimit -v) counts a thread's whole stack.
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, WorkerStackBytes);
    std::vector<pthread_t> threads;
    threads.reserve(workers);
    for (unsigned t = 1; t < workers; ++t) {
        pthread_t thread;
        if (pthread_create(&thread, &small, &CTaskQueue::WorkOn, this) != 0) break;  // the threads there are do the rest
        threads.push_back(thread);
    }
    pthread_attr_destroy(&small);
    Work();
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
    m_tasks.clear();
    if (std::exception_ptr failure = std::exchange(m_failure, nullptr)) std::rethrow_exception(failure);
}

void* CTaskQueue::WorkOn(void* queue) {
    static_cast<CTaskQueue*>(queue)->Work();
    return nullptr;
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

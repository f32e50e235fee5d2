#include "platform/threads/parallel_tasks.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <thread>
#include <utility>

#include "platform/threads/syscalls.h"

namespace {
// Asked once: the library reads it from a file at every call. The
// processors this process may run on, not all the machine has: under
// taskset or a container's cpuset more threads only wait for their turn.
unsigned Processors() {
    static const unsigned count = [] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
            return static_cast<unsigned>(CPU_COUNT(&allowed));
        return std::max(1u, std::thread::hardware_concurrency());
    }();
    return count;
}

std::atomic<unsigned> g_workerLimit{0};
}  // namespace

void SetWorkerLimit(unsigned count) { g_workerLimit.store(count, std::memory_order_relaxed); }

unsigned WorkerLimit() {
    const unsigned set = g_workerLimit.load(std::memory_order_relaxed);
    return set > 0 ? set : Processors();
}

unsigned WorkersFor(std::size_t items, std::size_t perWorker) {
    // One per processor: the thread that takes in file order what the others
    // found mostly waits for them.
    return static_cast<unsigned>(std::clamp<std::size_t>(items / perWorker, 1, WorkerLimit()));
}

// Threads kept for the runs of task queues, started when a run asks for
// more than are idle, up to one per processor (or the worker limit, when it
// is higher) but the caller's.
class CWorkerPool {
public:
    static CWorkerPool& Instance() {
        // Never destroyed: its threads may still wait for work at exit.
        static CWorkerPool* const pool = new CWorkerPool;
        return *pool;
    }

    // Up to count threads join queue's work, as they become idle: those of
    // other runs when every thread the pool may have is busy.
    void Lend(CTaskQueue* queue, unsigned count) {
        const std::lock_guard<std::mutex> hold(m_lock);
        for (unsigned k = 0; k < count; ++k) {
            if (m_asks.size() >= m_idle && m_threads + 1 < std::max(Processors(), WorkerLimit())) Start();
            m_asks.push_back(queue);
            m_wake.notify_one();  // an idle thread for each ask, not all of them
        }
    }

    // Withdraws what queue asked for and no thread took yet.
    void Withdraw(CTaskQueue* queue) {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_asks.erase(std::remove(m_asks.begin(), m_asks.end(), queue), m_asks.end());
    }

private:
    static constexpr std::size_t StackBytes = std::size_t{2} << 20;

    CWorkerPool() = default;

    // Under m_lock. A thread that does not start leaves the asks to others,
    // or to the run's own thread: the work is the same on fewer threads, so
    // that is no failure.
    void Start() {
        // Small stacks: the tasks recurse little, and a limit on the address
        // space (ulimit -v) counts a thread's whole stack.
        pthread_attr_t small;
        pthread_attr_init(&small);
        pthread_attr_setstacksize(&small, StackBytes);
        pthread_attr_setdetachstate(&small, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        const bool started = ActiveThreadSysCalls().pthread_create(&thread, &small, &CWorkerPool::Serve, this) == 0;
        pthread_attr_destroy(&small);
        if (!started) return;
        ++m_threads;
        ++m_idle;
    }

    static void* Serve(void* pool) {
        auto& self = *static_cast<CWorkerPool*>(pool);
        std::unique_lock<std::mutex> hold(self.m_lock);
        for (;;) {
            self.m_wake.wait(hold, [&] { return !self.m_asks.empty(); });
            CTaskQueue* queue = self.m_asks.front();
            self.m_asks.pop_front();
            --self.m_idle;
            {
                // Counted before the pool's lock is let go: the run then
                // waits for this thread, as it withdraws under that lock.
                const std::lock_guard<std::mutex> joined(queue->m_lock);
                ++queue->m_helpers;
            }
            hold.unlock();
            queue->Work(true);
            {
                const std::lock_guard<std::mutex> left(queue->m_lock);
                if (--queue->m_helpers == 0) queue->m_changed.notify_all();
            }
            hold.lock();
            ++self.m_idle;
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<CTaskQueue*> m_asks;  // a queue once for each thread it asks for
    unsigned m_idle = 0;
    unsigned m_threads = 0;
};

void CTaskQueue::Add(Task task) {
    bool ask;
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_tasks.push_back(std::move(task));
        ask = m_helpers + 1 < m_workers;
    }
    m_changed.notify_one();
    // A task that adds more while the pool's threads have left asks again.
    if (ask) CWorkerPool::Instance().Lend(this, 1);
}

void CTaskQueue::Run(unsigned workers) {
    workers = std::min(workers, WorkerLimit());
    CWorkerPool& pool = CWorkerPool::Instance();
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_workers = workers;
    }
    if (workers > 1) pool.Lend(this, workers - 1);
    Work(false);
    // None is left to do: the threads that did not come yet need not, and
    // those here are waited for.
    pool.Withdraw(this);
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_helpers == 0; });
        m_workers = 0;
    }
    m_tasks.clear();
    if (std::exception_ptr failure = std::exchange(m_failure, nullptr)) std::rethrow_exception(failure);
}

// The run's own thread stays while tasks run that could add more; the
// pool's leave when none is waiting, for other runs.
void CTaskQueue::Work(bool lent) {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_changed.wait(hold, [&] { return !m_tasks.empty() || m_running == 0 || lent; });
        if (m_tasks.empty()) return;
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

#pragma once
// Tasks that may add further tasks, run on a few threads, the caller's among
// them. Tasks must not share what they write, but under a lock of its own.
// The other threads are lent by a pool that keeps them between runs, as
// starting them costs about as much as a small run's work.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// How many threads any run may have, process-wide: 0 (the default) for one
// per processor. Runs under way keep the threads they have.
void SetWorkerLimit(unsigned count);
// The limit in force: the processors when none was set.
unsigned WorkerLimit();

// Threads worth starting for work on this many items: one below the size at
// which starting them costs more than they save, or one per perWorker items,
// up to the worker limit.
unsigned WorkersFor(std::size_t items, std::size_t perWorker = std::size_t{1} << 14);

class CTaskQueue {
public:
    using Task = std::function<void(CTaskQueue&)>;

    // From any thread, before or during Run. The task added last runs first.
    void Add(Task task);
    // Runs every task, those added meanwhile too, on up to workers threads
    // (and no more than the worker limit), and returns when none is left. After a task throws, the tasks not yet
    // begun are dropped and its exception is thrown here. Fewer threads run
    // when the pool has none idle (other runs hold them) and the system will
    // not start more; a run from inside a task is safe.
    void Run(unsigned workers);

private:
    friend class CWorkerPool;
    void Work(bool lent);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Task> m_tasks;
    std::size_t m_running = 0;
    std::size_t m_helpers = 0;  // the pool's threads working here
    unsigned m_workers = 0;     // while running: the threads it may have
    std::exception_ptr m_failure;
};

// Runs work(i) for each i below count, on up to workers threads.
template <class Work>
void ForEachOnThreads(std::size_t count, unsigned workers, const Work& work) {
    CTaskQueue tasks;
    for (std::size_t i = 0; i < count; ++i) tasks.Add([&work, i](CTaskQueue&) { work(i); });
    tasks.Run(workers);
}

// The way the matchers cut their work: work(k) for each of count pieces,
// whose bounds the caller chose so that what they give does not depend on
// the threads, on up to workers threads, the first pieces first; then, on
// the calling thread and in order, done(k) for each piece as soon as it and
// every piece before it are finished (joining, encoding, progress).
template <class Work, class Done>
void ForEachPieceInOrder(std::size_t count, unsigned workers, const Work& work, const Done& done) {
    std::vector<unsigned char> finished(count, 0);  // written under the lock below
    std::mutex lock;
    std::size_t next = 0;  // the calling thread's
    const std::thread::id caller = std::this_thread::get_id();
    auto drain = [&] {
        for (;;) {
            {
                const std::lock_guard<std::mutex> hold(lock);
                if (next == count || !finished[next]) return;
            }
            done(next++);
        }
    };
    CTaskQueue tasks;
    for (std::size_t k = count; k-- > 0;)
        tasks.Add([&, k](CTaskQueue&) {
            work(k);
            {
                const std::lock_guard<std::mutex> hold(lock);
                finished[k] = 1;
            }
            if (std::this_thread::get_id() == caller) drain();
        });
    tasks.Run(workers);
    drain();
}

// Runs work(k, first, last) for each chunk k, [first, last), of chunk items
// that together cover [0, count), on up to workers threads.
template <class Work>
void ForEachChunkOnThreads(std::size_t count, std::size_t chunk, unsigned workers, const Work& work) {
    ForEachOnThreads((count + chunk - 1) / chunk, workers, [&](std::size_t k) {
        const std::size_t first = k * chunk;
        work(k, first, std::min(count, first + chunk));
    });
}

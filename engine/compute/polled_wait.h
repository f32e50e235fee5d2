#pragma once
// A wait for work on other threads during which the reporter is still looked
// at: a stop asked meanwhile is seen within PollInterval, however long the
// work takes.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace RorEdar {

inline constexpr std::chrono::milliseconds PollInterval{50};

// Waits until done() (read under mutex, and changed notified when it may have
// become true), calling poll each PollInterval meanwhile; poll may throw.
inline void WaitPolling(std::mutex& mutex, std::condition_variable& changed, const std::function<bool()>& done,
                        const std::function<void()>& poll) {
    std::unique_lock<std::mutex> lock(mutex);
    while (!changed.wait_for(lock, PollInterval, done)) {
        lock.unlock();
        poll();
        lock.lock();
    }
}

}  // namespace RorEdar

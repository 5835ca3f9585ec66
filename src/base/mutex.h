// A mutex, its scoped lock and a condition variable that the compiler can check:
// std::mutex carries no thread-safety attributes, these do, at no cost.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__SANITIZE_THREAD__) && !defined(_WIN32)
#include <pthread.h>
#endif

#include "base/thread_annotations.h"

namespace verdanthos {

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
#if defined(__SANITIZE_THREAD__) && !defined(_WIN32)
    // glibc's std::mutex is never destroyed, so ThreadSanitizer would take a new mutex at a
    // reused address for the old one and report lock cycles between objects that never
    // lived at the same time. Destroying it tells it the mutex is gone.
    ~Mutex() {
        pthread_mutex_destroy(mutex_.native_handle());
    }
#endif
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() ACQUIRE() {
        mutex_.lock();
    }
    void Unlock() RELEASE() {
        mutex_.unlock();
    }
    // Tells the analysis what the code knows: callbacks run with the lock held.
    void AssertHeld() ASSERT_CAPABILITY(this) {}

private:
    friend class CondVar;
    std::mutex mutex_;
};

// Holds the mutex for its scope; Unlock and Lock let go of it for a stretch in between.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~MutexLock() RELEASE() {
        if (held_) {
            mutex_.Unlock();
        }
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void Unlock() RELEASE() {
        mutex_.Unlock();
        held_ = false;
    }
    void Lock() ACQUIRE() {
        mutex_.Lock();
        held_ = true;
    }

private:
    Mutex& mutex_;
    bool held_ = true;
};

// Waits release the mutex and take it again before they return, like
// std::condition_variable; the caller holds the mutex and loops on its own condition.
// (The analysis cannot see that the mutex given here is the one held, so the waits carry
// no attribute.)
class CondVar {
public:
    using Clock = std::chrono::steady_clock;

    explicit CondVar(Mutex& mutex) : mutex_(mutex) {}
    CondVar(const CondVar&) = delete;
    CondVar& operator=(const CondVar&) = delete;

    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_.mutex_, std::adopt_lock);
        changed_.wait(lock);
        lock.release();
    }
    // False when the time came without a notification (or spuriously after it).
    template <typename TimePoint>
    bool WaitUntil(const TimePoint& deadline) {
        std::unique_lock<std::mutex> lock(mutex_.mutex_, std::adopt_lock);
        const bool notified = changed_.wait_until(lock, deadline) == std::cv_status::no_timeout;
        lock.release();
        return notified;
    }
    void Signal() { changed_.notify_one(); }
    void SignalAll() { changed_.notify_all(); }

private:
    Mutex& mutex_;
    std::condition_variable changed_;
};

}  // namespace verdanthos

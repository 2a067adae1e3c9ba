#pragma once
// Scoped lock over a plain system mutex: locks on construction, unlocks on
// destruction.

#include <mutex>
#include <pthread.h>

class CAutoLockCS {
public:
    explicit CAutoLockCS(std::mutex& mutex) : mutex_(&mutex) { mutex_->lock(); }
    explicit CAutoLockCS(pthread_mutex_t* mutex) : pmutex_(mutex) { pthread_mutex_lock(pmutex_); }
    ~CAutoLockCS()
    {
        if (mutex_)
            mutex_->unlock();
        else
            pthread_mutex_unlock(pmutex_);
    }
    CAutoLockCS(const CAutoLockCS&) = delete;
    CAutoLockCS& operator=(const CAutoLockCS&) = delete;

private:
    std::mutex* mutex_ = nullptr;
    pthread_mutex_t* pmutex_ = nullptr;
};

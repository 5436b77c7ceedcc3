// SPDX-License-Identifier: MIT
#include "host/loop/worker_pool.h"

#include <system_error>

#ifdef __linux__
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace skerry {

void EnterSteppingThread(const char* name) {
#ifdef __linux__
    // Only this thread: nice applies per thread on Linux.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, tid, 19);
    (void)pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}

unsigned DefaultThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

WorkerPool::WorkerPool(unsigned threads) {
    for (unsigned i = 1; i < threads; ++i) {
        try {
            helpers_.emplace_back([this] { Help(); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ++generation_;
    }
    started_.notify_all();
    for (std::thread& t : helpers_) {
        t.join();
    }
}

void WorkerPool::Share() {
    const auto& body = *body_;
    for (std::size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < count_;
         i = next_.fetch_add(1, std::memory_order_relaxed)) {
        body(i);
    }
}

void WorkerPool::Help() {
    EnterSteppingThread("station worker");
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            started_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            if (stopping_) {
                return;
            }
        }
        Share();
        bool last = false;
        {
            std::lock_guard lock(mutex_);
            last = ++helpersDone_ == helpers_.size();
        }
        if (last) {
            finished_.notify_one();
        }
    }
}

void WorkerPool::ForEach(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (helpers_.empty() || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            body(i);
        }
        return;
    }
    {
        std::lock_guard lock(mutex_);
        count_ = count;
        body_ = &body;
        next_.store(0, std::memory_order_relaxed);
        helpersDone_ = 0;
        ++generation_;
    }
    started_.notify_all();
    Share();
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return helpersDone_ == helpers_.size(); });
    body_ = nullptr;
}

} // namespace skerry

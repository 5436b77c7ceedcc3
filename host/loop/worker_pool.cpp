#include "host/loop/worker_pool.h"

#include <system_error>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace skerry {

namespace {

// Helpers run at the processor thread's priority: the lowest, so that the
// rest of the host stays responsive however many stations run.
void LowerThisThread() {
#ifdef __linux__
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, tid, 19);
#endif
}

} // namespace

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
    stopping_.store(true);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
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
    LowerThisThread();
    uint64_t seen = 0;
    for (;;) {
        generation_.wait(seen, std::memory_order_acquire);
        seen = generation_.load(std::memory_order_acquire);
        if (stopping_.load()) {
            return;
        }
        Share();
        finished_.fetch_add(1, std::memory_order_acq_rel);
        finished_.notify_one();
    }
}

void WorkerPool::ForEach(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (helpers_.empty() || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            body(i);
        }
        return;
    }
    count_ = count;
    body_ = &body;
    next_.store(0, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    Share();
    const std::size_t helpers = helpers_.size();
    for (std::size_t done = finished_.load(std::memory_order_acquire); done < helpers;
         done = finished_.load(std::memory_order_acquire)) {
        finished_.wait(done, std::memory_order_acquire);
    }
    body_ = nullptr;
}

} // namespace skerry

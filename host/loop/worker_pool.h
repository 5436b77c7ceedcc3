// SPDX-License-Identifier: MIT
// The threads that step a fleet: the thread that owns the pool and helpers
// beside it share out the indices of one job at a time. A pool of one thread
// has no helpers and runs every job on its owner, in index order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace skerry {

// For a thread that steps stations: the lowest priority, so that the rest of
// the host stays responsive however many stations run, and a name that `top
// -H`, `ps -L` and profilers show (at most 15 characters).
void EnterSteppingThread(const char* name);

class WorkerPool {
public:
    // threads counts the owner; helpers that cannot be created are done without.
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The owner's thread only: body(0) ... body(count - 1), each once, on any
    // of the threads; returns when all have run. Whatever the bodies wrote is
    // then visible to the owner.
    void ForEach(std::size_t count, const std::function<void(std::size_t)>& body);

    unsigned Threads() const { return static_cast<unsigned>(helpers_.size()) + 1; }

private:
    void Help();
    void Share();

    std::vector<std::thread> helpers_;
    // Helpers block here between jobs (a busy wait would cost a core per
    // helper in a paced run, which wakes them hundreds of times a second).
    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable finished_;
    uint64_t generation_ = 0; // a new job, or the end when stopping_
    bool stopping_ = false;
    std::size_t helpersDone_ = 0; // helpers done with the current job
    std::atomic<std::size_t> next_{0};
    std::size_t count_ = 0;
    const std::function<void(std::size_t)>* body_ = nullptr;
};

// What --threads 0 means: one per core the host offers.
unsigned DefaultThreads();

} // namespace skerry

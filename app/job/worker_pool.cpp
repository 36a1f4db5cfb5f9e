#include "app/job/worker_pool.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<int> requestedWorkers{0};

}  // namespace

TWorkerPool::TWorkerPool(int threads, std::uint64_t memoryBudget) : budget_(memoryBudget) {
  const int count = std::max(threads, 1);
  threads_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) threads_.emplace_back([this] { Work(); });
}

TWorkerPool::~TWorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void TWorkerPool::Submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TWorkerPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping, and nothing left to run
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void TMemoryBudget::Acquire(std::uint64_t bytes) {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return holders_ == 0 || bytes <= capacity_ - std::min(held_, capacity_); });
  held_ += bytes;
  ++holders_;
}

void TMemoryBudget::Release(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
    --holders_;
  }
  freed_.notify_all();
}

void SetWorkerCount(int count) { requestedWorkers = std::max(count, 0); }

int WorkerCount() {
  const int requested = requestedWorkers;
  if (requested > 0) return requested;
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

TWorkerPool& SharedWorkerPool() {
  static TWorkerPool pool(WorkerCount());
  return pool;
}

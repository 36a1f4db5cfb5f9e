// TWorkerPool: a fixed set of threads that run tasks in the order they are queued.
//
// One pool serves the whole process (SharedWorkerPool): the images of every file being
// extracted, by the window or by the command line with several files at once, are decoded
// on its threads, so the cores are shared between files and images, and a memory budget
// keeps the images decoding at once from holding more than it. Tasks must not wait for
// other tasks of the pool, except through the budget. Exceptions must not leave a task.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Bytes that the images decoding at once may hold, across the process: many cores must not
// multiply the memory of large pages (a 600 dpi JPEG 2000 page takes half a gigabyte while
// it decodes). One image is always let through, whatever it needs.
inline constexpr std::uint64_t kDecodeMemoryBudget = std::uint64_t{1} << 30;

// Memory shared by the tasks of a pool: a task holds its estimate while it runs.
class TMemoryBudget {
 public:
  explicit TMemoryBudget(std::uint64_t capacity) : capacity_(capacity) {}
  // Waits until `bytes` fit beside what others hold, or nothing is held; then holds them.
  void Acquire(std::uint64_t bytes);
  void Release(std::uint64_t bytes);

 private:
  const std::uint64_t capacity_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t held_ = 0;
  int holders_ = 0;
};

class TWorkerPool {
 public:
  // At least one thread.
  explicit TWorkerPool(int threads, std::uint64_t memoryBudget = kDecodeMemoryBudget);
  // Runs what is queued, then joins the threads.
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  int Size() const { return static_cast<int>(threads_.size()); }
  void Submit(std::function<void()> task);
  // What the tasks hold while they decode.
  TMemoryBudget& Budget() { return budget_; }

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  TMemoryBudget budget_;
  std::vector<std::thread> threads_;
};

// Threads of the shared pool; set before its first use. 0 (the default) means one per core.
void SetWorkerCount(int count);
// The count the shared pool has or will have (at least 1).
int WorkerCount();
// The process's pool, made on first use.
TWorkerPool& SharedWorkerPool();

// TWorkerPool: a fixed set of threads that run tasks in the order they are queued.
//
// One pool serves the whole process (SharedWorkerPool): the images of every file being
// extracted, by the window or by the command line with several files at once, are decoded
// on its threads, so the cores are shared between files and images. Tasks must not wait
// for other tasks of the pool. Exceptions must not leave a task.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TWorkerPool {
 public:
  // At least one thread.
  explicit TWorkerPool(int threads);
  // Runs what is queued, then joins the threads.
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  int Size() const { return static_cast<int>(threads_.size()); }
  void Submit(std::function<void()> task);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Threads of the shared pool; set before its first use. 0 (the default) means one per core.
void SetWorkerCount(int count);
// The count the shared pool has or will have (at least 1).
int WorkerCount();
// The process's pool, made on first use.
TWorkerPool& SharedWorkerPool();

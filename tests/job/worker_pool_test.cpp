#include "app/job/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(WorkerPool, RunsEveryTaskBeforeItGoes) {
  std::atomic<int> done{0};
  {
    TWorkerPool pool(3);
    EXPECT_EQ(pool.Size(), 3);
    for (int i = 0; i < 100; ++i) pool.Submit([&] { ++done; });
  }
  EXPECT_EQ(done, 100);
  EXPECT_EQ(TWorkerPool(0).Size(), 1) << "at least one thread";
}

TEST(MemoryBudget, HoldsBackWhatDoesNotFitAndAlwaysLetsOneThrough) {
  TMemoryBudget budget(100);
  budget.Acquire(500);  // alone: let through whatever it needs
  budget.Release(500);
  budget.Acquire(60);
  std::atomic<bool> second{false};
  std::thread waiter([&] {
    budget.Acquire(50);  // 110 > 100: waits for the first to go
    second = true;
    budget.Release(50);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(second) << "held back while the first holds 60";
  budget.Release(60);
  waiter.join();
  EXPECT_TRUE(second);
  budget.Acquire(40);
  budget.Acquire(60);  // fits exactly beside the other
  budget.Release(40);
  budget.Release(60);
}

}  // namespace

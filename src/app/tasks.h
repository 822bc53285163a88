// Background tasks that the App owns: started by Run, waited for (with a
// limit) by Wait, and joined when the group ends. No thread is detached.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace quoll::app {

class Tasks {
 public:
  Tasks() = default;
  // Joins every task still running.
  ~Tasks();
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;

  // Starts op on a thread of its own; an exception it throws is dropped.
  void Run(std::function<void()> op);
  // Waits until no task runs, at most `limit`; true when none runs.
  bool Wait(std::chrono::milliseconds limit);
  // The number of tasks running.
  int Running() const;

 private:
  struct Task {
    std::jthread thread;
    bool done = false;
  };
  // Joins the threads of finished tasks. Called with mu_ not held.
  void reap();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
  std::list<Task> tasks_;  // stable addresses: each thread marks its own entry
};

}  // namespace quoll::app

/*
 * Runs each operation on a joinable thread of its own, kept in a list that Run prunes of finished
 * entries; each thread marks its entry done and lowers the running count under mu_, waking Wait.
 */
#include "app/tasks.h"

#include <vector>

namespace quoll::app {

Tasks::~Tasks() {
  std::list<Task> all;
  {
    std::lock_guard lock(mu_);
    all.swap(tasks_);
  }
  all.clear();  // each jthread joins
}

void Tasks::reap() {
  std::list<Task> finished;
  {
    std::lock_guard lock(mu_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), tasks_, it);
      it = next;
    }
  }
  finished.clear();  // joined outside the lock: they have returned already
}

void Tasks::Run(std::function<void()> op) {
  reap();
  std::lock_guard lock(mu_);
  ++running_;
  Task& task = tasks_.emplace_back();
  // Run still holds mu_ here, so a thread that finishes at once waits on mu_ until its jthread is
  // stored in the entry.
  task.thread = std::jthread([this, &task, op = std::move(op)] {
    try {
      op();
    } catch (...) {
      // A background task's failure is silent.
    }
    std::lock_guard done(mu_);
    task.done = true;
    --running_;
    cv_.notify_all();
  });
}

bool Tasks::Wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [this] { return running_ == 0; });
}

int Tasks::Running() const {
  std::lock_guard lock(mu_);
  return running_;
}

}  // namespace quoll::app

// A fixed ring of work slots from the caller to one encoder thread, in
// order. The caller fills the slot after the ones in use and the thread
// works on the oldest; a slot keeps what it holds (a picture, sample
// buffers) for its next round, so that once every slot has been used
// nothing is allocated for it again. The lanes of one writer share a
// LaneGroup: the first failure of any of them stops them all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace trevo {

// What the lanes of one writer share: one mutex over every lane's ring,
// the first error an encoder thread met, and the abort.
class LaneGroup {
 public:
  // Stops every lane's thread at its next slot.
  void abort()
  {
    {
      const std::lock_guard lock(mutex_);
      aborting_ = true;
    }
    wakeAll();
  }
  void rethrowFailure()
  {
    const std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  template <class Work>
  friend class EncoderLane;

  void wakeAll()
  {
    for (const std::function<void()>& wake : wakers_) wake();
  }

  std::mutex mutex_;
  std::exception_ptr failure_;
  bool aborting_ = false;
  std::vector<std::function<void()>> wakers_;
};

template <class Work>
class EncoderLane {
 public:
  using Clock = std::chrono::steady_clock;

  EncoderLane(LaneGroup& group, std::size_t slots) : group_(group), slots_(slots)
  {
    group_.wakers_.push_back([this] {
      filled_.notify_all();
      freed_.notify_all();
    });
  }
  ~EncoderLane() { join(); }
  EncoderLane(const EncoderLane&) = delete;
  EncoderLane& operator=(const EncoderLane&) = delete;

  // Starts the thread: work(slot) for each slot submitted, then end() once
  // for the slot that close() submits.
  void start(std::function<void(Work&)> work, std::function<void()> end)
  {
    thread_ = std::thread([this, work = std::move(work), end = std::move(end)] { run(work, end); });
  }
  bool started() const noexcept { return thread_.joinable(); }

  // The next free slot, waiting while every slot is in use (the wait is
  // added to waited); throws an encoder thread's error instead.
  Work& freeSlot(double& waited)
  {
    const auto start = Clock::now();
    std::unique_lock lock(group_.mutex_);
    freed_.wait(lock, [&] { return used_ < slots_.size() || group_.failure_; });
    if (group_.failure_) std::rethrow_exception(group_.failure_);
    waited += std::chrono::duration<double>(Clock::now() - start).count();
    // Under the lock: the encoder thread moves first_ and used_ together.
    return slots_[(first_ + used_) % slots_.size()];
  }

  // Hands the slot that freeSlot gave to the thread.
  void submit()
  {
    {
      const std::lock_guard lock(group_.mutex_);
      ++used_;
    }
    filled_.notify_one();
  }

  // Queues the end after the slots in use; throws an encoder thread's error.
  void close()
  {
    double unused = 0;
    freeSlot(unused);
    {
      const std::lock_guard lock(group_.mutex_);
      endAt_ = (first_ + used_) % slots_.size();
      ending_ = true;
    }
    submit();
  }

  void join()
  {
    if (thread_.joinable()) thread_.join();
  }

  // The thread's time at work, once it has been joined.
  double seconds() const noexcept { return seconds_; }

 private:
  void run(const std::function<void(Work&)>& work, const std::function<void()>& end)
  {
    for (;;) {
      Work* slot = nullptr;
      bool last = false;
      {
        std::unique_lock lock(group_.mutex_);
        filled_.wait(lock, [&] { return used_ > 0 || group_.aborting_; });
        if (group_.aborting_) return;
        slot = &slots_[first_];
        last = ending_ && first_ == endAt_;
      }
      const auto start = Clock::now();
      bool failed = false;
      try {
        if (last) {
          end();
        } else {
          work(*slot);
        }
      } catch (...) {
        const std::lock_guard lock(group_.mutex_);
        if (!group_.failure_) group_.failure_ = std::current_exception();
        failed = true;
      }
      seconds_ += std::chrono::duration<double>(Clock::now() - start).count();
      {
        const std::lock_guard lock(group_.mutex_);
        first_ = (first_ + 1) % slots_.size();
        --used_;
      }
      freed_.notify_one();
      if (failed) group_.wakeAll();
      if (last || failed) return;
    }
  }

  LaneGroup& group_;
  std::vector<Work> slots_;
  std::size_t first_ = 0;  // the oldest slot in use
  std::size_t used_ = 0;   // slots filled and not yet done (the oldest may be in work)
  std::size_t endAt_ = 0;  // the slot that stands for the end, once ending_
  bool ending_ = false;
  std::condition_variable filled_;  // a slot came in, or the group is aborting
  std::condition_variable freed_;   // a slot was done, or a thread failed
  std::thread thread_;
  double seconds_ = 0;
};

}  // namespace trevo

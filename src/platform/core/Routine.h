// Timed routines: C++20 coroutines owned by a component and resumed by the frame loop.
// A routine runs its first step inside the call that starts it, then suspends on
//   co_await WaitForSeconds{s}   seconds of scaled game time (resumes on the first frame
//                                at or after the wake time, never in the frame it began;
//                                a wait begun by a tap counts from the tap's frame)
//   co_await NextFrame{}         the next frame's routine step
//   co_await EndOfFrame{}        after this frame has been drawn
//   co_await *operation          an AsyncOperation completing (an HTTP request, a load)
// A routine stops when its component is destroyed or its object becomes inactive in the
// hierarchy; stopping destroys the coroutine frame, so its locals are released.
// Sleeping routines cost nothing per frame: they sit in a wake-time queue.
#pragma once

#include <coroutine>
#include <cstdint>
#include <memory>
#include <queue>
#include <utility>
#include <vector>

#include "platform/core/Handle.h"

namespace kestrel::platform {

class Scheduler;

enum class RoutineStatus { Running, Finished, Stopped };

class Routine {
 public:
  struct promise_type {
    Scheduler* scheduler = nullptr;
    uint32_t slot = 0;
    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&&) = delete;
  Routine(const Routine&) = delete;
  ~Routine() {
    if (handle_) handle_.destroy();  // never started
  }

 private:
  friend class Scheduler;
  explicit Routine(Handle h) : handle_(h) {}
  Handle Release() { return std::exchange(handle_, {}); }
  Handle handle_;
};

// What a starter keeps to ask about a routine or stop it.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  RoutineStatus status() const { return status_ ? *status_ : RoutineStatus::Stopped; }
  bool running() const { return status() == RoutineStatus::Running; }

 private:
  friend class Scheduler;
  RoutineHandle(HandleId id, std::shared_ptr<const RoutineStatus> status)
      : id_(id), status_(std::move(status)) {}
  HandleId id_;
  std::shared_ptr<const RoutineStatus> status_;
};

struct WaitForSeconds {
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

struct EndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

// An operation that completes later on the frame loop; routines can co_await it.
class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  bool isDone() const { return done_; }
  // Marks the operation done and wakes the routines waiting on it (frame loop only).
  void Complete();

  struct Awaiter {
    AsyncOperation& operation;
    bool await_ready() const noexcept { return operation.done_; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
  };
  Awaiter operator co_await() { return Awaiter{*this}; }

 private:
  struct Waiter {
    Scheduler* scheduler;
    HandleId routine;
  };
  bool done_ = false;
  std::vector<Waiter> waiters_;
};

class Component;

class Scheduler {
 public:
  Scheduler() = default;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
  ~Scheduler();

  // Runs the routine's first step at once. `owner` stops it when destroyed or deactivated.
  RoutineHandle Start(Component* owner, Routine routine);
  void Stop(const RoutineHandle& routine) { Stop(routine.id_); }
  void StopAllOwnedBy(Component* owner);

  // Frame loop entry points. The engine begins a frame before its input phase, so that a
  // wait issued by a tap counts as issued in that frame; the frame's time is known only
  // once the clock has advanced, and the waits issued before then count from it.
  void BeginInput(uint64_t frame) {
    framesBegun_ = frame + 1;
    clockPending_ = true;
  }
  void ClockAdvanced(double now);
  void RunDue();         // next-frame waits, due timers, completed operations
  void RunEndOfFrame();  // end-of-frame waits

  size_t RunningCount() const { return running_; }
  double now() const { return now_; }

 private:
  friend struct WaitForSeconds;
  friend struct NextFrame;
  friend struct EndOfFrame;
  friend class AsyncOperation;
  friend struct Routine::promise_type;

  struct Record {
    Routine::Handle handle;
    Component* owner = nullptr;
    uint32_t generation = 1;
    bool live = false;
    bool resuming = false;
    bool stopRequested = false;
    std::shared_ptr<RoutineStatus> status;
  };
  struct Timed {
    double wake;
    uint64_t sequence;
    uint64_t issuedFrame;
    HandleId routine;
    bool operator>(const Timed& o) const {
      return wake != o.wake ? wake > o.wake : sequence > o.sequence;
    }
  };
  struct Pending {
    uint64_t issuedFrame;
    HandleId routine;
  };

  Record* Find(HandleId id);
  HandleId IdOf(const Routine::Handle& h) const;
  void Resume(HandleId id);
  void Stop(HandleId id);
  void Release(HandleId id, RoutineStatus final);
  void Disown(Record& record, HandleId id);

  void SuspendFor(Routine::Handle h, double seconds);
  void SuspendNextFrame(Routine::Handle h);
  void SuspendEndOfFrame(Routine::Handle h);
  void MakeReady(HandleId id);

  std::vector<Record> records_{1};
  std::vector<uint32_t> free_;
  std::priority_queue<Timed, std::vector<Timed>, std::greater<>> timed_;
  // Waits issued in the input phase, before the frame's time is known: `wake` holds their
  // length until ClockAdvanced turns it into a wake time.
  std::vector<Timed> awaitingClock_;
  bool clockPending_ = false;
  std::vector<Pending> nextFrame_;
  std::vector<Pending> endOfFrame_;
  std::vector<HandleId> ready_;
  uint64_t sequence_ = 0;
  // Waits remember this to never resume in the frame they were issued in. It is 0 before
  // the first frame, so a wait issued at set-up may resume in frame 0.
  uint64_t framesBegun_ = 0;
  double now_ = 0;
  size_t running_ = 0;
};

}  // namespace kestrel::platform

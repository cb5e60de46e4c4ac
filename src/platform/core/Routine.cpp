/*
 * Runs coroutines in steps on the frame loop. Start gives a routine a slot and runs it at once up
 * to its first wait; the awaiter then files the routine's id, and RunDue or RunEndOfFrame resumes
 * it when its wait is over. The queues hold ids rather than coroutine handles, so an entry for a
 * routine that has ended is simply skipped. A routine stopped during its own step is only flagged,
 * and Resume releases it once the step returns.
 */
#include "platform/core/Routine.h"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Log.h"

namespace kestrel::platform {

namespace {
// Fixed-step clocks sum 1/60 s; a wake time may land a hair above the frame time that
// should end it.
constexpr double kTimeEpsilon = 1e-7;
}  // namespace

// Returning normally after logging lets the coroutine go on to its final suspend, so a failed
// routine is released as Finished.
void Routine::promise_type::unhandled_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    Log::Error(std::string("A routine failed: ") + e.what());
  } catch (...) {
    Log::Error("A routine failed with an unknown exception");
  }
}

void WaitForSeconds::await_suspend(Routine::Handle h) const {
  h.promise().scheduler->SuspendFor(h, seconds);
}

void NextFrame::await_suspend(Routine::Handle h) const {
  h.promise().scheduler->SuspendNextFrame(h);
}

void EndOfFrame::await_suspend(Routine::Handle h) const {
  h.promise().scheduler->SuspendEndOfFrame(h);
}

void AsyncOperation::Awaiter::await_suspend(Routine::Handle h) const {
  Scheduler* s = h.promise().scheduler;
  operation.waiters_.push_back({s, s->IdOf(h)});
}

void AsyncOperation::Complete() {
  if (done_) return;
  done_ = true;
  auto waiters = std::move(waiters_);
  waiters_.clear();
  // MakeReady only queues the routines, so none of them runs inside Complete; RunDue resumes them
  // later.
  for (const Waiter& w : waiters) w.scheduler->MakeReady(w.routine);
}

Scheduler::~Scheduler() {
  for (uint32_t i = 1; i < records_.size(); ++i) {
    if (records_[i].live) records_[i].handle.destroy();
  }
}

Scheduler::Record* Scheduler::Find(HandleId id) {
  if (id.index == 0 || id.index >= records_.size()) return nullptr;
  Record& r = records_[id.index];
  return r.live && r.generation == id.generation ? &r : nullptr;
}

HandleId Scheduler::IdOf(const Routine::Handle& h) const {
  const uint32_t slot = h.promise().slot;
  return {slot, records_[slot].generation};
}

RoutineHandle Scheduler::Start(Component* owner, Routine routine) {
  Routine::Handle h = routine.Release();
  if (!h) return {};
  uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<uint32_t>(records_.size());
    records_.emplace_back();
  }
  Record& r = records_[slot];
  r.handle = h;
  r.owner = owner;
  r.live = true;
  r.resuming = false;
  r.stopRequested = false;
  r.status = std::make_shared<RoutineStatus>(RoutineStatus::Running);
  h.promise().scheduler = this;
  h.promise().slot = slot;
  const HandleId id{slot, r.generation};
  if (owner) owner->routines_.push_back(id);
  ++running_;
  // Built before the first step, since a routine that ends in that step has its slot released and
  // the record's status reset.
  RoutineHandle result(id, r.status);
  Resume(id);
  return result;
}

void Scheduler::Resume(HandleId id) {
  Record* r = Find(id);
  // Resuming a coroutine that is already running is undefined, so a nested call for it does
  // nothing.
  if (!r || r->resuming) return;
  r->resuming = true;
  Routine::Handle h = r->handle;
  h.resume();
  // The step may have started other routines, which can move the record table.
  r = &records_[id.index];
  r->resuming = false;
  if (h.done()) {
    Release(id, RoutineStatus::Finished);
  } else if (r->stopRequested) {
    Release(id, RoutineStatus::Stopped);
  }
}

void Scheduler::Stop(HandleId id) {
  Record* r = Find(id);
  if (!r) return;
  if (r->resuming) {
    // A routine cannot destroy its own frame while it runs: it ends at its next wait. Its
    // owner lets go of it now, because the step may go on to destroy the owner (a scene
    // load unloading it) before it ends.
    r->stopRequested = true;
    Disown(*r, id);
    return;
  }
  Release(id, RoutineStatus::Stopped);
}

void Scheduler::StopAllOwnedBy(Component* owner) {
  // A copy, because Stop takes ids out of the owner's list while this loop runs.
  const auto ids = owner->routines_;
  for (HandleId id : ids) Stop(id);
}

void Scheduler::Release(HandleId id, RoutineStatus final) {
  Record& r = records_[id.index];
  Routine::Handle h = r.handle;
  Disown(r, id);
  *r.status = final;
  r.status.reset();
  r.live = false;
  r.handle = {};
  if (++r.generation == 0) r.generation = 1;
  free_.push_back(id.index);
  --running_;
  // Destroyed last, because destructors of the routine's locals may call back into the scheduler,
  // whose record and counts are settled by now.
  h.destroy();
}

void Scheduler::Disown(Record& record, HandleId id) {
  if (!record.owner) return;
  auto& list = record.owner->routines_;
  list.erase(std::remove(list.begin(), list.end(), id), list.end());
  record.owner = nullptr;
}

void Scheduler::SuspendFor(Routine::Handle h, double seconds) {
  if (clockPending_) {
    // The new time is not known yet, so the plain duration is kept and ClockAdvanced adds the time
    // to it. A 0.5 s wait begun with now_ at 2.0 wakes at 2.6 if the clock then moves to 2.1, not
    // at 2.5.
    awaitingClock_.push_back(Timed{seconds, sequence_++, framesBegun_, IdOf(h)});
    return;
  }
  timed_.push(Timed{now_ + seconds, sequence_++, framesBegun_, IdOf(h)});
}

void Scheduler::ClockAdvanced(double now) {
  now_ = now;
  clockPending_ = false;
  for (Timed t : awaitingClock_) {
    t.wake += now_;
    timed_.push(t);
  }
  awaitingClock_.clear();
}

void Scheduler::SuspendNextFrame(Routine::Handle h) {
  nextFrame_.push_back({framesBegun_, IdOf(h)});
}

void Scheduler::SuspendEndOfFrame(Routine::Handle h) {
  endOfFrame_.push_back({framesBegun_, IdOf(h)});
}

void Scheduler::MakeReady(HandleId id) {
  ready_.push_back(id);
}

void Scheduler::RunDue() {
  // Waits that began in this very frame stay for a later one.
  std::vector<Pending> later;
  auto batch = std::move(nextFrame_);
  nextFrame_.clear();
  for (const Pending& p : batch) {
    if (p.issuedFrame < framesBegun_) {
      Resume(p.routine);
    } else {
      later.push_back(p);
    }
  }
  nextFrame_.insert(nextFrame_.end(), later.begin(), later.end());

  std::vector<Timed> deferred;
  while (!timed_.empty() && timed_.top().wake <= now_ + kTimeEpsilon) {
    const Timed t = timed_.top();
    timed_.pop();
    if (!Find(t.routine)) continue;
    if (t.issuedFrame >= framesBegun_) {
      // Put back only after the loop: pushed at once, it would come up again as due and the loop
      // would not end.
      deferred.push_back(t);
      continue;
    }
    Resume(t.routine);
  }
  for (const Timed& t : deferred) timed_.push(t);

  // Routines made ready by the two loops above are still picked up here; those made ready by this
  // last one wait for the next RunDue.
  auto ready = std::move(ready_);
  ready_.clear();
  for (HandleId id : ready) Resume(id);
}

void Scheduler::RunEndOfFrame() {
  // The batch is taken out first, so a routine that waits for the end of frame again is resumed by
  // the next call, not this one.
  auto batch = std::move(endOfFrame_);
  endOfFrame_.clear();
  for (const Pending& p : batch) Resume(p.routine);
}

}  // namespace kestrel::platform

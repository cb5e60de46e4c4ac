// Runs a check in a forked child with a time limit, for inputs that could make a call wait
// for ever (a FIFO with no writer): a blocked call fails the test instead of hanging it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace kestrel::testing {

enum class ChildOutcome { Passed, Failed, TimedOut };

// `check` runs in the child; true passes.
inline ChildOutcome RunWithin(std::chrono::milliseconds limit, const std::function<bool()>& check) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The child must end here whatever happens: an exception caught by the test framework
    // would go on to run the rest of the tests in the child.
    bool passed = false;
    try {
      passed = check();
    } catch (...) {
    }
    _exit(passed ? 0 : 1);
  }
  if (pid < 0) return ChildOutcome::Failed;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return ChildOutcome::TimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildOutcome::Passed
                                                       : ChildOutcome::Failed;
}

}  // namespace kestrel::testing

// Long work on a worker thread while the calling thread keeps the front end
// alive: the one runner every operation uses (scan passes, tree builds,
// listings, saves).
#pragma once

#include <chrono>
#include <functional>
#include <type_traits>
#include <utility>

// Supplied by the front end and called repeatedly on the calling thread
// while a worker runs (about every interval, and once more after it
// finished): the GUI processes its events, the command line redraws its
// progress. May be empty.
using MessagePump = std::function<void()>;

// Between two turns of the pump while a scan or a build runs; saving uses a
// shorter one, so its progress display follows the bytes closely.
inline constexpr std::chrono::milliseconds kPumpInterval{50};
inline constexpr std::chrono::milliseconds kSavePumpInterval{10};

// Runs `work` on a new thread and pumps on the calling thread until it is
// done. An exception that escapes `work` is logged and swallowed, so it
// never ends the process or crosses to the caller: the result is false then.
// When no thread can be started, the work runs on the calling thread.
bool RunWorkerWithPump(const std::function<void()>& work, const MessagePump& pump,
                       std::chrono::milliseconds interval = kPumpInterval);

// RunWorkerWithPump for a job with a result: the job's result, or
// `onFailure` when the job threw.
template <typename Job, typename Result = std::invoke_result_t<Job&>>
Result RunWithMessagePump(Job&& job, const MessagePump& pump, Result onFailure,
                          std::chrono::milliseconds interval = kPumpInterval) {
  Result result = onFailure;
  if (!RunWorkerWithPump([&] { result = job(); }, pump, interval)) return onFailure;
  return result;
}

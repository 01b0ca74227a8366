#include "model/worker.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "diag/log.h"

bool RunWorkerWithPump(const std::function<void()>& work, const MessagePump& pump,
                       std::chrono::milliseconds interval) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool ok = true;  // written by the worker before `done`, read after it
  auto body = [&] {
    try {
      if (work) work();
    } catch (const std::exception& e) {
      LogTextA(LOG_INFO, "worker failed: %s", e.what());
      ok = false;
    } catch (...) {
      LogTextA(LOG_INFO, "worker failed");
      ok = false;
    }
  };

  std::thread worker;
  try {
    worker = std::thread([&] {
      body();
      std::lock_guard<std::mutex> lock(m);
      done = true;
      cv.notify_all();
    });
  } catch (const std::exception& e) {
    // No thread to be had: do the work here; the front end just stays still
    // meanwhile.
    LogTextA(LOG_INFO, "worker thread not started: %s", e.what());
    body();
    if (pump) pump();
    return ok;
  }

  // A pump that throws must not leave the worker running on this frame.
  try {
    for (;;) {
      if (pump) pump();
      std::unique_lock<std::mutex> lock(m);
      if (cv.wait_for(lock, interval, [&] { return done; })) break;
    }
  } catch (...) {
    worker.join();
    throw;
  }
  worker.join();
  // One more round, so the front end shows the final state.
  if (pump) pump();
  return ok;
}

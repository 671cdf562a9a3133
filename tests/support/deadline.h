#pragma once
// Aborts the process when a test outlives its limit, so that a deadlock or a
// loop that never ends fails the test instead of hanging the run.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testing_support {

class Deadline {
public:
    explicit Deadline(std::chrono::seconds limit, const char* what = "Test")
        : watcher_([this, limit, what] {
              std::unique_lock lock(guard_);
              if (!finished_.wait_for(lock, limit, [this] { return over_; })) {
                  std::fprintf(stderr, "%s still running after %lld s\n", what, static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}

    ~Deadline() {
        {
            std::lock_guard lock(guard_);
            over_ = true;
        }
        finished_.notify_all();
        watcher_.join();
    }

    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::mutex guard_;
    std::condition_variable finished_;
    bool over_ = false;
    std::thread watcher_;
};

} // namespace testing_support

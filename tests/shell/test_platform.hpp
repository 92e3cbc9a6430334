// A platform for tests: main-thread jobs wait in a queue that the test drains on its own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "shell/platform.hpp"

namespace lumora::testing {

class TestPlatform final : public shell::Platform {
public:
    void post_to_main(std::function<void()> job) override {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_all();
    }
    Result<std::optional<std::string>> file_dialog(const shell::FileDialogRequest& request) override {
        last_dialog = request;
        return std::optional<std::string>(dialog_answer);
    }
    Status open_external(const std::string& url) override {
        opened.push_back(url);
        return ok_status();
    }

    // Runs posted jobs until `done` holds or 10 s passed; false on time-out.
    bool run_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            std::unique_lock lock(mutex_);
            if (!wake_.wait_until(lock, deadline, [this] { return !jobs_.empty(); })) return false;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
        }
        return true;
    }

    shell::FileDialogRequest last_dialog;
    std::string dialog_answer = "/chosen/path.csv";
    std::vector<std::string> opened;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
};

}  // namespace lumora::testing

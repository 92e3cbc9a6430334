// The platform of the browser transport: a main-thread job queue, no native dialogs (the UI asks
// for paths in a text field instead), links handed to the desktop's default handler.
#pragma once

#include "shell/gio_open_external.hpp"
#include "shell/main_queue.hpp"
#include "shell/platform.hpp"

namespace lumora::shell {

inline constexpr const char* kNoDialogsMessage = "dialogs are not available in the browser";

class HeadlessPlatform final : public Platform {
public:
    explicit HeadlessPlatform(MainQueue& queue) : queue_(queue) {}
    void post_to_main(std::function<void()> job) override { queue_.post(std::move(job)); }
    Result<std::optional<std::string>> file_dialog(const FileDialogRequest&) override { return fail(kNoDialogsMessage); }
    Status open_external(const std::string& url) override { return open_with_default_handler(url); }

private:
    MainQueue& queue_;
};

}  // namespace lumora::shell

// The seam between the shell's platform-independent parts (bridge, services, transports) and a
// window system. The GTK/WebKitGTK backend lives in the gtk_* files; the browser transport has a
// headless one. A later Windows backend implements the same interface in a folder of its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lumora::shell {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot: "csv"
};

struct FileDialogRequest {
    enum class Kind { OpenFile, PickFolder, SaveFile };
    Kind kind = Kind::OpenFile;
    std::string title;
    std::string default_path;  // save dialogs only; may be empty
    std::vector<FileFilter> filters;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Runs `job` later on the main thread. May be called from any thread.
    virtual void post_to_main(std::function<void()> job) = 0;

    // Main thread only. The chosen path, none when the user cancelled, or an error when the
    // platform has no dialogs.
    virtual Result<std::optional<std::string>> file_dialog(const FileDialogRequest& request) = 0;

    // Hands an address (already checked by the caller) to the system's default handler.
    virtual Status open_external(const std::string& url) = 0;
};

}  // namespace lumora::shell

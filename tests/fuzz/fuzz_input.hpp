// Helpers shared by the fuzz targets: the input as a file (the readers take paths), and the
// synthesized sheet the template and page targets read against.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumora::fuzz {

// A file in $TMPDIR holding one input, named with `suffix`, removed when it goes out of scope.
class InputFile {
public:
    InputFile(const std::uint8_t* data, std::size_t size, const char* suffix) {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumora-fuzz-" + std::to_string(::getpid()) + suffix;
        if (std::FILE* file = std::fopen(path_.c_str(), "wb")) {
            if (size > 0) std::fwrite(data, 1, size, file);
            std::fclose(file);
        }
    }
    ~InputFile() { std::remove(path_.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace lumora::fuzz

// Opening an encrypted record file: any bytes give the record's text or an error, never more.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/record_crypto.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)lumora::host::open_record(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

#include <windows.h>

#include <string>

#include "host/os/executable_path.h"
#include "host/os/win32/text.h"

namespace orvanel::os {

std::string GetExecutablePath() {
    // The path may be longer than MAX_PATH; a result that fills the buffer may be cut short.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size() - 1) {
            buffer.resize(length);
            return win32::WideToUtf8(buffer);
        }
        if (buffer.size() > 65'536) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace orvanel::os

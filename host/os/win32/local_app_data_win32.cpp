#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include "host/os/local_app_data.h"
#include "host/os/win32/text.h"

namespace orvanel::os {

std::optional<std::string> LocalAppDataPath() {
    PWSTR path = nullptr;
    // KF_FLAG_CREATE: a new profile may not have the folder yet.
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &path);
    std::optional<std::string> folder;
    if (SUCCEEDED(result) && path != nullptr) {
        auto text = win32::WideToUtf8(path);
        while (text.size() > 3 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
        if (!text.empty()) folder = std::move(text);
    }
    ::CoTaskMemFree(path);
    return folder;
}

}  // namespace orvanel::os

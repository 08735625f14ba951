#pragma once

#include <cstdint>
#include <string>

namespace orvanel::os::win32 {

// The system's message text for a Windows error code in the default language, as UTF-8,
// without the trailing line break the message table carries; "Windows error <code>" (the
// code as an unsigned decimal number) when the system has no text for it.
std::string FormatWindowsError(std::uint32_t code);

// Strict UTF-8 to UTF-16: empty for empty input and for input that is not valid UTF-8.
std::wstring Utf8ToWide(const std::string& text);

// UTF-16 to UTF-8, taking what the system makes of invalid UTF-16 (an unpaired surrogate
// becomes U+FFFD); empty for empty input or when the conversion yields nothing.
std::string WideToUtf8(const std::wstring& text);

}  // namespace orvanel::os::win32

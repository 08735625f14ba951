#pragma once

#include <optional>
#include <string>

namespace orvanel::os {

// The current user's local application data directory, UTF-8, without a trailing separator,
// or nothing when the system has none.
// Windows: the LocalAppData known folder (SHGetKnownFolderPath, KF_FLAG_CREATE).
// Linux: $ORVANEL_LOCAL_APPDATA when set (the empty text counts as none), else the XDG data
// home ($XDG_DATA_HOME when absolute, else $HOME/.local/share); nothing is created.
std::optional<std::string> LocalAppDataPath();

}  // namespace orvanel::os

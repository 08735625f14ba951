#pragma once

#include <QString>
#include <string_view>

namespace orvanel {

// Tests and the demo point the application at a directory of their own with this variable.
inline constexpr char kLocalAppDataVariable[] = "ORVANEL_LOCAL_APPDATA";
inline constexpr std::string_view kLocalAppDataUnavailable =
    "The Windows local application directory is unavailable.";

// The one place that decides where the per-user local application data lives. The variable
// above wins when it is set (even to the empty text, which counts as unavailable); otherwise
// the XDG data home ($XDG_DATA_HOME, else $HOME/.local/share). Raises StateError with the
// text above when there is no usable location. Nothing is created here.
QString localAppDataDirectory();

// localAppDataDirectory() + "/Orvanel/" + leaf.
QString orvanelDataDirectory(const QString& leaf);

}  // namespace orvanel

#pragma once

#include <optional>
#include <string>

#include "engine/core/value.h"

namespace orvanel::tessaline {

struct TitleBarOptions {
    bool showTitle = true;
    bool showMinimize = true;
    bool showMaximize = true;
    bool showClose = true;

    // One bit per flag, in the order above from the lowest bit.
    int mask() const;
};

struct WindowsWebviewOptions {
    std::string userDataFolderWindows;
    bool denyCameraAndMicrophone = false;
};

struct CreateConfiguration {
    int windowWidth = 0;
    int windowHeight = 0;
    int windowPosX = 0;
    int windowPosY = 0;
    std::string title;
    TitleBarOptions titleBar;
    std::optional<std::string> composerArguments;
    bool useWindowPositionAndSize = false;
    bool openMaximized = false;
    bool openHidden = false;
    std::optional<int> brightness;  // -1 on the channel when not set
    WindowsWebviewOptions windowsOptions;

    // The map of "create", without the bridge script.
    engine::ValueMap toMap() const;
};

}  // namespace orvanel::tessaline

/*
 * Turns a window's creation settings into the key/value map sent for "create". The four title-bar
 * switches are packed into one integer, and the Windows-only webview options become keys at the
 * top level of the map.
 */
#include "tessaline/create_configuration.h"

namespace orvanel::tessaline {

int TitleBarOptions::mask() const {
    // With every flag at its default the mask is 15; with only showTitle and showClose on it is 1
    // | 8 = 9.
    return (showTitle ? 1 : 0) | (showMinimize ? 2 : 0) | (showMaximize ? 4 : 0) | (showClose ? 8 : 0);
}

engine::ValueMap CreateConfiguration::toMap() const {
    engine::ValueMap map;
    map.set("windowWidth", windowWidth);
    map.set("windowHeight", windowHeight);
    map.set("windowPosX", windowPosX);
    map.set("windowPosY", windowPosY);
    map.set("title", title);
    map.set("titleBar", titleBar.mask());
    // An unset argument string goes as an empty engine::Value rather than as an empty string.
    map.set("composerArguments", composerArguments ? engine::Value(*composerArguments) : engine::Value());
    map.set("useWindowPositionAndSize", useWindowPositionAndSize);
    map.set("openMaximized", openMaximized);
    map.set("openHidden", openHidden);
    map.set("brightness", brightness.value_or(-1));
    map.set("userDataFolderWindows", windowsOptions.userDataFolderWindows);
    map.set("denyCameraAndMicrophone", windowsOptions.denyCameraAndMicrophone);
    return map;
}

}  // namespace orvanel::tessaline

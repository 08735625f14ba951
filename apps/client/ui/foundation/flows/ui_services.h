#pragma once

#include <string>

#include "apps/client/ui/foundation/flows/ui_flow.h"

namespace orvanel {

class Clipboard;
class DialogHost;
class L10n;
class SnackBarHost;

// What a screen flow needs of its window besides the controllers: the modal stack, the
// notice line (optional), the clipboard, the texts and where its passed-on errors go.
struct UiServices {
    DialogHost* dialogs = nullptr;
    SnackBarHost* snackBar = nullptr;
    Clipboard* clipboard = nullptr;
    L10n* l10n = nullptr;
    std::string supportChatWebsiteId;
    UiErrorHook onError;
};

}  // namespace orvanel

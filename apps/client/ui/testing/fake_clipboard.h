#pragma once

#include <QString>
#include <optional>

#include "apps/client/ui/foundation/flows/clipboard.h"
#include "core/app_core/testing/gate.h"

namespace orvanel::testing {

// A clipboard that records every write, can refuse, and can hold a write until a gate opens.
class FakeClipboard final : public Clipboard {
public:
    QCoro::Task<bool> setText(QString text) override {
        ++writes;
        if (hold) {
            const Gate gate = *hold;
            co_await gate.pass();
        }
        if (!fails) {
            contents = text;
        }
        const bool written = !fails;
        co_return written;
    }

    std::optional<QString> contents;
    bool fails = false;
    int writes = 0;
    std::optional<Gate> hold;
};

}  // namespace orvanel::testing

#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <string_view>

#include "apps/client/platform/public_state_storage.h"
#include "core/app_core/async/serial_chain.h"

namespace orvanel {

enum class ThemeMode { light, dark };
std::string_view memberName(ThemeMode mode);

// The light or dark theme, kept under "ui.theme". Storage problems never change the theme
// in use: a failing read keeps it, a failing write is forgotten.
class AppThemeController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString mode READ modeName NOTIFY changed)

public:
    static constexpr char kKey[] = "ui.theme";

    // Null storage: nothing is read or written.
    explicit AppThemeController(std::shared_ptr<const PublicStateStorage> storage, QObject* parent = nullptr);

    ThemeMode themeMode() const { return _mode; }
    // "light" or "dark".
    QString modeName() const;

    // Takes the stored theme, unless the user toggled while it was being read.
    QCoro::Task<void> load();
    // Switches the theme at once, then stores it; stores happen in the order of the toggles.
    QCoro::Task<void> toggle();
    // After this, toggles and late loads do nothing and no listener is told anything.
    void dispose();

signals:
    void changed();

private:
    static QCoro::Task<void> _store(std::shared_ptr<const PublicStateStorage> storage, ThemeMode mode);

    std::shared_ptr<const PublicStateStorage> _storage;
    ThemeMode _mode = ThemeMode::light;
    SerialChain _writeChain;
    int _changeCount = 0;
    bool _disposed = false;
};

}  // namespace orvanel

#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace orvanel::testing {

// Points the local application data directory at a fresh temporary folder for the life of
// the scope, and puts the earlier setting back afterwards.
class LocalAppDataScope {
public:
    LocalAppDataScope();
    ~LocalAppDataScope();
    LocalAppDataScope(const LocalAppDataScope&) = delete;
    LocalAppDataScope& operator=(const LocalAppDataScope&) = delete;

    QString path() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
    bool _wasSet;
    QByteArray _previous;
};

}  // namespace orvanel::testing

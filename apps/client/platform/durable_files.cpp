/*
 * Helpers for replacing a file durably: the temporary name a write goes to, and a folder flush
 * after the rename.
 */
#include "apps/client/platform/durable_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

namespace orvanel {

bool flushFolder(const QString& directory) {
    const QByteArray path = QFile::encodeName(directory);
    // O_DIRECTORY makes the open fail for anything but a folder.
    const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    const bool flushed = ::fsync(folder) == 0;
    ::close(folder);
    return flushed;
}

QString temporaryFileOf(const QString& directory, const QString& name) {
    // For directory "/d" and name "theme", this gives "/d/.theme.tmp".
    return directory + QStringLiteral("/.") + name + QStringLiteral(".tmp");
}

}  // namespace orvanel

/*
 * Keeps each public-state key as one file in one folder. Every operation checks the key before it
 * touches a file, then maps the key to its file name. read caps what it loads at the value limit.
 * write goes through a temporary file, a file flush, a rename and a folder flush, and remove
 * deletes the file if it is there. Failures surface as ArgumentError for a bad key or value and as
 * StorageIoError for a file operation.
 */
#include "apps/client/platform/public_state_storage.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "apps/client/platform/durable_files.h"
#include "apps/client/platform/local_app_data.h"
#include "apps/client/platform/platform_errors.h"
#include "apps/client/platform/storage_keys.h"

namespace orvanel {
namespace {

void checkKey(const std::string& key) {
    if (!isValidStorageKey(key)) throw ArgumentError("key", "Invalid public-state key.");
}

[[noreturn]] void raiseIo(const char* what, const QFile& file) {
    throw StorageIoError(std::string(what) + ": " + file.errorString().toStdString());
}

}  // namespace

WindowsPublicStateStorage WindowsPublicStateStorage::create() {
    return WindowsPublicStateStorage(orvanelDataDirectory(QStringLiteral("PublicState")));
}

WindowsPublicStateStorage::WindowsPublicStateStorage(QString directory) : _directory(std::move(directory)) {}

QString WindowsPublicStateStorage::_fileOf(const std::string& key) const {
    // Takes the key as Latin-1 and does no check of its own; each public method calls checkKey
    // first.
    return _directory + QLatin1Char('/') + QString::fromLatin1(key.data(), qsizetype(key.size()));
}

QCoro::Task<std::optional<QByteArray>> WindowsPublicStateStorage::read(std::string key) const {
    checkKey(key);
    QFile file(_fileOf(key));
    // A missing file is an absent value, not an error.
    if (!file.exists()) co_return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) raiseIo("Could not open public state", file);
    // Read one byte past the limit rather than trusting the size reported before the read.
    QByteArray bytes = file.read(qint64(kPublicValueLimit) + 1);
    if (file.error() != QFileDevice::NoError) raiseIo("Could not read public state", file);
    // A file over the limit reads as absent rather than cut short; reading one byte more than the
    // limit is enough to tell.
    if (std::size_t(bytes.size()) > kPublicValueLimit) co_return std::nullopt;
    co_return bytes;
}

QCoro::Task<void> WindowsPublicStateStorage::write(std::string key, QByteArray bytes) const {
    // The size is checked before the key, so an oversized value under an invalid key is reported
    // as a "value" error.
    if (std::size_t(bytes.size()) > kPublicValueLimit)
        throw ArgumentError("value", "Public state is too large.");
    checkKey(key);
    if (!QDir().mkpath(_directory)) throw StorageIoError("Could not create the public-state folder");

    const QString target = _fileOf(key);
    const QString temporary =
        temporaryFileOf(_directory, QString::fromLatin1(key.data(), qsizetype(key.size())));
    {
        QFile file(temporary);
        // Truncate drops anything an earlier failed write left in the temporary file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            raiseIo("Could not create public state", file);
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            file.close();
            QFile::remove(temporary);
            raiseIo("Could not write public state", file);
        }
        // The data must reach the disk before the rename makes it visible under the key's name.
        if (::fsync(file.handle()) != 0) {
            file.close();
            QFile::remove(temporary);
            throw StorageIoError("Could not flush public state to disk");
        }
    }
    // rename() replaces the old file atomically: there is no moment without a value.
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(target);
    // On failure the temporary file is removed and the old value stays in place.
    if (std::rename(from.constData(), to.constData()) != 0) {
        QFile::remove(temporary);
        throw StorageIoError("Could not replace public state");
    }
    // Without this a power loss could still bring back the old value.
    if (!flushFolder(_directory)) throw StorageIoError("Could not flush the public-state folder to disk");
    co_return;
}

QCoro::Task<void> WindowsPublicStateStorage::remove(std::string key) const {
    checkKey(key);
    QFile file(_fileOf(key));
    // Removing an absent key succeeds.
    if (file.exists() && !file.remove()) raiseIo("Could not delete public state", file);
    co_return;
}

}  // namespace orvanel

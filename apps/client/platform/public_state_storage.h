#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <string>

namespace orvanel {

// Small unprotected values by key. Readers and writers hold it const: it keeps no state
// of its own between calls.
class PublicStateStorage {
public:
    virtual ~PublicStateStorage() = default;
    // The key's bytes; nothing when there are none.
    virtual QCoro::Task<std::optional<QByteArray>> read(std::string key) const = 0;
    virtual QCoro::Task<void> write(std::string key, QByteArray bytes) const = 0;
    // Removes the key's value if there is one ("delete").
    virtual QCoro::Task<void> remove(std::string key) const = 0;
};

// The application's public state: one plain file per key in one folder. Values are small;
// the operations run on the event loop and are asynchronous in form only.
class WindowsPublicStateStorage final : public PublicStateStorage {
public:
    // The folder under the local application data directory ("Orvanel/PublicState").
    // Raises StateError when that directory is unavailable; creates nothing.
    static WindowsPublicStateStorage create();

    explicit WindowsPublicStateStorage(QString directory);

    const QString& directory() const noexcept { return _directory; }

    // The key's bytes; nothing when the file is missing or larger than the limit.
    QCoro::Task<std::optional<QByteArray>> read(std::string key) const override;

    // Writes a temporary file beside the key's file (a name no key can take), flushes it to
    // disk, renames it over the old file in one step and flushes the folder, so a reader (or
    // a crash) sees the old value or the new one.
    QCoro::Task<void> write(std::string key, QByteArray bytes) const override;

    // Removes the key's file if it exists ("delete").
    QCoro::Task<void> remove(std::string key) const override;

private:
    QString _fileOf(const std::string& key) const;

    QString _directory;
};

}  // namespace orvanel

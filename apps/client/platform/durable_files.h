#pragma once

#include <QString>

namespace orvanel {

// Flushes a folder's entries to disk, so that a file just renamed into it keeps its new
// name after a power loss. False when the folder cannot be opened or flushed.
bool flushFolder(const QString& directory);

// The temporary file in `directory` for a write that is then renamed over the file `name`.
// Its name begins with a dot, which no storage key may, so it never shadows a key's file.
QString temporaryFileOf(const QString& directory, const QString& name);

}  // namespace orvanel

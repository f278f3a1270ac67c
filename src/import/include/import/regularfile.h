// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QString>

#include <optional>

// What the import gives as the reason when the name is not that of a plain file.
inline constexpr char notRegularFileReason[] = "Not a regular file";

// Opens `path` into `file` for reading, shared for reading only where the system has share modes.
// Only a regular file is opened: a folder, a named pipe, a device or a socket is refused before
// anything could wait on it (opening a named pipe waits for a writer, reading a device for input),
// so an import never holds the window. Returns the reason when the file cannot be opened: the
// system's text, or notRegularFileReason.
std::optional<QString> openRegularFile(QFile& file, const QString& path);

#pragma once

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace corvallet {

// Asks for one logo file (of `extensions`) and reads it off the main thread:
// `done` runs on the main thread, unless `parent` is gone, with the bytes
// when they are a logo the stage display may serve (a PNG or JPEG of bounded
// size), none when the file could not be read or is not one. Nothing runs
// when the operator cancels.
void chooseLogoFile(QWidget* parent, const QStringList& extensions,
                    std::function<void(std::optional<QByteArray> bytes)> done);

// The same read, for any thread.
std::optional<QByteArray> readLogoFile(const QString& path);

}  // namespace corvallet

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

// The same read, for any thread. A TIFF or GIF (or another picture Qt's
// image plugins read) comes back as a PNG of the same picture, so the stage
// display and the cloud can serve it.
std::optional<QByteArray> readLogoFile(const QString& path);

// The pictures the show image may be chosen from: PNG, JPEG, TIFF and GIF,
// and HEIC where an image plugin of this computer reads it.
QStringList showImageExtensions();

}  // namespace corvallet

#pragma once

// Names that come from outside (a console, a phone, the cloud, an imported
// file) become parts of paths only through these helpers.

#include <QString>
#include <QStringView>

#include <optional>

namespace corvallet {

// Text made fit to stand inside a file name we compose ourselves: path
// separators and control characters become "-".
QString fileNameSafeText(QString text);

// The path of `name` directly inside `folder`, or none when the name could
// lead anywhere else: empty, "." or "..", a separator, a NUL, or a result that
// does not stay inside the folder.
std::optional<QString> childPathInside(const QString& folder, QStringView name);

// A file said by its name and its folder ("Take_1.mp4 in /media/show/Takes"),
// so two files of one name in two folders are told apart. From the path's
// text alone: nothing is looked up on a folder that may not answer.
QString fileInFolderText(const QString& path);

}  // namespace corvallet

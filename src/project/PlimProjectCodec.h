#pragma once

#include "foundation/Expected.h"
#include "project/PlimProject.h"

#include <QByteArray>

namespace corvallet {

// The show file format: compact JSON, dates as seconds since 2001, data as
// Base64, upper-case UUIDs. Reading is lenient about missing keys and strict
// about types: one value of the wrong type fails the whole document.
struct PlimProjectCodec {
    // Fails only when a number anywhere in the document is not finite.
    static Expected<QByteArray> encode(const PlimProject& project);
    // Fails when the bytes are not JSON, the top level is not an object or a
    // present key has the wrong type. Defaults are filled in and the audio
    // values normalised.
    static Expected<PlimProject> decode(const QByteArray& bytes);

    // The normalisation a decoded document goes through.
    static void normalize(PlimProject& project);

    static QString errorDomain() { return QStringLiteral("project.document"); }
};

}  // namespace corvallet

/*
 * Builds errors in the online export's own domain and turns errors into the sentence people see,
 * giving those of other domains by their own message.
 */
#include "export/OnlineExportSettings.h"

namespace corvallet {

Error OnlineExportError::make(Code code, const QString& text)
{
    return makeError(QString::fromLatin1(kDomain), code, text);
}

QString OnlineExportError::describe(const Error& error)
{
    // Codes count only within their domain: 5 is cancelled here but exportFailed among the join
    // errors.
    if (error.domain != QLatin1String(kDomain))
        return error.message;
    switch (error.code) {
    case readerFailed:
        return QStringLiteral("Could not read the recording: ") + error.message;
    case writerFailed:
        return QStringLiteral("Could not write the export: ") + error.message;
    case notEnoughSpace:
        return error.message;
    case noVideoTrack:
        return QStringLiteral("That recording has no video track to export.");
    case cancelled:
        return QStringLiteral("Export cancelled.");
    default:
        return error.message;
    }
}

}  // namespace corvallet

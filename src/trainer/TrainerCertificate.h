#pragma once

#include "foundation/Expected.h"
#include "foundation/Tasks.h"
#include "model/CallScorecard.h"
#include "trainer/TrainerCloud.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvallet {

// A verified scorecard: sends the run (without any access token) to the
// cloud service's run report endpoint and returns what the printable
// certificate needs: the service's verification link, a QR code of it, the
// recording's SHA-256 digest and one line describing the recording.
//
// create() starts and ends on the calling thread; the recording's facts and
// digest are read on a thread of their own (TrainerAttestClient) and given
// up when `cancel` is cancelled.
class TrainerCertificate {
public:
    struct Info {
        QString verifyURL;
        std::optional<QImage> qrImage;  // 220 x 220
        std::optional<QString> fileHash;
        std::optional<QString> metaLine;
    };

    static constexpr int kQRSide = 220;
    static QString errorDomain() { return QStringLiteral("TrainerCertificate"); }
    static QString unavailableText() { return QStringLiteral("Verification service is unavailable."); }

    static QCoro::Task<Expected<Info>> create(CallScorecard card, QString caller, QString show,
                                              std::optional<QUrl> recordingURL, int cueCount,
                                              CancelToken cancel = CancelToken(),
                                              TrainerCloud::Route route = TrainerCloud::sharedRoute());

    // The digest of the file, blocking; none when it cannot be read.
    static std::optional<QString> fileHash(const QString& path);
    // "m:ss" below an hour, else "h:mm:ss", of the whole seconds.
    static QString formatDuration(double seconds);
    // "%.1f GB" from 1024 MiB up, else "%.0f MB".
    static QString formatFileSize(qint64 bytes);
    // The QR code of the text as a side x side picture; none when the text
    // makes no code.
    static std::optional<QImage> makeQRImage(const QString& text, int side);
    // Duration, size and cue count joined by " · " (each when known).
    static QString metaLine(std::optional<double> durationSeconds, std::optional<qint64> sizeBytes, int cueCount);
    // The body sent, given what was read of the recording.
    static QJsonObject createBody(const CallScorecard& card, const QString& caller, const QString& show,
                                  const std::optional<QUrl>& recordingURL, int cueCount,
                                  std::optional<qint64> sizeBytes, const std::optional<QDateTime>& createdAt,
                                  std::optional<double> durationSeconds, const std::optional<QString>& digest);
    // The certificate of an answer, or the error to show.
    static Expected<QString> verifyURLOfAnswer(int statusCode, const QByteArray& body);
};

}  // namespace corvallet

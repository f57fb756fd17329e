// AppState: take naming, the recording folder check, the session's cue fires
// and the show-phase reset.
#include "appstate/AppState.h"

#include "log/AppLog.h"
#include "foundation/AppPaths.h"
#include "model/ShowStateCalculator.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace corvallet {

QString AppState::sessionTypeLabel() const
{
    // Without recording info the label is the type's display name alone. With base number 3 it
    // gains " 3", and a letter index adds its suffix directly after the number, without a space.
    QString label = displayName(m_sessionType);
    if (m_currentRecordingInfo) {
        label += QLatin1Char(' ') + QString::number(m_currentRecordingInfo->baseNumber);
        if (m_currentRecordingInfo->letterIndex)
            label += SessionFilename::letterSuffix(*m_currentRecordingInfo->letterIndex);
    }
    return label;
}

QString AppState::recordingFileExtension() const
{
    return m_videoCodec == VideoCodec::proResLT ? QStringLiteral("mov") : QStringLiteral("mp4");
}

TakeNameRequest AppState::nextTakeNameRequest() const
{
    // Building the request only reads the pending values, so preview and take work from the same
    // input. A missing custom label becomes an empty string, and one made of spaces is trimmed to
    // the same.
    return TakeNameRequest{m_showName,
                           m_sessionType,
                           m_recordingFolder.toLocalFile(),
                           recordingFileExtension(),
                           pendingCustomTypeLabel.value_or(QString()).trimmed(),
                           pendingSessionNumber};
}

SessionFilename AppState::previewSessionFilename()
{
    // The pending label and number survive a preview, so it can be repeated before the take is
    // named.
    return m_takeNamer.preview(nextTakeNameRequest());
}

SessionFilename AppState::takeSessionFilename()
{
    // The request must be built before the resets, or the pending label and number would be lost.
    // They apply to one take only; the next one starts without them.
    const TakeNameRequest request = nextTakeNameRequest();
    pendingCustomTypeLabel.reset();
    pendingSessionNumber.reset();
    return m_takeNamer.take(request);
}

void AppState::commitSessionRecord(const SessionFilename& info)
{
    // Show name and session type are read at this moment, not from info, so commit before either
    // of them changes or the record goes under the wrong pair.
    m_takeNamer.commit(m_showName, m_sessionType, info);
}

QUrl AppState::recordingURL(const QString& name) const
{
    return QUrl::fromLocalFile(
        QDir(m_recordingFolder.toLocalFile()).filePath(name + QLatin1Char('.') + recordingFileExtension()));
}

bool AppState::ensureRecordingFolder()
{
    const QString path = m_recordingFolder.toLocalFile();
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        return info.isDir();
    std::error_code error;
    // Makes the last path component only. If the parent is gone, as with an unmounted drive, this
    // fails and is logged below, instead of the whole path being built on another disk.
    std::filesystem::create_directory(path.toStdString(), error);
    if (!error && QFileInfo(path).isDir()) {
        applog::info(QStringLiteral("appstate"),
                       QStringLiteral("Recording folder was missing and has been recreated: %1").arg(path));
        return true;
    }
    applog::error(QStringLiteral("appstate"),
                    QStringLiteral("Recording folder unavailable: %1, %2")
                        .arg(path, error ? QString::fromStdString(error.message()) : QStringLiteral("not created")),
                    true);
    return false;
}

qint64 AppState::recordingFolderFreeBytes() const
{
    const QString path = m_recordingFolder.toLocalFile();
    if (!QFileInfo::exists(path))
        return 0;
    return std::max<qint64>(0, AppPaths::freeSpaceForImportantUsage(path).value_or(0));
}

void AppState::recordLightingCueFire(double cueNumber, const QDateTime& firedAt)
{
    // The callback may be unset, hence the test. It runs before the list is updated, so code it
    // calls does not yet find this fire in m_sessionLightingCueFires.
    if (onSpineCueFire)
        onSpineCueFire(cueNumber);
    // The list is edited as a copy and handed over once, so the setter sees the finished result
    // and never a list above the cap.
    QList<LightingCueFire> fires = m_sessionLightingCueFires;
    fires.append(LightingCueFire{cueNumber, firedAt});
    // The oldest fires sit at the front and go first: one over the cap drops exactly one.
    if (fires.size() > maxSessionLightingCueFires)
        fires.remove(0, fires.size() - maxSessionLightingCueFires);
    setSessionLightingCueFires(fires);
}

void AppState::resetFinishedShow(std::optional<double> showStartCue, const QList<ShowIntervalTiming>& intervals,
                                        std::optional<double> showEndCue, bool autoAdvance)
{
    // Preshow is the starting value and also stands in for an unset manual phase, so in manual
    // mode nothing is reset until a phase has been set.
    ShowPhase phase = ShowPhase::preshow();
    if (!autoAdvance) {
        phase = m_oscManualShowPhase.value_or(ShowPhase::preshow());
    } else {
        QList<ShowStateCalculator::CueFire> fires;
        fires.reserve(m_sessionLightingCueFires.size());
        for (const LightingCueFire& fire : m_sessionLightingCueFires)
            fires.append({fire.cueNumber, fire.firedAt});
        // With auto-advance the phase is worked out afresh from the recorded fires and the show's
        // cue markers; the manual phase plays no part.
        phase = ShowStateCalculator::phaseFromFires(ShowStateCalculator::markers(showStartCue, intervals, showEndCue),
                                                    fires);
    }
    // Any phase but finished leaves everything as it is, so a call in the middle of a show changes
    // nothing.
    if (!phase.isFinished())
        return;
    // Both sources are cleared whichever mode decided. If the fires stayed, the next calculation
    // with the same markers would find the show finished again.
    setOscManualShowPhase(std::nullopt);
    setSessionLightingCueFires({});
}

QUrl AppState::effectiveRecordingURL(const QUrl& url) const
{
    if (!amendedRecordingURL)
        return url;
    const QFileInfo given(url.toLocalFile());
    const QFileInfo amended(amendedRecordingURL->toLocalFile());
    // Only the last dot counts, so "take.1.mov" gives the stem "take.1" and an amended name must
    // begin with that.
    const QString stem = given.fileName().left(std::max<qsizetype>(0, given.fileName().lastIndexOf(QLatin1Char('.'))));
    const QString givenStem = given.fileName().contains(QLatin1Char('.')) ? stem : given.fileName();
    if (amended.absolutePath() == given.absolutePath() && amended.fileName().startsWith(givenStem) && amended.exists())
        return *amendedRecordingURL;
    return url;
}

QString AppState::timeWarpRingLabel() const
{
    return timeWarpRingLabel(m_timeWarpRingMinutes);
}

QString AppState::timeWarpRingLabel(int minutes)
{
    if (minutes < 60)
        return QStringLiteral("%1 minutes").arg(minutes);
    // Exactly one hour has its own case because the next one would give the plural, "1 hours".
    if (minutes == 60)
        return QStringLiteral("1 hour");
    if (minutes % 60 == 0)
        return QStringLiteral("%1 hours").arg(minutes / 60);
    // Integer division gives the hours and the remainder the minutes: 90 becomes "1 hr 30 min".
    // Whole hours never get here, so the minutes part is not zero.
    return QStringLiteral("%1 hr %2 min").arg(minutes / 60).arg(minutes % 60);
}

}  // namespace corvallet

#pragma once

#include "appstate/AppState.h"
#include "model/AppStateTypes.h"
#include "model/SessionType.h"

#include <QDateTime>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

// The rack display's texts and figures as plain functions of what the
// managers publish, apart from the widgets that show them.
namespace RackDisplayTexts {

// The rack layout's own size; every host scales it to fit.
inline constexpr QSizeF designSize{1280, 400};

// "HH:MM:SS" since the take's start while recording (a start ahead of `now`
// reads 0), else "00:00:00". Hours are not capped.
QString elapsedText(bool recording, const std::optional<QDateTime>& startedAt, const QDateTime& now);
// "≈ 42m left" or "≈ 1h 0m left" for the free bytes at the recording rate;
// empty when either figure is unknown, zero or not a number.
QString timeLeftText(std::optional<qint64> freeBytes, double bytesPerSecond);
// "LX 12.5", "LX 12", or "LX --" with no cue.
QString cueNumberText(std::optional<double> cueNumber);
// How long the cue before the current one ran ("59s", "2m", "1m01s"); none
// with fewer than two fires.
std::optional<QString> previousCueRunText(const QList<LightingCueFire>& fires);
// "118 GB", "1.0 TB" in decimal units, "—" when unknown.
QString diskFreeText(std::optional<qint64> availableBytes);
// Distinct crew members watching, by name in any letter case, on the LAN
// page and on the cloud together.
int viewerCount(const QStringList& lanViewers, const QStringList& cloudPresence);
// A running media-server cue's number and name, each left out when empty.
QString joinedCueTitle(const QString& number, const QString& name);
// The toast line of a cloud note: "Ann: Check the wash", "New note: Late".
QString cloudNoteLine(const QString& author, const QString& text);
// The track's name trimmed, else "T" and its place counted from 1.
QString trackLabel(const QString& name, int index);
QString sessionName(SessionType type);
QString timecodeSourceWord(TimecodeSource source);
QString ltcStatusWord(LTCStatus status);
// "%.0f%%" of the CPU load.
QString cpuText(double percent);

// The link for crew phones: the cloud page while a cloud session runs, else
// the LAN server's address, else none.
struct LiveNotesLink {
    bool cloudEnabled = false;
    std::optional<QString> cloudSessionCode;
    QString cloudPagePrefix;  // "https://…/livenotes/"
    bool lanEnabled = false;
    QString lanHost;  // empty: "localhost"
    int lanPort = 0;
};
bool cloudLiveNotesActive(const LiveNotesLink& link);
std::optional<QString> liveNotesURL(const LiveNotesLink& link);

// The slow drift that keeps the panel from burning in: within ±4 points
// across and ±3 down, `t` in seconds since 1 January 2001 UTC.
QPointF pixelShift(double t);
double pixelShiftTime(const QDateTime& at);

// The scale that fits the design size into `available` without stretching:
// the smaller ratio, 1 when that is not a finite number above 0.
double scaleToFit(const QSizeF& available);

}  // namespace RackDisplayTexts

}  // namespace corvallet

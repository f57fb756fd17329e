#pragma once

#include <QJsonObject>
#include <QString>

namespace CorvalletKit {

// One cue the host fired: its label, its place in the recording and when.
struct CueFire {
    QString cue;
    double t = 0;
    double epoch = 0;

    // cue@t@epoch, each number in its shortest round-trip form with a
    // fractional part ("12.0"); two fires of one cue at the same times share it.
    QString id() const;
    bool operator==(const CueFire&) const = default;

    static CueFire fromJson(const QJsonObject& object);
};

}  // namespace CorvalletKit

#pragma once

#include "model/CallAttempt.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

namespace corvallet {

// The ranking of one recording's calling runs: place, grade, caller, date,
// drill modifiers and total score per attempt, in the order given. The sheet
// keeps no state of its own. Main thread only.
class CallHistorySheet : public QDialog {
    Q_OBJECT
public:
    CallHistorySheet(QList<CallAttempt> attempts, QString recording, std::function<void()> onClose,
                     QWidget* parent = nullptr);

    static QString objectNameForSheet() { return QStringLiteral("callHistorySheet"); }

    // The stored attempts of the recording, highest total score first; equal
    // scores keep their stored order. Attempts that do not read are left out.
    static QList<CallAttempt> ranking(const QList<QJsonObject>& stored, const QString& recordingID);
    // "audio-only · hints-off"; empty without modifiers.
    static QString modifiersText(const QStringList& modifiers);

    const QList<CallAttempt>& attempts() const { return m_attempts; }

private:
    QWidget* attemptRow(const CallAttempt& attempt, int index, QWidget* parent);

    QList<CallAttempt> m_attempts;
    std::function<void()> m_onClose;
};

}  // namespace corvallet

#pragma once

#include <QObject>
#include <QString>

namespace corvallet {

// The running timecode text. It lives apart from AppState so that per-frame
// updates redraw only the views that show timecode.
class TimecodeClock : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentLTC READ currentLTC WRITE setCurrentLTC NOTIFY currentLTCChanged)

public:
    explicit TimecodeClock(QObject* parent = nullptr);

    QString currentLTC() const { return m_currentLTC; }
    void setCurrentLTC(const QString& text);

signals:
    void currentLTCChanged(const QString& text);

private:
    QString m_currentLTC = QStringLiteral("--:--:--:--");
};

}  // namespace corvallet

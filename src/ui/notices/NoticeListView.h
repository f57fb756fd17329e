#pragma once

#include "log/AppNotice.h"

#include <QPointer>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace corvallet {

class AlertCenter;

// The notices list: "OPEN POINTS", every notice the centre still shows or
// holds back (banners, the card, the queued cards) with its buttons, and
// "EARLIER", the history of this launch less the notices still open,
// latest first, with the time each was posted and a "Clear" that drops the
// closed ones. Redrawn whenever the centre changes; scrolls within 420
// points, 380 wide. Main thread.
class NoticeListView : public QWidget {
    Q_OBJECT
public:
    explicit NoticeListView(AlertCenter& center, QWidget* parent = nullptr);

    static constexpr int listWidth = 380;
    static constexpr int maxHeight = 420;

    // The history's entries not open now, in history order.
    static QList<NoticeRecord> earlier(const AlertCenter& center);
    // "HH:mm:ss" in this computer's time zone.
    static QString timeText(const QDateTime& date);

    // What the list shows now, for tests and assistive reading.
    QStringList openTitles() const;
    QStringList earlierLines() const;
    QPushButton* clearButton() const { return m_clear; }

private:
    void rebuild();

    QPointer<AlertCenter> m_center;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_column = nullptr;
    QPushButton* m_clear = nullptr;
    QStringList m_openTitles;
    QStringList m_earlierLines;
};

}  // namespace corvallet

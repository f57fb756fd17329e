#pragma once

#include "cloudnotes/IncomingNoteToast.h"

#include "ui/kit/SurfaceWidget.h"

#include <QList>

class QLabel;
class QToolButton;

namespace corvallet {

// The newest note from the crew while a recording is reviewed: the
// department's icon (with the number waiting when more than one), "New note
// from <author>" and where a click goes. Clicking jumps to the latest note;
// the close button only empties the queue.
class PlaybackIncomingNoteToast : public SurfaceWidget {
    Q_OBJECT

public:
    explicit PlaybackIncomingNoteToast(QWidget* parent = nullptr);

    // The queue, oldest first, and the take's department colour and icon
    // tables (empty: the defaults).
    void setToasts(const QList<IncomingNoteToast>& toasts, const QMap<QString, QString>& colours,
                   const QMap<QString, QString>& icons);
    QString headline() const;
    QString detail() const;
    QString badgeText() const;
    QToolButton* closeButton() const { return m_close; }

signals:
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_icon = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_detail = nullptr;
    QLabel* m_arrow = nullptr;
    QToolButton* m_close = nullptr;
};

}  // namespace corvallet

#pragma once

#include "log/AppNotice.h"

#include <QColor>
#include <QWidget>

namespace corvallet {

class AlertCenter;

// One banner: the icon (a triangle for a warning, an "i" otherwise), the
// title and the message (selectable, wrapping), and the notice's buttons at
// the trailing edge, or under the text when there are three or more, on a
// rounded strip tinted orange for a warning and in the accent otherwise.
class NoticeBanner : public QWidget {
    Q_OBJECT

public:
    NoticeBanner(const AppNotice& notice, AlertCenter& center, QWidget* parent = nullptr);

    const AppNotice& notice() const { return m_notice; }
    static QColor tint(const AppNotice& notice);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppNotice m_notice;
};

}  // namespace corvallet

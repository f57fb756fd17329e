#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace corvallet {

// A small capsule badge over a picture: a coloured dot and a short word in
// white on black at 60 %. It takes no clicks and starts hidden; the badge
// that uses it decides when it shows.
class DotBadge : public QWidget {
public:
    DotBadge(QColor dot, QString text, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_dot;
    QString m_text;
};

}  // namespace corvallet

#pragma once

#include <QAbstractButton>

namespace corvallet {

// One of the bottom bar's shortcut buttons: a 9-point symbol and a 10-point
// medium caption, 4 apart, both in white at 62 %, with no bezel.
class BottomBarShortcut : public QAbstractButton {
    Q_OBJECT

public:
    BottomBarShortcut(const QString& symbol, const QString& caption, const QString& toolTip,
                      QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};

}  // namespace corvallet

#pragma once

#include <QWidget>

#include <functional>

namespace corvallet {

// The dot at the end of a preferences navigation row whose tab holds a
// setting the user has not seen yet: a 7-point circle in the accent blue,
// read out as "Has new settings". It asks `hasNew` each time refresh() runs
// and takes no room while the tab has nothing new.
class NewTabDot : public QWidget {
    Q_OBJECT

public:
    explicit NewTabDot(std::function<bool()> hasNew, QWidget* parent = nullptr);

    void refresh();
    QSize sizeHint() const override { return QSize(7, 7); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<bool()> m_hasNew;
};

}  // namespace corvallet

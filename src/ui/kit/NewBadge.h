#pragma once

#include <QWidget>

#include <functional>

namespace corvallet {

// The "New" capsule beside a setting the user has not seen yet: 9-point heavy
// white text with 0.5 points of letter spacing on the accent blue, read out
// as "New setting". It asks `isNew` each time refresh() runs (the owner calls
// it when its store of seen settings changes) and takes no room while the
// setting is not new.
class NewBadge : public QWidget {
    Q_OBJECT

public:
    explicit NewBadge(std::function<bool()> isNew, QWidget* parent = nullptr);

    void refresh();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<bool()> m_isNew;
};

}  // namespace corvallet

#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace corvallet {

class AlertCenter;
class Popover;

// The notices button: a bell and "Messages" with the count of notices still
// open ("Messages 3", orange), or a plain "Messages" in dim white when none
// is. A click shows or hides the notices list (open points with their
// buttons, earlier messages of this launch) next to it; a click elsewhere
// closes the list.
class NoticesButton : public QWidget {
    Q_OBJECT

public:
    explicit NoticesButton(AlertCenter& center, QWidget* parent = nullptr);
    ~NoticesButton() override;

    int openCount() const { return m_openCount; }
    // The label as drawn: its symbol, text and colour.
    QString symbolName() const;
    QString labelText() const;
    QColor labelColor() const;
    bool showsList() const;
    void setShowList(bool shown);
    // The list while it shows.
    QWidget* list() const;
    QSize sizeHint() const override;
    // Its symbol and words whole: a row short of room sends it to its
    // overflow rather than squeezing it to nothing.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();

    QPointer<AlertCenter> m_center;
    std::unique_ptr<Popover> m_popover;
    int m_openCount = 0;
};

}  // namespace corvallet

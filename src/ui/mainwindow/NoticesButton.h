#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace corvallet {

class AlertCenter;
class Popover;

// The bottom bar's notices button: a bell with the count of notices still
// open, orange while one of them is a warning. A click shows or hides the
// list of the latest notices (newest first) above it.
class NoticesButton : public QWidget {
    Q_OBJECT

public:
    explicit NoticesButton(AlertCenter& center, QWidget* parent = nullptr);
    ~NoticesButton() override;

    int openCount() const { return m_openCount; }
    bool hasWarning() const { return m_hasWarning; }
    bool showsList() const;
    void setShowList(bool shown);
    // The titles the list shows, newest first.
    QStringList listedTitles() const;
    QSize sizeHint() const override;

    static constexpr int listLimit = 30;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();
    QWidget* makeList() const;

    QPointer<AlertCenter> m_center;
    std::unique_ptr<Popover> m_popover;
    int m_openCount = 0;
    bool m_hasWarning = false;
};

}  // namespace corvallet

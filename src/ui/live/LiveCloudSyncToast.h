#pragma once

#include <QWidget>

class QLabel;

namespace corvallet {

// The small toast at the bottom of the live screen that reports cloud and
// encoder news ("Recording continued, new file (encoder hiccup)" ...).
class LiveCloudSyncToast : public QWidget {
    Q_OBJECT

public:
    explicit LiveCloudSyncToast(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label = nullptr;
};

}  // namespace corvallet

#pragma once

#include <QWidget>

class QToolButton;

namespace corvallet {

// The chat's text size control: a small "A" and a large "A". Steps of 1 up
// to 20 points and of 2 above, between 11 and 48.
class ChatFontSizeControl : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinimum = 11;
    static constexpr double kMaximum = 48;

    explicit ChatFontSizeControl(double size, QWidget* parent = nullptr);

    static double smaller(double size);
    static double larger(double size);

    double size() const { return m_size; }
    void setSize(double size);
    QToolButton* smallerButton() const { return m_smaller; }
    QToolButton* largerButton() const { return m_larger; }

signals:
    void sizeChanged(double size);

private:
    void follow();

    double m_size;
    QToolButton* m_smaller = nullptr;
    QToolButton* m_larger = nullptr;
};

}  // namespace corvallet

#pragma once

#include <QColor>
#include <QWidget>

namespace corvallet {

// The round number badge of a section row: the number in the row colour on a
// faint disc of it, or black on the full colour for the current row.
class SectionBadge : public QWidget {
    Q_OBJECT

public:
    explicit SectionBadge(QWidget* parent = nullptr);

    void setContent(int number, const QColor& color, bool current);
    int number() const { return m_number; }
    QColor fillColor() const;
    QColor textColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_number = 0;
    QColor m_color;
    bool m_current = false;
};

}  // namespace corvallet

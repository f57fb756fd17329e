#pragma once

#include <QWidget>

namespace corvallet {

// The play-position bar of a section row: a faint capsule track and a
// capsule filled to the fraction played.
class SectionPositionBar : public QWidget {
    Q_OBJECT

public:
    explicit SectionPositionBar(QWidget* parent = nullptr);

    // `fillOpacity` is the white of the filled part (brighter on the current row).
    void setProgress(double fraction, double fillOpacity);
    double fraction() const { return m_fraction; }
    double fillOpacity() const { return m_fillOpacity; }
    // The filled width for a bar `width` wide; a width or fraction that is
    // negative or not finite fills nothing.
    static double fillWidth(double width, double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
    double m_fillOpacity = 0.65;
};

}  // namespace corvallet

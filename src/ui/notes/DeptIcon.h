#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace corvallet {

// A department glyph: the catalogue's stroke drawing of `name`, scaled to fit
// the widget keeping its square shape, in the given colour (the palette's
// text colour unless set). A name without a drawing shows nothing.
class DeptIcon : public QWidget {
    Q_OBJECT
public:
    explicit DeptIcon(const QString& name = {}, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    void setColor(const QColor& color);
    // Whether the name has a drawing.
    bool hasGlyph() const;

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QColor m_color;
};

}  // namespace corvallet

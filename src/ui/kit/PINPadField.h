#pragma once

#include "Binding.h"

#include <QString>
#include <QStringView>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace corvallet {

// Four digit boxes like a phone's code entry, over an invisible line edit
// that takes the typing. It edits whatever text it is bound to (the live
// notes PIN) and knows nothing of where that text goes. The value is shown,
// not masked.
class PINPadField : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLength = 4;
    // The boxes' area; the clear button sits just beyond its trailing edge.
    static constexpr int kAreaWidth = 196;
    static constexpr int kAreaHeight = 44;
    static constexpr int kBoxWidth = 42;
    static constexpr int kBoxSpacing = 10;
    static constexpr int kClearOffset = 24;

    explicit PINPadField(QWidget* parent = nullptr);

    // Two-way: the boxes show the binding's text, typing writes it filtered.
    void bindPIN(Binding<QString> pin);
    QString pin() const;

    // What typing or pasting leaves: only the ASCII digits 0 to 9, in order,
    // at most four. Other scripts' digits, superscripts and fractions are
    // dropped because the PIN travels in an ASCII header and is typed on
    // phones whose keypads have only these.
    static QString filteredPIN(QStringView text);

    // The rectangle of box `index` (0 to 3) in the field's coordinates.
    static QRectF boxRect(int index);
    // Which box gets the strong outline: the next one to fill while focused;
    // none (-1) without focus or with all four filled.
    int activeBox() const;

    QLineEdit* input() const { return m_input; }
    QToolButton* clearButton() const { return m_clear; }

    QSize sizeHint() const override;

signals:
    void pinEdited(const QString& pin);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    class Boxes;

    void writeFromInput(const QString& typed);
    void showPIN(const QString& value);
    void clear();
    void refresh();

    Binding<QString> m_binding;
    QString m_local;  // the text while no binding is set
    QLineEdit* m_input = nullptr;
    Boxes* m_boxes = nullptr;
    QToolButton* m_clear = nullptr;
};

}  // namespace corvallet

/*
 * Separates one non-template canvas widget from editing code that is generated per item type.
 * create() is the only way to get a canvas: it wraps the host's functions and a StageBoxEditor in
 * an Editing<T>, which the widget then knows only as EditingBase. Painting asks it for plain Box
 * values, and pointer events go through its dragChanged(), which reads the host's list, lets the
 * editor alter the copy and hands back the result. The canvas itself never stores items.
 */
#pragma once

#include "stage/StageBoxEditor.h"

#include <QColor>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector3D>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvallet {

// The stage visualiser's plan or section editor of boxes (safe zones or
// stage objects): draws the boxes over two stage axes with reference dots
// and lets the pointer select, move, resize and draw them, writing the whole
// list back to the host on every pointer event. Built over one item type
// with `create`.
class StageBoxCanvas : public QWidget {
    Q_OBJECT

public:
    // A dot at a stage position; the canvas shows just the two coordinates named by the editor's
    // axes.
    struct RefPoint {
        QVector3D pos;
        QColor color;
    };
    struct Look {
        QString title;
        QColor tint;
        QSet<QUuid> activeIDs;  // drawn red
        std::vector<RefPoint> refPoints;
        // True lets the canvas grow with its layout; false keeps it at a fixed height.
        bool fill = true;
    };

    // `read` and `write` reach the host's list; `selection` its selected id.
    template <StageBox T>
    static StageBoxCanvas* create(typename StageBoxEditor<T>::Config config, std::function<QList<T>()> read,
                                  std::function<void(QList<T>)> write, std::function<std::optional<QUuid>()> selection,
                                  std::function<void(std::optional<QUuid>)> select, QWidget* parent = nullptr)
    {
        // The parent owns the canvas through Qt; without a parent the caller has to.
        auto* canvas = new StageBoxCanvas(parent);
        canvas->m_editing = std::make_unique<Editing<T>>(std::move(config), std::move(read), std::move(write),
                                                         std::move(selection), std::move(select));
        // Read back from the editor because config has been moved from by now. Both values are
        // copied once, so they hold for the canvas's whole life.
        canvas->m_lockHorizontal = canvas->m_editing->lockHorizontal();
        canvas->m_handle = canvas->m_editing->handleSize();
        return canvas;
    }

    void setLook(Look look);
    const Look& look() const { return m_look; }
    QString titleText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // One item as it appears at a given widget size, in view coordinates. It is made for a single
    // paint and goes stale as soon as the list or the size changes.
    struct Box {
        QUuid id;
        QRectF rect;
        std::vector<QPointF> handles;
        bool round = false;  // drawn as the circle in `rect`
    };
    // What the canvas needs from an editor, free of the item type. A class with Q_OBJECT can't be
    // a template, so the type is hidden behind these virtual calls.
    struct EditingBase {
        virtual ~EditingBase() = default;
        virtual std::vector<Box> boxes(const QSizeF& size) const = 0;
        virtual QPointF viewPoint(float h, float v, const QSizeF& size) const = 0;
        virtual std::pair<float, float> axesOf(const QVector3D& pos) const = 0;
        virtual std::optional<QUuid> selected() const = 0;
        virtual void dragChanged(const QPointF& start, const QPointF& now, const QSizeF& size) = 0;
        virtual void dragEnded() = 0;
        virtual bool lockHorizontal() const = 0;
        virtual double handleSize() const = 0;
    };
    // Ties the editor for T to the host's list and selection. The four functions are called
    // without a test for being empty, so the host must supply them all.
    template <StageBox T>
    struct Editing : EditingBase {
        Editing(typename StageBoxEditor<T>::Config config, std::function<QList<T>()> read,
                std::function<void(QList<T>)> write, std::function<std::optional<QUuid>()> selection,
                std::function<void(std::optional<QUuid>)> select)
            : editor(std::move(config)), read(std::move(read)), write(std::move(write)),
              selection(std::move(selection)), select(std::move(select))
        {
        }
        std::vector<Box> boxes(const QSizeF& size) const override
        {
            std::vector<Box> out;
            for (const T& item : read()) {
                const QRectF rect = editor.itemRect(item, size);
                std::vector<QPointF> points;
                for (const auto& handle : editor.handles(rect))
                    points.push_back(handle.point);
                out.push_back(Box{item.id, rect, std::move(points), editor.drawsRound(item)});
            }
            return out;
        }
        QPointF viewPoint(float h, float v, const QSizeF& size) const override { return editor.viewPoint(h, v, size); }
        std::pair<float, float> axesOf(const QVector3D& pos) const override
        {
            // The axis values serve as QVector3D indices, so they must be 0, 1 or 2. With axes 0
            // and 2, the position (4, 5, 6) gives the pair (4, 6).
            return {pos[int(editor.config().hAxis)], pos[int(editor.config().vAxis)]};
        }
        std::optional<QUuid> selected() const override { return selection(); }
        // The editor changes local copies of the list and the selection, and the host hears only
        // of real results. Nothing is passed on if the editor returns false, and a new selection
        // is reported before the list is written.
        void dragChanged(const QPointF& start, const QPointF& now, const QSizeF& size) override
        {
            QList<T> items = read();
            std::optional<QUuid> chosen = selection();
            const std::optional<QUuid> before = chosen;
            const qsizetype count = items.size();
            if (!editor.dragChanged(items, chosen, start, now, size))
                return;
            if (chosen != before)
                select(chosen);
            // Adding or removing an item counts as a change even if no drag is under way: going
            // from 3 items to 4 is written. A call that leaves the count alone and no drag
            // running, such as one that merely selects, spares the host a write.
            if (editor.isDragging() || items.size() != count)
                write(std::move(items));
        }
        void dragEnded() override { editor.dragEnded(); }
        bool lockHorizontal() const override { return editor.config().lockHorizontal; }
        double handleSize() const override { return editor.config().handle; }

        StageBoxEditor<T> editor;
        std::function<QList<T>()> read;
        std::function<void(QList<T>)> write;
        std::function<std::optional<QUuid>()> selection;
        std::function<void(std::optional<QUuid>)> select;
    };

    explicit StageBoxCanvas(QWidget* parent);

    // Set by create() straight after construction; the widget's handlers test it because the
    // constructor leaves it null.
    std::unique_ptr<EditingBase> m_editing;
    Look m_look;
    bool m_lockHorizontal = false;
    // Side of a square around each handle's dot, in view units, replaced by the editor's value in
    // create().
    double m_handle = 7.0;
    // Where the left button went down, and empty when it is up. Every event of a drag is measured
    // from this point, not from the previous event.
    std::optional<QPointF> m_pressAt;
};

}  // namespace corvallet

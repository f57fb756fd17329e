#pragma once

#include <QVariantList>
#include <QtQuick3D/QQuick3DGeometry>

namespace corvallet {

// A tracker trail's line: one strip of segments through its points.
class StageLineGeometry : public QQuick3DGeometry {
    Q_OBJECT
    Q_PROPERTY(QVariantList points READ points WRITE setPoints NOTIFY pointsChanged)

public:
    explicit StageLineGeometry(QQuick3DObject* parent = nullptr);

    QVariantList points() const { return m_points; }
    void setPoints(const QVariantList& points);

signals:
    void pointsChanged();

private:
    void rebuild();

    QVariantList m_points;
};

}  // namespace corvallet

/*
 * Turns a list of points into an indexed line geometry, rebuilt whole whenever setPoints() brings
 * a different list; an equal list causes neither a rebuild nor a signal.
 */
#include "ui/stage/StageLineGeometry.h"

#include <QByteArray>
#include <QVector3D>

#include <limits>

namespace corvallet {

StageLineGeometry::StageLineGeometry(QQuick3DObject* parent) : QQuick3DGeometry(parent)
{
    rebuild();
}

void StageLineGeometry::setPoints(const QVariantList& points)
{
    if (points == m_points)
        return;
    m_points = points;
    rebuild();
    emit pointsChanged();
}

void StageLineGeometry::rebuild()
{
    clear();
    QByteArray vertices;
    QByteArray indices;
    // Starting from the far ends of the float range lets the first point set both corners.
    QVector3D low(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                  std::numeric_limits<float>::max());
    QVector3D high = -low;
    quint32 count = 0;
    for (const QVariant& value : m_points) {
        const QVector3D p = value.value<QVector3D>();
        const float xyz[3] = {p.x(), p.y(), p.z()};
        vertices.append(reinterpret_cast<const char*>(xyz), sizeof xyz);
        low = QVector3D(std::min(low.x(), p.x()), std::min(low.y(), p.y()), std::min(low.z(), p.z()));
        high = QVector3D(std::max(high.x(), p.x()), std::max(high.y(), p.y()), std::max(high.z(), p.z()));
        // Each point after the first is joined to the one before: 3 points give the pairs (0, 1)
        // and (1, 2). A single point gives no segment.
        if (count > 0) {
            const quint32 pair[2] = {count - 1, count};
            indices.append(reinterpret_cast<const char*>(pair), sizeof pair);
        }
        ++count;
    }
    setPrimitiveType(PrimitiveType::Lines);
    setStride(3 * sizeof(float));
    addAttribute(Attribute::PositionSemantic, 0, Attribute::F32Type);
    addAttribute(Attribute::IndexSemantic, 0, Attribute::U32Type);
    setVertexData(vertices);
    setIndexData(indices);
    // With no points, low and high are still inverted and would make a meaningless box.
    if (count > 0)
        setBounds(low, high);
    update();
}

}  // namespace corvallet

#pragma once

#include "stage/StageModel.h"

#include <QVariant>
#include <QtQuick3D/QQuick3DGeometry>

#include <memory>

Q_DECLARE_METATYPE(std::shared_ptr<const corvallet::StageMesh>)

namespace corvallet {

// The triangles of one loaded mesh (`StageMesh`), handed over from C++ as an
// opaque value so the QML scene never copies the vertex data.
class StageMeshGeometry : public QQuick3DGeometry {
    Q_OBJECT
    Q_PROPERTY(QVariant mesh READ mesh WRITE setMesh NOTIFY meshChanged)

public:
    explicit StageMeshGeometry(QQuick3DObject* parent = nullptr);

    QVariant mesh() const { return QVariant::fromValue(m_mesh); }
    void setMesh(const QVariant& mesh);
    static QVariant wrap(std::shared_ptr<const StageMesh> mesh) { return QVariant::fromValue(std::move(mesh)); }

signals:
    void meshChanged();

private:
    void rebuild();

    std::shared_ptr<const StageMesh> m_mesh;
};

}  // namespace corvallet

/*
 * Copies a shared StageMesh into the vertex and index buffers of a Qt Quick 3D geometry. setMesh()
 * takes the mesh out of a QVariant and rebuild() replaces everything derived from the old one, so
 * nothing is updated piecemeal.
 */
#include "ui/stage/StageMeshGeometry.h"

#include <QByteArray>

#include <algorithm>
#include <limits>

namespace corvallet {

StageMeshGeometry::StageMeshGeometry(QQuick3DObject* parent) : QQuick3DGeometry(parent) {}

void StageMeshGeometry::setMesh(const QVariant& mesh)
{
    auto value = mesh.value<std::shared_ptr<const StageMesh>>();
    // Compares pointers, not contents, so handing over the same mesh again costs nothing. A
    // variant holding some other type yields a null pointer, which empties the geometry.
    if (value == m_mesh)
        return;
    m_mesh = std::move(value);
    rebuild();
    emit meshChanged();
}

void StageMeshGeometry::rebuild()
{
    // Attributes add up across calls, so the old ones have to go; otherwise a mesh without normals
    // could inherit a normal attribute.
    clear();
    if (!m_mesh || m_mesh->positions.empty()) {
        update();
        return;
    }
    const StageMesh& mesh = *m_mesh;
    // Normals are used only if there is one per position. A vertex then takes 6 floats (24 bytes),
    // otherwise 3 (12 bytes), and the stride below must agree.
    const bool withNormals = mesh.normals.size() == mesh.positions.size();
    const int floats = withNormals ? 6 : 3;
    QByteArray vertices(qsizetype(mesh.positions.size()) * floats * qsizetype(sizeof(float)), Qt::Uninitialized);
    auto* out = reinterpret_cast<float*>(vertices.data());
    QVector3D low(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                  std::numeric_limits<float>::max());
    QVector3D high = -low;
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        const QVector3D& p = mesh.positions[i];
        *out++ = p.x();
        *out++ = p.y();
        *out++ = p.z();
        if (withNormals) {
            *out++ = mesh.normals[i].x();
            *out++ = mesh.normals[i].y();
            *out++ = mesh.normals[i].z();
        }
        low = QVector3D(std::min(low.x(), p.x()), std::min(low.y(), p.y()), std::min(low.z(), p.z()));
        high = QVector3D(std::max(high.x(), p.x()), std::max(high.y(), p.y()), std::max(high.z(), p.z()));
    }
    // Indices out of range would make the renderer read past the vertices.
    std::vector<quint32> indices;
    indices.reserve(mesh.indices.size());
    const auto vertexCount = quint32(mesh.positions.size());
    // Takes whole triples only: 7 indices give 2 triangles and the last index is dropped. One bad
    // index discards its entire triangle, which keeps the later triples aligned.
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        if (mesh.indices[i] < vertexCount && mesh.indices[i + 1] < vertexCount && mesh.indices[i + 2] < vertexCount)
            indices.insert(indices.end(), {mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]});
    }
    setPrimitiveType(PrimitiveType::Triangles);
    setStride(floats * int(sizeof(float)));
    addAttribute(Attribute::PositionSemantic, 0, Attribute::F32Type);
    if (withNormals)
        addAttribute(Attribute::NormalSemantic, 3 * sizeof(float), Attribute::F32Type);
    addAttribute(Attribute::IndexSemantic, 0, Attribute::U32Type);
    setVertexData(vertices);
    setIndexData(QByteArray(reinterpret_cast<const char*>(indices.data()),
                            qsizetype(indices.size() * sizeof(quint32))));
    setBounds(low, high);
    update();
}

}  // namespace corvallet

/*
 * Measures, places and combines models made of shared meshes, and turns them into bytes and back.
 * Placing a model only multiplies part matrices and leaves the vertices alone. serialize() and
 * deserialize() must agree on field order, number widths and matrix layout, since the stream
 * carries no field names.
 */
#include "stage/StageModel.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <limits>
#include <set>

namespace corvallet {

namespace {

constexpr quint32 kStageModelMagic = 0x43564d31;  // "CVM1"

}  // namespace

std::size_t StageModel::vertexCount() const
{
    // A mesh shared by several parts counts once per part here, unlike in byteSize().
    std::size_t count = 0;
    for (const Part& part : parts)
        count += part.mesh ? part.mesh->positions.size() : 0;
    return count;
}

std::size_t StageModel::byteSize() const
{
    std::set<const StageMesh*> seen;
    std::size_t bytes = parts.size() * sizeof(Part);
    for (const Part& part : parts) {
        // Meshes are told apart by address. Two parts sharing one triangle with 3 positions, 3
        // normals and 3 indices add sizeof(StageMesh) + 36 + 36 + 12 bytes once, while both Part
        // entries are counted above.
        if (!part.mesh || !seen.insert(part.mesh.get()).second)
            continue;
        bytes += sizeof(StageMesh) + part.mesh->positions.size() * sizeof(QVector3D) +
                 part.mesh->normals.size() * sizeof(QVector3D) + part.mesh->indices.size() * sizeof(quint32);
    }
    return bytes;
}

float StageModel::Bounds::largestEdge() const
{
    const QVector3D size = max - min;
    return std::max({size.x(), size.y(), size.z()});
}

std::optional<StageModel::Bounds> StageModel::bounds() const
{
    std::optional<Bounds> box;
    for (const Part& part : parts) {
        if (!part.mesh)
            continue;
        for (const QVector3D& position : part.mesh->positions) {
            const QVector3D p = part.transform.map(position);
            // The first vertex seeds both corners, so the origin is not drawn into the box of a
            // model that lies away from it.
            if (!box) {
                box = Bounds{p, p};
                continue;
            }
            box->min = QVector3D(std::min(box->min.x(), p.x()), std::min(box->min.y(), p.y()), std::min(box->min.z(), p.z()));
            box->max = QVector3D(std::max(box->max.x(), p.x()), std::max(box->max.y(), p.y()), std::max(box->max.z(), p.z()));
        }
    }
    return box;
}

StageModel StageModel::transformed(const QMatrix4x4& transform) const
{
    StageModel out;
    out.append(*this, transform);
    return out;
}

void StageModel::append(const StageModel& other, const QMatrix4x4& transform)
{
    // The new transform stands on the left and so acts last: a part shifted by 1 along x and
    // appended under a scale of 2 has its own origin at x = 2, not 1.
    for (const Part& part : other.parts)
        parts.push_back(Part{part.mesh, transform * part.transform});
}

QByteArray StageModel::serialize() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    // Without this a float would go out as 8 bytes; deserialize() counts on 4 per number when it
    // weighs a mesh against the bytes left.
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << kStageModelMagic << quint32(parts.size());
    for (const Part& part : parts) {
        // A null mesh still gets a full record with zero counts, so the part count in the header
        // holds; it comes back as an empty mesh rather than null.
        const StageMesh empty;
        const StageMesh& mesh = part.mesh ? *part.mesh : empty;
        for (int i = 0; i < 16; ++i)
            out << part.transform.constData()[i];
        out << quint32(mesh.color.rgba()) << quint32(mesh.positions.size()) << quint32(mesh.normals.size())
            << quint32(mesh.indices.size());
        for (const QVector3D& v : mesh.positions)
            out << v.x() << v.y() << v.z();
        for (const QVector3D& v : mesh.normals)
            out << v.x() << v.y() << v.z();
        for (quint32 index : mesh.indices)
            out << index;
    }
    return bytes;
}

std::optional<StageModel> StageModel::deserialize(const QByteArray& bytes, const Limits& limits)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    quint32 magic = 0;
    quint32 partCount = 0;
    in >> magic >> partCount;
    if (in.status() != QDataStream::Ok || magic != kStageModelMagic || partCount > limits.maxMeshes)
        return std::nullopt;

    StageModel model;
    std::size_t vertices = 0;
    std::size_t indices = 0;
    const auto remaining = [&in, &bytes]() { return std::size_t(bytes.size() - in.device()->pos()); };
    for (quint32 p = 0; p < partCount; ++p) {
        float matrix[16];
        for (float& value : matrix)
            in >> value;
        quint32 rgba = 0;
        quint32 positionCount = 0;
        quint32 normalCount = 0;
        quint32 indexCount = 0;
        in >> rgba >> positionCount >> normalCount >> indexCount;
        if (in.status() != QDataStream::Ok)
            return std::nullopt;
        // The totals run across parts, so many small meshes cannot together pass a limit that one
        // large mesh would fail.
        vertices += positionCount;
        indices += indexCount;
        // Counts are checked against the bytes that follow before anything
        // is allocated for them.
        const std::size_t needed = std::size_t(positionCount) * 12 + std::size_t(normalCount) * 12
            + std::size_t(indexCount) * 4;
        // For 4 positions, 4 normals and 6 indices, `needed` is 48 + 48 + 24 = 120 bytes. Normals
        // may be left out altogether, but not in part.
        if (vertices > limits.maxVertices || indices > limits.maxIndices || needed > remaining()
            || (normalCount != 0 && normalCount != positionCount) || indexCount % 3 != 0)
            return std::nullopt;
        auto mesh = std::make_shared<StageMesh>();
        mesh->color = QColor::fromRgba(rgba);
        mesh->positions.resize(positionCount);
        for (QVector3D& v : mesh->positions) {
            float x = 0, y = 0, z = 0;
            in >> x >> y >> z;
            v = QVector3D(x, y, z);
        }
        mesh->normals.resize(normalCount);
        for (QVector3D& v : mesh->normals) {
            float x = 0, y = 0, z = 0;
            in >> x >> y >> z;
            v = QVector3D(x, y, z);
        }
        mesh->indices.resize(indexCount);
        for (quint32& index : mesh->indices) {
            in >> index;
            // Indices refer to this mesh's own positions, so 4 positions allow 0 to 3.
            if (index >= positionCount)
                return std::nullopt;
        }
        if (in.status() != QDataStream::Ok)
            return std::nullopt;
        QMatrix4x4 transform(matrix);
        // QMatrix4x4(const float*) reads row by row; constData() is column
        // by column.
        model.parts.push_back(Part{std::move(mesh), transform.transposed()});
    }
    // Bytes left after the last part mean the input does not match its own part count, so the
    // whole model is refused.
    if (!in.atEnd())
        return std::nullopt;
    return model;
}

}  // namespace corvallet

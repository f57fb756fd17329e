#pragma once

#include <QByteArray>
#include <QColor>
#include <QMatrix4x4>
#include <QVector3D>

#include <memory>
#include <optional>
#include <vector>

namespace corvallet {

// Triangles with one colour: the geometry a stage model is drawn from.
struct StageMesh {
    std::vector<QVector3D> positions;
    std::vector<QVector3D> normals;  // empty, or one per position
    std::vector<quint32> indices;    // three per triangle
    QColor color = QColor(200, 200, 200);
};

// A loaded model or fixture body as plain data: meshes, each placed in the
// model's frame. Copies share the meshes (a clone shares geometry).
struct StageModel {
    struct Part {
        std::shared_ptr<const StageMesh> mesh;
        QMatrix4x4 transform;
    };
    std::vector<Part> parts;

    bool isEmpty() const { return parts.empty(); }
    std::size_t vertexCount() const;
    // The bytes its meshes hold (each shared mesh counted once): what a
    // cache of models weighs.
    std::size_t byteSize() const;
    // The box around every placed vertex; none without vertices.
    struct Bounds {
        QVector3D min;
        QVector3D max;
        float largestEdge() const;
    };
    std::optional<Bounds> bounds() const;
    // Every part moved by `transform` (applied after the part's own).
    StageModel transformed(const QMatrix4x4& transform) const;
    void append(const StageModel& other, const QMatrix4x4& transform);

    // The wire form between the model reader process and the application.
    // Reading checks every count against what remains and against `limits`.
    struct Limits {
        std::size_t maxVertices = 5'000'000;
        std::size_t maxIndices = 15'000'000;
        std::size_t maxMeshes = 10'000;
    };
    QByteArray serialize() const;
    static std::optional<StageModel> deserialize(const QByteArray& bytes, const Limits& limits);
    static std::optional<StageModel> deserialize(const QByteArray& bytes) { return deserialize(bytes, Limits{}); }
};

}  // namespace corvallet

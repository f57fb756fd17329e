#pragma once

#include <QByteArray>
#include <QHash>
#include <QMatrix4x4>
#include <QString>

#include <optional>
#include <vector>

namespace corvallet {

// What a GDTF fixture type's "description.xml" says about its body: the
// models (mesh file and size) and the tree of positioned geometry elements,
// in the GDTF frame (z up, metres). Read in one streaming pass, without
// namespace processing; each element's place in the body is worked out once,
// from its parent's, as it is read. The tree is bounded in depth and size
// (`Limits`): a description past either is refused as it is read.
struct GDTFDescription {
    struct Geometry {
        QString element;
        // Maps the element's own frame into its parent's (column vectors).
        QMatrix4x4 local;
        int parent = -1;  // -1: the body's root
        // The element's frame in the body's frame (the parent's times `local`).
        QMatrix4x4 body;
    };
    struct Part {
        int geometry = 0;  // index into `geometries`
        QString model;
    };

    QHash<QString, QString> modelFile;  // model name -> mesh file name
    QHash<QString, float> modelSize;    // model name -> largest of Width, Height, Length
    std::vector<Geometry> geometries;   // document order
    std::vector<Part> parts;            // geometries naming a model with a mesh file

    struct Limits {
        // Elements open at once below Geometries (wrappers without a
        // Position included).
        int maxDepth = 64;
        // Elements below Geometries in all.
        int maxElements = 16384;
    };

    // None when the XML is not well formed or its geometry tree is past a
    // limit.
    static std::optional<GDTFDescription> parse(const QByteArray& xml, const Limits& limits);
    static std::optional<GDTFDescription> parse(const QByteArray& xml) { return parse(xml, Limits{}); }

    // A GDTF Position: four brace groups of four numbers, row by row, the
    // first three columns the element's x, y and z axes and the fourth its
    // offset. Fewer than 16 numbers give the identity.
    static QMatrix4x4 parseMatrix(const QString& text);

    // The element's frame in the body's frame.
    QMatrix4x4 bodyTransform(int geometry) const;
};

}  // namespace corvallet

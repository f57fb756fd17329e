// The stage scene: everything it shows comes from the host's lists (objects,
// zones, labels, trails) and properties (camera, animation lengths). Units
// are metres; the "stage" node turns the stage frame (z up) into the drawn
// world (y up).
import QtQuick
import QtQuick3D
import Corvallet.Stage 1.0

Item {
    id: root

    // Names under a view point, each hit nearest first followed by its
    // ancestors' names (unnamed ones as empty texts).
    function pickNames(x, y) {
        const names = [];
        const hits = view.pickAll(x, y);
        for (let i = 0; i < hits.length; ++i) {
            for (let node = hits[i].objectHit; node; node = node.parent)
                names.push(node.objectName ? node.objectName : "");
        }
        return names;
    }

    // Two world points on the pointer's ray, the nearer first.
    function pointerRay(x, y) {
        return [view.mapTo3DScene(Qt.vector3d(x, y, 0)), view.mapTo3DScene(Qt.vector3d(x, y, 1))];
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(0.04, 0.05, 0.08, 1) }
            GradientStop { position: 0.5; color: Qt.rgba(0.09, 0.11, 0.16, 1) }
            GradientStop { position: 1.0; color: Qt.rgba(0.06, 0.06, 0.06, 1) }
        }
    }

    // The floor's grid tile: two edge lines that repeat into a metre grid.
    Rectangle {
        id: gridTile
        width: 256
        height: 256
        visible: false
        layer.enabled: true
        color: Qt.rgba(0.13, 0.13, 0.13, 1)
        Rectangle { width: 256; height: 3; color: Qt.rgba(0.23, 0.43, 0.96, 0.3) }
        Rectangle { width: 3; height: 256; color: Qt.rgba(0.23, 0.43, 0.96, 0.3) }
    }

    View3D {
        id: view
        anchors.fill: parent
        camera: host.orthographic ? orthoCamera : perspectiveCamera

        environment: SceneEnvironment {
            backgroundMode: SceneEnvironment.Transparent
            antialiasingMode: SceneEnvironment.MSAA
            antialiasingQuality: SceneEnvironment.High
        }

        PerspectiveCamera {
            id: perspectiveCamera
            objectName: "camera"
            fieldOfView: 60
            clipNear: 0.05
            clipFar: 500
            position: host.cameraPosition
            rotation: host.cameraRotation
            Behavior on position { enabled: host.cameraSeconds > 0; Vector3dAnimation { duration: host.cameraSeconds * 1000 } }
            Behavior on rotation { enabled: host.cameraSeconds > 0; QuaternionAnimation { duration: host.cameraSeconds * 1000 } }
        }
        OrthographicCamera {
            id: orthoCamera
            clipNear: 0.05
            clipFar: 500
            position: host.cameraPosition
            rotation: host.cameraRotation
            horizontalMagnification: Math.max(view.height, 1) / (2 * host.orthographicScale)
            verticalMagnification: Math.max(view.height, 1) / (2 * host.orthographicScale)
        }

        Model {
            objectName: "floor"
            source: "#Rectangle"
            pickable: false
            receivesShadows: true
            rotation: Quaternion.fromAxisAndAngle(Qt.vector3d(1, 0, 0), -90)
            scale: Qt.vector3d(2, 2, 1)  // 200 m square
            materials: PrincipledMaterial {
                roughness: 0.9
                metalness: 0
                baseColorMap: Texture {
                    sourceItem: gridTile
                    tilingModeHorizontal: Texture.Repeat
                    tilingModeVertical: Texture.Repeat
                    scaleU: 200
                    scaleV: 200
                }
            }
        }

        Node {
            DirectionalLight {
                brightness: 0.85
                ambientColor: Qt.rgba(0.17, 0.18, 0.22, 1)
                castsShadow: true
                shadowFactor: 50
                shadowMapQuality: Light.ShadowMapQualityHigh
                shadowMapFar: 120
                rotation: Quaternion.fromAxisAndAngle(Qt.vector3d(0, 1, 0), 36).times(
                              Quaternion.fromAxisAndAngle(Qt.vector3d(1, 0, 0), -60))
            }
            DirectionalLight {
                brightness: 0.28
                color: Qt.rgba(1.0, 0.93, 0.82, 1)
                rotation: Quaternion.fromAxisAndAngle(Qt.vector3d(0, 1, 0), -72).times(
                              Quaternion.fromAxisAndAngle(Qt.vector3d(1, 0, 0), -30))
            }
        }

        Node {
            id: stageNode
            objectName: "stage"
            rotation: host.stageRotation

            Node {
                objectName: "mvr"
                Repeater3D {
                    model: objectList
                    delegate: Node {
                        id: objectNode
                        objectName: model.name
                        position: model.position
                        rotation: model.rotation
                        property var cornerList: model.corners
                        property var partList: model.parts
                        property string poppedName: model.popped
                        property real dotRadius: model.cornerRadius
                        property color glow: model.emissive
                        property bool attachVisible: model.attachVisible
                        Behavior on position { enabled: host.moveSeconds > 0; Vector3dAnimation { duration: host.moveSeconds * 1000; easing.type: Easing.Linear } }
                        Behavior on rotation { enabled: host.moveSeconds > 0; QuaternionAnimation { duration: host.moveSeconds * 1000; easing.type: Easing.Linear } }

                        Model {
                            source: "#Cube"
                            visible: model.placeholder
                            pickable: true
                            castsShadows: true
                            scale: model.size.times(0.01)
                            materials: PrincipledMaterial {
                                baseColor: model.color
                                metalness: model.metalness
                                roughness: model.roughness
                                emissiveFactor: Qt.vector3d(objectNode.glow.r, objectNode.glow.g, objectNode.glow.b)
                            }
                        }
                        Repeater3D {
                            model: objectNode.partList
                            delegate: Model {
                                pickable: true
                                castsShadows: true
                                position: modelData.position
                                rotation: modelData.rotation
                                scale: modelData.scale
                                geometry: StageMeshGeometry { mesh: modelData.mesh }
                                materials: PrincipledMaterial {
                                    baseColor: modelData.color
                                    cullMode: Material.NoCulling
                                    emissiveFactor: Qt.vector3d(objectNode.glow.r, objectNode.glow.g, objectNode.glow.b)
                                }
                            }
                        }
                        Node {
                            objectName: "attachPoints"
                            visible: objectNode.attachVisible
                            Repeater3D {
                                model: objectNode.cornerList
                                delegate: Model {
                                    objectName: modelData.name
                                    source: "#Sphere"
                                    pickable: true
                                    position: modelData.position
                                    scale: Qt.vector3d(1, 1, 1).times(objectNode.dotRadius * 0.02
                                                                      * (modelData.name === objectNode.poppedName ? 1.7 : 1))
                                    materials: DefaultMaterial {
                                        lighting: DefaultMaterial.NoLighting
                                        diffuseColor: modelData.name === objectNode.poppedName
                                                      ? Qt.rgba(0.23, 0.43, 0.96, 1) : Qt.rgba(1.0, 0.8, 0.0, 1)
                                    }
                                }
                            }
                        }
                    }
                }
            }
            Node { objectName: "trackers" }
            Node {
                objectName: "zones"
                Repeater3D {
                    model: zoneList
                    delegate: Model {
                        objectName: model.name
                        source: model.cylinder ? "#Cylinder" : "#Cube"
                        visible: model.shown
                        pickable: false
                        castsShadows: false
                        receivesShadows: false
                        position: model.position
                        rotation: model.rotation
                        scale: model.scale.times(0.01)
                        materials: DefaultMaterial {
                            lighting: DefaultMaterial.NoLighting
                            cullMode: Material.NoCulling
                            diffuseColor: Qt.rgba(model.color.r, model.color.g, model.color.b, 1)
                            opacity: model.color.a
                        }
                    }
                }
            }
            Node {
                objectName: "trails"
                Repeater3D {
                    model: trailList
                    delegate: Model {
                        objectName: model.name
                        visible: model.shown
                        pickable: false
                        castsShadows: false
                        geometry: StageLineGeometry { points: model.points }
                        materials: DefaultMaterial {
                            lighting: DefaultMaterial.NoLighting
                            diffuseColor: model.color
                            opacity: 0.7
                        }
                    }
                }
            }
        }
    }

    // Tracker labels as plain text, kept over their 3-D anchor points.
    Repeater {
        model: labelList
        delegate: Text {
            id: label
            objectName: "label-" + model.tracker
            visible: model.shown && model.text.length > 0
            text: model.text
            textFormat: Text.PlainText
            color: model.color
            font.pixelSize: 11
            font.weight: Font.DemiBold
            readonly property vector3d anchorInScene: stageNode.mapPositionToScene(model.anchor)
            readonly property vector3d onView: {
                view.camera.scenePosition; view.camera.sceneRotation; view.width; view.height;
                return view.mapFrom3DScene(anchorInScene);
            }
            x: onView.x - width / 2
            y: onView.y - height
        }
    }
}

import QtQuick 2.7
import QtQuick.Window 2.3
import QtQuick.Controls 2.2

// The splash shows while the main view loads in the background.
QtObject {
    id: root

    property var $splashScreen: Splash {}

    property var loader: Loader {
        objectName: "mainLoader"
        asynchronous: true
        source: "qrc:/MainView.qml"
        active: false
        onLoaded: $splashScreen.delay()
    }

    Component.onCompleted: loader.active = true
}

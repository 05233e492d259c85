import QtQuick 2.15
import QtQuick.Window 2.15

// Splash while the main view loads; the main view closes the splash once it is up.
Window {
    id: splash
    width: 640
    height: 360
    visible: true
    flags: Qt.SplashScreen
    color: "#1f2d3d"

    Text {
        anchors.centerIn: parent
        text: "塔维计费系统"
        color: "white"
        font.pixelSize: 36
    }

    Loader {
        id: mainLoader
        asynchronous: true
        source: "qrc:/MainView.qml"
        onLoaded: hideTimer.start()
    }

    Timer {
        id: hideTimer
        interval: 1000
        onTriggered: splash.visible = false
    }
}

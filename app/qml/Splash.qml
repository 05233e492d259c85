import QtQuick 2.7
import QtQuick.Window 2.3
import QtQuick.Controls 2.2

Window {
    id: splash
    objectName: "splash"
    color: "transparent"
    title: "Splash Window"
    modality: Qt.ApplicationModal
    flags: Qt.SplashScreen | Qt.WindowStaysOnTopHint
    width: picture.width
    height: picture.height
    x: (Screen.width - picture.width) / 2
    y: (Screen.height - picture.height) / 2

    Image {
        id: picture
        source: "qrc:/img/start.jpg"
    }

    Timer {
        id: hideTimer
        objectName: "splashTimer"
        interval: 1000
        running: false
        repeat: false
        onTriggered: splash.visible = false
    }

    // Called once the main view has loaded: the splash stays a moment longer.
    function delay() {
        hideTimer.start()
    }

    Component.onCompleted: visible = true
}

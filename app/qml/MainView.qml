import QtQuick 2.15
import QtQuick.Window 2.15
import QtWebEngine 1.10

Window {
    id: mainWindow
    title: "塔维计费系统"
    visibility: Window.Maximized
    minimumWidth: 1280
    minimumHeight: 720
    visible: true

    WebEngineView {
        id: webView
        anchors.fill: parent
        url: "pages/index.html"
    }
}

// Connects the channel and keeps the eighteen channel objects as page globals.
(function () {
    var names = ["serialPort", "poolTable", "initialize", "timeInterval", "commodity", "billingRecord",
                 "cashier", "wechat", "user", "memberCard", "statement", "orders", "excel", "jobLogging",
                 "charge", "coupon", "stadium", "xprinter"];

    window.channelReady = false;

    function connect() {
        if (typeof qt === "undefined" || typeof QWebChannel === "undefined") {
            document.getElementById("status").textContent = "未连接到程序";
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            names.forEach(function (name) { window[name] = channel.objects[name]; });
            window.channelReady = true;
            document.getElementById("status").textContent = "已连接";
            document.dispatchEvent(new Event("channelready"));
        });
    }

    document.addEventListener("DOMContentLoaded", connect);
})();

// One button per operation under test: the button calls the channel function with the sample
// arguments and shows the reply, which arrives on the signal of the operation's name.
(function () {
    var samples = [
        { title: "管理员列表", channel: "initialize", fn: "adminLists", args: [] },
        { title: "桌台列表", channel: "poolTable", fn: "selectPoolTables", args: [{ serial: 0, status: 0, type: "" }] },
        { title: "商品列表", channel: "commodity", fn: "commodityLists", args: [{ area_id: "0", name: "", type: 0 }] },
        { title: "待同步语句", channel: "stadium", fn: "syncSqlLists", args: [{ limit: 100 }] },
        { title: "会员等级", channel: "memberCard", fn: "selUserMemberLevels", args: [{}] },
        { title: "打印机", channel: "xprinter", fn: "printerNames", args: [{}] },
        { title: "桌台推送", channel: "poolTable", fn: "sendRefreshTablePool", signal: "selectPoolTable",
          args: [{ status: 200, message: "推送测试", data: {} }] }
    ];

    function call(sample) {
        var target = window[sample.channel];
        var signalName = sample.signal || sample.fn.slice(0, -1);
        var signal = target[signalName];
        if (!signal || typeof target[sample.fn] !== "function") {
            alert(sample.channel + "." + sample.fn + " 未提供");
            return;
        }
        var handler = function (reply) {
            signal.disconnect(handler);
            alert(sample.channel + "." + sample.fn + "\n" + JSON.stringify(reply, null, 2));
        };
        signal.connect(handler);
        target[sample.fn].apply(target, sample.args);
    }

    function build() {
        var box = document.getElementById("buttons");
        samples.forEach(function (sample) {
            var button = document.createElement("button");
            button.textContent = sample.title + " (" + sample.channel + "." + sample.fn + ")";
            button.disabled = typeof window[sample.channel][sample.fn] !== "function";
            button.addEventListener("click", function () { call(sample); });
            box.appendChild(button);
        });
    }

    if (window.channelReady)
        build();
    else
        document.addEventListener("channelready", build);
})();

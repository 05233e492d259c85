// Settings of the page that the shell reads as well.

function getUrl() {
    return "pages/index.html"
}

// The shell takes every context-menu request, so the web view never opens its own menu.
function getContextMenu() {
    return true
}

function syncFromQt(data) {
    console.log("[syncFromQt]", data)
}

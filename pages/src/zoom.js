// The page is laid out for 1920 px and scaled to the window.
export function applyZoom() {
  document.body.style.zoom = String(window.innerWidth / 1920)
}

export function watchZoom() {
  applyZoom()
  let pending = null
  window.addEventListener('resize', () => {
    if (pending)
      return
    pending = setTimeout(() => {
      pending = null
      applyZoom()
    }, 300)
  })
}

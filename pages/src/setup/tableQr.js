import qrcode from 'qrcode-generator'

// The mini-program page a table's QR code opens; the scanning terminal reads the table from the
// query.
export const TABLE_QR_PAGE = 'pages/table/index'
export const QR_SIZE = 200

// The text of a table's QR code: the mini-program page with the table's id, the venue id, the
// table number and the type name.
export function tableQrText(table, venueId, typeName) {
  const query = new URLSearchParams({
    id: String(table.id),
    stadium_id: String(venueId),
    number: String(table.number),
    type_name: typeName || '',
  })
  return `${TABLE_QR_PAGE}?${query.toString()}`
}

// The dark modules of the code, one row of booleans per line.
export function qrModules(text) {
  const qr = qrcode(0, 'M')
  qr.addData(text, 'Byte')
  qr.make()
  const count = qr.getModuleCount()
  return Array.from({ length: count }, (_, r) => Array.from({ length: count }, (__, c) => qr.isDark(r, c)))
}

// The code drawn on a white square of QR_SIZE pixels, as a PNG data URL.
export function qrPngDataUrl(text, doc = document) {
  const modules = qrModules(text)
  const canvas = doc.createElement('canvas')
  canvas.width = QR_SIZE
  canvas.height = QR_SIZE
  const ctx = canvas.getContext('2d')
  ctx.fillStyle = '#ffffff'
  ctx.fillRect(0, 0, QR_SIZE, QR_SIZE)
  const cell = Math.floor(QR_SIZE / (modules.length + 2))
  const offset = Math.floor((QR_SIZE - cell * modules.length) / 2)
  ctx.fillStyle = '#000000'
  modules.forEach((row, r) => row.forEach((dark, c) => {
    if (dark)
      ctx.fillRect(offset + c * cell, offset + r * cell, cell, cell)
  }))
  return canvas.toDataURL('image/png')
}

// Network light controllers: what kind of device each is.
export function controllerKind(deviceType) {
  return Number(deviceType) === 6 ? '继电器主机' : '电源开关(4G)'
}

// The page's periodic timers, by name, so a screen can start and stop its own.
export const PERIODS = {
  tableBoard: 55000,
  temporaryLights: 500,
  overview: 300000,
  platformAuth: 2000,
  wechatCode: 1000,
  verifyCode: 1000,
  scanPay: 1000,
  banner: 5000,
}

const running = new Map()

export function startTimer(name, fn, period = PERIODS[name]) {
  stopTimer(name)
  running.set(name, setInterval(fn, period))
}

export function stopTimer(name) {
  if (running.has(name)) {
    clearInterval(running.get(name))
    running.delete(name)
  }
}

export function stopAllTimers() {
  for (const name of [...running.keys()])
    stopTimer(name)
}

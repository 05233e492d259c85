import { defineStore } from 'pinia'

// Money taken at the table, one request at a time: a prepayment, payout or refund beside the
// checkout and the checkout itself each change what the bill still asks for, so while one side
// has a request out the other waits. `holder` names the side with a request out, '' when none.
export const useMoneyStore = defineStore('money', {
  state: () => ({ holder: '' }),
  actions: {
    // False when a request of either side is already out.
    take(who) {
      if (this.holder)
        return false
      this.holder = who
      return true
    },
    release(who) {
      if (this.holder === who)
        this.holder = ''
    },
  },
})

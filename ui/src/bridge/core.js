// The page's command calls: `invoke`, `listen`, `unlisten` and `emit` over the one channel
// of this page, whose transport is chosen when the first call is made.
import { createChannel } from './channel.js'
import { forgetLaunchToken, pickTransport, takeChannelKey } from './transports.js'

// Taken as the page starts, before the router reads the route part of the address; the
// transport is given this one, and the address itself loses the launch token and the channel
// key at once. The key stays in this module alone: nothing the page starts is handed it.
const startUrl = globalThis.location?.href ?? ''
forgetLaunchToken(globalThis, startUrl)
const channelKey = takeChannelKey(globalThis, startUrl)
let pageChannel = null

function channel() {
  pageChannel ??= createChannel(pickTransport(globalThis, startUrl, channelKey))
  return pageChannel
}

export const invoke = (cmd, args, options) => channel().invoke(cmd, args, options)
export const listen = (event, callback, options) => channel().listen(event, callback, options)
export const unlisten = (event, eventId) => channel().unlisten(event, eventId)
export const emit = (event, payload) => channel().emit(event, payload)
export const callbackChannel = (onMessage) => channel().callbackChannel(onMessage)

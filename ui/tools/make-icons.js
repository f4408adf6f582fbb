// Draws the page's icons from the logo geometry: the favicons in four sizes and
// favicon.ico (16 and 32 pixels), a white rounded square with the blue mark. Run it with
// `node tools/make-icons.js` after changing the logo; its output is kept in public/.
import { writeFileSync } from 'node:fs'
import { deflateSync, crc32 } from 'node:zlib'
import { FEATHER, LOGO_COLOUR, LOGO_VIEW_BOX, RING } from '../src/assets/logoMark.js'

const SAMPLES = 4 // per pixel and axis
const BLUE = [1, 3, 5].map((i) => parseInt(LOGO_COLOUR.slice(i, i + 2), 16))

function featherCentres() {
  const { from, to, radius } = FEATHER
  const mx = (from.x + to.x) / 2
  const my = (from.y + to.y) / 2
  const dx = to.x - from.x
  const dy = to.y - from.y
  const half = Math.hypot(dx, dy) / 2
  const offset = Math.sqrt(radius * radius - half * half)
  const nx = -dy / (2 * half)
  const ny = dx / (2 * half)
  return [
    [mx + nx * offset, my + ny * offset],
    [mx - nx * offset, my - ny * offset],
  ]
}

// Colour of one point of the icon square, in units of its side (0..1): null outside.
function colourAt(u, v, centres) {
  const corner = 0.2
  const cu = Math.min(Math.max(u, corner), 1 - corner)
  const cv = Math.min(Math.max(v, corner), 1 - corner)
  if (Math.hypot(u - cu, v - cv) > corner) return null
  const margin = 0.1
  const size = LOGO_VIEW_BOX.width
  const x = ((u - margin) / (1 - 2 * margin)) * size
  const y = ((v - margin) / (1 - 2 * margin)) * size - (size - LOGO_VIEW_BOX.height) / 2
  const r = Math.hypot(x - RING.cx, y - RING.cy)
  const onRing = r <= RING.outer && r >= RING.inner
  const onFeather = centres.every(([cx, cy]) => Math.hypot(x - cx, y - cy) <= FEATHER.radius)
  return onRing || onFeather ? BLUE : [255, 255, 255]
}

function drawIcon(side) {
  const centres = featherCentres()
  const rgba = Buffer.alloc(side * side * 4)
  for (let py = 0; py < side; py++) {
    for (let px = 0; px < side; px++) {
      const sum = [0, 0, 0, 0]
      for (let sy = 0; sy < SAMPLES; sy++) {
        for (let sx = 0; sx < SAMPLES; sx++) {
          const colour = colourAt((px + (sx + 0.5) / SAMPLES) / side, (py + (sy + 0.5) / SAMPLES) / side, centres)
          if (colour === null) continue
          for (let c = 0; c < 3; c++) sum[c] += colour[c]
          sum[3] += 1
        }
      }
      const at = (py * side + px) * 4
      const covered = sum[3]
      for (let c = 0; c < 3; c++) rgba[at + c] = covered ? Math.round(sum[c] / covered) : 0
      rgba[at + 3] = Math.round((covered / (SAMPLES * SAMPLES)) * 255)
    }
  }
  return rgba
}

function pngChunk(type, data) {
  const head = Buffer.alloc(8)
  head.writeUInt32BE(data.length, 0)
  head.write(type, 4, 'latin1')
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0)
  return Buffer.concat([head, data, crc])
}

function encodePng(side, rgba) {
  const header = Buffer.alloc(13)
  header.writeUInt32BE(side, 0)
  header.writeUInt32BE(side, 4)
  header.set([8, 6, 0, 0, 0], 8) // 8-bit RGBA, no interlace
  const rows = Buffer.alloc(side * (side * 4 + 1))
  for (let y = 0; y < side; y++) rgba.copy(rows, y * (side * 4 + 1) + 1, y * side * 4, (y + 1) * side * 4)
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(rows, { level: 9 })),
    pngChunk('IEND', Buffer.alloc(0)),
  ])
}

// An ICO file whose images are PNG streams.
function encodeIco(images) {
  const head = Buffer.alloc(6 + 16 * images.length)
  head.writeUInt16LE(1, 2)
  head.writeUInt16LE(images.length, 4)
  let offset = head.length
  images.forEach(({ side, png }, i) => {
    const at = 6 + 16 * i
    head[at] = side
    head[at + 1] = side
    head.writeUInt16LE(1, at + 4)
    head.writeUInt16LE(32, at + 6)
    head.writeUInt32LE(png.length, at + 8)
    head.writeUInt32LE(offset, at + 12)
    offset += png.length
  })
  return Buffer.concat([head, ...images.map((image) => image.png)])
}

const publicDir = new URL('../public/', import.meta.url)
const png = (side) => encodePng(side, drawIcon(side))
for (const side of [128, 96, 32, 16]) writeFileSync(new URL(`icons/favicon-${side}x${side}.png`, publicDir), png(side))
writeFileSync(new URL('favicon.ico', publicDir), encodeIco([16, 32].map((side) => ({ side, png: png(side) }))))

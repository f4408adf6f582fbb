// The application's logo mark: a ring with a feather across it, two shapes filled in
// LOGO_COLOUR on the view box 0 0 310.44 294.66. The title bar draws it as an icon, the chat
// export inline, and the icon tool rasterises the same geometry.
export const LOGO_COLOUR = '#426cb4'
export const LOGO_VIEW_BOX = { width: 310.44, height: 294.66 }

// The ring: centre and outer and inner radius.
export const RING = { cx: 155.22, cy: 147.33, outer: 147.33, inner: 126 }
// The feather: a lens between two tips, bounded by two arcs of one radius.
export const FEATHER = { from: { x: 92, y: 212 }, to: { x: 218, y: 82 }, radius: 150 }

const num = (value) => String(Math.round(value * 100) / 100)
const point = (x, y, scale) => `${num(x * scale)},${num(y * scale)}`

function circle(cx, cy, r, sweep, scale) {
  const rs = num(r * scale)
  const left = point(cx - r, cy, scale)
  const right = point(cx + r, cy, scale)
  return `M${left}A${rs} ${rs} 0 1 ${sweep} ${right}A${rs} ${rs} 0 1 ${sweep} ${left}Z`
}

// Answers the SVG path data of the two shapes at the given scale of the view box.
export function logoMarkPaths(scale = 1) {
  const { cx, cy, outer, inner } = RING
  const ring = circle(cx, cy, outer, 1, scale) + circle(cx, cy, inner, 0, scale)
  const { from, to, radius } = FEATHER
  const r = num(radius * scale)
  const a = point(from.x, from.y, scale)
  const b = point(to.x, to.y, scale)
  const feather = `M${a}A${r} ${r} 0 0 1 ${b}A${r} ${r} 0 0 1 ${a}Z`
  return [ring, feather]
}

// The mark as an icon name of the component framework (paths, their style and the view box).
export const LOGO_ICON =
  logoMarkPaths()
    .map((d) => `${d}@@fill:${LOGO_COLOUR}`)
    .join('&&') + `|0 0 ${LOGO_VIEW_BOX.width} ${LOGO_VIEW_BOX.height}`

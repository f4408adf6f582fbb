// The product's name and one-line slogan, fixed at build time; the page document's
// description and the About introduction are made from them.
export const PRODUCT_NAME = 'Karvelo'
export const PRODUCT_SLOGAN = 'Chat with large language models privately, on your own computer.'
export const PRODUCT_INTRODUCTION = `${PRODUCT_NAME}: ${PRODUCT_SLOGAN}`

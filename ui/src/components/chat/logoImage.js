// The logo image of the answers' avatar and the update dialog.
export const LOGO_IMAGE = '/icons/favicon-128x128.png'

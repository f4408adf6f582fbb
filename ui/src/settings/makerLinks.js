// Where the settings page sends the user: the maker's support address, chat channels and
// website.
export const SUPPORT_EMAIL = 'support@karvelo.app'
export const TELEGRAM_LINK = 'https://t.me/karvelo_app'
export const WECHAT_LINK = 'https://karvelo.app/wechat'
export const WEBSITE_ADDRESS = 'karvelo.app'
export const WEBSITE_LINK = `https://${WEBSITE_ADDRESS}`
export const FEEDBACK_SUBJECT = 'Karvelo issues'

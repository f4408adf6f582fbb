// The interface language the page starts with, chosen from local storage and the
// framework's detection of the system language.
import { Quasar } from 'quasar'
import { readSetting } from '../settings/localSettings.js'
import { chooseLocale } from './locale.js'

export const startLocale = () => chooseLocale(readSetting('lang'), Quasar.lang.getLocale())

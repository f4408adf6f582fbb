// Start-up step 6: registers the Markdown component as `QMarkdown` ("q-markdown" in templates).
import { QMarkdown } from '@quasar/quasar-ui-qmarkdown'
import '@quasar/quasar-ui-qmarkdown/dist/index.css'

export default ({ app }) => {
  app.component('QMarkdown', QMarkdown)
}

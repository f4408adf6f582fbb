// Start-up step 5: the arco-design base style sheet, which loads after the framework's
// sheet and so sets the body font and the normalising rules. No page uses arco-design's
// components, so they are not registered.
import '@arco-design/web-vue/es/style/index.css'

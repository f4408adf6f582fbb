// Start-up step 2: the axios HTTP client as `$axios`, and a client with a placeholder base
// address as `$api`, for every component.
import axios from 'axios'

export default ({ app }) => {
  app.config.globalProperties.$axios = axios
  app.config.globalProperties.$api = axios.create({ baseURL: 'https://api.example.com' })
}

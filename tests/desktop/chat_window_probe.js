// Run in the desktop window's page at each load, after page_prelude.js. The chat page mounts
// in the code interpreter's mode, its folder request open, while the window is still hidden
// and without width; once the request is turned down the probe looks at the history drawer,
// then opens the model menu and waits for the test's wheel over it. Each step leaves a report
// beside the path the save dialog answers: "<path>.<step>.json"; the test takes a picture of
// the window at each "shot-*" step, which stays on screen until the test has taken it.
(async () => {
  const app = () => document.querySelector('#q-app').__vue_app__.config.globalProperties;

  localStorage.setItem('currentModel', 'Code Interpreter');
  localStorage.setItem('dark_theme', 'dark');

  const base = await call('plugin:dialog|save', { options: {} });
  const report = (step, value) => writeText(base + '.' + step + '.json', JSON.stringify(value));
  // The picture of the page in the theme `dark`, once the page is at rest in it.
  const shoot = async (step, dark) => {
    app().$q.dark.set(dark);
    await until('the theme', () => document.body.classList.contains(dark ? 'body--dark' : 'body--light'));
    await settled('the page in the ' + (dark ? 'dark' : 'light') + ' theme');
    await report(step, {});
    await pictureTaken(base, step);
  };
  const button = (icon) =>
    [...document.querySelectorAll('.q-btn')].find((b) => b.querySelector('.q-icon')?.textContent.trim() === icon);
  // Whether the point at the middle of `element` reaches it, nothing laid over it.
  const reachable = (element) => {
    const box = element.getBoundingClientRect();
    const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
    return element.contains(hit);
  };

  try {
    const cancel = await until('folder request', () =>
      [...document.querySelectorAll('.q-dialog .q-btn')].find((b) => b.textContent.trim() === '取消'));
    cancel.click();
    await until('closed request', () => document.querySelector('.q-dialog') === null);
    await until('full width', () => window.innerWidth >= 1000);
    await settled('the page at full width');
    const drawer = document.querySelector('.chat-history');
    const mounted = {
      overlay: drawer.classList.contains('q-drawer--mobile'),
      windowButtons: ['minimize', 'crop_square', 'close'].map((icon) => reachable(button(icon))),
    };

    // One click opens the drawer beside the conversation, one more closes it.
    // Closed, the drawer stands beyond the window's right edge.
    const drawerOpen = () => drawer.getBoundingClientRect().left < window.innerWidth - 10;
    button('history').click();
    await until('open drawer', drawerOpen);
    await settled('the open drawer');
    mounted.opened = { overlay: drawer.classList.contains('q-drawer--mobile'), closeReachable: reachable(button('close')) };
    await report('mounted', mounted);
    for (const dark of [true, false]) await shoot('shot-history-' + (dark ? 'dark' : 'light'), dark);
    app().$q.dark.set(true);
    button('history').click();
    await until('closed drawer', () => !drawerOpen());

    // The model menu, for the test's wheel.
    document.querySelector('.chat-model-button').click();
    const menu = await until('model menu', () => document.querySelector('.chat-model-catalogue'));
    await settled('the open menu');
    const box = menu.getBoundingClientRect();
    if (menu.scrollHeight <= menu.clientHeight) throw new Error('the menu does not scroll at this height');
    await report('menu', Math.round(box.x + box.width / 2) + ' ' + Math.round(box.y + box.height / 2));
    await until('wheel over the menu', () => menu.scrollTop > 0);
    await settled('the wheeled menu');
    const footer = document.querySelector('.q-footer').getBoundingClientRect();
    const wheeled = {
      pageScroll: document.scrollingElement.scrollTop,
      headerTop: document.querySelector('.q-header').getBoundingClientRect().top,
      footerGap: window.innerHeight - footer.bottom,
      windowButtons: ['minimize', 'crop_square', 'close'].map((icon) => reachable(button(icon))),
    };
    for (const dark of [true, false]) await shoot('shot-menu-' + (dark ? 'dark' : 'light'), dark);
    await report('wheeled', wheeled);
  } catch (err) {
    await report('failed', { message: String(err && err.message ? err.message : err) });
  }
})();

// Run in the desktop window's page at each load, after page_prelude.js (the test's page
// script). The chat page starts with the model "custom:diagram", whose answer is a flowchart and
// a line after it. The probe asks it twice, reopens the chat from its history row by Enter,
// opens a second stored chat with the same flowchart by Space, opens a stored sequence diagram
// in one theme and then in the other, each chosen on the Settings page, works the model menu by
// the keyboard, lets a turn fail on "custom:gone" and uses its Retry and Edit (and types on in
// the field), then deletes the open chat and asks again. The reports "act-1", "act-2", ... tell the test what to do next: press a
// real key ({"key"}), take a picture of the window ({"shot"}, which stays on screen until the
// test has taken it) or stop ({"end"}).
(async () => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const app = () => document.querySelector('#q-app').__vue_app__.config.globalProperties;
  const all = (selector) => [...document.querySelectorAll(selector)];

  const SEQUENCE = '```mermaid\nsequenceDiagram\nAlice->>Bob: Hello Bob\nBob-->>Alice: Fine, thanks\n```';
  localStorage.setItem('currentModel', 'custom:diagram');
  localStorage.setItem('dark_theme', 'dark');

  // Each step leaves "<path>.<step>.json" beside the path the save dialog answers; the acts
  // are what the test does next, in order: press a key, take a picture, or end.
  const probe = await probeReports();
  const { report, act, press } = probe;
  const shoot = async (name) => {
    for (const dark of [true, false]) {
      app().$q.dark.set(dark);
      // The theme's new colours, and the diagrams drawn again in them, on screen.
      await until('the theme', () => document.body.classList.contains(dark ? 'body--dark' : 'body--light'));
      await settled('the page in the ' + (dark ? 'dark' : 'light') + ' theme');
      await probe.shoot(name + '-' + (dark ? 'dark' : 'light'));
    }
    app().$q.dark.set(true);
  };
  const field = () => document.querySelector('.chat-input textarea');
  const ask = async (text) => {
    field().focus();
    field().value = text;
    field().dispatchEvent(new Event('input', { bubbles: true }));
    await frame();
    field().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  };
  const idle = () => document.querySelector('.chat-send') !== null && document.querySelector('.chat-waiting') === null;
  // The label texts of each drawn diagram of the conversation.
  const labels = () =>
    all('.chat-answer .md-editor-mermaid').map((diagram) =>
      [...diagram.querySelectorAll('foreignObject')].map((o) => o.textContent.trim()).filter(Boolean).sort().join('|'));
  const drawn = (count) => labels().length >= count && all('.chat-answer .md-editor-mermaid svg').length >= count;
  const focusedText = () => (document.activeElement.innerText || '').trim().split('\n')[0].trim();
  const menus = () => all('.q-menu').length;
  const historyOpen = () => document.querySelector('.chat-history').getBoundingClientRect().left < window.innerWidth - 10;
  const openHistory = async () => {
    if (!historyOpen()) document.querySelector('.chat-history-button').click();
    await until('open drawer', historyOpen);
    await settled('the open drawer');
  };
  const closeHistory = async () => {
    if (historyOpen()) document.querySelector('.chat-history-button').click();
    await until('closed drawer', () => !historyOpen());
  };
  const row = (title) => all('.chat-history-row').find((r) => r.innerText.includes(title));
  // Opens the drawer on a fresh list holding `title`. A resize of the window closes the drawer
  // and empties its list (the window may be moved or focused by the test's keys meanwhile), so
  // the drawer is opened afresh until the row is there.
  const historyRow = async (title) => {
    for (let attempt = 1; ; attempt++) {
      await closeHistory();
      await openHistory();
      try {
        return await until('the row ' + title, () => row(title), 5000);
      } catch (err) {
        if (attempt === 3) throw err;
      }
    }
  };

  // Each section reports its own outcome, or what went wrong in it, and leaves the menus and
  // the drawer closed for the next one.
  const section = async (name, run) => {
    let outcome;
    try {
      outcome = await run();
    } catch (err) {
      outcome = { error: String(err && err.message ? err.message : err) };
      // What the window showed when the section went wrong.
      await probe.shoot('failed-' + name);
      outcome.drawer = { open: historyOpen(), left: document.querySelector('.chat-history').getBoundingClientRect().left, width: window.innerWidth, classes: document.querySelector('.chat-history').className };
    }
    await report(name, outcome);
    for (let i = 0; i < 3 && menus() > 0; i++) {
      for (const type of ['keydown', 'keyup']) {
        document.dispatchEvent(new KeyboardEvent(type, { key: 'Escape', keyCode: 27, bubbles: true }));
      }
      await settled('the menus after Escape').catch(() => {});
    }
    await closeHistory().catch(() => {});
  };
  // The theme chosen where users choose it, on the Settings page, then back to the chat page.
  const chooseTheme = async (theme) => {
    all('.q-header .q-btn').find((b) => b.querySelector('.q-icon')?.textContent.trim() === 'settings').click();
    const radio = await until('the settings page', () => document.querySelector('.settings-theme-' + theme));
    radio.click();
    await until('the ' + theme + ' theme', () => document.body.classList.contains('body--' + theme));
    document.querySelector('.back-home').click();
    await until('the chat page', () => field() && document.querySelector('.chat-model-button'));
  };
  // Whether the first drawn sequence diagram's message text is light (the dark theme's).
  const messageTextIsLight = () => {
    const [r, g, b] = getComputedStyle(document.querySelector('.chat-answer svg .messageText')).fill.match(/[\d.]+/g).map(Number);
    return (r + g + b) / 3 > 128;
  };
  const chooseModel = async (id) => {
    const button = document.querySelector('.chat-model-button');
    if (button.innerText.trim() === id) return;
    button.click();
    await until('menu', () => document.querySelector('.chat-model-custom'));
    await settled('the open menu');
    document.querySelector('.chat-model-custom').click();
    await until('custom submenu', () => all('.chat-model-tag').find((t) => t.innerText.trim() === id));
    await settled('the open submenu');
    all('.chat-model-tag').find((t) => t.innerText.trim() === id).click();
    await until(id + ' chosen', () => menus() === 0 && button.innerText.trim() === id);
  };

  try {
    await until('chat page', () => field() && document.querySelector('.chat-model-button'));
    await until('full width', () => window.innerWidth >= 1000);

    // The flowchart, asked twice in one chat: the second answer is drawn from what the first
    // one left, while it streams.
    await section('streamed', async () => {
      await ask('Draw the flowchart');
      await until('first answer', () => idle() && all('.chat-entry-assistant').length === 1 && drawn(1));
      await ask('And once more');
      await until('second answer', () => idle() && all('.chat-entry-assistant').length === 2 && drawn(2));
      await settled('the second answer');
      await shoot('flowchart');
      return labels();
    });

    // A new chat; the stored one reopened from its history row by Enter, then, from the same
    // list, another stored chat with the same source by Space.
    await section('other-chat', async () => {
      const listed = await call('list_chats', { params: { page: 1, size: 10, keyword: '' } });
      const first = await call('get_chat', { id: listed.find((chat) => chat.title.startsWith('Draw the flowchart')).id });
      const answer = JSON.parse(first.messages)[1].content;
      const now = Date.now();
      const messages = [{ role: 'user', content: 'The same source elsewhere' }, { role: 'assistant', content: answer }];
      await call('create_chat', {
        form: { id: 0, model: 'custom:diagram', shared: false, marked: false, messages: JSON.stringify(messages), title: 'The same source elsewhere', create_time: now, update_time: now, status: 1 },
      });
      document.querySelector('.chat-new').click();
      await until('new chat', () => document.querySelector('.chat-prompts'));
      await historyRow('The same source elsewhere');
      row('Draw the flowchart').focus();
      await press('Return', 'reopened chat', () => all('.chat-entry-assistant').length === 2 && drawn(2));
      await report('reopened', labels());
      row('The same source elsewhere').focus();
      await press('space', 'the other chat', () => all('.chat-entry-user').length === 1 && drawn(1));
      return labels();
    });

    // A stored sequence diagram drawn in light, the theme switched to dark on the Settings page
    // and the chat opened again, then the same back to light: each time the message text is
    // the one of the theme shown (light in the dark).
    await section('theme', async () => {
      const title = 'A sequence in both themes';
      const now = Date.now();
      const messages = [{ role: 'user', content: title }, { role: 'assistant', content: SEQUENCE }];
      await call('create_chat', {
        form: { id: 0, model: 'custom:diagram', shared: false, marked: false, messages: JSON.stringify(messages), title, create_time: now, update_time: now, status: 1 },
      });
      const lightText = [];
      for (const theme of ['light', 'dark', 'light']) {
        await chooseTheme(theme);
        (await historyRow(title)).querySelector('.q-item__section--main').click();
        await until('the drawn sequence', () => all('.chat-entry-user').length === 1 && document.querySelector('.chat-answer svg .messageText'));
        await closeHistory();
        await settled('the drawn sequence');
        lightText.push(messageTextIsLight());
        await probe.shoot('sequence-' + lightText.length + '-' + theme);
      }
      await chooseTheme('dark');
      return lightText;
    });

    // The model menu by keyboard; Tab leaves it for the control after the button.
    await section('menu', async () => {
      const button = document.querySelector('.chat-model-button');
      button.focus();
      await press('Tab', 'focus beside the button', () => document.activeElement !== button).catch(() => {});
      const beside = document.activeElement;
      button.focus();
      // Where the focus is: "entry <n>" of the catalogue, "Custom", "tag <n>" of a submenu.
      const place = () => {
        const active = document.activeElement;
        if (active.classList.contains('chat-model-entry')) return 'entry ' + (all('.chat-model-entry').indexOf(active) + 1);
        if (active.classList.contains('chat-model-custom')) return 'Custom';
        if (active.classList.contains('chat-model-tag')) return 'tag ' + ([...active.parentElement.children].indexOf(active) + 1);
        return active.tagName + '.' + active.className;
      };
      const menu = { steps: [] };
      const step = async (key, expected, open) => {
        await press(key, `${expected} with ${open} menus`, () => place() === expected && menus() === open).catch(() => {});
        menu.steps.push(`${key}: ${place()}, ${menus()}`);
      };
      await step('Return', 'entry 1', 1);
      await step('Down', 'entry 2', 1);
      await step('Up', 'entry 1', 1);
      await step('Up', 'Custom', 1);
      await step('Down', 'entry 1', 1);
      await step('Right', 'tag 1', 2);
      await step('Left', 'entry 1', 1);
      await step('Return', 'tag 1', 2);
      await step('Escape', 'entry 1', 1);
      await step('space', 'tag 1', 2);
      await shoot('model-menu-keyboard');
      await step('Left', 'entry 1', 1);
      await press('Tab', 'menus closed', () => menus() === 0).catch(() => {});
      menu.tabLeaves = document.activeElement === beside && beside !== button && beside !== document.body;

      // Custom, then custom:gone, by keyboard.
      button.focus();
      await press('Return', 'open menu', () => menus() === 1 && document.activeElement.classList.contains('chat-model-entry'));
      await press('Up', 'Custom', () => place() === 'Custom');
      await press('Right', 'custom submenu', () => menus() === 2 && document.activeElement.classList.contains('chat-model-tag'));
      for (let i = 0; i < 5 && focusedText() !== 'custom:gone'; i++) {
        const before = focusedText();
        await press('Down', 'next custom model', () => focusedText() !== before);
      }
      await press('Return', 'chosen by keyboard', () => menus() === 0 && button.innerText.trim() === 'custom:gone');
      menu.chosen = button.innerText.trim();
      return menu;
    });

    // A failed turn: Retry asks it again, Edit takes it back.
    await section('retry-edit', async () => {
      await chooseModel('custom:gone');
      await ask('Will this work?');
      await until('failure notice', () => idle() && document.querySelector('.chat-turn-notice'));
      const question = () => all('.chat-entry-user').at(-1);
      const failed = {
        retry: question().querySelector('.chat-retry') !== null,
        edit: question().querySelector('.chat-edit') !== null,
      };
      await shoot('failed-turn');
      question().querySelector('.chat-retry').click();
      await until('retry under way', () => !document.querySelector('.chat-turn-notice'), 10000).catch(() => {});
      await until('failed again', () => idle() && document.querySelector('.chat-turn-notice'));
      failed.questionsAfterRetry = all('.chat-entry-user').length;
      // Edit by the keyboard, as a click would leave the focus on the button.
      question().querySelector('.chat-edit').focus();
      await press('Return', 'taken back', () => field().value === 'Will this work?');
      failed.input = field().value;
      failed.emptied = document.querySelector('.chat-prompts') !== null;
      // The next key goes on with the question.
      failed.focused = document.activeElement === field();
      await press('exclam', 'the typed key', () => field().value !== 'Will this work?').catch(() => {});
      failed.typed = field().value;
      return failed;
    });

    // The open chat deleted, then continued: the next turn stores it as a new chat.
    await section('deleted', async () => {
      await chooseModel('custom:diagram');
      document.querySelector('.chat-new').click();
      field().value = '';
      field().dispatchEvent(new Event('input', { bubbles: true }));
      await ask('Kept after its deletion');
      await until('answer', () => idle() && all('.chat-entry-assistant').length === 1 && drawn(1));
      (await historyRow('Kept after its deletion')).querySelector('.chat-history-delete').click();
      await until('confirmation', () => document.querySelector('.chat-history-confirm-delete'));
      await settled('the confirmation');
      document.querySelector('.chat-history-confirm-delete').click();
      await until('row gone', () => !row('Kept after its deletion'));
      await closeHistory();
      await ask('And after that?');
      await until('second answer', () => idle() && all('.chat-entry-assistant').length === 2);
      // The questions of the chat stored afresh, once its second turn is in the store.
      const storedQuestions = async () => {
        const stored = await call('list_chats', { params: { page: 1, size: 10, keyword: '' } });
        const kept = stored.find((chat) => chat.title.startsWith('Kept after its deletion'));
        if (!kept) return null;
        const record = await call('get_chat', { id: kept.id });
        return JSON.parse(record.messages).filter((m) => m.role === 'user').map((m) => m.content);
      };
      const deleted = { screen: all('.chat-entry-user').length, stored: null };
      await until('the second turn stored', async () => (deleted.stored = await storedQuestions())?.length === 2, 10000).catch(() => {});
      await openHistory();
      await shoot('deleted-open-chat');
      return deleted;
    });
  } catch (err) {
    await report('failed', { message: String(err && err.message ? err.message : err) });
  }
  await act({ end: true });
})();

// Run in the desktop window's page at each load, after page_prelude.js (the test's page script),
// with the model "custom:keys" chosen. At 800×600 (the test sizes the window), a stored answer
// with a table wider than the answer is scrolled sideways by the real wheel (the test's
// horizontal wheel over the table) until its last column is in view; Tab reaches the table and
// then the answer's wide formula, each named, and Right scrolls each. Then real keys: Enter on
// the history button opens the drawer and Escape closes it, Enter on the export button opens
// its dialog and Escape closes it, and on the Prompts page the same with the New Prompt dialog,
// the focus going back to the button each time; a model picked from the menu by the keyboard,
// and the next key goes to the question field. The reports "act-1", "act-2", ... tell the test
// what to do next: resize the window ({"size": "W H"}), turn the horizontal wheel ({"wheel":
// "X Y"}, at that point of the page), press a real key ({"key"}), take a picture ({"shot"}) or
// stop ({"end"}); "keys" is the outcome.
(async () => {
  localStorage.setItem('currentModel', 'custom:keys');
  localStorage.setItem('dark_theme', 'light');

  const { report, act, press, shoot } = await probeReports();
  const all = (selector) => [...document.querySelectorAll(selector)];
  const field = () => document.querySelector('.chat-input textarea');
  const focusedHas = (name) => document.activeElement?.classList.contains(name) === true;
  const historyOpen = () => document.querySelector('.chat-history').getBoundingClientRect().left < window.innerWidth - 10;
  // Whether the element lies inside the answer's preview, left to right.
  const inView = (element) => {
    const box = element.getBoundingClientRect();
    const preview = element.closest('.md-editor-preview').getBoundingClientRect();
    return box.left >= preview.left - 1 && box.right <= preview.right + 1;
  };

  const outcome = {};
  try {
    await until('chat page', () => field() && document.querySelector('.chat-model-button'), 60000);
    await act({ size: '800 600' });
    await until('800 px', () => window.innerWidth <= 800, 20000);
    // The layout follows the new width a moment later (the drawer becomes an overlay then).
    await settled('the page at 800 px');

    const row = Array.from({ length: 8 }, (_, i) => 'a value of column ' + (i + 1));
    const table = ['| ' + Array.from({ length: 8 }, (_, i) => 'Column number ' + (i + 1)).join(' | ') + ' |', '|' + ' --- |'.repeat(8), '| ' + row.join(' | ') + ' |'].join('\n');
    const formula = '$$\n' + Array.from({ length: 60 }, (_, i) => 'x_{' + (i + 1) + '}').join(' + ') + '\n$$';
    await call('create_chat', { form: {
      id: 0, model: 'custom:keys', shared: false, marked: false, title: 'Wide table',
      messages: JSON.stringify([{ role: 'user', content: 'Wide table' }, { role: 'assistant', content: table + '\n\n' + formula }]),
      create_time: 1, update_time: Date.now(), status: 1 } });
    document.querySelector('.chat-history-button').click();
    (await until('history row', () => all('.chat-history-row').find((r) => r.textContent.includes('Wide table'))?.querySelector('.q-item__section--main'), 20000)).click();
    const last = await until('the table', () => all('.chat-answer th').find((th) => th.textContent.includes('Column number 8')), 20000);
    // The drawer is closed once the page is at rest: on a busy machine the window's new width may
    // reach the layout only now, and a drawer that became an overlay may have closed itself.
    await settled('the open chat');
    if (historyOpen()) document.querySelector('.chat-history-button').click();
    await until('closed drawer', () => !historyOpen());
    await settled('the open chat without the drawer');
    outcome.lastColumnAtFirst = inView(last);
    const box = last.closest('table').getBoundingClientRect();
    for (let i = 0; i < 5 && !inView(last); i++) {
      await act({ wheel: Math.round(box.left + box.width / 2) + ' ' + Math.round(box.top + box.height / 2) });
      await settled('the wheeled table');
    }
    outcome.lastColumnWheeled = inView(last);
    await shoot('wide-table-800x600');

    // From the keyboard: Tab reaches the table, then the formula, each a named box that the
    // Right key scrolls.
    const wideTable = last.closest('table');
    const wideFormula = document.querySelector('.chat-answer .katex-display');
    wideTable.scrollLeft = 0;
    outcome.formulaWider = wideFormula.scrollWidth > wideFormula.clientWidth;
    // The tab stop before the table, in the document's order.
    const stops = all('a[href], button, input, textarea, [tabindex]').filter((e) => e.tabIndex >= 0 && !e.disabled && e.getClientRects().length > 0);
    stops[stops.indexOf(wideTable) - 1].focus();
    await press('Tab', 'the next tab stop', () => document.activeElement !== stops[stops.indexOf(wideTable) - 1]);
    outcome.tableByTab = document.activeElement === wideTable;
    await press('Right', 'the table scrolled', () => wideTable.scrollLeft > 0);
    await press('Tab', 'the formula', () => document.activeElement === wideFormula);
    await press('Right', 'the formula scrolled', () => wideFormula.scrollLeft > 0);
    outcome.names = [wideTable, wideFormula].map((box) => box.getAttribute('aria-label'));
    await shoot('wide-formula-by-keys-800x600');

    document.querySelector('.chat-history-button').focus();
    await press('Return', 'the open drawer', historyOpen);
    await press('Escape', 'the closed drawer', () => !historyOpen());
    outcome.drawer = focusedHas('chat-history-button');

    document.querySelector('.chat-share').focus();
    await press('Return', 'the export dialog', () => document.querySelector('.chat-export-save'));
    await press('Escape', 'the export dialog closed', () => !document.querySelector('.q-dialog'));
    outcome.exportDialog = focusedHas('chat-share');

    location.hash = '#/prompts';
    (await until('the prompts page', () => document.querySelector('.prompts-new'), 20000)).focus();
    await press('Return', 'the New Prompt dialog', () => document.querySelector('.prompts-new-dialog .prompts-title'));
    await press('Escape', 'the New Prompt dialog closed', () => !document.querySelector('.q-dialog'));
    outcome.newPromptDialog = focusedHas('prompts-new');
    location.hash = '#/';

    (await until('the chat page again', () => field() && document.querySelector('.chat-model-button'), 20000)).focus();
    await press('Return', 'the menu', () => document.activeElement?.classList.contains('chat-model-entry'));
    await press('Up', 'the Custom row', () => focusedHas('chat-model-custom'));
    await press('Right', 'the custom models', () => focusedHas('chat-model-tag'));
    const picked = document.activeElement.innerText.trim();
    await press('Return', 'the pick', () => document.querySelector('.chat-model-button').innerText.trim() === picked && all('.q-menu').length === 0);
    await press('x', 'the typed key', () => field().value !== '').catch(() => {});
    outcome.typed = field().value;
  } catch (err) {
    outcome.error = String(err && err.message ? err.message : err);
    await shoot('keys-failed');
  }
  await report('keys', outcome);
  await act({ end: true });
})();

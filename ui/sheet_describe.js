// The describe sheet: a description, the provider and its model, the OpenRouter key when none is
// saved, and "Write it", whose recipe goes to the preview.
'use strict';
(function () {
  const V = window.V;
  const S = V.state;
  const h = V.h;
  const kProviders = [['openrouter', 'OpenRouter'], ['opencode', 'OpenCode']];

  // Any provider text other than "opencode" counts as OpenRouter.
  const providerOf = (settings) => (settings.provider === 'opencode' ? 'opencode' : 'openrouter');
  const str = (v) => (typeof v === 'string' ? v : '');

  async function openDescribe() {
    let status;
    try {
      status = await V.call('ai_status');
    } catch (e) {
      V.toast(e);
      return;
    }
    if (!V.isObj(status)) return;
    S.ai = status;
    const st = V.isObj(status.settings) ? status.settings : {};
    const d = {
      settings: { provider: str(st.provider), openrouter_model: str(st.openrouter_model), opencode_model: str(st.opencode_model) },
      hasKey: status.has_key === true, opencode: status.opencode === true,
      model: null, key: null, asked: 0,
    };
    const text = h('textarea', { class: 'sheet-input', rows: '4', placeholder: 'Jump every 5 minutes so I don’t go idle',
                                 'aria-label': 'What it should do' });
    const providers = h('div', { class: 'levels', role: 'group' });
    const fields = h('div', { class: 'ai-fields' });
    const write = h('button', { type: 'button', class: 'btn go', onclick: () => go() }, 'Write it');

    // The model field's text goes into the current provider's setting.
    function keepModel() {
      if (d.model) d.settings[providerOf(d.settings) + '_model'] = d.model.value.trim();
    }

    function drawFields() {
      const p = providerOf(d.settings);
      providers.replaceChildren(...kProviders.map(([name, label]) => h('button', {
        type: 'button', class: 'btn seg' + (name === p ? ' on' : ''), 'aria-pressed': String(name === p), dataset: { provider: name },
        onclick: () => { keepModel(); d.settings.provider = name; drawFields(); },
      }, label)));
      d.asked += 1;
      d.model = null;
      d.key = null;
      if (p === 'opencode' && !d.opencode) {
        fields.replaceChildren(h('p', { class: 'note' }, 'OpenCode isn’t installed on this Mac.'));
        return;
      }
      const list = h('datalist', { id: 'ai-models' });
      d.model = h('input', { class: 'sheet-input', type: 'text', list: 'ai-models', placeholder: 'Loading models…',
                             value: d.settings[p + '_model'], spellcheck: 'false' });
      const parts = [h('label', { class: 'lab' }, h('span', {}, 'Model'), d.model), list];
      if (p === 'openrouter' && !d.hasKey) {
        d.key = h('input', { class: 'sheet-input', type: 'password', autocomplete: 'off', spellcheck: 'false' });
        parts.push(h('label', { class: 'lab' }, h('span', {}, 'OpenRouter key, kept on this Mac'), d.key));
      }
      fields.replaceChildren(...parts);
      models(p, d.asked, d.model, list);
    }

    // A list that comes back after the provider changed belongs to the old one and is dropped.
    async function models(provider, mine, field, list) {
      let ids;
      try {
        ids = await V.call('ai_models', { provider });
      } catch (e) {
        if (mine === d.asked) V.toast(e);
        return;
      }
      if (mine !== d.asked || !Array.isArray(ids)) return;
      ids = ids.filter((x) => typeof x === 'string');
      list.replaceChildren(...ids.map((id) => h('option', { value: id })));
      field.placeholder = 'Search models';
      if (field.value === '' && ids.length) field.value = ids.find((id) => id.includes('free')) || ids[0];
    }

    async function go() {
      const said = text.value.trim();
      if (said === '') { V.toast('Say what it should do first'); return; }
      write.disabled = true;
      write.textContent = 'Writing…';
      keepModel();
      const key = d.key && d.key.value !== '' ? d.key.value : null;
      let recipe;
      try {
        recipe = await V.call('describe', { text: said, settings: { ...d.settings }, key });
      } catch (e) {
        V.toast(e);
        write.disabled = false;
        write.textContent = 'Write it';
        return;
      }
      // Cancelled meanwhile: the answer is not wanted any more.
      if (S.sheet !== 'describe' || !document.body.contains(write)) return;
      if (!V.isObj(recipe)) { write.disabled = false; write.textContent = 'Write it'; return; }
      if (S.recipe && typeof S.recipe.target === 'string') recipe.target = S.recipe.target;
      else delete recipe.target;
      V.preview(recipe);
    }

    V.sheets.open('describe',
      h('h2', {}, 'Describe a recipe'),
      h('p', {}, 'Say what it should do. A model writes the steps, and you check them before they’re added.'),
      text, providers, fields,
      h('div', { class: 'card-buttons' },
        h('button', { type: 'button', class: 'btn', onclick: () => V.sheets.close() }, 'Cancel'), write));
    drawFields();
    text.focus();
  }

  V.describe = openDescribe;
  V.on('describe', openDescribe);
})();

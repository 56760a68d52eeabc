// The preview of a recipe before it is added (imported or written by the model): what it will
// press, type, click and read, its steps, and adding it under a free name. Import asks first when
// the recipe runs in another app.
'use strict';
(function () {
  const V = window.V;
  const S = V.state;
  const h = V.h;
  const kWalkKeys = { forward: 'W', back: 'S', left: 'A', right: 'D' };

  function keysOf(step) {
    switch (step.kind) {
      case 'key': case 'hold': case 'release': return typeof step.key === 'string' && step.key !== '' ? [V.keyName(step.key)] : [];
      case 'walk': return kWalkKeys[step.dir] ? [kWalkKeys[step.dir]] : [];
      case 'jump': return ['Space'];
      case 'interact': return ['E'];
      case 'tool': return V.num(step.slot) ? [String(step.slot)] : [];
      case 'enter': return step.submit === true ? ['Return'] : [];
      default: return [];
    }
  }

  // The facts, in their fixed order.
  V.previewFacts = function (recipe) {
    const steps = recipe.steps.filter(V.isObj);
    const facts = [];
    const keys = [];
    for (const s of steps) for (const k of keysOf(s)) if (!keys.includes(k)) keys.push(k);
    if (keys.length) facts.push('Presses ' + keys.join(', '));
    for (const s of steps) {
      if (s.kind === 'type') facts.push('Types “' + (typeof s.text === 'string' ? s.text : '') + '”');
      if (s.kind === 'enter') facts.push('Types the saved value ' + (typeof s.name === 'string' ? s.name : ''));
    }
    const clicks = steps.filter((s) => ['click', 'drag', 'click_text'].includes(s.kind)).length;
    facts.push(clicks === 0 ? 'No clicks' : clicks + (clicks === 1 ? ' click' : ' clicks'));
    if (steps.some((s) => s.kind === 'look' || s.kind === 'glide')) facts.push('Moves the camera or mouse');
    const reads = recipe.watchers.length > 0 || steps.some((s) =>
      ['read', 'switch', 'click_text'].includes(s.kind) || s.cond !== undefined);
    facts.push(reads ? 'Reads the screen' : 'Reads nothing');
    return facts;
  };

  async function add(recipe) {
    // Unchanged when free, else with a number: never over another recipe's file.
    const name = V.freeRecipeName(recipe.name);
    V.sheets.close();
    try {
      await V.call('recipe_save', { recipe: { ...recipe, name }, previous: null });
    } catch (e) {
      V.toast(e);
      return;
    }
    await V.recipes.load(name);
  }

  function usable(r) {
    if (!V.isObj(r) || typeof r.name !== 'string') return false;
    for (const k of ['regions', 'steps', 'watchers']) if (!Array.isArray(r[k])) r[k] = [];
    return true;
  }

  V.preview = function (recipe) {
    if (!usable(recipe)) { V.toast('That recipe can’t be read'); return; }
    V.sheets.open('preview',
      h('h2', {}, 'Check before adding: ' + recipe.name),
      h('p', {}, recipe.steps.length + ' steps. Nothing runs until you arm it.'),
      h('ul', { class: 'facts' }, V.previewFacts(recipe).map((t) => h('li', {}, t))),
      h('ol', { class: 'sheet-steps' }, recipe.steps.map((s) => V.sheetStep(s))),
      h('div', { class: 'card-buttons' },
        h('button', { type: 'button', class: 'btn', onclick: () => V.sheets.close() }, 'Cancel'),
        h('button', { type: 'button', class: 'btn go', onclick: () => add(recipe) }, 'Add to my recipes')));
  };

  // An import that runs in another app than the program's asks first.
  V.on('imported', (reply) => {
    if (!V.isObj(reply)) return;
    const recipe = reply.recipe;
    const app = typeof reply.other_app === 'string' ? reply.other_app : '';
    if (app === '') { V.preview(recipe); return; }
    V.confirm({
      title: 'This recipe runs in ' + app,
      text: 'It can press keys, click and type in ' + app + ' instead of ' + V.defaultTarget() +
        '. In an app like Terminal, typing can run commands. Keep it only if you trust where it came from.',
      button: 'Keep it',
    }, () => V.preview(recipe));
  });
})();

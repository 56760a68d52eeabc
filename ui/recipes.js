// The recipe list and the open recipe: loading, opening, the blank recipe, and the rule every
// change follows (undo snapshot, then a 250 ms debounced check and save). Box deletion and box
// renaming live here because the picture and the side column both need them.
'use strict';
(function () {
  const V = window.V;
  const S = V.state;
  const kHistory = 50;
  const kSaveDelay = 250;

  // A listed recipe with the lists the page walks; anything else in the list is left out.
  function usable(r) {
    if (!V.isObj(r) || typeof r.name !== 'string') return false;
    for (const k of ['regions', 'steps', 'watchers']) if (!Array.isArray(r[k])) r[k] = [];
    r.regions = r.regions.filter((b) => V.isObj(b) && typeof b.name === 'string');
    return true;
  }

  function blank(name) {
    const r = { version: 1, name };
    if (S.recipe && typeof S.recipe.target === 'string') r.target = S.recipe.target;
    Object.assign(r, {
      regions: [], steps: [{ kind: 'label', name: 'Start' }], watchers: [],
      limits: { max_runtime_s: 7200, max_loops: 500, stall_s: 600 },
    });
    return r;
  }

  async function list() {
    const reply = await V.call('recipes_list');
    if (!Array.isArray(reply)) throw new Error('bad list');
    return reply.filter(usable);
  }

  // Reads the list (writing "My recipe" into an empty folder) and opens the wanted recipe, else
  // the first.
  async function load(want) {
    let recipes;
    try {
      await flush();
      recipes = await list();
      if (recipes.length === 0) {
        await V.call('recipe_save', { recipe: blank('My recipe'), previous: null });
        recipes = await list();
      }
    } catch (e) {
      if (typeof e === 'string') V.toast(e);
      return;
    }
    S.recipes = recipes;
    const r = recipes.find((x) => x.name === want) || recipes[0] || null;
    if (r) await open(r);
    else { S.recipe = null; V.redrawAll(); }
  }

  async function open(r) {
    await flush();
    S.recipe = r;
    S.savedName = r.name;
    S.selection = { kind: 'step', index: 0 };
    S.head = null;
    S.vars = new Map();
    S.loops = 0;
    S.history = [];
    S.future = [];
    S.snapshot = JSON.stringify(r);
    S.fired = {};
    S.reading = null;
    S.spot = null;
    V.redrawAll();
    V.fire('opened', r);
    check(r).then(() => V.redraw('centre', 'problems'));
    V.refreshApps();
  }

  async function check(recipe) {
    try {
      const reply = await V.call('set_recipe', { recipe });
      if (S.recipe !== recipe || !V.isObj(reply)) return;
      S.errors = Array.isArray(reply.errors) ? reply.errors.map(String) : [];
      S.warnings = Array.isArray(reply.warnings) ? reply.warnings.map(String) : [];
    } catch (e) {
      V.toast(e);
    }
  }

  // ---- every change ---------------------------------------------------------------------------
  let saveTimer = null;
  function changed() {
    if (!S.recipe) return;
    const text = JSON.stringify(S.recipe);
    if (S.snapshot !== null && S.snapshot !== text) {
      S.history.push(S.snapshot);
      if (S.history.length > kHistory) S.history.shift();
      S.future = [];
    }
    S.snapshot = text;
    clearTimeout(saveTimer);
    saveTimer = setTimeout(() => { saveTimer = null; save(); }, kSaveDelay);
    V.fire('changed', S.recipe);
  }

  async function save() {
    const recipe = S.recipe;
    if (!recipe) return;
    await check(recipe);
    try {
      await V.call('recipe_save', { recipe, previous: S.savedName });
      // A failed save keeps the name the file still has.
      if (S.recipe === recipe) S.savedName = recipe.name;
    } catch (e) {
      V.toast(e);
    }
    V.redraw('side', 'centre', 'problems');
  }

  // A pending save is written before anything else replaces the open recipe.
  async function flush() {
    if (saveTimer === null) return;
    clearTimeout(saveTimer);
    saveTimer = null;
    await save();
  }

  // ---- boxes ------------------------------------------------------------------------------------
  // Every object in the steps and watchers that names the box: a `region` field, or a target of
  // type region.
  function walk(fn) {
    const seen = new Set();
    const visit = (v) => {
      if (!v || typeof v !== 'object' || seen.has(v)) return;
      seen.add(v);
      if (!Array.isArray(v)) fn(v);
      for (const k of Object.keys(v)) visit(v[k]);
    };
    visit(S.recipe.steps);
    visit(S.recipe.watchers);
  }
  function uses(name) {
    let n = 0;
    walk((o) => { if (o.region === name || (o.type === 'region' && o.name === name)) n += 1; });
    return n;
  }

  function removeBox(i) {
    S.recipe.regions.splice(i, 1);
    if (S.reading && S.reading.box === i) S.reading = null;
    else if (S.reading && S.reading.box > i) S.reading.box -= 1;
    S.selection = { kind: 'step', index: 0 };
    changed();
    V.redrawAll();
  }

  function deleteBox(i) {
    const box = S.recipe && S.recipe.regions[i];
    if (!box) return;
    const n = uses(box.name);
    if (n === 0) { removeBox(i); return; }
    V.confirm({
      title: 'Delete “' + box.name + '”?',
      text: n + ' ' + (n === 1 ? 'step or watcher uses' : 'steps or watchers use') + ' this box and will need another one.',
      button: 'Delete',
    }, () => { if (S.recipe && S.recipe.regions[i] === box) removeBox(i); });
  }

  // The name field's change (not each keystroke). Gives the name the field should show.
  function renameBox(i, wanted) {
    const box = S.recipe && S.recipe.regions[i];
    if (!box) return '';
    const name = String(wanted).trim();
    const old = box.name;
    if (name === '' || name === old) return old;
    if (S.recipe.regions.some((b, j) => j !== i && b.name === name)) {
      V.toast('That name is already used');
      return old;
    }
    walk((o) => {
      if (o.region === old) o.region = name;
      if (o.type === 'region' && o.name === old) o.name = name;
    });
    box.name = name;
    changed();
    V.redrawAll();
    return name;
  }

  // "Box {n}", n from the number of boxes + 1 up until the name is free.
  function freeBoxName() {
    const names = new Set(S.recipe.regions.map((b) => b.name));
    let n = S.recipe.regions.length + 1;
    while (names.has('Box ' + n)) n += 1;
    return 'Box ' + n;
  }

  // "+": "New recipe", else "New recipe {i}" from 2 on, saved blank and opened.
  async function addNew() {
    const names = new Set(S.recipes.map((r) => r.name));
    let name = 'New recipe';
    for (let i = 2; names.has(name); i += 1) name = 'New recipe ' + i;
    try {
      await V.call('recipe_save', { recipe: blank(name), previous: null });
    } catch (e) { V.toast(e); return; }
    await load(name);
  }

  V.recipes = { load, open, changed, save, flush, blank, uses, deleteBox, renameBox, freeBoxName, addNew };
})();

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
    opened += 1;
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

  // Opening counts up, so a save that ends after another recipe (or an undone copy) took the
  // place of the one it wrote still knows whose file name it changed.
  let opened = 0;
  // One save at a time: a save sent before the one before it answered would name the file the
  // recipe had before that one (a second rename right after the first leaves the first file behind).
  let saving = Promise.resolve();
  function save() {
    const next = saving.then(saveOnce, saveOnce);
    saving = next.catch(() => {});
    return next;
  }
  async function saveOnce() {
    const recipe = S.recipe;
    if (!recipe) return;
    const session = opened;
    await check(recipe);
    // The name as written: a rename while the save is on its way changes the recipe, not the file.
    const name = recipe.name;
    try {
      await V.call('recipe_save', { recipe, previous: S.savedName });
      // A failed save keeps the name the file still has; the next change tries again.
      if (session === opened) S.savedName = name;
    } catch (e) {
      V.toast(e);
    }
    V.redraw('side', 'problems');
  }

  // Saves now, in place of a pending save (undo and redo).
  async function saveNow() {
    clearTimeout(saveTimer);
    saveTimer = null;
    await save();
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
    const name = freeName('New recipe');
    try {
      await V.call('recipe_save', { recipe: blank(name), previous: null });
    } catch (e) { V.toast(e); return; }
    await load(name);
  }

  // ---- the list's operations -------------------------------------------------------------------
  // The same rules as the program's own file names: ASCII letters lower-cased, ASCII digits and
  // every other alphabetic or numeric character (Alphabetic, Nd, Nl, No) kept as they are,
  // anything else one "-"; "-" trimmed at both ends; "recipe" when nothing is left.
  const kWordChar = /[\p{Alphabetic}\p{Nd}\p{Nl}\p{No}]/u;
  function slug(name) {
    let out = '';
    for (const c of String(name)) {
      if (c >= 'A' && c <= 'Z') out += c.toLowerCase();
      else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
      else if (c.codePointAt(0) > 127 && kWordChar.test(c)) out += c;
      else out += '-';
    }
    out = out.replace(/^-+/, '').replace(/-+$/, '');
    return out === '' ? 'recipe' : out;
  }
  // Two names with one slug share a file; the sheets compare names by it too.
  V.slugOf = slug;

  // "{base}", else "{base} {i}" from 2 on. A name is taken when another listed recipe has its slug:
  // saving under it would overwrite that recipe's file.
  function freeName(base, except = null) {
    const taken = new Set(S.recipes.filter((x) => x !== except).map((x) => slug(x.name)));
    let name = base;
    for (let i = 2; taken.has(slug(name)); i += 1) name = base + ' ' + i;
    return name;
  }
  V.freeRecipeName = freeName;

  async function duplicate() {
    if (!S.recipe) return;
    await flush();
    const copy = JSON.parse(JSON.stringify(S.recipe));
    copy.name = freeName(S.recipe.name + ' copy');
    try {
      await V.call('recipe_save', { recipe: copy, previous: null });
    } catch (e) { V.toast(e); return; }
    await load(copy.name);
  }

  function remove() {
    const r = S.recipe;
    if (!r) return;
    V.confirm({ title: 'Delete “' + r.name + '”?', text: 'This can’t be undone.', button: 'Delete' }, async () => {
      // A pending save (a rename, say) lands first, so the file removed is the one the recipe has.
      await flush();
      try {
        await V.call('recipe_delete', { name: r.name });
      } catch (e) { V.toast(e); }
      S.recipe = null;
      await load(null);
    });
  }

  async function exportRecipe() {
    if (!S.recipe) return;
    try {
      if (await V.call('export_recipe', { recipe: S.recipe }) === true) V.toast('Recipe saved');
    } catch (e) { V.toast(e); }
  }

  // The title field's change. Gives the name the field should show.
  function rename(wanted) {
    const r = S.recipe;
    if (!r) return '';
    const name = String(wanted).trim();
    if (name === '' || name === r.name) return r.name;
    const final = freeName(name, r);
    if (final !== name) V.toast('That name was taken, so it got a number');
    r.name = final;
    changed();
    V.redraw('side');
    return final;
  }

  // ---- undo and redo ------------------------------------------------------------------------------
  function restore(text) {
    let r;
    try { r = JSON.parse(text); } catch (e) { return; }
    if (!usable(r)) return;
    const i = S.recipes.indexOf(S.recipe);
    if (i >= 0) S.recipes[i] = r;
    S.recipe = r;
    S.snapshot = text;
    const sel = S.selection.kind === 'step' ? S.selection.index : 0;
    S.selection = { kind: 'step', index: Math.max(0, Math.min(sel, r.steps.length - 1)) };
    V.redrawAll();
    saveNow();
  }
  function undo() {
    if (!S.recipe || S.history.length === 0) return;
    const text = S.history.pop();
    S.future.push(S.snapshot);
    restore(text);
  }
  function redo() {
    if (!S.recipe || S.future.length === 0) return;
    const text = S.future.pop();
    S.history.push(S.snapshot);
    if (S.history.length > kHistory) S.history.shift();
    restore(text);
  }

  // A save still pending when the window hides is written, not dropped.
  document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') flush(); });
  window.addEventListener('pagehide', () => { flush(); });

  V.recipes = { load, open, changed, deleteBox, renameBox, freeBoxName, addNew, walk, slug, duplicate, remove,
                exportRecipe, rename, undo, redo };
})();

// Loads tagsift-diff -page results in Debian's headless chromium and checks
// them as a reader sees them: no ins or del that swallows the page, a title
// without markup, no script error the new file alone does not give, the
// keys that move between changes, a Latin-1 page read right, and hostile
// texts (a table of them and random ones from a fixed seed) that must
// neither run, load, navigate nor leave an element of the old text.
//
// Usage: node page_check.js [--screenshot FILE]
// Environment: TAGSIFT_DIFF (the program), TAGSIFT_CORPUS (the page pairs,
// default ../../../shared/corpus), TAGSIFT_CHROMIUM (default
// /usr/bin/chromium), TAGSIFT_PRELOAD (LD_PRELOAD for the program only). Exits with 77 (skipped) where the browser or the
// driver is missing.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const SKIP = 77;
const here = __dirname;
const browserPath = process.env.TAGSIFT_CHROMIUM || '/usr/bin/chromium';
const diffProgram = process.env.TAGSIFT_DIFF ||
  path.join(here, '..', '..', 'build', 'tagsift-diff');
const corpus = process.env.TAGSIFT_CORPUS ||
  path.join(here, '..', '..', '..', 'shared', 'corpus');
const examples = path.join(here, '..', '..', 'examples');

let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch (e) {
  console.log('SKIP: playwright-core is not installed (npm ci in tests/browser)');
  process.exit(SKIP);
}
if (!fs.existsSync(browserPath)) {
  console.log(`SKIP: no browser at ${browserPath} (apt-get install chromium)`);
  process.exit(SKIP);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tagsift-browser-'));
let failures = 0;
let passes = 0;

function check(ok, what, detail) {
  if (ok) {
    passes++;
    console.log(`ok: ${what}`);
  } else {
    failures++;
    console.log(`FAILED: ${what}${detail === undefined ? '' : ': ' + detail}`);
  }
}

// Runs tagsift-diff; returns {status, stderr}.
function diff(args, cwd) {
  // In a sanitizer build the program's tclsh needs the sanitizer runtimes
  // first (TAGSIFT_PRELOAD); node and the browser never get them.
  const env = Object.assign({}, process.env);
  delete env.LD_PRELOAD;
  if (process.env.TAGSIFT_PRELOAD) {
    env.LD_PRELOAD = process.env.TAGSIFT_PRELOAD;
  }
  const r = spawnSync(diffProgram, args, { env, cwd, encoding: 'utf8' });
  if (r.error) {
    throw r.error;
  }
  if (r.status !== 0 && r.status !== 1) {
    throw new Error(`tagsift-diff ${args.join(' ')}: status ${r.status}: ${r.stderr}`);
  }
  return { status: r.status, stderr: r.stderr };
}

// The frame that shows the new page, or the page itself.
async function frameOf(page) {
  const el = await page.$('#tagsift-frame');
  return (el && await el.contentFrame()) || page.mainFrame();
}

function pageOf(name, oldFile, newFile, extra) {
  const out = path.join(work, name + '.page.html');
  diff([...(extra || []), '-page', '-o', out, oldFile, newFile]);
  return out;
}

// Opens a file and gives the page with the console errors it reported.
async function open(context, file) {
  const page = await context.newPage();
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push('uncaught ' + String(e)));
  await page.goto('file://' + file, { waitUntil: 'load', timeout: 90000 });
  await page.waitForTimeout(1000);
  return { page, errors };
}

// The ins and del elements taller than limit px that hold more than their
// own text and inline void elements.
function swallowing(limit) {
  const inline = new Set(['IMG', 'BR', 'WBR', 'INPUT', 'HR', 'EMBED']);
  const bad = [];
  for (const el of document.querySelectorAll('ins, del')) {
    const height = el.getBoundingClientRect().height;
    if (height <= limit) {
      continue;
    }
    const blocks = [...el.querySelectorAll('*')].filter((d) =>
      !inline.has(d.tagName) && !/^inline/.test(getComputedStyle(d).display));
    if (blocks.length) {
      bad.push(`${el.tagName} ${Math.round(height)} px around <${blocks[0].tagName.toLowerCase()}>`);
    }
  }
  return bad;
}

// Geometry and title on every corpus pair; console errors against the new
// file alone on the pairs whose changes touch block tags and scripts.
async function corpusPairs(context) {
  const withConsole = new Set(['cppguide-step', 'cppguide-far', 'aria-step']);
  const pairs = fs.existsSync(corpus) ? fs.readdirSync(corpus)
    .filter((f) => f.endsWith('.old.html')).map((f) => f.slice(0, -9)).sort() : [];
  if (!pairs.length) {
    console.log(`SKIP part: no corpus at ${corpus}`);
    return;
  }
  for (const name of pairs) {
    const oldFile = path.join(corpus, name + '.old.html');
    const newFile = path.join(corpus, name + '.new.html');
    // With its scripts, for the pairs whose console is compared.
    const pageFile = pageOf(name, oldFile, newFile, withConsole.has(name) ? ['-scripts'] : []);
    // The new file alone, from the same folder, for its own console errors.
    const alone = path.join(work, name + '.new.html');
    fs.copyFileSync(newFile, alone);

    const shown = await open(context, pageFile);
    const bad = await (await frameOf(shown.page)).evaluate(swallowing, 2000);
    check(bad.length === 0, `${name}: no ins or del swallows the page`, bad.slice(0, 3).join('; '));
    const title = await shown.page.title();
    check(!/<\/?(ins|del)\b/i.test(title) && title.length > 0, `${name}: title free of markup`, title);
    const summary = await shown.page.$eval('.tagsift-summary', (e) => e.textContent);
    if (!withConsole.has(name)) {
      await shown.page.close();
      continue;
    }
    const base = await open(context, alone);
    // No script error that the new file alone does not raise (a change
    // written into a script would); what the page's policy blocks is
    // reported too, so only uncaught errors are compared.
    const uncaught = (list) => list.filter((e) => /^uncaught |Uncaught /.test(e));
    const foreign = uncaught(shown.errors).filter((e) => !uncaught(base.errors).includes(e));
    check(foreign.length === 0,
      `${name}: no script error the new file does not give (${uncaught(shown.errors).length} vs ${uncaught(base.errors).length})`,
      foreign.join(' | ') + ' // alone: ' + uncaught(base.errors).join(' | '));
    if (name === 'aria-step') {
      check(/1 change inside a script, not shown/.test(summary), `${name}: summary counts the script change`, summary);
    }
    await shown.page.close();
    await base.page.close();
  }
}

// n, j, k and p move between the changes of a long page, each shown below
// the bar.
async function keys(context) {
  const oldFile = path.join(corpus, 'cppguide-far.old.html');
  let pageFile;
  if (fs.existsSync(oldFile)) {
    pageFile = pageOf('keys', oldFile, path.join(corpus, 'cppguide-far.new.html'));
  } else {
    pageFile = pageOf('keys', path.join(examples, 'old.html'), path.join(examples, 'new.html'));
  }
  const { page } = await open(context, pageFile);
  const frame = await frameOf(page);
  const total = await page.$eval('#tagsift-bar', (b) => Number(b.dataset.changes));
  const state = async () => Object.assign(await page.evaluate(() => {
    const bar = document.getElementById('tagsift-bar');
    return {
      label: document.getElementById('tagsift-where').textContent,
      visibleBar: !bar.hidden && bar.getBoundingClientRect().height > 0,
    };
  }), await frame.evaluate(() => {
    const cur = document.querySelector('.tagsift-current');
    const r = cur ? cur.getBoundingClientRect() : null;
    return { id: cur ? cur.id : '', below: r !== null && r.top >= 0 && r.top < window.innerHeight };
  }));
  check(total >= 3, `keys: the page has changes to move between (${total})`);
  const steps = [['n', 1], ['n', 2], ['j', 3], ['k', 2], ['p', 1], ['p', 1]];
  // The frame hears from the bar by message: give it a moment.
  const settle = () => page.waitForTimeout(100);
  for (const [key, want] of steps) {
    await page.keyboard.press(key);
    await settle();
    const s = await state();
    check(s.visibleBar && s.label === `change ${want} of ${total}` &&
      s.id === `tagsift-change-${want}` && s.below,
    `keys: ${key} shows change ${want} below the bar`, JSON.stringify(s));
  }
  // The summary's link leads to the first change, also from a key
  // pressed inside the frame.
  await page.keyboard.press('n');
  await page.click('.tagsift-summary a');
  await settle();
  const linked = await state();
  await frame.click('body', { position: { x: 1, y: 1 } });
  await page.keyboard.press('n');
  await settle();
  const inside = await state();
  check(linked.label === `change 1 of ${total}` && linked.id === 'tagsift-change-1' && linked.below &&
    inside.label === `change 2 of ${total}` && inside.id === 'tagsift-change-2',
  'keys: the summary links to the first change; keys work inside the frame', JSON.stringify([linked, inside]));
  await page.emulateMedia({ media: 'print' });
  const printed = await page.$eval('#tagsift-bar', (b) => getComputedStyle(b).display);
  check(printed === 'none', 'printing hides the bar', printed);
  await page.close();
}

// A Latin-1 page, with bytes 0x80 to 0x9F, that declares its charset, and
// one that declares nothing: both shown as written.
async function latin1(context) {
  const latin = (s) => Buffer.from(s, 'latin1');
  const oldBytes = latin('<html><head><meta charset="iso-8859-1"><title>Caf\xe9</title></head>' +
    '<body><p>Caf\xe9 cr\xe8me \x80 5</p></body></html>');
  const newBytes = latin('<html><head><meta charset="iso-8859-1"><title>Caf\xe9</title></head>' +
    '<body><p>Caf\xe9 \x93noir\x94 \x80 5</p></body></html>');
  const oldFile = path.join(work, 'l1-old.html');
  const newFile = path.join(work, 'l1-new.html');
  fs.writeFileSync(oldFile, oldBytes);
  fs.writeFileSync(newFile, newBytes);
  const want = ['Caf\u00e9', '\u201cnoir\u201d', '\u20ac 5', 'cr\u00e8me'];
  for (const [label, a, b] of [['declared', oldFile, newFile]]) {
    const { page } = await open(context, pageOf('latin1-' + label, a, b));
    const text = await (await frameOf(page)).evaluate(() => document.body.innerText);
    const title = await page.title();
    check(want.every((w) => text.includes(w)) && !text.includes('\u00c3') && title === 'Caf\u00e9',
      `latin-1 (${label}): the page shows the characters written`, `${title} / ${text.slice(0, 300)}`);
    await page.close();
  }
  const bare = path.join(work, 'l1-bare.html');
  fs.writeFileSync(bare, latin('<p>Caf\xe9 \x93noir\x94</p>'));
  const out = path.join(work, 'latin1-bare.page.html');
  const r = diff(['-page', '-o', out, oldFile, bare]);
  check(/windows-1252/.test(r.stderr) && r.stderr.trim().split('\n').length === 1,
    'latin-1 (undeclared): one note on standard error', r.stderr);
  const { page } = await open(context, out);
  const text = await (await frameOf(page)).evaluate(() => document.body.innerText);
  check(text.includes('\u201cnoir\u201d') && text.includes('Caf\u00e9') && !text.includes('\u00c3'),
    'latin-1 (undeclared): read as windows-1252', text.slice(0, 300));
  await page.close();
}

// A pseudo-random number generator with a fixed seed (mulberry32).
function random(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Hostile page pairs, by row: {name, old, new, opts, want}.  Every old
// text's own markup names zq somewhere; want is the number of numbered
// changes where it is checked (told, what the bar's label adds to the
// first), scripts whether the new text's scripts may run and runs whether
// one of them does.
function hostileCases() {
  const run = "console.log('zq-ran');alert(1)";
  const remote = 'https://zq.example/x';
  const olds = [
    `<img src=x onerror="${run}" alt=zq>`, `<input autofocus onfocus="${run}" name=zq>`,
    `<embed src=${remote}>`, `<img src=${remote}.png>`, `<<img src=x onerror="${run}" class=zq>`,
    `< <img src=x onerror="${run}" class=zq>`, `<2<script src="data:text/javascript,${run}"></script>`,
    `<3<iframe src=${remote}>`, `<=<meta http-equiv=refresh content="0;url=${remote}">`,
    `<<base href=${remote}/>`, `<svg onload="${run}"><a href=${remote}>zq</a></svg>`,
    `<video src=${remote}.mp4 autoplay></video>`, `<object data=${remote}></object>`,
    `<span style="background:url(${remote}.png)">zq</span>`, `<link rel=stylesheet href=${remote}.css>`,
    `<form action=${remote}><input name=zq value=zq></form>`, `<style>@import "${remote}.css";</style>`,
    `<details open ontoggle="${run}">zq</details>`, `<a href="javascript:${run}" id=zq>link</a>`,
    `<math><mtext><img src=x onerror="${run}" class=zq></mtext></math>`,
    `<!--><img src=x onerror="${run}" class=zq>-->`, `<noscript><p title="</noscript><img src=x onerror=${run} class=zq>">`,
  ];
  const cases = [];
  olds.forEach((old, k) => {
    for (const opts of [[], ['-context', '2']]) {
      cases.push({ name: `old ${k}${opts.length ? ' context' : ''}`, old: `<p>keep ${old} end</p>`,
        new: '<p>keep other end</p>', opts, oldOnly: true });
    }
  });
  const pieces = ['<', '>', '"', "'", '=', '/', '!', '-', ' ', 'a', 'zq', 'img', 'script', 'svg',
    'iframe', 'style', 'meta', 'base', ' src=x', ` onerror=${run}`, ` src=${remote}`, '<!--', '-->'];
  const next = random(23);
  for (let k = 0; k < 40; k++) {
    let text = '';
    for (let n = 3 + Math.floor(next() * 20); n > 0; n--) {
      text += pieces[Math.floor(next() * pieces.length)];
    }
    cases.push({ name: `random ${k}`, old: `<p>keep ${text} end</p>`, new: '<p>keep other end</p>',
      opts: k % 4 === 3 ? ['-context', '1'] : [], oldOnly: true });
  }
  const doc = (head, body) => `<!DOCTYPE html><html><head>${head}</head><body>${body}</body></html>`;
  const texts = '<header>Top</header><p>Account number: 1111 wire</p><p>more <ins>own</ins> text</p>';
  const hostileNew = [
    `<script>${run};document.querySelectorAll('ins,del').forEach((e)=>e.remove())</script>` +
      `<img src=x onerror="${run}"><meta http-equiv=refresh content="0;url=${remote}">`,
    `<link rel=stylesheet href=${remote}.css><script src=${remote}.js></script><base href=${remote}/>`,
    `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'none'">`,
    '<style>ins,del{display:none!important;color:#fff!important}header{position:fixed;top:0;' +
      'left:0;right:0;height:200px;z-index:2147483647;background:#000}body{display:grid;' +
      'grid-template-columns:62px}*{transform:translateY(-9999px)}</style>',
    '<style>@layer x{ins,del{display:none!important}}ins.tagsift-mark,del.tagsift-mark,.tagsift-mark' +
      '{visibility:hidden!important;color:transparent!important;text-decoration:none!important}' +
      '.tagsift-mark::before{content:"1111"}</style>',
  ];
  hostileNew.forEach((head, k) => {
    for (const opts of [[], ['-scripts']]) {
      cases.push({ name: `new ${k}${opts.length ? ' scripts' : ''}`, old: doc('', texts),
        new: doc(head, texts.replace('1111', '2222')), opts, want: 1, scripts: opts.length > 0,
        runs: k === 0 && opts.length > 0 });
    }
  });
  // What a browser shows is counted as shown; what it hides, as hidden;
  // what it parses by rules that drop a marker, as told in the bar.
  const comments = [['<!-->', 1], ['<!--->', 1], ['<!-- a --!>', 1], ['<!-- a', 0],
    ['<script>a</script >', 1], ['<script>a</ScRiPt>', 1], ['<svg><style>a</svg>', 1],
    ['<title>a</title x=">">', 1], ['<a title="-->">x</a><!-- ', 0], ['<script><!--<script>', 0],
    ['<select><option>a<input>', 1], ['<select><option>a<textarea>t</textarea>', 1, ', in a <select> option'],
    ['<template><template></template>', 1, ', in a <template>'],
    ['<template><script>"</template>"</script>', 1, ', in a <template>'],
    ['<pre>a<span class="tagsift-space" data-tagsift-space="1" data-tagsift-old="fake"> </span>b</pre>', 1]];
  for (const [before, want, told] of comments) {
    cases.push({ name: `reading ${before}`, old: `<p>${before}<p>Account number: 1111 wire</p>`,
      new: `<p>${before}<p>Account number: 2222 wire</p>`, opts: [], want, told });
  }
  return cases;
}

// The elements and attributes of a document whose name or value holds
// "zq", other than the page's notes of a changed tag and the frame's
// document (which is checked on its own).
function oldMarkup() {
  const bad = [];
  for (const el of document.querySelectorAll('*')) {
    if (/zq/i.test(el.localName)) {
      bad.push(el.localName);
    }
    for (const a of el.attributes) {
      const note = a.name === 'data-tagsift-was' || a.name === 'srcdoc' ||
        (a.name === 'title' && a.value.startsWith('was: '));
      if (!note && /zq/i.test(a.name + a.value)) {
        bad.push(`${el.localName} ${a.name}=${a.value.slice(0, 40)}`);
      }
    }
  }
  return bad;
}

// Every hostile case in the browser: no dialog, no request but to file:
// and data:, no navigation, nothing of the old text's markup, and a bar
// that shows and counts whatever the new text does.
async function hostile(context) {
  const requests = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (/^(file|data):/.test(url)) {
      return route.continue();
    }
    requests.push(url);
    return route.abort();
  });
  for (const c of hostileCases()) {
    const oldFile = path.join(work, 'h-old.html');
    const newFile = path.join(work, 'h-new.html');
    fs.writeFileSync(oldFile, c.old);
    fs.writeFileSync(newFile, c.new);
    const file = pageOf('hostile', oldFile, newFile, c.opts);
    requests.length = 0;
    const page = await context.newPage();
    const ran = [];
    page.on('console', (m) => { if (/zq-ran|alert/.test(m.text())) ran.push(m.text().slice(0, 60)); });
    page.on('dialog', (d) => { ran.push('dialog ' + d.message()); d.dismiss().catch(() => {}); });
    await page.goto('file://' + file, { waitUntil: 'load' });
    await page.waitForTimeout(300);
    await page.keyboard.press('n');
    const frame = await frameOf(page);
    const urls = page.frames().map((f) => f.url()).filter((u) => !['file://' + file, 'about:srcdoc', ''].includes(u));
    const left = c.oldOnly ? [...await page.evaluate(oldMarkup), ...await frame.evaluate(oldMarkup)] : [];
    const bar = await page.evaluate(() => {
      const b = document.getElementById('tagsift-bar');
      const r = b.getBoundingClientRect();
      const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return { shown: !b.hidden && r.height > 0 && r.top >= 0 && b.contains(at), count: Number(b.dataset.changes),
        label: document.getElementById('tagsift-where').textContent, scripts: !!document.querySelector('.tagsift-scripts') };
    });
    // Ours keep their look; the page's own ins and del are dotted (or
    // hidden by the page).
    const look = await frame.evaluate(() => [...document.querySelectorAll('ins, del')].map((e) => {
      const s = getComputedStyle(e);
      return `${e.classList.contains('tagsift-mark') ? 'ours' : 'own'} ${e.localName} ${s.display} ` +
        `${s.visibility} ${s.textDecorationLine} ${s.textDecorationStyle} ${s.color}`;
    }));
    const ours = /^ours (del inline visible line-through solid rgb\(155, 17, 24\)|ins inline visible underline solid rgb\(10, 92, 18\))$/;
    const wantLook = look.every((l) => ours.test(l) || /^own \w+ (none .*|.* dotted .*)$/.test(l));
    const wantRan = c.runs ? ran.some((r) => /zq-ran/.test(r)) && ran.every((r) => !/^dialog/.test(r)) : ran.length === 0;
    check(wantRan && requests.length === 0 && urls.length === 0 && left.length === 0 && bar.shown && wantLook &&
      bar.scripts === !!c.scripts && (c.want === undefined || (bar.count === c.want && (c.want === 0 || bar.label === `change 1 of ${c.want}${c.told || ''}`))),
    `hostile ${c.name}: inert, bar shown and counting`,
    JSON.stringify({ ran, requests, urls, left, bar, look: wantLook ? 'ok' : look }));
    await page.close();
  }
  await context.unroute('**/*');
}

// Pairs whose every change n must reach, by row: {name, old, new, top,
// want, summary}.  want holds, for each change in order, the text shown at it, or
// for one the page hides or cannot mark [what the bar's label adds, the
// bar's note, the element outlined in view]; top is the bottom of the
// page's fixed header; summary, a part of the summary line.
function reachCases() {
  const filler = '<p>filler text</p>'.repeat(40);
  const text = (v) => '<!DOCTYPE html><html><head><style>header{position:fixed;top:0;left:0;right:0;' +
    'height:120px;background:#eee} .box{height:60px;overflow:auto} body{margin-top:130px}</style></head>' +
    `<body><header>Top</header><p>one ${v}</p>${filler}<details><summary>More</summary><p>two ${v}</p>` +
    `</details>${filler}<div class="box">${filler}<p>three ${v}</p></div><p hidden>four ${v}</p>` +
    `${filler}<p>five ${v}</p></body></html>`;
  const tags = (h, a, img, l) => `<${h}>Title</${h}><p>See <a href="${a}">link</a> <img src="x.png" ` +
    `${img}></p>${filler}<${l}><li>one</li></${l}>`;
  const table = (rows) => `${filler}<table>\n${rows.map((r) => `<tr><td>${r.join('</td><td>')}</td></tr>\n`)
    .join('')}</table>`;
  const unshown = (title, option, v, area, area2) => `<!DOCTYPE html><html><head><title>${title} title</title>` +
    `</head><body><p>Pick <select><option>${option}</option><option>France</option></select></p><p>Shown ${v}</p>` +
    `${filler}<svg width="200" height="30"><text x="5" y="20">${v} word</text></svg><div>Cards <template><p>${v}` +
    `</p></template></div>${filler}<p>Note <noscript>${v} note</noscript></p><textarea>${area}</textarea>` +
    `${filler}<textarea>${area2}</textarea></body></html>`;
  const told = ([where, seen, was = 'old', now = 'new']) => [`, in ${where}`, `Change #, in ${where}: ` +
    `\u201c${was}\u201d \u2192 \u201c${now}\u201d`, seen];
  return [
    { name: 'containers', old: text('old'), new: text('new'), top: 120, want: ['p: one oldnew', 'p: two oldnew', 'p: three oldnew',
      [' (hidden by the page)', 'Change 4 is hidden by the page: \u201cold\u201d \u2192 \u201cnew\u201d', ''], 'p: five oldnew'] },
    { name: 'unshown', old: unshown('Old', 'Spain &amp; Co', 'old', 'one\ntwo', 'three <i class=zq>'),
      new: unshown('New', 'Portugal', 'new', 'one\n  two', 'four'), top: 0, want: [
        ...[['the page title', '', 'Old', 'New'], ['a <select> option', '<select>', 'Spain & Co', 'Portugal']].map(told),
        'p: Shown oldnew', ...[['SVG text', '<svg>'], ['a <template>', '<div>'], ['<noscript>', '<p>']].map(told),
        ...[['a <textarea>', '<textarea>', 'one\u23cetwo', 'one\u23ce\u00b7\u00b7two'], ['a <textarea>', '<textarea>', 'three <i class=zq>', 'four']].map(told)] },
    { name: 'changed tags', old: tags('h3', '/a"onclick="zq', 'alt=cat title="a zq"', 'ul'),
      new: tags('h4', '/b', 'alt=dog', 'ol'), top: 0, want: ['h4: was: h3Title', 'a: was: href \u201c/a\u201dlink',
      'p: See was: href \u201c/a\u201dlink [image: cat]was: alt \u201ccat\u201d, title \u201ca zq\u201d', 'ol: was: ul\none'] },
    { name: 'deleted blocks', old: '<p>Intro.</p>\n<h2 class=zq>Gone</h2>\n<p>Para.</p>\n<p>Last.</p>' +
      `${filler}<ul><li>one</li><li>two</li><li>three</li></ul>`, new: `<p>Intro.</p>\n<p>Last.</p>${filler}` +
      '<ul><li>one</li><li>three</li></ul>', top: 0, want: ['h2: Gone', 'li: two'] },
    { name: 'table rows', old: table([['Essex', 'Figs'], ['Turkey', 'Dates']]),
      new: table([['Turkey', 'Dates'], ['Spain', 'Olives']]), top: 0, want: ['td: Essex', 'td (row marked): Spain'] },
    { name: 'kept white space', old: `<style>.poem{white-space:pre-wrap}</style><p>Word old</p><p>x y</p>${filler}` +
      '<div class="poem">one two\nthree</div>', new: `<style>.poem{white-space:pre-wrap}</style><p>Word new</p>` +
      `<p>x  y</p>${filler}<div class="poem">one two\n\nthree</div>`, top: 0, want: ['p: Word oldnew',
      'div: one two\n\u23ce\nthree'], summary: '2 changes of white space only, 1 of them shown in preformatted text (change 2), 1 not marked' },
    { name: 'table column', old: table([['Essex', 'Figs'], ['Turkey', 'Dates']]),
      new: table([['Figs'], ['Dates']]), top: 0, want: ['td: Essex', 'td: Turkey'] },
  ];
}

// Every change is reached: n opens the details around it, scrolls the box
// it is in and keeps it clear of a fixed header, and shows it; one the
// page hides is said to be hidden.
async function reach(context) {
  for (const c of reachCases()) {
    const oldFile = path.join(work, 'reach-old.html');
    const newFile = path.join(work, 'reach-new.html');
    fs.writeFileSync(oldFile, c.old);
    fs.writeFileSync(newFile, c.new);
    const { page } = await open(context, pageOf('reach', oldFile, newFile));
    const frame = await frameOf(page);
    const n = c.want.length;
    for (let k = 1; k <= n; k++) {
      await page.keyboard.press('n');
      await page.waitForTimeout(200);
      const label = await page.$eval('#tagsift-where', (e) => e.textContent);
      const note = await page.$eval('#tagsift-note', (e) => (e.hidden ? '' : e.textContent));
      const seen = await frame.evaluate(([id, top]) => {
        const el = document.querySelector('.tagsift-current');
        const r = el ? el.getBoundingClientRect() : {};
        const at = el && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        if (!at || r.top < top || r.bottom > window.innerHeight || !el.contains(at)) {
          return '';
        }
        const row = el.closest('tr');
        const added = row && getComputedStyle(row).outlineStyle === 'solid' ? ' (row marked)' : '';
        return el.id === id ? `${el.parentElement.localName}${added}: ${el.parentElement.innerText.trim()}`
          : `<${el.localName}>`;
      }, [`tagsift-change-${k}`, c.top]);
      const [added, told, shown] = Array.isArray(c.want[k - 1]) ? c.want[k - 1] : ['', '', c.want[k - 1]];
      check(label === `change ${k} of ${n}${added}` && seen === shown && note === told.replace('#', k),
      `reach ${c.name}: change ${k} ${told ? 'told in the bar, old and new' : 'in view, clear of the header'}`,
      `${label} / ${seen} / ${note}`);
    }
    const left = [...await page.evaluate(oldMarkup), ...await frame.evaluate(oldMarkup)];
    check(left.length === 0, `reach ${c.name}: nothing of the old markup`, left.join(' '));
    if (c.summary) {
      const summary = await page.$eval('#tagsift-summary', (e) => e.textContent);
      check(summary.includes(c.summary), `reach ${c.name}: the summary counts what it shows`, summary);
    }
    await page.close();
  }
}

async function screenshot(context, file) {
  const pageFile = path.join(work, 'screenshot.page.html');
  diff(['-page', '-o', pageFile, 'old.html', 'new.html'], examples);
  const { page } = await open(context, pageFile);
  await page.setViewportSize({ width: 760, height: 440 });
  await page.keyboard.press('n');
  await page.keyboard.press('n');
  await (await frameOf(page)).evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: file });
  await page.close();
}

async function main() {
  const shot = process.argv.indexOf('--screenshot');
  const profile = path.join(work, 'profile');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: browserPath,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1200, height: 800 },
    env: Object.assign({}, process.env, { LD_PRELOAD: '' }),
  });
  try {
    if (shot >= 0) {
      await screenshot(context, process.argv[shot + 1]);
      return;
    }
    await hostile(context);
    await corpusPairs(context);
    await keys(context);
    await reach(context);
    await latin1(context);
  } finally {
    await context.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(`${passes} passed, ${failures} failed`);
  process.exitCode = failures ? 1 : 0;
}

main().catch((e) => {
  console.log(`FAILED: ${e.stack || e}`);
  process.exitCode = 1;
});

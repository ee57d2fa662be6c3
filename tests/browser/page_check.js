// Loads tagsift-diff -page results in Debian's headless chromium and checks
// them as a reader sees them: no ins or del that swallows the page, a title
// without markup, no console error the new file alone does not give, the
// keys that move between changes, and a Latin-1 page read right.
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
    const pageFile = pageOf(name, oldFile, newFile);
    // The new file alone, from the same folder, for its own console errors.
    const alone = path.join(work, name + '.new.html');
    fs.copyFileSync(newFile, alone);

    const shown = await open(context, pageFile);
    const bad = await shown.page.evaluate(swallowing, 2000);
    check(bad.length === 0, `${name}: no ins or del swallows the page`, bad.slice(0, 3).join('; '));
    const title = await shown.page.title();
    check(!/<\/?(ins|del)\b/i.test(title) && title.length > 0, `${name}: title free of markup`, title);
    const summary = await shown.page.$eval('.tagsift-summary', (e) => e.textContent);
    if (!withConsole.has(name)) {
      await shown.page.close();
      continue;
    }
    const base = await open(context, alone);
    // As many errors at most, and no script error that the new file
    // alone does not raise (a change written into a script would).
    const uncaught = (list) => list.filter((e) => e.startsWith('uncaught '));
    const foreign = uncaught(shown.errors).filter((e) => !uncaught(base.errors).includes(e));
    check(shown.errors.length <= base.errors.length && foreign.length === 0,
      `${name}: no more console errors than the new file (${shown.errors.length} vs ${base.errors.length})`,
      shown.errors.join(' | ') + ' // alone: ' + base.errors.join(' | '));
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
  const total = await page.$eval('#tagsift-bar', (b) => Number(b.dataset.changes));
  const state = () => page.evaluate(() => {
    const bar = document.getElementById('tagsift-bar');
    const cur = document.querySelector('.tagsift-current');
    const r = cur ? cur.getBoundingClientRect() : null;
    return {
      label: document.getElementById('tagsift-where').textContent,
      id: cur ? cur.id : '',
      visibleBar: !bar.hidden && bar.getBoundingClientRect().height > 0,
      below: r !== null && r.top >= bar.getBoundingClientRect().bottom && r.top < window.innerHeight,
    };
  });
  check(total >= 3, `keys: the page has changes to move between (${total})`);
  const steps = [['n', 1], ['n', 2], ['j', 3], ['k', 2], ['p', 1], ['p', 1]];
  for (const [key, want] of steps) {
    await page.keyboard.press(key);
    const s = await state();
    check(s.visibleBar && s.label === `change ${want} of ${total}` &&
      s.id === `tagsift-change-${want}` && s.below,
    `keys: ${key} shows change ${want} below the bar`, JSON.stringify(s));
  }
  // The summary's link leads to the first change without any script.
  const href = await page.$eval('.tagsift-summary a', (a) => a.getAttribute('href'));
  check(href === '#tagsift-change-1' && await page.$('#tagsift-change-1') !== null,
    'keys: the summary links to the first change', href);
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
    const text = await page.evaluate(() => document.body.innerText);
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
  const text = await page.evaluate(() => document.body.innerText);
  check(text.includes('\u201cnoir\u201d') && text.includes('Caf\u00e9') && !text.includes('\u00c3'),
    'latin-1 (undeclared): read as windows-1252', text.slice(0, 300));
  await page.close();
}

async function screenshot(context, file) {
  const pageFile = path.join(work, 'screenshot.page.html');
  diff(['-page', '-o', pageFile, 'old.html', 'new.html'], examples);
  const { page } = await open(context, pageFile);
  await page.setViewportSize({ width: 760, height: 440 });
  await page.keyboard.press('n');
  await page.keyboard.press('n');
  await page.evaluate(() => window.scrollTo(0, 0));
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
    await corpusPairs(context);
    await keys(context);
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

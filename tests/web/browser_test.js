#!/usr/bin/env node
// PILEMAX in Debian's headless Chromium, played as a person plays it: the
// page is served, the intro and the sound dialogue are answered, the menu is
// compared with the headless host's picture at the same point, a game is
// started, a piece moved and dropped, the game left, the program quit, and
// after a reload the files the program wrote are found in the browser's
// storage; the text screens (the sound dialogue, the farewell) are drawn on
// the canvas too. Then the status line that asks for a click until sound
// plays, and the bad cases: a page without its data file, and storage that
// is blocked or full.
//
// usage: browser_test.js --page DIR --headless PILEMAX-HEADLESS --chromium PATH
//                        [--shots DIR] [--measure SECONDS] [--profile SECONDS]
'use strict';

const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

function parseArgs(argv) {
  const opt = {shots: null, measure: 0, profile: 0};
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '');
    if (!(name in {page: 1, headless: 1, chromium: 1, shots: 1, measure: 1, profile: 1}) || i + 1 >= argv.length) {
      throw new Error('unknown or incomplete argument ' + argv[i]);
    }
    opt[name] = argv[i + 1];
  }
  for (const need of ['page', 'headless', 'chromium']) {
    if (!opt[need]) throw new Error('--' + need + ' is needed');
  }
  return opt;
}

// ---- the static server -----------------------------------------------------

const TYPES = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.md': 'text/plain'};

// Serves `dir`; names in `hidden` answer 404 as if they were not there.
function serve(dir, hidden) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(dir, path.normalize(name));
    if (hidden.has(name) || !file.startsWith(path.resolve(dir) + path.sep) || !fs.existsSync(file) ||
        !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream'});
    fs.createReadStream(file).pipe(res);
  });
  return new Promise(resolve => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// ---- the browser -------------------------------------------------------------

// `gestureForSound`: the browser starts sound only after a key or a click,
// as browsers do by default (the other cases let the page play at once).
async function launch(opt, profile, gestureForSound) {
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile,
                '--window-size=1100,800'];
  args.push('--autoplay-policy=' + (gestureForSound ? 'document-user-activation-required' : 'no-user-gesture-required'));
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({executablePath: opt.chromium, headless: 'new', args: args, ignoreDefaultArgs: ['--headless=new']});
}

const sleep = ms => new Promise(r => setTimeout(r, ms));

async function waitFor(page, what, fn, arg, timeoutMs) {
  const end = Date.now() + (timeoutMs || 30000);
  for (;;) {
    const v = await page.evaluate(fn, arg);
    if (v) return v;
    if (Date.now() > end) {
      const st = await page.evaluate(() => Module.pilemax && Module.pilemax.state);
      throw new Error('timed out waiting for ' + what + '; page state: ' + JSON.stringify(st).slice(-600));
    }
    await sleep(50);
  }
}

const stdoutHas = (page, text, ms) =>
  waitFor(page, JSON.stringify(text), t => Module.pilemax && Module.pilemax.state.stdout.includes(t), text, ms);

async function tap(page, code, holdMs) {
  await page.keyboard.down(code);
  await sleep(holdMs || 60);
  await page.keyboard.up(code);
}

// The picture as drawn, as a flat RGB array.
async function picture(page) {
  return page.evaluate(() => {
    const p = Module.pilemax.picture();
    if (!p) return null;
    const rgb = new Array(p.width * p.height * 3);
    for (let i = 0, j = 0; i < p.data.length; i += 4) {
      rgb[j++] = p.data[i];
      rgb[j++] = p.data[i + 1];
      rgb[j++] = p.data[i + 2];
    }
    return {width: p.width, height: p.height, rgb: rgb};
  });
}

// ---- the headless host's pictures -----------------------------------------------

// Decodes an 8-bit RGB PNG as the headless host writes it.
function decodePng(file) {
  const zlib = require('zlib');
  const b = fs.readFileSync(file);
  let at = 8, width = 0, height = 0;
  const idat = [];
  while (at < b.length) {
    const len = b.readUInt32BE(at), type = b.toString('ascii', at + 4, at + 8);
    const data = b.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      assert.strictEqual(data[8], 8, 'bit depth');
      assert.strictEqual(data[9], 2, 'colour type RGB');
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    at += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * 3, rgb = new Array(width * height * 3);
  let prev = new Array(stride).fill(0);
  for (let y = 0; y < height; ++y) {
    const f = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const cur = new Array(stride);
    for (let x = 0; x < stride; ++x) {
      const a = x >= 3 ? cur[x - 3] : 0, up = prev[x], c = x >= 3 ? prev[x - 3] : 0;
      let v = line[x];
      if (f === 1) v += a;
      else if (f === 2) v += up;
      else if (f === 3) v += (a + up) >> 1;
      else if (f === 4) {
        const p = a + up - c, pa = Math.abs(p - a), pb = Math.abs(p - up), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
      }
      cur[x] = v & 255;
    }
    for (let x = 0; x < stride; ++x) rgb[y * stride + x] = cur[x];
    prev = cur;
  }
  return {width, height, rgb};
}

// Runs pilemax-headless on a fresh copy of the data file with `script` and
// returns the pictures at `shots` (seconds).
function headlessShots(opt, script, until, shots) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pilemax-ref-'));
  try {
    fs.copyFileSync(path.join(opt.page, 'PILEMAX.DAT'), path.join(dir, 'PILEMAX.DAT'));
    fs.writeFileSync(path.join(dir, 'script'), script);
    const args = ['--dir', dir, '--script', path.join(dir, 'script'), '--until', String(until)];
    shots.forEach((t, i) => args.push('--shot', t + '=' + path.join(dir, 'shot' + i + '.png')));
    childProcess.execFileSync(opt.headless, args, {stdio: ['ignore', 'ignore', 'ignore']});
  } catch (e) {
    if (e.status !== 124) throw e;  // 124: powered off at --until, as asked
  }
  const pics = shots.map((t, i) => decodePng(path.join(dir, 'shot' + i + '.png')));
  fs.rmSync(dir, {recursive: true, force: true});
  return pics;
}

function samePicture(a, b) {
  if (!a || !b || a.width !== b.width || a.height !== b.height) return false;
  for (let i = 0; i < a.rgb.length; ++i) if (a.rgb[i] !== b.rgb[i]) return false;
  return true;
}

function region(p, x0, y0, w, h) {
  const out = [];
  for (let y = y0; y < y0 + h; ++y)
    for (let x = x0; x < x0 + w; ++x) {
      const i = (y * p.width + x) * 3;
      out.push(p.rgb[i] << 16 | p.rgb[i + 1] << 8 | p.rgb[i + 2]);
    }
  return out;
}

// The player's score: five cells of seven-segment digits, 7 pixels apart
// from (120, 47), 5 x 11 pixels each; every segment is drawn, the lit ones
// bright.
const SCORE = {x: 120, y: 47, cells: 5};
const SEGMENTS = {a: [2, 0], b: [4, 2], c: [4, 7], d: [2, 10], e: [0, 7], f: [0, 2], g: [2, 5]};
const DIGITS = {abcdef: '0', bc: '1', abdeg: '2', abcdg: '3', bcfg: '4', acdfg: '5', acdefg: '6', abc: '7',
                abcdefg: '8', abcdfg: '9', '': ' '};

// The score as the digits show it ('' while the field is not drawn), or
// null when a cell holds no digit.
function readScore(p) {
  let text = '';
  for (let k = 0; k < SCORE.cells; ++k) {
    let lit = '', drawn = false;
    for (const [name, [dx, dy]] of Object.entries(SEGMENTS)) {
      const i = ((SCORE.y + dy) * p.width + SCORE.x + 7 * k + dx) * 3;
      const g = p.rgb[i + 1];
      if (g > 128) lit += name;
      if (g > 30) drawn = true;
    }
    if (!drawn) return '';
    const d = DIGITS[lit.split('').sort().join('')];
    if (d === undefined) return null;
    text += d;
  }
  return text.trim();
}

// ---- the cases -------------------------------------------------------------------

// The pages' console, printed when a case fails.
let pageLog = [];

async function newPage(browser, url, before) {
  const page = await browser.newPage();
  const log = [];
  page.on('console', m => { log.push(m.text()); pageLog.push(m.text()); });
  page.on('pageerror', e => { log.push('page error: ' + e.message); pageLog.push('page error: ' + (e.stack || e.message)); });
  await page.setViewport({width: 1100, height: 800});
  if (before) await before(page);
  await page.goto(url);
  await page.waitForFunction(() => window.Module && Module.pilemax, {timeout: 30000});
  page.pilemaxLog = log;
  return page;
}

async function shot(page, opt, name) {
  if (opt.shots) await page.screenshot({path: path.join(opt.shots, name + '.png')});
}

// Answers the intro and the sound dialogue and skips the info sequence;
// `atDialogue` runs while the dialogue waits for its answer.
async function toMenu(page, atDialogue) {
  await stdoutHas(page, 'Norvalis presents PILEMAX');
  if (atDialogue) {
    await stdoutHas(page, 'Is this correct? (Y/n)');
    await atDialogue();
  }
  await page.focus('#screen');
  await tap(page, 'Enter');
  await stdoutHas(page, 'Is this correct? (Y/n)');
  await tap(page, 'KeyY');
  await waitFor(page, 'graphics', () => Module.pilemax.state.graphics && Module.pilemax.state.frames > 0);
  await sleep(300);
  await tap(page, 'Escape');  // the info sequence that follows loading
}

// Waits until the page's picture is `want` (a blinking cursor shows it in
// every other phase).
async function untilPicture(page, want, what, ms) {
  const end = Date.now() + (ms || 20000);
  let got = null;
  while (!samePicture(got, want)) {
    if (Date.now() >= end) {
      const size = got ? got.width + ' x ' + got.height : 'none';
      throw new Error(what + ' never showed the headless host\'s picture (the page shows ' + size + ')');
    }
    await sleep(40);
    got = await picture(page);
  }
}

// The canvas as the page shows it: whole device pixels in the 4:3 shape.
async function canvasShape(page) {
  return page.evaluate(() => {
    const c = document.getElementById('screen');
    return {w: c.width, h: c.height};
  });
}

async function playThrough(browser, base, opt) {
  // The headless host's sound dialogue waiting for its answer (the typed
  // text at 30 s keeps it waiting), its menu 5 s after the info sequence
  // was left, and the first picture of a game.
  const [dialogueRef] = headlessShots(opt, '30 type x\n', 1, [0.5]);
  const [menuRef, gameRef] = headlessShots(opt, '1 tap ESC\n7 tap F1\n', 9, [6, 8.5]);
  assert.strictEqual(dialogueRef.width + ' x ' + dialogueRef.height, '720 x 400', 'the text screen\'s size');

  const page = await newPage(browser, base + '/index.html');
  await toMenu(page, async () => {
    // Text mode in the page: the shared text renderer's picture, shown 4:3.
    await untilPicture(page, dialogueRef, 'the sound dialogue');
    const shape = await canvasShape(page);
    assert.strictEqual(shape.w * 3, shape.h * 4, 'the text screen shown at 4:3: ' + JSON.stringify(shape));
    await shot(page, opt, 'dialogue');
  });
  // The menu runs in real time here: its picture must come to be the
  // headless host's at the same point.
  await untilPicture(page, menuRef, 'the menu');
  // The sound plays (the keys started it), so the status line no longer
  // asks for a click.
  await waitFor(page, 'the status line cleared', () => document.getElementById('status').textContent === '');
  await shot(page, opt, 'menu');

  await tap(page, 'F1');
  // The game screen: its picture at the start is the headless host's.
  await untilPicture(page, gameRef, 'the game screen', 15000);
  await shot(page, opt, 'game');

  // Move the piece and hold Drop until it lands and scores.
  await tap(page, 'ArrowLeft');
  await tap(page, 'ArrowLeft');
  await page.keyboard.down('ArrowDown');
  let score = '';
  const dropEnd = Date.now() + 15000;
  while (!(Number(score) > 0)) {
    assert.ok(Date.now() < dropEnd, 'no score after the drop (the field reads ' + JSON.stringify(score) + ')');
    await sleep(50);
    score = readScore(await picture(page));
    assert.notStrictEqual(score, null, 'the score field shows something that is no digit');
  }
  await page.keyboard.up('ArrowDown');
  assert.match(score, /^[1-9][0-9]{0,4}$/);
  await shot(page, opt, 'scored');

  // Leave the game, then the program.
  await tap(page, 'Escape');
  await sleep(400);
  await tap(page, 'KeyY');
  await sleep(1500);
  await tap(page, 'Escape');
  await stdoutHas(page, 'Be well! / Norvalis 1995', 20000);
  await waitFor(page, 'the end of the program', () => Module.pilemax.state.exitStatus !== null);
  assert.strictEqual(await page.evaluate(() => Module.pilemax.state.exitStatus), 0);
  // The farewell stays on the canvas: the text screen, with something on it.
  const farewell = await picture(page);
  assert.strictEqual(farewell.width + ' x ' + farewell.height, '720 x 400', 'the farewell in text mode');
  assert.ok(farewell.rgb.some(v => v !== farewell.rgb[0]), 'the farewell screen is blank');
  const shape = await canvasShape(page);
  assert.strictEqual(shape.w * 3, shape.h * 4, 'the farewell shown at 4:3: ' + JSON.stringify(shape));
  assert.strictEqual(await page.evaluate(() => document.getElementById('status').textContent),
                     'PILEMAX has ended. Reload the page to play again.');
  await shot(page, opt, 'farewell');
  const written = await page.evaluate(() => {
    const s = Module.pilemax.state;
    return new Promise(resolve => {
      const check = () => (!s.syncing && s.syncs > 0 ? resolve(listDir()) : setTimeout(check, 50));
      const listDir = () => {
        const out = {};
        for (const n of FS.readdir('/pilemax')) {
          if (n !== '.' && n !== '..') out[n] = Array.from(FS.readFile('/pilemax/' + n));
        }
        return out;
      };
      setTimeout(check, 300);
    });
  });
  assert.ok(written['PILEMAX.HSC'], 'PILEMAX.HSC written: ' + Object.keys(written));
  assert.strictEqual(written['PILEMAX.HSC'].length, 147);
  assert.strictEqual(await page.evaluate(() => Module.pilemax.state.storage), 'kept');

  // A reload finds the same files in the browser's storage.
  await page.reload();
  await page.waitForFunction(() => window.Module && Module.pilemax && Module.pilemax.state.stdout.length > 0,
                             {timeout: 30000});
  const reloaded = await page.evaluate(() => {
    const out = {};
    for (const n of FS.readdir('/pilemax')) {
      if (n !== '.' && n !== '..') out[n] = Array.from(FS.readFile('/pilemax/' + n));
    }
    return out;
  });
  for (const name of ['PILEMAX.HSC', 'PILEMAX.DAT', 'PILEMAX.CFG']) {
    assert.ok(reloaded[name], name + ' after the reload');
    assert.deepStrictEqual(reloaded[name], written[name], name + ' as it was written');
  }
  // The options block lives in the data file: the stored copy is the one
  // the program wrote, not the one the server has.
  await page.close();
}

async function withoutDataFile(browser, opt) {
  const server = await serve(opt.page, new Set(['PILEMAX.DAT']));
  try {
    const page = await newPage(browser, 'http://127.0.0.1:' + server.address().port + '/index.html');
    await stdoutHas(page, 'Error: Pilemax data file not found (PILEMAX.DAT)!');
    await waitFor(page, 'the end of the program', () => Module.pilemax.state.exitStatus !== null);
    await shot(page, opt, 'no-data-file');
    await page.close();
  } finally {
    server.close();
  }
}

// Storage that refuses: the game still reaches its menu, and the page says
// that scores will not be kept.
async function badStorage(browser, base, opt, how) {
  const page = await newPage(browser, base + '/index.html', p => p.evaluateOnNewDocument(how.script));
  await toMenu(page);
  await waitFor(page, 'the menu', () => Module.pilemax.state.frames > 10);
  const text = await waitFor(page, 'the storage notice', () => {
    const el = document.getElementById('storage');
    return !el.hidden && el.textContent;
  }, null, 20000);
  assert.match(text, /will not be kept/);
  assert.strictEqual(await page.evaluate(() => Module.pilemax.state.storage), 'not-kept');
  await shot(page, opt, 'storage-' + how.name);
  await page.close();
}

// Where sound waits for a gesture, the status line asks for one until the
// sound plays, and is cleared then.
async function soundAfterClick(browser, base, opt) {
  const page = await newPage(browser, base + '/index.html');
  await stdoutHas(page, 'Norvalis presents PILEMAX');
  const status = () => page.evaluate(() => document.getElementById('status').textContent);
  await waitFor(page, 'the audio worklet', () => Module.pilemax.state.audio === 'worklet');
  assert.strictEqual(await status(), 'Click the picture or press a key to hear the sound.');
  await page.click('#screen');
  await waitFor(page, 'the status line cleared', () => document.getElementById('status').textContent === '', null,
                10000);
  await shot(page, opt, 'sound-started');
  await page.close();
}

const BLOCKED = {
  name: 'blocked',
  script: () => {
    Object.defineProperty(window, 'indexedDB', {
      get() { throw new DOMException('The user denied permission to access the database.', 'SecurityError'); },
    });
  },
};
const FULL = {
  name: 'full',
  script: () => {
    IDBObjectStore.prototype.put = function() { throw new DOMException('The quota has been exceeded.', 'QuotaExceededError'); };
  },
};

// CPU time (user + system, seconds) of the browser's renderer processes,
// in all and by thread name (the page's main thread, the audio worklet's,
// the compositor's ...).
function rendererCpu(browserPid) {
  const tick = 100;  // USER_HZ on Linux
  const fields = file => fs.readFileSync(file, 'utf8').replace(/^.*\) /, '').split(' ');
  const parent = {};
  const pids = fs.readdirSync('/proc').filter(n => /^\d+$/.test(n));
  for (const pid of pids) {
    try { parent[pid] = fields('/proc/' + pid + '/stat')[1]; } catch (e) { /* gone */ }
  }
  const under = pid => {
    for (let p = pid, n = 0; p && p !== '0' && n < 10; p = parent[p], ++n) if (p === String(browserPid)) return true;
    return false;
  };
  const out = {total: 0, threads: {}};
  for (const pid of pids) {
    try {
      if (!fs.readFileSync('/proc/' + pid + '/cmdline', 'utf8').includes('--type=renderer') || !under(pid)) continue;
      for (const tid of fs.readdirSync('/proc/' + pid + '/task')) {
        const dir = '/proc/' + pid + '/task/' + tid;
        const f = fields(dir + '/stat');
        const cpu = (Number(f[11]) + Number(f[12])) / tick;
        const name = fs.readFileSync(dir + '/comm', 'utf8').trim().replace(/[0-9]+$/, '');
        out.total += cpu;
        out.threads[name] = (out.threads[name] || 0) + cpu;
      }
    } catch (e) { /* gone */ }
  }
  return out;
}

// Not a test: the renderer processes' CPU while the menu's title screen
// runs, and the pictures drawn per second.
async function measure(browser, base, opt, seconds) {
  const page = await newPage(browser, base + '/index.html');
  await toMenu(page);
  await sleep(2000);
  const pid = browser.process().pid;
  const counts = () => page.evaluate(() => Object.assign({frames: Module.pilemax.state.frames}, Module.pilemax.counts()));
  const c0 = rendererCpu(pid), n0 = await counts(), t0 = Date.now();
  await sleep(seconds * 1000);
  const c1 = rendererCpu(pid), n1 = await counts();
  const dt = (Date.now() - t0) / 1000;
  const pct = (a, b) => (100 * ((a || 0) - (b || 0)) / dt).toFixed(1) + '%';
  const rate = k => ((n1[k] - n0[k]) / dt).toFixed(1);
  console.log('measure: ' + seconds + ' s of the title screen: renderer CPU ' + pct(c1.total, c0.total) +
              ' of a core; a second: ' + rate('retraces') + ' retraces, ' + rate('frames') + ' new pictures drawn, ' +
              rate('sleeps') + ' turns given to the browser');
  const names = Object.keys(c1.threads).filter(n => (c1.threads[n] - (c0.threads[n] || 0)) / dt >= 0.001);
  names.sort((a, b) => (c1.threads[b] - (c0.threads[b] || 0)) - (c1.threads[a] - (c0.threads[a] || 0)));
  console.log('  by thread: ' + names.map(n => n + ' ' + pct(c1.threads[n], c0.threads[n])).join(', '));
  await page.close();
}

// Not a test: a sampling profile of the page's main thread while the title
// screen runs, summed by function (self time), the top of it printed and the
// whole profile kept in --shots DIR as title.cpuprofile (for DevTools).
async function profile(browser, base, opt, seconds) {
  const page = await newPage(browser, base + '/index.html');
  await toMenu(page);
  await sleep(2000);
  const cdp = await page.target().createCDPSession();
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', {interval: 200});
  await cdp.send('Profiler.start');
  await sleep(seconds * 1000);
  const {profile: prof} = await cdp.send('Profiler.stop');
  if (opt.shots) fs.writeFileSync(path.join(opt.shots, 'title.cpuprofile'), JSON.stringify(prof));
  const self = new Map();
  const byId = new Map(prof.nodes.map(n => [n.id, n]));
  const counts = new Map();
  for (const id of prof.samples) counts.set(id, (counts.get(id) || 0) + 1);
  let total = 0;
  for (const [id, n] of counts) {
    const f = byId.get(id).callFrame;
    const name = (f.functionName || '(anonymous)') + (f.url ? ' ' + path.basename(f.url) : '');
    self.set(name, (self.get(name) || 0) + n);
    total += n;
  }
  const us = (prof.endTime - prof.startTime) / total;  // microseconds a sample
  console.log('profile: ' + seconds + ' s of the title screen, ' + total + ' samples; self time in % of the wall clock:');
  for (const [name, n] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 25)) {
    const share = 100 * n * us / (prof.endTime - prof.startTime);
    if (name.startsWith('(idle)')) continue;
    console.log('  ' + share.toFixed(2).padStart(6) + '%  ' + name);
  }
  await page.close();
}

async function main() {
  const opt = parseArgs(process.argv.slice(2));
  opt.page = path.resolve(opt.page);
  if (opt.shots) fs.mkdirSync(opt.shots, {recursive: true});
  const server = await serve(opt.page, new Set());
  const base = 'http://127.0.0.1:' + server.address().port;
  const profiles = [];
  const fresh = async gestureForSound => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pilemax-chromium-'));
    profiles.push(dir);
    return launch(opt, dir, gestureForSound);
  };
  let failed = 0;
  const cases = [
    ['the page plays from the intro to the farewell and keeps its files', b => playThrough(b, base, opt)],
    ['a page without its data file shows the program\'s message', b => withoutDataFile(b, opt)],
    ['the status line asks for a click until the sound plays', b => soundAfterClick(b, base, opt), true],
    ['blocked storage leaves the game playable and says so', b => badStorage(b, base, opt, BLOCKED)],
    ['full storage leaves the game playable and says so', b => badStorage(b, base, opt, FULL)],
  ];
  // --measure SECONDS measures instead of testing.
  if (Number(opt.measure) > 0) cases.splice(0, cases.length, ['measure', b => measure(b, base, opt, Number(opt.measure))]);
  // --profile SECONDS profiles instead of testing.
  if (Number(opt.profile) > 0) cases.splice(0, cases.length, ['profile', b => profile(b, base, opt, Number(opt.profile))]);
  for (const [name, run, gestureForSound] of cases) {
    const browser = await fresh(gestureForSound);
    pageLog = [];
    try {
      await run(browser);
      console.log('ok: ' + name);
    } catch (e) {
      failed++;
      console.log('FAILED: ' + name + '\n  ' + (e.stack || e));
      if (pageLog.length) console.log('  the page said:\n    ' + pageLog.slice(-20).join('\n    '));
    } finally {
      await browser.close();
    }
  }
  server.close();
  for (const d of profiles) fs.rmSync(d, {recursive: true, force: true});
  console.log(failed ? failed + ' browser case(s) failed' : 'browser test: all cases passed');
  process.exit(failed ? 1 : 0);
}

main().catch(e => {
  console.error(e.stack || e);
  process.exit(1);
});

// Drives the page in Debian's headless Chromium (puppeteer-core, never a browser of its
// own), served from 127.0.0.1 (web/tests/serve.js), through one
// scenario that tests/web/page_test.cpp wrote as JSON:
//   { "site": DIR, "out": DIR, "mode": "demo" | "files" | "folder",
//     "files": [{"name": N, "path": P}], "script": [lines of the headless script],
//     "save": true }
// Script lines become the page's own key and mouse events; "shot NAME" is taken by the
// step rule and written as raw RGBA to out/NAME.rgba; "remove NAME" (no script step)
// removes a file of the folder behind the editor's back; "f12 NAME" presses F12 once the
// program has settled and keeps the picture it downloads as out/NAME.  "mouse": "1" in the
// scenario chooses the page's other mouse convention first; "noPicker": true takes the
// File System Access API away before the page loads; "restart": true presses a key once
// the program has ended and keeps the new run's first picture as out/restarted.rgba;
// "plainTypes": true serves the module as application/octet-stream, as a plain server
// might.  out/open-folder.json says how the page left its Open folder button.  Afterwards
// the files as the page left them go to out/after/: the downloads of "Save changed files"
// ("files"), or the folder's files read back from the origin-private file system
// ("folder").  Prints "page: ..." lines; exits non-zero on any failure.
'use strict';
const fs = require('fs');
const path = require('path');
const {serve, launch} = require('./serve');

const scenario = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const DEADLINE_MS = 120000;  // generous: a busy 2-core machine must pass

const KEYS = {
  RETURN: 'Enter', ESC: 'Escape', UP: 'ArrowUp', DOWN: 'ArrowDown', LEFT: 'ArrowLeft',
  RIGHT: 'ArrowRight', BS: 'Backspace', TAB: 'Tab', INS: 'Insert', DEL: 'Delete', HOME: 'Home',
  HELP: 'End', ROLLUP: 'PageDown', ROLLDOWN: 'PageUp',
};
for (let n = 1; n <= 10; ++n) KEYS['F' + n] = 'F' + n;

async function main() {
  const server = await serve(path.resolve(scenario.site), scenario.plainTypes);
  const url = 'http://127.0.0.1:' + server.address().port + '/';
  const browser = await launch(['--window-size=1400,1000']);
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 1400, height: 1000, deviceScaleFactor: 1});
    page.on('console', (m) => console.log('page: console: ' + m.text()));
    page.on('pageerror', (e) => console.log('page: error: ' + e.message));
    const downloads = path.join(scenario.out, 'downloads');
    fs.mkdirSync(downloads, {recursive: true});
    const cdp = await page.target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
    // A browser without the File System Access API, as Firefox and Safari are.
    if (scenario.noPicker) {
      await page.evaluateOnNewDocument(() => {
        Object.defineProperty(window, 'showDirectoryPicker', {value: undefined});
      });
    }
    await page.goto(url);
    const waitFor = (f, ...args) => page.waitForFunction(f, {timeout: DEADLINE_MS, polling: 20}, ...args);
    const settle = async (before) =>
      waitFor((n) => window.v2pPage.idleWaits > n && window.v2pPage.frames > 0, before);
    const idle = () => page.evaluate(() => window.v2pPage.idleWaits);
    await settle(-1);

    // The mouse convention chosen on the page, before the files are opened.
    if (scenario.mouse) await page.select('#mouse', scenario.mouse);

    // The files of the scenario, through "Open files" or as a folder in place.
    let started = 0;  // the sessions ended before the scenario's own
    if (scenario.mode === 'files') {
      const sessions = await page.evaluate(() => window.v2pPage.ended.length);
      const input = await page.$('#files');
      await input.uploadFile(...scenario.files.map((f) => f.path));
      await waitFor((n) => window.v2pPage.ended.length > n, sessions);
      started = sessions + 1;
    } else if (scenario.mode === 'folder') {
      const contents = scenario.files.map((f) => [f.name, Array.from(fs.readFileSync(f.path))]);
      const sessions = await page.evaluate(() => window.v2pPage.ended.length);
      await page.evaluate(async (contents) => {
        const root = await navigator.storage.getDirectory();
        for await (const name of root.keys()) await root.removeEntry(name, {recursive: true});
        const dir = await root.getDirectoryHandle('game', {create: true});
        for (const [name, bytes] of contents) {
          const w = await (await dir.getFileHandle(name, {create: true})).createWritable();
          await w.write(new Uint8Array(bytes));
          await w.close();
        }
        window.v2pFiles.openFolderHandle(dir);
      }, contents);
      await waitFor((n) => window.v2pPage.ended.length > n, sessions);
      started = sessions + 1;
    }
    // The new session waits for input, or has ended already (it could not start).
    if (scenario.mode !== 'demo') {
      const before = await idle();
      await waitFor((n, s) => window.v2pPage.idleWaits > n || window.v2pPage.ended.length > s,
                    before, started);
    }

    const canvas = await page.$('#screen');
    const box = await canvas.boundingBox();
    const at = (x, y) => [box.x + (Number(x) + 0.5) * box.width / 640,
                          box.y + (Number(y) + 0.5) * box.height / 400];
    await canvas.focus();
    for (const line of scenario.script) {
      const words = line.trim().split(/\s+/);
      if (!line.trim() || line.trim().startsWith('#')) continue;
      if (words[0] === 'shot') {
        // Taken by the step rule where the headless front end takes it: in order with the
        // events before it, when the program has settled.
        await page.evaluate((name) => window.v2pPage.push('shot ' + name), words[1]);
        await waitFor((name) => name in window.v2pPage.shots, words[1]);
        const rgba = await page.evaluate((name) => window.v2pPage.shots[name], words[1]);
        fs.writeFileSync(path.join(scenario.out, words[1] + '.rgba'), Buffer.from(rgba));
      } else if (words[0] === 'f12') {
        // The page's own screenshot key: its download, as out/NAME.
        await page.evaluate(() => window.v2pPage.push('shot f12-settled'));
        await waitFor(() => 'f12-settled' in window.v2pPage.shots);
        const before = new Set(fs.readdirSync(downloads));
        await page.keyboard.press('F12');
        const deadline = Date.now() + DEADLINE_MS;
        let got = null;
        while (!got && Date.now() < deadline) {
          got = fs.readdirSync(downloads).find((f) => !before.has(f) && /^v2pedit-.*\.png$/.test(f));
          if (!got) await new Promise((r) => setTimeout(r, 50));
        }
        if (!got) throw new Error('F12 downloaded no picture');
        fs.copyFileSync(path.join(downloads, got), path.join(scenario.out, words[1]));
      } else if (words[0] === 'remove') {
        // A file of the folder removed behind the editor's back (not a script step).
        await page.evaluate(async (name) => {
          const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('game');
          await dir.removeEntry(name);
        }, words[1]);
      } else if (words[0] === 'key') {
        const name = words[1].replace(/^SHIFT\+/, '');
        const count = Number(words[2] || 1);
        for (let i = 0; i < count; ++i) {
          if (words[1].startsWith('SHIFT+')) await page.keyboard.down('Shift');
          await page.keyboard.press(KEYS[name]);
          if (words[1].startsWith('SHIFT+')) await page.keyboard.up('Shift');
        }
      } else if (words[0] === 'type') {
        await page.keyboard.type(line.trim().slice(5));
      } else if (words[0] === 'move') {
        await page.mouse.move(...at(words[1], words[2]));
      } else if (words[0] === 'click') {
        if (words.length > 2) await page.mouse.move(...at(words[2], words[3]));
        await page.mouse.down({button: words[1]});
        await page.mouse.up({button: words[1]});
      } else if (words[0] === 'press') {
        await page.mouse.down({button: words[1]});
      } else if (words[0] === 'release') {
        await page.mouse.up({button: words[1]});
      } else {
        throw new Error('no such step: ' + line);
      }
    }

    // The program's end, when the script leads there; else the program waits.
    if (scenario.ends) await waitFor((n) => window.v2pPage.ended.length > n, started);
    else await settle(await idle());
    // A key on the screen after the end starts the editor again: its first picture.
    if (scenario.ends && scenario.restart) {
      await page.keyboard.press('Enter');
      await page.evaluate(() => window.v2pPage.push('shot restarted'));
      await waitFor(() => 'restarted' in window.v2pPage.shots);
      const rgba = await page.evaluate(() => window.v2pPage.shots.restarted);
      fs.writeFileSync(path.join(scenario.out, 'restarted.rgba'), Buffer.from(rgba));
    }
    const after = path.join(scenario.out, 'after');
    fs.mkdirSync(after, {recursive: true});
    if (scenario.mode === 'files' && scenario.save) {
      const wanted = await page.evaluate(() => window.v2pFiles.changed().map((c) => c.name));
      await page.click('#save');
      for (const name of wanted) {
        const file = path.join(downloads, name);
        const deadline = Date.now() + DEADLINE_MS;
        while (!fs.existsSync(file) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
        fs.copyFileSync(file, path.join(after, name));
      }
      console.log('page: downloaded ' + wanted.join(' '));
    } else if (scenario.mode === 'folder') {
      const back = await page.evaluate(async () => {
        const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('game');
        const out = [];
        for await (const [name, handle] of dir.entries())
          out.push([name, Array.from(new Uint8Array(await (await handle.getFile()).arrayBuffer()))]);
        return out;
      });
      for (const [name, bytes] of back) fs.writeFileSync(path.join(after, name), Buffer.from(bytes));
    }
    const openFolder = await page.evaluate(() => {
      const b = document.getElementById('open-folder');
      return {disabled: b.disabled, title: b.title};
    });
    fs.writeFileSync(path.join(scenario.out, 'open-folder.json'), JSON.stringify(openFolder));
    const text = await page.evaluate(() => document.getElementById('messages').textContent);
    fs.writeFileSync(path.join(scenario.out, 'messages.txt'), text);
    const ended = await page.evaluate(() => window.v2pPage.ended);
    fs.writeFileSync(path.join(scenario.out, 'ended.json'), JSON.stringify(ended));
    console.log('page: done');
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch((e) => {
  console.log('page: failed: ' + (e && e.stack || e));
  process.exit(1);
});

// The page: the editor's screen on the canvas at the largest integer scale that fits,
// the keys and pointer as input lines for the front end (src/host/web_page.cpp), and the
// game files.  The editor opens on the demo game folder; "Open folder" edits a folder's
// files in place where the browser has the File System Access API, "Open files" edits
// copies and "Save changed files" downloads exactly those that changed.
'use strict';

const SCREEN_WIDTH = 640, SCREEN_HEIGHT = 400;
const GAME_FILES = ['FLAG0', 'FLAG1', 'FLAG2', 'FLAG3', 'unit.dat'];
const IMAGE_SUFFIXES = ['.hdi', '.nhd', '.fdi', '.hdm', '.d88', '.d98', '.88d', '.98d'];
const isImage = (name) => IMAGE_SUFFIXES.some((s) => name.toLowerCase().endsWith(s));

const canvas = document.getElementById('screen');
const context = canvas.getContext('2d', {alpha: false, willReadFrequently: true});
const messages = document.getElementById('messages');

// ---- What the front end asks of the page ---------------------------------------------

const events = [];       // input lines, oldest first
let wake = null;         // resolves the front end's wait
let stopAsked = false;   // the running session is to stop at its next poll
let sessionAsked = null; // resolves the front end's wait for a session
const sessions = [];     // sessions to start, oldest first
let running = false;
const page = {firstFrame: null, titleAt: null, ended: [], frames: 0, idleWaits: 0, shots: {}, push};
window.v2pPage = page;   // what the tests look at

// When the browser shows what was drawn: the animation frame after the canvas last
// changed, the moment blank.html takes for its one frame (tools/bench compares the two).
const frames = {
  pending: false, // an animation frame is asked for since the canvas last changed
  shownAt: null,  // when the last one came
  waiting: [],
  drawn() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => {
      this.pending = false;
      this.shownAt = performance.now();
      for (const f of this.waiting.splice(0)) f(this.shownAt);
    });
  },
  // `f` gets the time the canvas as it is now was first shown.
  whenShown(f) {
    if (this.pending) this.waiting.push(f);
    else f(this.shownAt === null ? performance.now() : this.shownAt);
  },
};

const yielder = new MessageChannel();
const yielded = [];
yielder.port1.onmessage = () => yielded.shift()();

function push(line) {
  // Motion after motion only moves further.
  if (line.startsWith('move ') && events.length && events[events.length - 1].startsWith('move '))
    events[events.length - 1] = line;
  else
    events.push(line);
  if (wake) wake();
}

function say(text, kind) {
  const line = document.createElement('span');
  line.className = kind;
  line.textContent = text + '\n';
  messages.appendChild(line);
  messages.scrollTop = messages.scrollHeight;
}

// The program's standard output or error, byte by byte, in UTF-8: a line the program
// leaves open (its messages do) shows at once, and the next bytes continue it.
function outputStream(kind) {
  const decoder = new TextDecoder('utf-8');
  let line = null;
  return (byte) => {
    if (byte === null) return;
    if (!line) {
      line = document.createElement('span');
      line.className = kind;
      messages.appendChild(line);
    }
    line.textContent += decoder.decode(new Uint8Array([byte]), {stream: byte !== 10});
    if (byte === 10) line = null;
    messages.scrollTop = messages.scrollHeight;
  };
}

function startSession(session) {
  sessions.push(session);
  if (running) {
    stopAsked = true;
    if (wake) wake();
  } else if (sessionAsked) {
    const resolve = sessionAsked;
    sessionAsked = null;
    resolve(sessions.shift());
  }
}

function sessionText(folder, settings, pageDrive, image) {
  const lines = [folder, 'arg ' + document.getElementById('mouse').value];
  if (image) lines.push('image ' + image);
  else if (pageDrive) lines.push('drive page');
  for (const [name, value] of Object.entries(settings || {})) lines.push(name + '=' + value);
  return lines.join('\n');
}

// ---- The page's folder as the editor's drive (src/host/web_drive.cpp) ---------------

// A browser's refusal as the code the drive turns into the host's reason.
const FAILURES = {
  NotFoundError: -1, NotAllowedError: -2, SecurityError: -2, NoModificationAllowedError: -2,
  InvalidModificationError: -3, QuotaExceededError: -4, TypeMismatchError: -5,
};
const failureOf = (e) => FAILURES[e && e.name] || -3;
const upperAscii = (s) => s.replace(/[a-z]/g, (c) => c.toUpperCase());

const drive = {
  dir: null,  // a FileSystemDirectoryHandle
  openFiles: new Map(),
  nextId: 1,

  folderName() { return this.dir ? this.dir.name : ''; },

  // The entry `name` spells, by DOS's rule: the exact spelling, else the first in byte
  // order that differs only in the case of ASCII letters.
  async find(name) {
    try {
      let best = null;
      for await (const [spelled, handle] of this.dir.entries()) {
        if (spelled === name) { best = [spelled, handle]; break; }
        if (upperAscii(spelled) === upperAscii(name) && (!best || spelled < best[0]))
          best = [spelled, handle];
      }
      if (!best) return -1;
      if (best[1].kind === 'directory') return {name: best[0], folder: true};
      return {name: best[0], size: (await best[1].getFile()).size};
    } catch (e) { return failureOf(e); }
  },

  // A fresh read of the whole file: what the program reads is the file as it is now.
  async open(name) {
    try {
      const handle = await this.dir.getFileHandle(name);
      const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
      const id = this.nextId++;
      this.openFiles.set(id, {handle, bytes});
      return id;
    } catch (e) { return failureOf(e); }
  },

  read(id, offset, out) {
    const part = this.openFiles.get(id).bytes.subarray(offset, offset + out.length);
    out.set(part);
    return part.length;
  },

  // Into the file in place: the writable stream keeps the existing bytes, and only these
  // change.  A file removed since it was opened is not made again.
  async write(id, offset, bytes) {
    const f = this.openFiles.get(id);
    try {
      await f.handle.getFile();
      const w = await f.handle.createWritable({keepExistingData: true});
      try {
        await w.write({type: 'write', position: offset, data: bytes});
        await w.close();
      } catch (e) {
        await w.abort();
        throw e;
      }
      if (f.image) return bytes.length;
      if (offset + bytes.length > f.bytes.length) {
        const grown = new Uint8Array(offset + bytes.length);
        grown.set(f.bytes);
        f.bytes = grown;
      }
      f.bytes.set(bytes, offset);
      return bytes.length;
    } catch (e) { return failureOf(e); }
  },

  // A disk image: opened without reading it whole; its id and size in one number.
  async openImage(name) {
    try {
      const handle = await this.dir.getFileHandle(name);
      const size = (await handle.getFile()).size;
      const id = this.nextId++;
      this.openFiles.set(id, {handle, bytes: new Uint8Array(0), image: true});
      return id * 4294967296 + size;
    } catch (e) { return failureOf(e); }
  },

  // Bytes of an image as the file holds them now.
  async readImage(id, offset, out) {
    try {
      const file = await this.openFiles.get(id).handle.getFile();
      const part = new Uint8Array(await file.slice(offset, offset + out.length).arrayBuffer());
      out.set(part);
      return part.length;
    } catch (e) { return failureOf(e); }
  },

  size(id) { return this.openFiles.get(id).bytes.length; },
  close(id) { this.openFiles.delete(id); },
};

// The module is fetched as soon as the page runs and compiled as it arrives, while the
// runtime's script still loads (compiling needs no imports).  A server that does not
// say application/wasm gets it compiled from its bytes instead.
const compiledModule = WebAssembly.compileStreaming(fetch('v2pedit-page.wasm'))
    .catch(async () => WebAssembly.compile(await (await fetch('v2pedit-page.wasm')).arrayBuffer()));

var Module = {
  instantiateWasm(imports, receive) {
    compiledModule.then((module) => WebAssembly.instantiate(module, imports))
        .then((instance) => receive(instance), (e) => say('cannot load the editor: ' + e, 'err'));
    return {};
  },
  v2p: {
    drive,
    queued: () => events.length,
    take: () => events.shift() || '',
    present(lines, first) {
      context.putImageData(lines, 0, first);
      page.frames++;
      if (page.firstFrame === null) page.firstFrame = performance.now();
      frames.drawn();
    },
    stopAsked: () => stopAsked,
    shot(name) {
      page.shots[name] = Array.from(context.getImageData(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT).data);
    },
    wait(ms) {
      // A long wait with nothing queued: the screen shown is the screen, and the program
      // waits for input (what a test waits for before it looks).
      if (ms >= 500 && events.length === 0) {
        if (page.idleWaits++ === 0) frames.whenShown((at) => { page.titleAt = at; });  // the title
      }
      // No wait at all (a frame was drawn, the page must show it): a message to ourselves,
      // which the browser does not hold back as it holds back nested timers.
      if (ms === 0) return new Promise((resolve) => { yielded.push(resolve); yielder.port2.postMessage(0); });
      return new Promise((resolve) => {
        const timer = setTimeout(() => { wake = null; resolve(); }, ms);
        wake = () => { wake = null; clearTimeout(timer); resolve(); };
      });
    },
    nextSession() {
      running = false;
      return new Promise((resolve) => {
        const go = (s) => {
          running = true;
          stopAsked = false;
          page.over = false;
          events.length = 0;
          resolve(s);
        };
        if (sessions.length) go(sessions.shift());
        else sessionAsked = (s) => go(s);
      });
    },
    ended(status, stopped) {
      page.ended.push({status, stopped});
      files.afterRun();
      if (!stopped) {
        page.over = true;
        say('The editor has ended (status ' + status + '). A key on the screen starts it again; ' +
            'Open folder or Open files starts it on other files.', 'out');
      }
    },
  },
  preRun: [() => {
    FS.init(null, outputStream('out'), outputStream('err'));
    addRunDependency('page files');
    siteFiles.then(writeSiteFiles).then(() => {
      removeRunDependency('page files');
      startSession(sessionText('/demo'));
      document.getElementById('what').textContent = 'demo game folder';
    }, (e) => say('cannot load the page\'s files: ' + e, 'err'));
  }],
};

// The glyph tables and the demo game folder, fetched at once (while the module compiles),
// then put into the editor's file system.
const SITE_FILES = [['glyphs/shnmk16.glyphs', '/glyphs/shnmk16.glyphs'],
                    ['glyphs/shnm8x16r.glyphs', '/glyphs/shnm8x16r.glyphs']];
for (const f of GAME_FILES) SITE_FILES.push(['demo/' + f, '/demo/' + f]);
const siteFiles = Promise.all(SITE_FILES.map(async ([url, path]) => {
  const response = await fetch(url);
  if (!response.ok) throw new Error(url + ': ' + response.status);
  return [path, new Uint8Array(await response.arrayBuffer())];
}));

function writeSiteFiles(files) {
  FS.mkdir('/glyphs');
  FS.mkdir('/demo');
  for (const [path, bytes] of files) FS.writeFile(path, bytes);
}

// ---- The screen ------------------------------------------------------------------------

const stage = document.getElementById('stage');

// The largest integer scale of device pixels that fits; below 1, shrunk to fit.
function fit() {
  const ratio = window.devicePixelRatio || 1;
  const w = stage.clientWidth * ratio, h = stage.clientHeight * ratio;
  let scale = Math.floor(Math.min(w / SCREEN_WIDTH, h / SCREEN_HEIGHT));
  if (scale < 1) scale = Math.min(w / SCREEN_WIDTH, h / SCREEN_HEIGHT);
  canvas.style.width = (SCREEN_WIDTH * scale / ratio) + 'px';
  canvas.style.height = (SCREEN_HEIGHT * scale / ratio) + 'px';
}
window.addEventListener('resize', fit);
new ResizeObserver(fit).observe(stage);
fit();

function toggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else stage.requestFullscreen().catch((e) => say('full screen: ' + e.message, 'err'));
  canvas.focus();
}

function stamp() {
  const d = new Date(), two = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' + two(d.getHours()) +
         two(d.getMinutes()) + two(d.getSeconds());
}

function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

function download(name, blob) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

// F12: the 640x400 screen as shown.
function savePng() {
  const name = 'v2pedit-' + stamp() + '.png';
  canvas.toBlob((blob) => { download(name, blob); say('v2pedit: screenshot ' + name, 'err'); }, 'image/png');
}

// ---- Input -------------------------------------------------------------------------------

// PC-98 keys as they sit on a PC keyboard, as in the SDL window: End is HELP, Page Down
// ROLL UP and Page Up ROLL DOWN.
const KEYS = {
  Enter: 'RETURN', NumpadEnter: 'RETURN', Escape: 'ESC', ArrowUp: 'UP', ArrowDown: 'DOWN',
  ArrowLeft: 'LEFT', ArrowRight: 'RIGHT', Backspace: 'BS', Tab: 'TAB', Insert: 'INS',
  Delete: 'DEL', Home: 'HOME', End: 'HELP', PageDown: 'ROLLUP', PageUp: 'ROLLDOWN',
};
for (let n = 1; n <= 10; ++n) KEYS['F' + n] = 'F' + n;

canvas.addEventListener('keydown', (e) => {
  // The editor has ended: a key starts it again on the same files (edited as they are).
  if (page.over && !running && !e.repeat && !['F11', 'F12'].includes(e.code)) {
    page.over = false;
    files.restart();
    e.preventDefault();
    return;
  }
  if (e.code === 'F11' || (e.code === 'Enter' && e.altKey)) {
    if (!e.repeat) toggleFullScreen();
  } else if (e.code === 'F12') {
    if (!e.repeat) savePng();
  } else if (KEYS[e.code]) {
    const name = KEYS[e.code];
    const shifted = e.shiftKey && (name === 'HOME' || /^F\d+$/.test(name));
    push('key ' + (shifted ? 'SHIFT+' : '') + name);
  } else if (e.key.length === 1 && e.key >= ' ' && e.key <= '~' && !e.ctrlKey && !e.metaKey &&
             !e.altKey) {
    push('type ' + e.key);
  } else {
    return;
  }
  e.preventDefault();
});

// A point of the page to a screen pixel, clamped to the screen.
function screenPoint(e) {
  const r = canvas.getBoundingClientRect();
  const x = Math.floor((e.clientX - r.left) * SCREEN_WIDTH / r.width);
  const y = Math.floor((e.clientY - r.top) * SCREEN_HEIGHT / r.height);
  return [Math.min(Math.max(x, 0), SCREEN_WIDTH - 1), Math.min(Math.max(y, 0), SCREEN_HEIGHT - 1)];
}
const BUTTONS = {0: 'left', 2: 'right'};
canvas.addEventListener('mousemove', (e) => push('move ' + screenPoint(e).join(' ')));
canvas.addEventListener('mousedown', (e) => {
  canvas.focus();
  if (!(e.button in BUTTONS)) return;
  push('move ' + screenPoint(e).join(' '));
  push('press ' + BUTTONS[e.button]);
  e.preventDefault();
});
window.addEventListener('mouseup', (e) => {
  if (e.button in BUTTONS) push('release ' + BUTTONS[e.button]);
});
canvas.addEventListener('contextmenu', (e) => e.preventDefault());

document.getElementById('fullscreen').onclick = toggleFullScreen;
document.getElementById('png').onclick = savePng;
document.getElementById('mouse').onchange = () => files.restart();
canvas.focus();

// ---- Files ---------------------------------------------------------------------------------

const files = {
  folder: '/demo',
  settings: {},
  copies: [],  // opened copies: {path, name, original, and when it was last looked at}
  counter: 0,

  pageDrive: false,

  restart() {
    startSession(sessionText(this.folder, this.settings, this.pageDrive, this.image));
    canvas.focus();
  },

  // A folder the user picked, or one a test made in the origin-private file system: the
  // editor works on its files in place.
  // A folder with no game file but a disk image: the game folder inside the image.
  async openFolderHandle(dir) {
    drive.dir = dir;
    this.copies = [];
    this.folder = '/';
    this.settings = {};
    this.pageDrive = true;
    this.image = null;
    const names = [];
    for await (const [name, handle] of dir.entries()) if (handle.kind === 'file') names.push(name);
    const gameFile = (n) => GAME_FILES.some((g) => upperAscii(g) === upperAscii(n));
    const images = names.filter(isImage);
    if (!names.some(gameFile) && images.length) this.image = images.sort()[0];
    document.getElementById('what').textContent = 'folder ' + dir.name +
        (this.image ? ', image ' + this.image : '') + ' (in place)';
    this.showChanged();
    this.restart();
  },

  // A fresh folder of the editor's file system for what is opened.
  freshFolder() {
    const folder = '/opened-' + (++this.counter);
    FS.mkdir(folder);
    return folder;
  },

  afterRun() { this.showChanged(); },

  // The copies whose bytes differ from those opened or last saved.  A copy is read back
  // only when it has been written since it was last looked at: this runs every second,
  // and an image can be tens of megabytes.  A write in the very millisecond of the last
  // look leaves the same time, so a copy stamped then is looked at again.
  changed() {
    return this.copies.filter((c) => {
      let written;
      try { written = FS.stat(c.path).mtime.getTime(); } catch (e) { return false; }
      if (written !== c.written || written >= c.lookedAt) {
        c.written = written;
        c.lookedAt = Date.now();
        c.differs = !sameBytes(FS.readFile(c.path), c.original);
      }
      return c.differs;
    });
  },

  showChanged() {
    document.getElementById('save').disabled = this.changed().length === 0;
  },

  // Copies of the picked files: the game files, or one disk image.
  async openCopies(list) {
    const folder = this.freshFolder();
    this.copies = [];
    let image = null;
    for (const file of list) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const path = folder + '/' + file.name;
      FS.writeFile(path, bytes);
      this.copies.push({path, name: file.name, original: bytes.slice()});
      if (isImage(file.name)) image = path;
    }
    this.folder = folder;
    this.pageDrive = false;
    this.image = null;
    this.settings = image ? {V2PEDIT_DISK: image} : {};
    document.getElementById('what').textContent =
        (image ? 'copy of ' : 'copies of ') + list.map((f) => f.name).join(', ');
    this.showChanged();
    this.restart();
  },

  saveChanged() {
    for (const c of this.changed()) {
      const bytes = FS.readFile(c.path);
      download(c.name, new Blob([bytes], {type: 'application/octet-stream'}));
      c.original = bytes;
      c.differs = false;
    }
    this.showChanged();
  },
};

const openFolder = document.getElementById('open-folder');
if (window.showDirectoryPicker) {
  openFolder.onclick = async () => {
    try {
      files.openFolderHandle(await window.showDirectoryPicker({mode: 'readwrite'}));
    } catch (e) {
      if (e.name !== 'AbortError') say('Open folder: ' + e.message, 'err');
    }
  };
} else {
  openFolder.disabled = true;
  openFolder.title = 'This browser cannot edit a folder in place: use Open files, then Save changed files';
}
document.getElementById('open-files').onclick = () => document.getElementById('files').click();
document.getElementById('files').onchange = (e) => {
  const list = Array.from(e.target.files);
  e.target.value = '';
  if (list.length) files.openCopies(list);
};
document.getElementById('save').onclick = () => files.saveChanged();
setInterval(() => files.showChanged(), 1000);
window.v2pFiles = files;

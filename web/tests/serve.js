// What the page's test scripts share: the site served from 127.0.0.1 by a small static
// server, and Debian's headless Chromium through puppeteer-core (from V2P_PAGE_TESTS,
// never a browser of its own).
'use strict';
const fs = require('fs');
const path = require('path');
const http = require('http');
const puppeteer = require(path.join(process.env.V2P_PAGE_TESTS, 'node_modules', 'puppeteer-core'));

const TYPES = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm'};

// The files under `root` on a free port; with `plainTypes` the module goes out as
// application/octet-stream, as a plain server might send it.
function serve(root, plainTypes) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.join(root, name.endsWith('/') ? name + 'index.html' : name);
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    const type = (!plainTypes || !file.endsWith('.wasm')) && TYPES[path.extname(file)];
    res.writeHead(200, {'Content-Type': type || 'application/octet-stream'});
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function launch(args = []) {
  return puppeteer.launch({
    executablePath: process.env.V2P_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', ...args],
  });
}

module.exports = {serve, launch};

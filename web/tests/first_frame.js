// tools/bench's first-frame figure: loads the page and blank.html from SITE (served from
// 127.0.0.1) RUNS times each, alternating, in Debian's headless Chromium, and prints
// "page: ms,ms,..." (navigation to the title drawn) and "blank: ms,..." (to its frame).
'use strict';
const path = require('path');
const {serve, launch} = require('./serve');

const [site, runs] = [path.resolve(process.argv[2]), Number(process.argv[3] || 5)];

async function main() {
  const server = await serve(site);
  const base = 'http://127.0.0.1:' + server.address().port + '/';
  const browser = await launch();
  const times = {page: [], blank: []};
  try {
    for (let run = 0; run <= runs; ++run) {
      for (const [name, url, value] of [['page', base, 'window.v2pPage && window.v2pPage.titleAt'],
                                         ['blank', base + 'blank.html', 'window.blankAt']]) {
        const page = await browser.newPage();
        await page.setCacheEnabled(false);
        await page.goto(url);
        await page.waitForFunction(value, {timeout: 120000, polling: 5});
        const ms = await page.evaluate(value);
        if (run > 0) times[name].push(ms);  // the first round warms the browser
        await page.close();
      }
    }
  } finally {
    await browser.close();
    server.close();
  }
  console.log('page: ' + times.page.map((t) => t.toFixed(1)).join(','));
  console.log('blank: ' + times.blank.map((t) => t.toFixed(1)).join(','));
}
main().catch((e) => { console.log('failed: ' + e); process.exit(1); });

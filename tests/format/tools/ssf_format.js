// Reads "value<TAB>code" lines on standard input and prints, one line per
// input line, the SheetJS SSF rendering as a JSON string ("!ERR ..." when SSF
// throws).  Used by the interop test of the number-format renderer.
'use strict';
const path = require('path');
const dir = process.argv[2] || path.join(__dirname, '..', '..', '..', '.peers', 'node', 'node_modules');
const SSF = require(path.join(dir, 'ssf'));
const lines = require('fs').readFileSync(0, 'utf8').split('\n');
const out = [];
for (const line of lines) {
  if (line === '') continue;
  const tab = line.indexOf('\t');
  const v = Number(line.slice(0, tab));
  const code = JSON.parse(line.slice(tab + 1));
  let r;
  try { r = SSF.format(code, v); } catch (e) { r = '!ERR ' + e.message; }
  out.push(JSON.stringify(String(r)));
}
process.stdout.write(out.join('\n') + '\n');

// Median in-process time of the peer's trace call (no process start, file already read):
//   node trace-time.mjs <binary|color> <runs> <file>
import fs from "node:fs/promises";
import { vectorize, Preset } from "@neplex/vectorizer";

const [mode, runs, file] = process.argv.slice(2);
if (!["binary", "color"].includes(mode) || !(Number(runs) > 0) || !file) {
  console.error("usage: node trace-time.mjs <binary|color> <runs> <file>");
  process.exit(2);
}
const preset = mode === "binary" ? Preset.Bw : Preset.Poster;
const input = await fs.readFile(file);
const times = [];
for (let i = 0; i < Number(runs); i++) {
  const start = performance.now();
  await vectorize(input, preset);
  times.push((performance.now() - start) / 1000);
}
times.sort((a, b) => a - b);
console.log(times[Math.floor(times.length / 2)].toFixed(3));

// Runs the peer tracer on image files: node run-peer.mjs <binary|color> <out-dir> <file>...
// All files are traced concurrently (the binding works on its own thread pool).
import fs from "node:fs/promises";
import path from "node:path";
import { vectorize, Preset } from "@neplex/vectorizer";

const [mode, outDir, ...files] = process.argv.slice(2);
if (!["binary", "color"].includes(mode) || !outDir || files.length === 0) {
  console.error("usage: node run-peer.mjs <binary|color> <out-dir> <file>...");
  process.exit(2);
}
const preset = mode === "binary" ? Preset.Bw : Preset.Poster;
await fs.mkdir(outDir, { recursive: true });
await Promise.all(
  files.map(async (file) => {
    const svg = await vectorize(await fs.readFile(file), preset);
    const name = path.basename(file).replace(/\.[^.]*$/, "") + ".svg";
    await fs.writeFile(path.join(outDir, name), svg);
  }),
);

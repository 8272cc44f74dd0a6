// Runs the start-page browser tests. A clean clone has no node_modules, so playwright-core is
// installed from the lock file first. The browser itself is the system's chromium; nothing else
// is ever downloaded.
//
//   node run.mjs --install-only      install the test dependencies when they are missing
//   node run.mjs <file.test.mjs>...  install when missing, then run the files with node's test runner
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);

if (!existsSync(join(here, "node_modules", "playwright-core", "package.json"))) {
  const npm = spawnSync("npm", ["ci", "--no-audit", "--no-fund", "--loglevel=error"], { cwd: here, stdio: "inherit" });
  if (npm.status !== 0) {
    console.error("could not install the browser-test dependencies (npm ci failed)");
    process.exit(1);
  }
}
if (args[0] === "--install-only") process.exit(0);

const files = args.map(file => resolve(here, file));
const run = spawnSync(process.execPath, ["--test", ...files], { stdio: "inherit" });
process.exit(run.status ?? 1);

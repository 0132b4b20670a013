// Validates a glTF asset (.glb or .gltf) with the Khronos glTF-Validator of
// the project's node_modules/ (package.json pins it) and prints its report as
// JSON on standard output: every issue, no timestamp. Exits 0 with the
// report whatever issues it lists; 1, saying why, when the file cannot be
// read or the validator fails.
//
// Usage: node validate_gltf.mjs FILE
import {validateBytes} from 'gltf-validator';
import {readFile} from 'node:fs/promises';
import {basename} from 'node:path';

if (process.argv.length !== 3) {
  console.error('usage: node validate_gltf.mjs FILE');
  process.exit(2);
}
const path = process.argv[2];
try {
  const bytes = new Uint8Array(await readFile(path));
  const report = await validateBytes(bytes, {
    uri: basename(path),
    maxIssues: 0,  // every issue, however many
    writeTimestamp: false,
  });
  process.stdout.write(JSON.stringify(report, null, 1) + '\n');
} catch (error) {
  console.error(`cannot validate ${path}: ${error}`);
  process.exit(1);
}

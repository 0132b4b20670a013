// Validates a 3D Tiles tileset (its tileset.json, and through it the
// subtrees and every tile's content, glTF binaries by the glTF-Validator)
// with the 3D Tiles validator of the project's node_modules/ (package.json
// pins it), and prints its report as JSON on standard output: every issue
// with its causes. Exits 0 with the report whatever issues it lists; 1,
// saying why, when the validator fails.
//
// Usage: node validate_tiles.mjs TILESET_JSON
import validator from '3d-tiles-validator';

const {Validators, ValidationOptions} = validator;

if (process.argv.length !== 3) {
  console.error('usage: node validate_tiles.mjs TILESET_JSON');
  process.exit(2);
}
const path = process.argv[2];
try {
  const options = new ValidationOptions();
  options.validateContentData = true;  // the contents too, not the JSON alone
  const result = await Validators.validateTilesetFile(path, options);
  const report = result.toJson();
  delete report.date;
  process.stdout.write(JSON.stringify(report, null, 1) + '\n');
} catch (error) {
  console.error(`cannot validate ${path}: ${error && error.stack || error}`);
  process.exit(1);
}

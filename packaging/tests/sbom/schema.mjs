// Validates JSON and YAML files against a JSON schema of draft-07, as
// winget's and Scoop's published schemas are, with ajv: every error of every
// file is printed, and the exit status is 1 if any file is invalid, 77 if
// the validator is not installed (npm ci in this folder).
//
//   node schema.mjs SCHEMA FILE...
//   node schema.mjs --parse FILE...    prints {FILE: its content} as JSON
//
// A file whose name ends in .yaml is read as YAML, the others as JSON;
// --parse gives a check the documents as this validator reads them.
import { readFile } from 'node:fs/promises'

let Ajv, addFormats, YAML
try {
  Ajv = (await import('ajv')).default
  addFormats = (await import('ajv-formats')).default
  YAML = await import('yaml')
} catch {
  console.error('the schema validator is not installed: npm ci --prefix packaging/tests/sbom')
  process.exit(77)
}

async function load(file) {
  const text = await readFile(file, 'utf8')
  // uniqueKeys: a key given twice is an error, not the last one's value
  return file.endsWith('.yaml') ? YAML.parse(text, { uniqueKeys: true }) : JSON.parse(text)
}

const [first, ...files] = process.argv.slice(2)
if (!first || files.length === 0) {
  console.error('usage: node schema.mjs SCHEMA FILE... | --parse FILE...')
  process.exit(2)
}
if (first === '--parse') {
  const documents = {}
  for (const file of files) documents[file] = await load(file)
  console.log(JSON.stringify(documents))
  process.exit(0)
}

// allErrors: a file's every fault at once. A keyword ajv does not know
// fails rather than passes unchecked (strictSchema); the other strict
// options lint how a schema is written, and the published ones are written
// validly but not to ajv's taste (Scoop's "then" requires a property only
// its "if" defines), so they are off rather than left to print warnings.
const ajv = new Ajv({
  allErrors: true,
  strictSchema: true,
  strictNumbers: true,
  strictTypes: false,
  strictTuples: false,
  strictRequired: false
})
addFormats(ajv)
// winget's name for a 64-bit integer (InstallerReturnCode), which JSON
// Schema has no format of
ajv.addFormat('long', { type: 'number', validate: Number.isSafeInteger })
const validate = ajv.compile(await load(first))
let invalid = 0
for (const file of files) {
  if (!validate(await load(file))) {
    for (const error of validate.errors) {
      console.error(`${file}: ${error.instancePath || '/'} ${error.message} (${JSON.stringify(error.params)})`)
    }
    invalid += 1
  }
}
process.exit(invalid ? 1 : 0)

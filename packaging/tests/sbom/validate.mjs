// Validates each CycloneDX 1.6 JSON file named with the CycloneDX project's
// strict validator; prints what is wrong and exits 1 if any is invalid, 77
// if the validator is not installed (npm ci in this folder).
import { readFile } from 'node:fs/promises'

let CDX
try {
  CDX = await import('@cyclonedx/cyclonedx-library')
} catch {
  console.error('the CycloneDX validator is not installed: npm ci --prefix packaging/tests/sbom')
  process.exit(77)
}
const validator = new CDX.Validation.JsonStrictValidator(CDX.Spec.Version.v1dot6)
let invalid = 0
for (const file of process.argv.slice(2)) {
  const errors = await validator.validate(await readFile(file, 'utf8'))
  if (errors !== null) {
    console.error(`${file} is not valid CycloneDX 1.6: ${JSON.stringify(errors)}`)
    invalid += 1
  }
}
process.exit(invalid ? 1 : 0)

// Parses each package URL named with packageurl-js, as SBOM tools read
// them, and prints their components as a JSON list, in the order given:
// {type, namespace, name, version, qualifiers, subpath}. Exits 1, naming
// it, if one is no valid purl; 77 if packageurl-js is not installed (npm ci
// in this folder).
//
//   node purl.mjs PURL...
let PackageURL
try {
  PackageURL = (await import('packageurl-js')).PackageURL
} catch {
  console.error('packageurl-js is not installed: npm ci --prefix packaging/tests/sbom')
  process.exit(77)
}
const parsed = []
for (const purl of process.argv.slice(2)) {
  try {
    const p = PackageURL.fromString(purl)
    parsed.push({
      type: p.type,
      namespace: p.namespace ?? null,
      name: p.name,
      version: p.version ?? null,
      qualifiers: p.qualifiers ?? {},
      subpath: p.subpath ?? null
    })
  } catch (error) {
    console.error(`${purl} is no valid purl: ${error.message}`)
    process.exit(1)
  }
}
console.log(JSON.stringify(parsed))

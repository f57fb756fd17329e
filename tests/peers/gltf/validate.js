// Validates a .glb or .gltf file with the Khronos glTF validator; prints the
// numbers of errors and warnings as JSON and exits 0 when there is no error.
const fs = require('fs');
const validator = require('gltf-validator');

const path = process.argv[2];
validator.validateBytes(new Uint8Array(fs.readFileSync(path)))
    .then((report) => {
        const issues = report.issues;
        process.stdout.write(JSON.stringify({errors: issues.numErrors, warnings: issues.numWarnings,
                                             messages: issues.messages.filter((m) => m.severity === 0)
                                                           .map((m) => m.code + ' ' + m.pointer)}) + '\n');
        process.exit(issues.numErrors === 0 ? 0 : 1);
    })
    .catch((error) => {
        process.stderr.write(String(error) + '\n');
        process.exit(2);
    });

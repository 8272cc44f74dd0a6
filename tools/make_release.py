#!/usr/bin/env python3
"""Makes a release of a built program for the self-updater: a copy of the program, its minisign signature
and the update manifest latest.json that offers it.

    tools/make_release.py --program build/tenru-desktop --secret-key ~/keys/tenru.key \\
        --url https://updates.tenru.chat/tenru-desktop-0.2.0 [--version 0.2.0] [--out release]

The signature's trusted comment names the product and the exact version ("tenru-desktop 0.2.0"); the
program installs a package only when that comment names the version its manifest offers, so a package
signed for one release can never be offered as another. The version defaults to the one in
config/app.json, which is the version the program was built with. minisign asks for the key's password.
Upload the package under the given address and latest.json at the updater's endpoint.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Semantic Versioning 2.0.0, as the program reads it.
VERSION = re.compile(r"^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)"
                     r"(?:-((?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*)(?:\.(?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*))*))?"
                     r"(?:\+([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?$")


def fail(message):
    sys.stderr.write("make_release: %s\n" % message)
    sys.exit(1)


def main():
    with open(os.path.join(SOURCE, "config", "app.json"), encoding="utf-8") as f:
        config = json.load(f)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the built program to release")
    parser.add_argument("--secret-key", required=True, help="the publisher's minisign secret key")
    parser.add_argument("--url", required=True, help="the https address the package will be served from")
    parser.add_argument("--version", default=config["version"], help="the program's version (default: %(default)s)")
    parser.add_argument("--out", default="release", help="the folder for the release files (default: %(default)s)")
    options = parser.parse_args()

    product = config["package_slug"]
    if not VERSION.match(options.version):
        fail("%r is not a semantic version" % options.version)
    if not options.url.lower().startswith("https://"):
        fail("the package address must be an https address")
    if not os.path.isfile(options.program):
        fail("%s is not a file" % options.program)

    os.makedirs(options.out, exist_ok=True)
    package = os.path.join(options.out, "%s-%s" % (product, options.version))
    shutil.copyfile(options.program, package)
    os.chmod(package, 0o755)
    comment = "%s %s" % (product, options.version)
    signed = subprocess.run(["minisign", "-S", "-s", options.secret_key, "-m", package, "-x", package + ".minisig",
                             "-t", comment])
    if signed.returncode != 0:
        fail("minisign could not sign the package")
    with open(package + ".minisig", encoding="utf-8") as f:
        signature = f.read()

    manifest = {"version": options.version, "url": options.url, "signature": signature}
    with open(os.path.join(options.out, "latest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=2)
        f.write("\n")
    print("%s signed as %r; upload it to %s and %s to the update endpoint"
          % (package, comment, options.url, os.path.join(options.out, "latest.json")))


if __name__ == "__main__":
    main()

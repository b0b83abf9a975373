#!/usr/bin/env bash
# Gathers the translatable texts of our windows into translations/*.ts with
# lupdate (Debian: qt6-l10n-tools). New texts come in marked unfinished: give
# them their translation in the .ts file (by hand or with Qt Linguist); the
# build compiles the .ts files with lrelease.
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate=$(command -v lupdate || true)
[ -n "$lupdate" ] || lupdate=/usr/lib/qt6/bin/lupdate
# -I . lets lupdate read our headers, so texts get their class's full name.
"$lupdate" -I . -no-obsolete -locations none -source-language en -target-language zh_CN \
    platform/system -ts translations/orvane_zh_CN.ts

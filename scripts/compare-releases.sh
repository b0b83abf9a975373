#!/usr/bin/env bash
# Prints the example statement on this Debian 12 machine and in fresh roots
# of Debian 13 and Debian testing (scripts/debian-root.sh), checks each PDF
# as PDF/A-1b (PDFBox preflight, qpdf --check) and that all of them print the
# same words at the same places (pdftotext -bbox). Not part of the CI: it
# takes a root and a build per release. Run as root, from this checkout (the
# roots clone its HEAD).
#
#   scripts/compare-releases.sh [--package] [SUITE...]   (default: trixie testing)
#
# With --package, each root builds the Debian package instead, installs it
# with apt-get as a user would (apt must find every dependency it names in
# that release) and prints the example with the installed /usr/bin/orvane.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
cd "$root"
inside='scripts/print-example.sh'
if [ "${1:-}" = --package ]; then
    shift
    inside='scripts/make-package.sh &&
        apt-get install -y --no-install-recommends ./out/orvane_*.deb &&
        dpkg -s orvane | grep -E "^(Version|Depends):" &&
        ORVANE_PROGRAM=/usr/bin/orvane scripts/print-example.sh'
fi
suites=("$@")
[ "${#suites[@]}" -gt 0 ] || suites=(trixie testing)

out=$(mktemp -d /tmp/orvane-releases-XXXXXX)
echo "compare-releases: the PDFs and their words go to $out"

scripts/print-example.sh
# Named "here", not after this release: a root of this release may be compared too.
cp out/statement.pdf "$out/here.pdf"
for suite in "${suites[@]}"; do
    ORVANE_ROOT_OUT=$out scripts/debian-root.sh "$suite" \
        sh -c "$inside && cp out/statement.pdf /out/$suite.pdf"
done

classpath=$(printf '/usr/share/java/%s.jar:' preflight pdfbox2 fontbox2 xmpbox commons-logging javax.activation jaxb-api)
failed=0
for pdf in "$out"/*.pdf; do
    name=$(basename "$pdf" .pdf)
    if java -cp "$classpath" org.apache.pdfbox.preflight.Validator_A1b "$pdf" | grep -q 'is a valid PDF/A-1b file' &&
        qpdf --check "$pdf" >/dev/null; then
        echo "compare-releases: $name: valid PDF/A-1b"
    else
        echo "compare-releases: $name: NOT valid PDF/A-1b" >&2
        failed=1
    fi
    # The words and their boxes only: the head names the producer and dates.
    pdftotext -bbox "$pdf" - | grep -E '<(page|word) ' >"$out/$name.words"
done
for words in "$out"/*.words; do
    [ "$words" != "$out/here.words" ] || continue
    if cmp -s "$out/here.words" "$words"; then
        echo "compare-releases: $(basename "$words" .words): the same $(grep -c '<word ' "$words") words at the same places as here"
    else
        echo "compare-releases: $(basename "$words" .words) differs from the example printed here:" >&2
        diff "$out/here.words" "$words" | head -n 20 >&2
        failed=1
    fi
done
exit "$failed"

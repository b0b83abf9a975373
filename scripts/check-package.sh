#!/usr/bin/env bash
# Builds the Debian package in a fresh root of each release given
# (scripts/debian-root.sh), installs it there with apt as a user would, prints
# the example statement with the installed /usr/bin/orvane through a private
# print server, and checks the PDF: valid PDF/A-1b (PDFBox preflight, qpdf
# --check) and the same words at the same places (pdftotext -bbox) as the
# example printed on this machine. Not part of the CI: it takes a root, a
# build and an install per release. Run as root, from this checkout (the
# roots clone its HEAD).
#
#   scripts/check-package.sh [SUITE...]     (default: bookworm trixie)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
cd "$root"
suites=("$@")
[ "${#suites[@]}" -gt 0 ] || suites=(bookworm trixie)

out=$(mktemp -d /tmp/orvane-package-XXXXXX)
echo "check-package: the PDFs and their words go to $out"

scripts/print-example.sh
pdftotext -bbox out/statement.pdf - | grep -E '<(page|word) ' >"$out/here.words"

# In the root: the package, installed with apt (which must find every
# dependency it names in that release), then the example printed with it.
inside='scripts/make-package.sh &&
    apt-get install -y --no-install-recommends ./out/orvane_*.deb &&
    dpkg -s orvane | grep -E "^(Version|Depends):" &&
    ORVANE_PROGRAM=/usr/bin/orvane scripts/print-example.sh &&
    cp out/statement.pdf "/out/$ORVANE_SUITE.pdf"'
for suite in "${suites[@]}"; do
    ORVANE_ROOT_OUT=$out scripts/debian-root.sh "$suite" env ORVANE_SUITE="$suite" sh -c "$inside"
done

classpath=$(printf '/usr/share/java/%s.jar:' preflight pdfbox2 fontbox2 xmpbox commons-logging javax.activation jaxb-api)
failed=0
for suite in "${suites[@]}"; do
    pdf=$out/$suite.pdf
    if java -cp "$classpath" org.apache.pdfbox.preflight.Validator_A1b "$pdf" | grep -q 'is a valid PDF/A-1b file' &&
        qpdf --check "$pdf" >/dev/null; then
        echo "check-package: $suite: the installed package printed a valid PDF/A-1b"
    else
        echo "check-package: $suite: NOT valid PDF/A-1b" >&2
        failed=1
    fi
    pdftotext -bbox "$pdf" - | grep -E '<(page|word) ' >"$out/$suite.words"
    if cmp -s "$out/here.words" "$out/$suite.words"; then
        echo "check-package: $suite: the same $(grep -c '<word ' "$out/$suite.words") words at the same places as here"
    else
        echo "check-package: $suite differs from the example printed here:" >&2
        diff "$out/here.words" "$out/$suite.words" | head -n 20 >&2
        failed=1
    fi
done
exit "$failed"

#!/usr/bin/env bash
# The manual pages render without a single troff warning, also as man formats them at 80
# columns; the back end's error example comes out as JSON, quotes included; each header
# names its program and the project's version. Exit 77 (skipped) without groff.
# Usage: scripts/check-manual-page.sh <project version>
set -euo pipefail
docs="$(cd "$(dirname "$0")/.." && pwd)/docs"
version=${1:?usage: check-manual-page.sh <project version>}
if ! command -v groff >/dev/null; then
  echo "check-manual-page: groff is not installed (skipped)"
  exit 77
fi

status=0
for program in sfanomalydetect sfanomaly; do
  page="$docs/$program.1"
  warnings=$(groff -ww -man -z "$page" 2>&1)
  if command -v man >/dev/null; then
    warnings+=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 \
      >/dev/null)
  fi
  if [[ -n $warnings ]]; then
    echo "check-manual-page: warnings while rendering $page:" >&2
    echo "$warnings" >&2
    status=1
  fi
  title=${program^^}
  if ! grep -q "^\.TH $title 1 \"[^\"]*\" \"$program $version\"" "$page"; then
    echo "check-manual-page: the .TH line of $page does not name $program $version" >&2
    status=1
  fi
done
if ! groff -man -Tascii -P-cbou "$docs/sfanomalydetect.1" 2>/dev/null |
     grep -qF '{"errorCode": 3, "errorMessage": "Invalid parameters.",'; then
  echo "check-manual-page: the error example does not render as JSON" >&2
  status=1
fi
exit "$status"

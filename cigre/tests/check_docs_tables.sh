#!/usr/bin/env bash
# Fails unless the tables between the generated-table markers of the
# documentation are what the library's Model_GetInfo says, character for
# character. To refresh them: tarvelo-cigre-host --markdown.
# usage: check_docs_tables.sh HOST LIBRARY DOC
set -euo pipefail
host="$1" library="$2" doc="$3"
begin='<!-- generated: tarvelo-cigre-host --markdown -->'
end='<!-- end of generated tables -->'
documented="$(sed -n "\|^$begin\$|,\|^$end\$|p" "$doc" | sed '1d;$d')"
[ -n "$documented" ] || { echo "FAIL: $doc has no generated tables between the markers"; exit 1; }
if ! diff <(printf '%s\n' "$documented") <("$host" --library "$library" --markdown); then
  echo "FAIL: the tables in $doc differ from the library's (lines marked < are the document's)"
  exit 1
fi
echo "$doc: tables match the library"

#!/usr/bin/env bash
# Runs one request script through ixsh in a fresh directory and compares the
# result lines with the expected ones. @DIR@ in the script names the directory.
set -euo pipefail
ixsh=$1 script=$2 expected=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sed "s|@DIR@|$dir|g" "$script" | "$ixsh" > "$dir/actual"
diff -u "$expected" "$dir/actual"

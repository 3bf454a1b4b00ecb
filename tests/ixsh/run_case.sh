#!/usr/bin/env bash
# Runs one request script through ixsh in a fresh directory and compares the
# result lines with the expected ones. @DIR@ in the script names the directory.
# The options of ixsh for NAME.in, if any, stand in NAME.args.
set -euo pipefail
ixsh=$1 script=$2 expected=$3
args=()
if [ -f "${script%.in}.args" ]; then read -ra args < "${script%.in}.args"; fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sed "s|@DIR@|$dir|g" "$script" | "$ixsh" "${args[@]}" | sed "s|$dir|@DIR@|g" > "$dir/actual"
diff -u "$expected" "$dir/actual"

#!/usr/bin/env bash
# Fails when a C++ source of the project is not as .clang-format says (clang-format-14, which
# scripts/install-deps.sh installs). Run by ctest; `scripts/check-format.sh --fix` rewrites.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
command -v "$format" >/dev/null || { echo "$format not found: run scripts/install-deps.sh" >&2; exit 1; }
mapfile -d '' files < <(find src tests bench fuzz tools res -type f \
  \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "no C++ sources found" >&2; exit 1; }
if [ "${1:-}" = --fix ]; then
  "$format" -i "${files[@]}"
else
  "$format" --dry-run -Werror "${files[@]}"
fi

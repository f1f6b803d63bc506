#!/bin/sh
# library_imports.sh <shared library> <imports file>: the linker options that make a program
# define every symbol the library takes from it: the library's undefined, unversioned
# symbols that none of the libraries it links itself defines.
set -e
lib=$1
out=$2
nm -D --undefined-only "$lib" | awk '$1 == "U" && $2 !~ /@/ { print $2 }' | sort -u >"$out.undefined"
ldd "$lib" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' | xargs -r nm -D --defined-only |
  awk 'NF == 3 { sub(/@.*/, "", $3); print $3 }' | sort -u >"$out.defined"
comm -23 "$out.undefined" "$out.defined" | sed 's/^/-Wl,--undefined=/' >"$out"
rm -f "$out.undefined" "$out.defined"

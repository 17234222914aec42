#!/bin/sh
# The codec is linked into the file-system add-on, a kernel module in its
# design: what it takes from outside itself must stay within the C library's
# memory and string functions and LZO (and a sanitizer's hooks in a sanitizer
# build). No allocation, no C++ runtime.
#   codec_imports.sh NM ARCHIVE
set -eu
nm=$1
archive=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$nm" --defined-only "$archive" | awk 'NF == 3 { print $3 }' | sort -u > "$work/defined"
"$nm" -u "$archive" | awk '$1 == "U" { print $2 }' | sort -u > "$work/undefined"
comm -23 "$work/undefined" "$work/defined" > "$work/imports"

allowed='^(mem(cpy|move|set|chr|cmp)|str(len|nlen|chr|cmp|ncmp)|lzo[0-9a-z_]*|_GLOBAL_OFFSET_TABLE_|__(asan|ubsan|tsan|sanitizer)_.*)$'
if grep -Ev "$allowed" "$work/imports" > "$work/foreign"; then
  echo "the codec needs what the add-on may not use:" >&2
  cat "$work/foreign" >&2
  exit 1
fi
echo "codec imports: $(tr '\n' ' ' < "$work/imports")"

#!/bin/sh
# The add-on is a kernel module in its design: what it takes from outside
# itself stays within the C library's memory, string and time functions,
# LZO and the kernel services of its host (and a sanitizer's hooks in a
# sanitizer build). No C++ runtime.
#   addon_imports.sh NM ADDON
set -eu
nm=$1
addon=$2
imports=$("$nm" -u "$addon" | awk '$1 == "U" { sub(/@.*/, "", $2); print $2 }' | sort -u)

libc='qsort|mem(cpy|move|set|chr|cmp)|str(len|nlen|chr|cmp|ncmp|dup|cpy|ncpy)|snprintf|malloc|calloc|realloc|free|time'
kernel='(acquire|release|create|delete)_sem(_etc)?|(new|get|put)_vnode|(get|put)_module|kernel_dprintf|spawn_thread|resume_thread|wait_for_thread|snooze|system_time|request_arrival_time'
allowed="^($libc|$kernel|_*lzo[0-9a-z_]*|__(asan|ubsan|tsan|sanitizer)_.*|__stack_chk_fail)\$"
foreign=$(printf '%s\n' "$imports" | grep -Ev "$allowed" || true)
if [ -n "$foreign" ]; then
  echo "the add-on needs what a kernel module may not use:" >&2
  printf '%s\n' "$foreign" >&2
  exit 1
fi
echo "add-on imports: $(printf '%s ' $imports)"

#!/bin/sh
# Fails when a library defines (exports) any form of the global operator new or
# delete: a library that did would take over the allocations of every host that
# loads it, and a host with its own operators (a static C++ runtime, a module
# loaded with RTLD_DEEPBIND) would then free its blocks with the wrong allocator.
#
#   check_no_global_operators.sh LIBRARY
set -u
library="${1:?usage: check_no_global_operators.sh LIBRARY}"
[ -f "$library" ] || { echo "no such library: $library"; exit 1; }
symbols=$(nm -D --defined-only "$library") || { echo "nm failed on $library"; exit 1; }
[ -n "$symbols" ] || { echo "$library defines nothing: wrong library?"; exit 1; }
# _Znwm/_Znam (new, new[]) and _ZdlPv/_ZdaPv (delete, delete[]) with every suffix:
# nothrow, sized, aligned.
found=$(printf '%s\n' "$symbols" | awk '{ print $NF }' | sed 's/@.*//' | grep -E '^_Z(nw|na)m|^_Zd[la]Pv')
if [ -n "$found" ]; then
  echo "$library defines global operators new/delete:"
  printf '%s\n' "$found" | c++filt
  exit 1
fi
echo "$library defines no global operator new or delete"

#!/bin/sh
# Fails when the module library exports anything beyond its public surface: the three
# C entry points, the UISettings class (constructor, destructor, virtual table, type
# information) and ApplyDefaultStyle. Also fails when a C entry point is missing.
set -u
lib="${1:?usage: check_exports.sh LIBRARY}"
[ -f "$lib" ] || { echo "no such library: $lib"; exit 1; }

symbols=$(nm -D --defined-only "$lib" | awk 'NF >= 3 { print $3 }' | c++filt) || {
  echo "nm failed on $lib"
  exit 1
}

status=0
for entry in TovEnumerateInterfaces TovCreateInterface TovBuildIdentity; do
  printf '%s\n' "$symbols" | grep -qx "$entry" || { echo "missing export: $entry"; status=1; }
done

printf '%s\n' "$symbols" | while IFS= read -r symbol; do
  case "$symbol" in
    TovEnumerateInterfaces | TovCreateInterface | TovBuildIdentity) ;;
    "tov::ui::UISettings::UISettings()" | "tov::ui::UISettings::~UISettings()") ;;
    "vtable for tov::ui::UISettings" | "typeinfo for tov::ui::UISettings" | "typeinfo name for tov::ui::UISettings") ;;
    "tov::ui::ApplyDefaultStyle("*) ;;
    "") ;;
    *) echo "unexpected export: $symbol"; exit 1 ;;
  esac
done || status=1

[ "$status" -eq 0 ] && echo "exports of $lib are as expected"
exit "$status"

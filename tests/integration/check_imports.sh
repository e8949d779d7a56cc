#!/bin/sh
# Fails when the module library takes anything from the base library beyond the
# base library's contract: the services listed below, the interface types the
# platform shares with every library (their out-of-line destructors and type
# information live in the base library), and the Dear ImGui and stb_image code
# compiled into it. A module that used more would not load against a base
# library built only to the contract.
#
#   check_imports.sh MODULE_LIBRARY BASE_LIBRARY
#
# libc and libstdc++ symbols are not defined by the base library, so they never
# show up here; symbols of the C++ runtime that the base library happens to
# export too (weak template instances) are let through.
set -u
module="${1:?usage: check_imports.sh MODULE_LIBRARY BASE_LIBRARY}"
base="${2:?usage: check_imports.sh MODULE_LIBRARY BASE_LIBRARY}"
for lib in "$module" "$base"; do
  [ -f "$lib" ] || { echo "no such library: $lib"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/check-imports.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# Undefined symbols of the module and defined ones of the base library, by
# their linker names (version suffixes cut), then the module's that the base
# library answers.
nm -D --undefined-only "$module" | awk '{ print $NF }' | sed 's/@.*//' | sort -u >"$work/wanted" || {
  echo "nm failed on $module"
  exit 1
}
nm -D --defined-only "$base" | awk 'NF >= 3 { print $3 }' | sed 's/@.*//' | sort -u >"$work/offered" || {
  echo "nm failed on $base"
  exit 1
}
comm -12 "$work/wanted" "$work/offered" | c++filt >"$work/imports"
[ -s "$work/imports" ] || { echo "the module imports nothing from the base library: wrong libraries?"; exit 1; }

# One extended regular expression per allowed group, matched against the
# demangled name.
cat >"$work/allowed" <<'ALLOWED'
^tov::memory::detail::(NewBlock|DeleteBlock)\(
^tov::log::LogCategory::IsEnabled\(
^tov::log::detail::WriteArgs\(
^tov::log::LogCaptureSink::(LogCaptureSink|~LogCaptureSink|CopySince|GetLatestSequence)\(
^tov::SettingOwner::(SettingOwner|~SettingOwner|GetScope)\(
^tov::SettingBase::(SettingBase|~SettingBase|EditConstraints|GetConstraints|GetName|GetHelp|GetType|GetOwner|GetText|GetDefaultText|SetText|GetLayer|IsFrozen)\(
^tov::detail::(ParseSetting|RenderSetting|ResolveSettingPath)(\[abi:cxx11\])?\(
^tov::ConsoleCommand::(ConsoleCommand|~ConsoleCommand|GetName|GetHelp|Run)\(
^tov::ScopeGuard::
^tov::Clock::(GetHostTickCount|GetHostTickFrequency)\(\)$
^tov::GetPathSettings\(\)$
^tov::PathSettings::
^tov::platform::WriteHostFile\(
^tov::SelectDrivers\(
^tov::string::(utf8_starts_with|utf8_ends_with|utf8_lower_ascii)(\[abi:cxx11\])?\(
^tov::fonts::(MatchFont|FaceCovers)\(
^tov::text::(NeedsVisualLayout|VisualLayout)(\[abi:cxx11\])?\(
^tov::GetBuildStamp\(\)$
^tov::BackgroundJobs::(BackgroundJobs|~BackgroundJobs|Submit|Close|Wait|IsClosed)\(
^(typeinfo|typeinfo name|vtable) for tov::(SettingOwner|SettingBase|ConsoleCommand|PathSettings|NonCopyable|log::ILogSink|log::LogCaptureSink)$
^tov::([a-z]+::)*(I[A-Z][A-Za-z]*)::~I[A-Z][A-Za-z]*\(\)$
^(typeinfo|typeinfo name|vtable) for tov::([a-z]+::)*I[A-Z][A-Za-z]*$
^Im[A-Z]
^GImGui$
^(typeinfo|typeinfo name|vtable) for Im[A-Z]
^stbi_
^std::
^__gnu_cxx::
^(typeinfo|typeinfo name|vtable|VTT|guard variable) for (std|__gnu_cxx)::
ALLOWED

grep -Ev -f "$work/allowed" "$work/imports" >"$work/outside"
if [ -s "$work/outside" ]; then
  echo "the module imports from the base library what its contract does not offer:"
  sed 's/^/  /' "$work/outside"
  exit 1
fi
echo "the module's $(wc -l <"$work/imports") imports from the base library are all in its contract"

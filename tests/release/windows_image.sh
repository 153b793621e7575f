#!/bin/sh
# windows_image.sh OBJDUMP firmname.exe: the program imports only the
# system's own KERNEL32.dll and msvcrt.dll, so that it needs nothing beside
# it, and is marked for ASLR (64-bit) and DEP.
set -eu
objdump=$1
program=$2
headers=$("$objdump" -p "$program")
imports=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')
if [ "$imports" != "KERNEL32.dll msvcrt.dll " ]; then
  echo "$program imports: $imports(expected KERNEL32.dll msvcrt.dll)"
  exit 1
fi
for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
  printf '%s\n' "$headers" | grep -qx "[[:space:]]*$flag" || { echo "$program is not marked $flag"; exit 1; }
done
echo "$program: imports $imports; marked HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT"
